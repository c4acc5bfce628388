#!/usr/bin/env bash
# The layer check passes on the tree as it is, and fails, naming the line, on copies of it
# with one include pointing up, one back end named by a layer and SDL outside its back end.
set -euo pipefail
source_dir="$1"
check="$source_dir/scripts/check-layers"

"$check" "$source_dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_fault() {
    local file="$1" include="$2" words="$3"
    rm -rf "$work/src"
    cp -r "$source_dir/src" "$work/src"
    printf '%s\n' "$include" >>"$work/src/$file"
    if output=$("$check" "$work"); then
        echo "FAIL: $include in $file was not caught"
        exit 1
    fi
    if ! grep -q "src/$file:.*$words" <<<"$output"; then
        echo "FAIL: the report for $include in $file does not name it:"
        echo "$output"
        exit 1
    fi
}

expect_fault span/span_plain.cpp '#include "shell/driver.h"' 'higher layer shell'
expect_fault platform/video.cpp '#include "render/clip_stack.h"' 'higher layer render'
expect_fault shell/driver.cpp '#include "platform/headless/headless.h"' 'back end'
expect_fault world/automap.cpp '#include <SDL.h>' 'SDL outside'
expect_fault render/wall.cpp '#include <unistd.h>' 'system header'
expect_fault world/map_loader.cpp '#include <sys/stat.h>' 'system header'
echo "layer check: catches all four kinds of fault"
