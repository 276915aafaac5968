#!/usr/bin/env bash
# Started with --fullscreen under Xvfb (1024 x 768): once the splash has gone, the display
# shows the page's picture centred, which this grabs to OUT.png for comparison with the golden.
#   full_screen_check.sh BROVA HOME PAGE X_GRAB OUT.png
set -euo pipefail
brova="$1" home="$2" page="$3" grab="$4" out="$5"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
"$brova" --fullscreen --home "$home" "$page" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
shown() {
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    xdotool getwindowgeometry --shell "$w" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '
    echo
  done
}
# The splash (320 x 120) shows for two seconds at least; frames run once it has gone.
for _ in $(seq 150); do
  shown | grep -q 'WIDTH=320' && break
  sleep 0.1
done
for _ in $(seq 150); do
  list="$(shown)"
  echo "$list" | grep -q 'WIDTH=320' || break
  sleep 0.1
done
echo "$list" | grep -q 'WIDTH=1024 HEIGHT=768' || { echo "no window over the display: $list"; exit 1; }
sleep 0.5
"$grab" "$out" $(((1024 - 560) / 2)) $(((768 - 381) / 2)) 560 381
