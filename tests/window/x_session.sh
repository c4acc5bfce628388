# Sourced by the real-window tests once they have set `build` (the build folder), `work`
# (a scratch folder) and, for another screen than 1024x768, `screen_size`: a virtual X server
# for the test's life, the XDG folders inside `work`, and the steps every window test takes.
# `fail` prints the program's console, `key` holds a key for a while, `start_vorn FOLDER
# ARGS...` starts the program in FOLDER and finds and focuses its window, `wait_vorn
# TENTHS` waits for it to end with status 0 and the banner.
vorn_pid=""
trap 'kill $xvfb_pid 2>/dev/null; [ -n "$vorn_pid" ] && kill $vorn_pid 2>/dev/null; rm -rf "$work"' EXIT

# The server picks a free display itself and names it on fd 3 once it accepts clients, so
# window tests run side by side (ctest -j) never meet on one display.
mkdir -p "$work"
Xvfb -displayfd 3 -screen 0 "${screen_size:-1024x768}x24" -nolisten tcp \
  3>"$work/xvfb-display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/xvfb-display" ] && break; sleep 0.1; done
[ -s "$work/xvfb-display" ] || { echo "FAIL: the virtual X server did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/xvfb-display")"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# Never the settings or data of the person running the tests.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/xdg-data"

fail() { echo "FAIL: $*"; echo "--- console:"; cat "$work/out.txt"; exit 1; }
# A key that ends the program may find the window gone when it is let go.
key() {
  xdotool keydown --window "$window" "$1" 2>/dev/null; sleep "${2:-0.3}"
  xdotool keyup --window "$window" "$1" 2>/dev/null; sleep 0.3
}
start_vorn() {
  local folder=$1
  shift
  mkdir -p "$folder"
  (cd "$folder" && SDL_VIDEODRIVER=x11 exec "$build/vorn" "$@" > "$work/out.txt" 2>&1) &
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
  sleep 0.5
}
wait_vorn() {
  for _ in $(seq "$1"); do kill -0 $vorn_pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $vorn_pid 2>/dev/null && fail "still running"
  wait $vorn_pid
  status=$?
  vorn_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "The Vorn Engine v1.0" "$work/out.txt" || fail "no banner"
}
