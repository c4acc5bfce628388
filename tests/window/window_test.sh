#!/usr/bin/env bash
# Starts the real program in a window on a virtual X server, walks a few frames with keys
# sent by xdotool, takes a screenshot with S, leaves with Esc, and checks the screenshot,
# the window picture, the console report and the exit status.
# Usage: window_test.sh BUILD_DIR   (exit 77: skipped, no X tools here)
set -u
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool pcxtoppm xwd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
[ -f "$build/data/map.map" ] || { echo "skip: no data folder"; exit 77; }

work=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; kill $vorn_pid 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$build/data/." "$work/"
rm -f "$work/vorn.pcx"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

fail() { echo "FAIL: $*"; echo "--- console:"; cat "$work/out.txt"; exit 1; }

(cd "$work" && SDL_VIDEODRIVER=x11 exec "$build/vorn" > out.txt 2>&1) &
vorn_pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Vorn' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"
sleep 1
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" 2>/dev/null

key() { xdotool keydown --window "$window" "$1"; sleep "${2:-0.3}"; xdotool keyup --window "$window" "$1"; sleep 0.3; }

key Up 0.5          # walk forward for a few frames
key Left 0.3        # turn
key s               # screenshot of the view area
sleep 0.5
xwd -id "$window" -silent > "$work/window.xwd" 2>/dev/null
key Escape

for _ in $(seq 100); do kill -0 $vorn_pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $vorn_pid 2>/dev/null; then fail "still running after Esc"; fi
wait $vorn_pid
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

grep -q "Loading    Map       : OK" "$work/out.txt" || fail "no map line"
grep -q "The Vorn Engine v1.0" "$work/out.txt" || fail "no banner"
[ -f "$work/vorn.pcx" ] || fail "no screenshot written"
size=$(pcxtoppm "$work/vorn.pcx" 2>/dev/null | head -c 20 | tr '\n' ' ' | awk '{print $2"x"$3}')
[ "$size" = "320x166" ] || fail "screenshot is $size, not 320x166"
# The screenshot is not a black picture: the 3D view was drawn.
colours=$(pcxtoppm "$work/vorn.pcx" | ppmhist -noheader 2>/dev/null | wc -l)
[ "$colours" -gt 8 ] || fail "screenshot has only $colours colours"
if [ -s "$work/window.xwd" ] && command -v xwdtopnm >/dev/null; then
  wcolours=$(xwdtopnm "$work/window.xwd" 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
  [ "$wcolours" -gt 8 ] || fail "window shows only $wcolours colours"
fi
echo "ok: window test passed"
