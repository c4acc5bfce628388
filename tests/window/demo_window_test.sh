#!/usr/bin/env bash
# Demos in the real window on a virtual X server: a walk recorded with keys and the mouse
# sent by xdotool, played back in the window to its end (the keys sent meanwhile ignored)
# and stopped by Esc, and timed both in the window and headless, to the same hash twice.
# Usage: demo_window_test.sh BUILD_DIR   (exit 77: skipped, no X tools here)
set -u
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
[ -f "$build/data/map.map" ] || { echo "skip: no data folder"; exit 77; }

work=$(mktemp -d)
vorn_pid=""
trap 'kill $xvfb_pid 2>/dev/null; [ -n "$vorn_pid" ] && kill $vorn_pid 2>/dev/null; rm -rf "$work"' EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/xdg-data"
# The window loads the system's X and GL drivers, whose own allocations LeakSanitizer
# reports once they are unloaded (the sanitizer build); every other check stays on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() { echo "FAIL: $*"; echo "--- console:"; cat "$work/out.txt"; exit 1; }
# A key that ends the program may find the window gone when it is let go.
key() {
  xdotool keydown --window "$window" "$1" 2>/dev/null; sleep "${2:-0.3}"
  xdotool keyup --window "$window" "$1" 2>/dev/null; sleep 0.3
}

start_vorn() {
  (cd "$work" && SDL_VIDEODRIVER=x11 exec "$build/vorn" --data "$build/data" "$@" > "$work/out.txt" 2>&1) &
  vorn_pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Vorn' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared for $*"
  sleep 1
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  sleep 0.3
}
# Waits up to $1 tenths of a second for the program to end; its exit status must be 0.
wait_vorn() {
  for _ in $(seq "$1"); do kill -0 $vorn_pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $vorn_pid 2>/dev/null && fail "still running"
  wait $vorn_pid
  status=$?
  vorn_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "The Vorn Engine v1.0" "$work/out.txt" || fail "no banner"
}
timed_hash() { sed -n 's/^timedemo: .*, hash \([0-9a-f]\{16\}\)$/\1/p' "$work/out.txt"; }

# ---- Record: walking, turning, a mode switch held for a while, filtering, the mouse.
start_vorn --mouse --record walk.demo
key Up 0.8
key Left 0.4
key r 0.5
key f
xdotool mousemove_relative --sync -- 300 40 >/dev/null 2>&1
key Up 0.6
key Escape
wait_vorn 100
[ -s "$work/walk.demo" ] || fail "no demo written"
grep -q "^frame .*forward" "$work/walk.demo" || fail "the demo holds no walk"
grep -q "^wait .*mode" "$work/walk.demo" || fail "the demo holds no wait for R's release"
grep -q " mouse " "$work/walk.demo" || fail "the demo holds no mouse motion"

# ---- Timed, headless and in the window: one hash.
(cd "$work" && "$build/vorn" --data "$build/data" --timedemo walk.demo --headless > out.txt 2>&1) ||
  fail "headless timedemo failed"
first=$(timed_hash)
[ -n "$first" ] || fail "no timedemo line"
(cd "$work" && "$build/vorn" --data "$build/data" --timedemo walk.demo --headless > out.txt 2>&1)
[ "$(timed_hash)" = "$first" ] || fail "a second headless timedemo gave $(timed_hash), not $first"
start_vorn --timedemo walk.demo
wait_vorn 200
[ "$(timed_hash)" = "$first" ] || fail "the window's timedemo gave $(timed_hash), not $first"

# ---- Played back in the window at the normal pace, to its end, whatever keys come.
start_vorn --playdemo walk.demo
key Down 0.5
key Tab
wait_vorn 300
grep -q "^timedemo:" "$work/out.txt" && fail "a paced replay printed a timedemo line"

# ---- Esc stops a replay.
start_vorn --playdemo walk.demo
key Escape 0.1
wait_vorn 30

echo "ok: demo window test passed ($first)"
