#!/usr/bin/env bash
# The screen window's menu bar and full screen in a real window under Xvfb (1024 x 768),
# driven with xdotool: F10 and Alt alone open the bar, Escape and a click outside close it,
# Options > Show Status Bar chosen by letters and by the mouse changes the window, Alt+Enter
# fills the display with the picture centred on margins of the page's $bgcolor (what the
# display shows is compared with the golden), Help > the web page hands its address to
# xdg-open (a stand-in here), Help > About.. shows the banner, and File > Exit ends the player
# with status 0.
#   menu_check.sh BROVA HOME PAGE GOLDEN OUT_DIR X_GRAB GOLDEN_CHECK
set -euo pipefail
brova="$1" home="$2" page="$3" golden="$4" out="$5" grab="$6" check="$7"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
mkdir -p "$out/bin"
rm -f "$out/opened.txt"
printf '#!/bin/sh\necho "$1" > "%s/opened.txt"\n' "$out" > "$out/bin/xdg-open"
chmod +x "$out/bin/xdg-open"
export PATH="$out/bin:$PATH"
"$brova" --home "$home" --screenshot "$out/menu_shot.png" "$page" &
pid=$!
fail() {
  echo "$*"
  kill "$pid" 2>/dev/null || true
  exit 1
}
size() { xdotool getwindowgeometry --shell "$win" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '; }
wait_size() {
  for _ in $(seq 50); do
    [ "$(size)" = "WIDTH=$1 HEIGHT=$2 " ] && return 0
    sleep 0.1
  done
  fail "after $3 the window is $(size), not $1 x $2"
}
# Waits until the display at (x, y) is no longer the page's background: something is drawn
# over it.
wait_drawn() {
  for _ in $(seq 50); do
    [ "$("$grab" "$out/menu_pixel.png" 0 0 1 1 "$1" "$2")" != "102040" ] && return 0
    sleep 0.1
  done
  fail "nothing drawn at $1,$2 after $3"
}
keys() {
  xdotool key --delay 100 "$@"
  sleep 0.3
}

win=""
for _ in $(seq 100); do
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    if xdotool getwindowgeometry --shell "$w" | grep -q 'WIDTH=560'; then win="$w"; fi
  done
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window of 560 pixels"
# The splash (320 x 120) shows for two seconds at least; frames run once it has gone.
splash() {
  xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
    xdotool getwindowgeometry --shell "$w"
  done | grep -q 'WIDTH=320'
}
for _ in $(seq 150); do
  splash && break
  sleep 0.1
done
for _ in $(seq 150); do
  splash || break
  sleep 0.1
done
sleep 0.5
xdotool windowfocus --sync "$win"

keys F10 o b
wait_size 560 381 "F10, Options, Show Status Bar"
keys F10 Escape o b
sleep 0.5
[ "$(size)" = "WIDTH=560 HEIGHT=381 " ] || fail "letters after Escape still reached the menu"
keys alt
keys o b
wait_size 560 400 "Alt, Options, Show Status Bar"
# The mouse, at the places the menus are drawn (the bar's Options, then the fourth item).
eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(X|Y)=')"
keys F10
wait_drawn $((X + 5)) $((Y + 5)) "F10"
xdotool mousemove $((X + 300)) $((Y + 300)) click 1
sleep 0.3
keys o b
sleep 0.5
[ "$(size)" = "WIDTH=560 HEIGHT=400 " ] || fail "a click outside did not close the bar"
keys F10
wait_drawn $((X + 5)) $((Y + 5)) "F10"
xdotool mousemove $((X + 73)) $((Y + 10)) click 1
wait_drawn $((X + 150)) $((Y + 90)) "a click on Options"
xdotool mousemove $((X + 100)) $((Y + 75)) click 1
wait_size 560 381 "clicks on Options, Show Status Bar"

keys alt+Return
wait_size 1024 768 "Alt+Enter"
sleep 0.5
corner=$("$grab" "$out/menu_corner.png" 0 0 1 1 3 3)
[ "$corner" = "102040" ] || fail "the margin is $corner, not the page's background 102040"
"$check" --share 1 "$golden" "$out/menu_full_screen.png" -- \
  "$grab" "$out/menu_full_screen.png" $(((1024 - 560) / 2)) $(((768 - 381) / 2)) 560 381 ||
  fail "the picture is not centred on the display"
keys alt+Return
wait_size 560 381 "Alt+Enter again"

keys F10 h b
for _ in $(seq 50); do
  [ -s "$out/opened.txt" ] && break
  sleep 0.1
done
grep -q '^https://' "$out/opened.txt" 2>/dev/null || fail "the web page item opened nothing"

# Help > About.. shows the program folder's banner: a column through the window's middle
# meets the banner's dusk gradient, (20 + g/3, 30 + g/4, 70 + g) for its rows g.
banner_seen() {
  for y in $(seq $((Y + 20)) 4 $((Y + 360))); do
    c=$("$grab" "$out/menu_pixel.png" 0 0 1 1 $((X + 320)) "$y")
    r=$((0x${c%????})) gg=$((0x$(echo "$c" | cut -c3-4))) b=$((0x${c#????}))
    g=$((b - 70))
    [ "$g" -ge 30 ] && [ "$g" -lt 120 ] && [ "$r" -eq $((20 + g / 3)) ] && [ "$gg" -eq $((30 + g / 4)) ] && return 0
  done
  return 1
}
keys F10 h a
sleep 0.5
banner_seen || fail "the about window shows no banner"

keys F10 f x
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "File > Exit ended the player with status $status"
echo "menu bar, status bar, full screen and exit in a real window"
