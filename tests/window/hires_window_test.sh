#!/usr/bin/env bash
# The extra modes in a real window on a 1920x1080 virtual screen: `vorn --hires` cycles with
# R past the three modes into 1280x960 and the desktop's 1920x1080, and S in each writes the
# view at its size to vorn.pcx and the whole frame, square pixels, to the numbered PNG.
# Usage: hires_window_test.sh BUILD_DIR   (exit 77: skipped, no X tools here)
set -u
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool pcxtoppm pngtopnm ppmhist; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
[ -f "$build/data/map.map" ] || { echo "skip: no data folder"; exit 77; }

work=$(mktemp -d)
cp -r "$build/data/." "$work/"
rm -f "$work"/vorn.pcx "$work"/vorn-*.png
screen_size=1920x1080
source "$(dirname "$0")/x_session.sh"

png_size() { pngtopnm "$1" 2>/dev/null | head -c 20 | tr '\n' ' ' | awk '{print $2"x"$3}'; }
pcx_size() { pcxtoppm "$1" 2>/dev/null | head -c 20 | tr '\n' ' ' | awk '{print $2"x"$3}'; }
colours() { pcxtoppm "$1" | ppmhist -noheader 2>/dev/null | wc -l; }

start_vorn "$work" --hires
key r; key r; key r  # 640x400, 640x480, 1280x960
key s
sleep 0.5
cp "$work/vorn.pcx" "$work/shot-1280.pcx" 2>/dev/null
key r                # 1920x1080, the desktop's own
key s
sleep 0.5
cp "$work/vorn.pcx" "$work/shot-1920.pcx" 2>/dev/null
key r                # back to 320x200
key Escape
wait_vorn 100

[ -f "$work/shot-1280.pcx" ] && [ -f "$work/shot-1920.pcx" ] || fail "no screenshots written"
# The view rows: the height less the status bar at scale 4 (136 rows).
[ "$(pcx_size "$work/shot-1280.pcx")" = "1280x824" ] || fail "1280x960 view is $(pcx_size "$work/shot-1280.pcx")"
[ "$(pcx_size "$work/shot-1920.pcx")" = "1920x944" ] || fail "1920x1080 view is $(pcx_size "$work/shot-1920.pcx")"
[ "$(png_size "$work/vorn-0001.png")" = "1280x960" ] || fail "PNG is $(png_size "$work/vorn-0001.png")"
[ "$(png_size "$work/vorn-0002.png")" = "1920x1080" ] || fail "PNG is $(png_size "$work/vorn-0002.png")"
for shot in 1280 1920; do
  n=$(colours "$work/shot-$shot.pcx")
  [ "$n" -gt 8 ] || fail "the $shot view has only $n colours"
done
# The wide view's outer columns show the world, not a cleared border.
left=$(pcxtoppm "$work/shot-1920.pcx" | pnmcut -left 0 -width 200 | ppmhist -noheader | wc -l)
[ "$left" -gt 4 ] || fail "the wide view's left side has only $left colours"
grep -q "Screenshot: vorn.pcx, vorn-0002.png" "$work/out.txt" || fail "no line naming the second screenshots"
echo "ok"
