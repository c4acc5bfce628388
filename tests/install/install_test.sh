#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under a made-up prefix, as a tight umask would
# leave it, and checks what a player gets: every file in its place and readable by all, no
# development tool, a desktop entry whose program and icon are there, icons in the shared
# palette, a clean manual page listing every option, and the installed program finding its
# installed data from an empty folder with empty user folders.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=/opt/vorn-install-test

work=$(mktemp -d)
manifest="$build/install_manifest.txt"
# cmake --install rewrites the build's manifest, which `make uninstall` reads: a real
# install's list is put back afterwards.
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
restore() {
  if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

stage="$work/stage"
if ! (umask 077 && DESTDIR="$stage" cmake --install "$build" --prefix "$prefix") >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
root="$stage$prefix"

# Every file where it belongs, and nothing else in the data folder or bin/.
expected_bin="vorn vorn-assets vorn-fontconv vorn-mapbuild vorn-mapcheck vorn-texture"
expected_data="1.pcx 10.pcx 11.pcx 12.pcx 13.pcx 14.pcx 2.pcx 3.pcx 4.pcx 5.pcx 6.pcx 7.pcx 8.pcx 8x8rus.fnt 9.pcx map.map stbar.pcx"
listing() { (cd "$1" 2>/dev/null && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }
[ "$(listing "$root/bin")" = "$expected_bin" ] || fail "bin/ holds \"$(listing "$root/bin")\", not \"$expected_bin\""
[ "$(listing "$root/share/vorn")" = "$expected_data" ] ||
  fail "share/vorn holds \"$(listing "$root/share/vorn")\", not \"$expected_data\""
for file in share/applications/vorn.desktop share/icons/hicolor/64x64/apps/vorn.png \
            share/icons/hicolor/256x256/apps/vorn.png share/man/man6/vorn.6; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
for name in $expected_bin; do
  [ -x "$root/bin/$name" ] || fail "bin/$name is not executable"
done

# Installed under umask 077 (as `sudo make install` by a careful user would), everything is
# still open to other users: folders searchable, files readable, programs runnable.
closed=$(find "$stage" -mindepth 1 \( \( -type d ! -perm -o=rx \) -o \( -type f ! -perm -o=r \) \) -printf '%M %P\n')
[ -z "$closed" ] || fail "not open to other users after a umask 077 install:
$closed"

# The desktop entry starts a program that is installed, with an installed icon, in no terminal.
desktop="$root/share/applications/vorn.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$exec_line" ] && [ -x "$root/bin/${exec_line%% *}" ] || fail "the desktop entry runs \"$exec_line\", which is not in bin/"
[ -n "$icon_name" ] && [ -f "$root/share/icons/hicolor/64x64/apps/$icon_name.png" ] ||
  fail "the desktop entry's icon \"$icon_name\" is not installed"
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry does not say Terminal=false"
grep -qx 'Categories=Game;' "$desktop" || fail "the desktop entry is not in the Game category"

# Each icon: a PNG of its folder's size, with a clear outside and an opaque inside, and
# every colour of it one of the shared palette's (the 768 bytes closing any PCX of the data).
palette=$(tail -c 768 "$root/share/vorn/stbar.pcx" | od -An -v -tu1 | tr -s ' \n' ' ')
for size in 64 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/vorn.png"
  [ -f "$png" ] || continue
  dims=$(od -An -v -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
  verdict=$(pngtopnm "$png" | pnmtopnm -plain | tail -n +4 | awk -v pal="$palette" '
    BEGIN { n = split(pal, p, " "); for (i = 1; i + 2 <= n; i += 3) ok[p[i] " " p[i+1] " " p[i+2]] = 1 }
    { for (i = 1; i <= NF; i++) v[c++] = $i }
    END {
      for (i = 0; i + 2 < c; i += 3) {
        key = v[i] " " v[i+1] " " v[i+2]
        if (!(key in ok)) bad++
        seen[key] = 1
      }
      for (k in seen) colours++
      print bad + 0, colours + 0
    }')
  alpha=$(pngtopnm -alpha "$png" | pnmtopnm -plain | tail -n +4 | tr -s ' ' '\n' |
    awk 'NF { if ($1 == 0) clear++; if ($1 == 255) opaque++ } END { print clear + 0, opaque + 0 }')
  read -r bad colours <<<"$verdict"
  read -r clear opaque <<<"$alpha"
  [ "${bad:-1}" -eq 0 ] || fail "the ${size}x${size} icon has $bad pixels in colours outside the palette"
  [ "${colours:-0}" -ge 16 ] || fail "the ${size}x${size} icon has only ${colours:-0} colours"
  [ "${clear:-0}" -gt 0 ] && [ "${opaque:-0}" -gt $((size * size / 2)) ] ||
    fail "the ${size}x${size} icon has ${clear:-0} clear and ${opaque:-0} opaque pixels"
done

# The installed program runs from an empty folder, with user folders that hold nothing: it
# finds share/vorn beside its own bin/ and passes every start-up step.
mkdir -p "$work/empty" "$work/config" "$work/data"
(cd "$work/empty" && XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$root/bin/vorn" --headless --frames 2 >"$work/run.txt" 2>"$work/run.err")
status=$?
[ "$status" -eq 0 ] || fail "the installed vorn --headless --frames 2 exited $status"
expected_start="Allocating Boundaries: OK
Allocating Screen    : OK
Allocating Z-Buffer  : OK
Loading    Font      : OK
Loading    StatusBar : OK
Loading    Map       : OK"
[ "$(head -n 6 "$work/run.txt")" = "$expected_start" ] || fail "the installed program's start-up lines are:
$(head -n 6 "$work/run.txt")
$(cat "$work/run.err")"
[ -z "$(find "$work/empty" "$work/config" "$work/data" -mindepth 1)" ] ||
  fail "the headless run wrote into the working or user folders"

# The installed map tool finds every texture the installed map names.
check=$("$root/bin/vorn-mapcheck" "$root/share/vorn/map.map" 2>&1)
[ "$check" = "ok" ] || fail "vorn-mapcheck of the installed map says: $check"

# --help of the installed program, and the manual page: clean for groff, and naming in its
# OPTIONS every option that --help lists.
help=$(XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$root/bin/vorn" --help)
status=$?
[ "$status" -eq 0 ] || fail "the installed vorn --help exited $status"
grep -q '^Usage: vorn' <<<"$help" || fail "vorn --help prints no usage"
page="$root/share/man/man6/vorn.6"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
options=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed -n '/^OPTIONS/,/^KEYS/p')
for option in $(grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
  grep -qE -- "^ +(.*, )?$option( |,|$)" <<<"$options" || fail "the manual page's OPTIONS lack $option"
done

if [ "$failures" -gt 0 ]; then
  sed -n '1,5p' "$work/install.log"
  exit 1
fi
echo "install: $(grep -c 'Installing:' "$work/install.log") files in place and open to all, the installed vorn finds its data"
