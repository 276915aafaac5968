#!/bin/sh
# SIGINT and SIGTERM end the player promptly, in a script run, in an endless headless run and
# while a page is being built, and what was printed before is in the output file. With
# "window" (under Xvfb) the page runs are made in a real window instead, splash and all.
# Usage: stop_signals.sh BROVA HOME FIXTURES [window]
brova=$1 home=$2 fixtures=$3 mode=${4:-headless}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
if [ "$mode" = window ]; then
  export SDL_VIDEODRIVER=x11
  shown=""
else
  export SDL_VIDEODRIVER=dummy
  shown=--headless
fi

# stop SIGNAL EXPECTED_STATUS DELAY ARGS...: starts the player, sends the signal after DELAY
# seconds (@TEXT: once it printed TEXT), and fails unless it ends within 5 seconds more with
# the status.
stop() {
  sig=$1 want=$2 delay=$3
  shift 3
  "$brova" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  case $delay in
  @*) # until the output holds the text (a loaded machine boots slowly)
    tries=0
    until grep -q "${delay#@}" "$work/out" || [ "$tries" -ge 300 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done ;;
  *) sleep "$delay" ;;
  esac
  kill -s "$sig" "$pid"
  waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$waited" -ge 50 ]; then
      kill -s KILL "$pid"
      echo "FAIL: still running 5 s after SIG$sig: $*"
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pid"
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: status $status (wanted $want) after SIG$sig: $*"
    cat "$work/err"
    exit 1
  fi
}

if [ "$mode" = headless ]; then
  printf 'print("started");\nwhile (1) { n = 1; }\n' >"$work/endless.brova"
  stop TERM 143 1 --run "$work/endless.brova" --home "$home"
  grep -qx started "$work/out" || { echo "FAIL: --run output lost on SIGTERM"; exit 1; }
  stop INT 130 1 --run "$work/endless.brova" --home "$home"
  grep -qx started "$work/out" || { echo "FAIL: --run output lost on SIGINT"; exit 1; }
fi

# $shown is empty in a window: no quotes, so it is no argument at all there.
stop INT 130 "@first page" $shown --console --home "$home" "$fixtures/first.cmml"
grep -q "first page" "$work/out" || { echo "FAIL: $mode output lost on SIGINT"; exit 1; }
stop TERM 143 0.3 $shown --console --home "$home" "$fixtures/runaway.cmml"
stop INT 130 1 $shown --console --home "$home" "$fixtures/runaway.cmml"
echo "stopped promptly"
