#!/usr/bin/env bash
# The sprite workload side by side with LÖVE: N patterns of 16 x 16 that move, turn and fade
# every frame, N = 1 000 and 10 000. Ours runs headless (the frame loop's virtual clock never
# waits) and in a window under Xvfb; LÖVE runs under Xvfb without vsync.
#
#   bench/sprites/run.sh [BROVA] [SECONDS]
#
# Ours: frames per second from the difference of a run of 330 frames and one of 30 (start-up
# cancels), by the wall clock and by the process's CPU time (steadier on a busy machine).
# LÖVE: frames drawn in SECONDS (default 10) of the wall clock.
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

# Seconds of wall clock and of CPU for one headless run of F frames of N sprites.
run_ours() {
  local n=$1 frames=$2
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$brova" --headless --frames "$frames" \
    --home "$root" "$work/page/sprites_$n.cmml" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  read -r wall user sys < "$work/time"
  echo "$wall $(echo "$user + $sys" | bc -l)"
}

love_fps() {
  local n=$1
  command -v love >/dev/null || { echo "n/a"; return; }
  SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 1024x768x24" love "$work/love" "$n" "$seconds" 2>/dev/null |
    awk '/^fps/ {print $2}'
}

printf "%-8s %14s %14s %12s %10s\n" sprites "ours wall fps" "ours CPU fps" "LÖVE fps" "ratio"
for n in 1000 10000; do
  read -r w1 c1 <<< "$(run_ours "$n" 30)"
  read -r w2 c2 <<< "$(run_ours "$n" 330)"
  wall_fps=$(echo "300 / ($w2 - $w1)" | bc -l)
  cpu_fps=$(echo "300 / ($c2 - $c1)" | bc -l)
  peer=$(love_fps "$n")
  ratio="n/a"
  if [ "$peer" != "n/a" ] && [ -n "$peer" ]; then ratio=$(printf "%.2f" "$(echo "$wall_fps / $peer" | bc -l)"); fi
  printf "%-8s %14.1f %14.1f %12s %10s\n" "$n" "$wall_fps" "$cpu_fps" "${peer:-n/a}" "$ratio"
done
echo "ratio: ours (wall) / LÖVE; machine load $(cut -d' ' -f1 /proc/loadavg)"
