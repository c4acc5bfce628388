#!/usr/bin/env bash
# Starts the real program in a window on a virtual X server, walks a few frames with keys
# sent by xdotool, takes a screenshot with S, leaves with Esc, and checks the screenshot,
# the window picture, the console report and the exit status. Then the desktop program:
# options and a data folder given from elsewhere, mouse look, the PNG screenshots, and the
# settings written at exit read by the next run; short taps of S, and a stop signal ending a
# windowed run.
# Usage: window_test.sh BUILD_DIR   (exit 77: skipped, no X tools here)
set -u
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool pcxtoppm pngtopnm xwd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
[ -f "$build/data/map.map" ] || { echo "skip: no data folder"; exit 77; }

work=$(mktemp -d)
cp -r "$build/data/." "$work/"
rm -f "$work/vorn.pcx"

source "$(dirname "$0")/x_session.sh"

png_size() { pngtopnm "$1" 2>/dev/null | head -c 20 | tr '\n' ' ' | awk '{print $2"x"$3}'; }
pcx_size() { pcxtoppm "$1" 2>/dev/null | head -c 20 | tr '\n' ' ' | awk '{print $2"x"$3}'; }
# Esc, then the program must end by itself with status 0.
end_vorn() {
  key Escape
  wait_vorn 100
}

start_vorn "$work"
key Up 0.5          # walk forward for a few frames
key Left 0.3        # turn
key s               # screenshot of the view area
sleep 0.5
xwd -id "$window" -silent > "$work/window.xwd" 2>/dev/null
end_vorn

grep -q "Loading    Map       : OK" "$work/out.txt" || fail "no map line"
grep -q "The Vorn Engine v1.0" "$work/out.txt" || fail "no banner"
[ -f "$work/vorn.pcx" ] || fail "no screenshot written"
size=$(pcx_size "$work/vorn.pcx")
[ "$size" = "320x166" ] || fail "screenshot is $size, not 320x166"
# The screenshot is not a black picture: the 3D view was drawn.
colours=$(pcxtoppm "$work/vorn.pcx" | ppmhist -noheader 2>/dev/null | wc -l)
[ "$colours" -gt 8 ] || fail "screenshot has only $colours colours"
if [ -s "$work/window.xwd" ] && command -v xwdtopnm >/dev/null; then
  wcolours=$(xwdtopnm "$work/window.xwd" 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
  [ "$wcolours" -gt 8 ] || fail "window shows only $wcolours colours"
fi

# ---- The desktop program, started from another folder with the data folder named.
rm -f "$work"/vorn.pcx "$work"/vorn-*.png

# Between two screenshots only the mouse moves: the view must turn. Compared below the HUD
# (whose frame-rate line may change) and above the status bar. A loaded machine may take a
# moment to give the window the focus (and so the mouse), so the motion is tried three times.
view_rows() { pngtopnm "$1" | pnmcut -top 48 -height 150; }
start_vorn "$work/elsewhere" --data "$work" --mouse
key s
turned=0
for shot in 2 3 4; do
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  xdotool mousemove_relative --sync -- 400 0 >/dev/null 2>&1
  sleep 0.5
  key s
  if ! cmp -s <(view_rows "$work/vorn-0001.png") <(view_rows "$work/vorn-000$shot.png"); then
    turned=1
    break
  fi
done
key r               # 640 x 400, which the settings keep
end_vorn
[ -f "$work/vorn-0001.png" ] && [ -f "$work/vorn-0002.png" ] || fail "no numbered PNG screenshots"
[ "$(png_size "$work/vorn-0001.png")" = "320x240" ] || fail "PNG is $(png_size "$work/vorn-0001.png"), not 4:3 320x240"
grep -q "Screenshot: vorn.pcx, vorn-0002.png" "$work/out.txt" || fail "no line naming the screenshots"
[ "$turned" -eq 1 ] || fail "the mouse did not turn the view"
grep -q "^mode = 1" "$work/config/vorn/vorn.cfg" || fail "the settings did not keep the mode"

# The next run opens in the mode the last one ended in.
start_vorn "$work/elsewhere" --data "$work"
key s
end_vorn
[ "$(pcx_size "$work/vorn.pcx")" = "640x332" ] || fail "second run's view is $(pcx_size "$work/vorn.pcx"), not 640x332"
newest=$(ls "$work"/vorn-*.png | sort | tail -n 1)
[ "$(png_size "$newest")" = "640x480" ] || fail "second run's PNG is not 640x480"

# ---- Taps of S as short as X sends them, press and release back to back: every one writes
# one screenshot, none is lost or doubled.
start_vorn "$work/elsewhere" --data "$work"
for _ in 1 2 3 4 5; do
  xdotool keydown --window "$window" s keyup --window "$window" s 2>/dev/null
  sleep 0.3
done
end_vorn
taps=$(grep -c "^Screenshot: " "$work/out.txt")
[ "$taps" -eq 5 ] || fail "5 short taps of S wrote $taps screenshots"

# ---- SIGTERM, SIGINT and SIGHUP end a windowed run as Esc does: status 0 and the banner.
for signal in TERM INT HUP; do
  start_vorn "$work/elsewhere" --data "$work"
  kill -s "$signal" "$vorn_pid"
  wait_vorn 50
  grep -q "Textures:" "$work/out.txt" || fail "SIG$signal: the run had not started its loop"
done

echo "ok: window test passed"
