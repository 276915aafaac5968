#!/usr/bin/env bash
# The sprite workload side by side with LÖVE: N patterns of 16 x 16 that move, turn and fade
# every frame, N = 1 000 and 10 000. Ours runs headless (the frame loop's virtual clock never
# waits) and in a window under Xvfb; LÖVE runs under Xvfb without vsync.
#
#   bench/sprites/run.sh [BROVA] [SECONDS]
#
# Ours: frames per second from the difference of a run of 330 frames and one of 30 (start-up
# cancels), by the wall clock and by the process's CPU time (steadier on a busy machine). In a
# window the game's frame clock (17 ms) caps the frames drawn at about 59 a second, so the
# window's CPU figure (frames drawn per second of the player's CPU time) is the one that
# shows what a frame costs. LÖVE: frames drawn in SECONDS (default 10) of the wall clock, and
# per second of its CPU time (a run of SECONDS less one of 2).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
brova="${1:-$root/build-release/brova}"
seconds="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/page" "$work/page"
cp -r "$here/love" "$work/love"
cp "$here/page/images/shapes.bmp" "$work/love/"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
xvfb=(env SDL_VIDEODRIVER=x11 OUT="$work/out" ERR="$work/err" xvfb-run -a -s "-screen 0 1024x768x24")

# "FRAMES WALL CPU" for one run of F frames of N sprites; FRAMES counts the frames drawn
# (the page prints a line in each). In a window the run gets the focus once its window shows:
# a player without the focus sleeps between frames. Times are the player's own, never the X
# server's.
run_ours() {
  local n=$1 frames=$2 how=$3
  local cmd=(/usr/bin/time -f "%e %U %S" -o "$work/time" "$brova" --console --frames "$frames" --home "$root")
  if [ "$how" = headless ]; then
    "${cmd[@]}" --headless "$work/page/sprites_$n.cmml" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  else
    cmd+=("$work/page/sprites_$n.cmml")
    # Focused once the boot's splash (320 wide) has gone, which takes the focus with it.
    "${xvfb[@]}" bash -c '
      "$@" >"$OUT" 2>"$ERR" &
      pid=$!
      for _ in $(seq 300); do
        main="" splash=""
        for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
          size=$(xdotool getwindowgeometry --shell "$w" | grep WIDTH=)
          [ "$size" = WIDTH=560 ] && main=$w
          [ "$size" = WIDTH=320 ] && splash=$w
        done
        if [ -n "$main" ] && [ -z "$splash" ]; then xdotool windowfocus --sync "$main"; break; fi
        sleep 0.05
      done
      wait "$pid"' _ "${cmd[@]}" || { cat "$work/err" >&2; exit 1; }
  fi
  read -r wall user sys < "$work/time"
  echo "$(grep -c '^drawn' "$work/out") $wall $(echo "$user + $sys" | bc -l)"
}

# "WALL_FPS CPU_FPS" of ours from runs of 30 and 330 frames.
ours_fps() {
  local f1 w1 c1 f2 w2 c2
  read -r f1 w1 c1 <<< "$(run_ours "$1" 30 "$2")"
  read -r f2 w2 c2 <<< "$(run_ours "$1" 330 "$2")"
  echo "$(echo "($f2 - $f1) / ($w2 - $w1)" | bc -l) $(echo "($f2 - $f1) / ($c2 - $c1)" | bc -l)"
}

# "FRAMES CPU" of one LÖVE run of S seconds.
run_love() {
  local frames
  frames=$("${xvfb[@]}" /usr/bin/time -f "%U %S" -o "$work/time" love "$work/love" "$1" "$2" 2>/dev/null |
    awk '/^fps/ {print $4}')
  read -r user sys < "$work/time"
  echo "${frames:-0} $(echo "$user + $sys" | bc -l)"
}

love_fps() {
  command -v love >/dev/null || { echo "n/a n/a"; return; }
  local f1 c1 f2 c2
  read -r f1 c1 <<< "$(run_love "$1" 2)"
  read -r f2 c2 <<< "$(run_love "$1" "$seconds")"
  [ "$f2" -gt 0 ] || { echo "n/a n/a"; return; }
  echo "$(echo "$f2 / $seconds" | bc -l) $(echo "($f2 - $f1) / ($c2 - $c1)" | bc -l)"
}

ratio() { if [ "$2" = n/a ]; then echo n/a; else printf "%.2f" "$(echo "$1 / $2" | bc -l)"; fi; }
num() { if [ "$1" = n/a ]; then echo n/a; else printf "%.1f" "$1"; fi; }

printf "%-8s %10s %10s %10s %10s %10s %10s %8s %8s\n" sprites "wall fps" "CPU fps" "win fps" \
  "win CPU" "LÖVE fps" "LÖVE CPU" ratio "CPU ratio"
for n in 1000 10000; do
  read -r hw hc <<< "$(ours_fps "$n" headless)"
  read -r ww wc <<< "$(ours_fps "$n" window)"
  read -r lw lc <<< "$(love_fps "$n")"
  printf "%-8s %10.1f %10.1f %10.1f %10.1f %10s %10s %8s %8s\n" "$n" "$hw" "$hc" "$ww" "$wc" \
    "$(num "$lw")" "$(num "$lc")" "$(ratio "$hw" "$lw")" "$(ratio "$wc" "$lc")"
done
echo "ours: headless (wall, CPU), in a window under Xvfb (frames drawn a second, capped near 59"
echo "by the frame clock; frames drawn per CPU second). ratio: ours headless wall / LÖVE wall;"
echo "CPU ratio: ours in a window / LÖVE, frames per CPU second. Machine load $(cut -d' ' -f1 /proc/loadavg)"
