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
source "$(dirname "$0")/x_session.sh"
# The window loads the system's X and GL drivers, whose own allocations LeakSanitizer
# reports once they are unloaded (the sanitizer build); every other check stays on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timed_hash() { sed -n 's/^timedemo: .*, hash \([0-9a-f]\{16\}\)$/\1/p' "$work/out.txt"; }

# ---- Record: walking, turning, a mode switch held for a while, filtering, the mouse.
start_vorn "$work" --data "$build/data" --mouse --record walk.demo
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
start_vorn "$work" --data "$build/data" --timedemo walk.demo
wait_vorn 200
[ "$(timed_hash)" = "$first" ] || fail "the window's timedemo gave $(timed_hash), not $first"

# ---- Played back in the window at the normal pace, to its end, whatever keys come.
start_vorn "$work" --data "$build/data" --playdemo walk.demo
key Down 0.5
key Tab
wait_vorn 300
grep -q "^timedemo:" "$work/out.txt" && fail "a paced replay printed a timedemo line"

# ---- Esc stops a replay.
start_vorn "$work" --data "$build/data" --playdemo walk.demo
key Escape 0.1
wait_vorn 30

echo "ok: demo window test passed ($first)"
