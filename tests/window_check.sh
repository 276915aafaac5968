#!/usr/bin/env bash
# A real window under Xvfb: the screen window's client size at a scale, and the splash centred
# over it while the boot's two seconds run, gone afterwards with the keyboard back on the game.
# With SHOWN, a scale too large for the display gives a window magnified SHOWN times.
#   window_check.sh BROVA HOME SCALE [SHOWN]
set -euo pipefail
brova="$1" home="$2" asked="$3" scale="${4:-$3}"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
visible() {
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    xdotool getwindowgeometry --shell "$w" | tr '\n' ' '
    echo
  done
}
"$brova" --frames 250 --scale "$asked" --home "$home" >/dev/null &
pid=$!
# Polled rather than timed, so a loaded machine's slow start does not fail the check.
early="" tries=0
until echo "$early" | grep -q 'WIDTH=320 HEIGHT=120' || [ "$tries" -ge 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
  early="$(visible)"
done
late="$early" tries=0
while echo "$late" | grep -q 'WIDTH=320 HEIGHT=120' && [ "$tries" -lt 150 ]; do
  sleep 0.1
  tries=$((tries + 1))
  late="$(visible)"
done
sleep 0.3
focus="$(xdotool getwindowfocus 2>/dev/null || true)"
wait "$pid"
main_w=$((560 * scale)) main_h=$((400 * scale))
echo "$early" | grep -q "WIDTH=$main_w HEIGHT=$main_h" || { echo "no ${main_w}x${main_h} window: $early"; exit 1; }
splash="$(echo "$early" | grep 'WIDTH=320 HEIGHT=120')" || { echo "no splash within 10 s: $early"; exit 1; }
main="$(echo "$early" | grep "WIDTH=$main_w HEIGHT=$main_h")"
eval "$(echo "$main" | tr ' ' '\n' | grep = | sed 's/^/M_/')"
eval "$(echo "$splash" | tr ' ' '\n' | grep = | sed 's/^/S_/')"
[ "$S_X" -eq $((M_X + (M_WIDTH - 320) / 2)) ] && [ "$S_Y" -eq $((M_Y + (M_HEIGHT - 120) / 2)) ] ||
  { echo "splash not centred: $splash over $main"; exit 1; }
if echo "$late" | grep -q 'WIDTH=320 HEIGHT=120'; then echo "splash still shown after 15 s"; exit 1; fi
# The splash took the keyboard when it was raised; the game's window must have it back, or the
# game starts inactive (paused, its keys unread).
[ "$focus" = "$M_WINDOW" ] || { echo "the game's window $M_WINDOW lacks the focus ($focus) after the splash"; exit 1; }
echo "window ${main_w}x${main_h}, splash centred, hidden after the boot, focus on the game"
