#!/bin/sh
# Installs the build into a temporary prefix, builds examples/encode.c against it through pkg-config once with
# the static and once with the shared library, and runs both: the same pictures, time stamps and stream.
# Arguments: build directory, source directory, C compiler.
set -eu
build=$1 source=$2 cc=$3
abi=$(sed -n 's/^#define ZOLT_BUILD \([0-9]*\)$/\1/p' "$source/include/zolt.h")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
test -f "$prefix/include/zolt.h"

# Only the public calls are exported, zolt_encoder_open under the name carrying the record layout number.
lib="$prefix/lib/libzolt.so.$abi"
readelf -d "$lib" | grep -q "SONAME.*\[libzolt.so.$abi\]"
nm -D --defined-only "$lib" | grep -q " T zolt_encoder_open_$abi\$"
if nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v '^zolt_'; then
    echo "symbols outside the interface are exported" >&2
    exit 1
fi

flags="-std=c99 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags zolt)"
# -l:libzolt.a takes the archive where -lzolt would take the shared library
static_libs=$(pkg-config --static --libs zolt | sed 's/-lzolt\( \|$\)/-l:libzolt.a\1/')
$cc $flags -o "$prefix/encode_shared" "$source/examples/encode.c" $(pkg-config --libs zolt)
$cc $flags -o "$prefix/encode_static" "$source/examples/encode.c" $static_libs
readelf -d "$prefix/encode_shared" | grep -q "NEEDED.*\[libzolt.so.$abi\]"
if readelf -d "$prefix/encode_static" | grep -q libzolt; then
    echo "the static build needs the shared library" >&2
    exit 1
fi

LD_LIBRARY_PATH="$prefix/lib" "$prefix/encode_shared" "$prefix/shared.hevc" > "$prefix/shared.txt"
"$prefix/encode_static" "$prefix/static.hevc" > "$prefix/static.txt"
cat "$prefix/shared.txt"
cmp "$prefix/shared.hevc" "$prefix/static.hevc"
cmp "$prefix/shared.txt" "$prefix/static.txt"
grep -q "^picture 3: pts 1120 dts 1120$" "$prefix/shared.txt"
