#!/usr/bin/env bash
# Speed against pool and frame-thread counts on a clip looped to N frames, all-intra or with the
# keyframe interval given; also checks that every configuration writes the same stream.
# usage: bench/thread_scaling.sh [clip.y4m] [frames] [build dir] [keyint]   (clip: 4:2:0 Y4M with plain FRAME
# lines; keyint 1 all-intra (the default), 0 low-delay P with one keyframe, N a keyframe every N pictures)
set -euo pipefail
cd "$(dirname "$0")/.."

clip=${1:-../shared/clips/street_1280x720.y4m}
frames=${2:-60}
build=${3:-build}
keyint=${4:-1}
# "pool threads:frame threads"; 1:1 is the single-thread reference
configs=${ZOLT_THREAD_CONFIGS:-"1:1 2:1 2:2 4:1 4:2 8:2 8:4 15:1 15:4 15:6 15:8"}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$(nproc)" --target zolt > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
header=$(head -n 1 "$clip")
width=$(sed -n 's/.* W\([0-9]*\).*/\1/p' <<< "$header")
height=$(sed -n 's/.* H\([0-9]*\).*/\1/p' <<< "$header")
frameBytes=$((6 + width * height * 3 / 2))
tail -c +$((${#header} + 2)) "$clip" > "$work/frames"
available=$(($(stat -c %s "$work/frames") / frameBytes))
{
    echo "$header"
    for ((i = 0; i < frames; i += available)); do cat "$work/frames"; done
} > "$work/looped.y4m"
truncate -s $((${#header} + 1 + frames * frameBytes)) "$work/looped.y4m"

reference=""
single=""
echo "keyint $keyint, $frames frames of $(basename "$clip")"
printf "%-6s %-7s %8s %8s\n" pool frames fps speedup
for config in $configs; do
    pool=${config%%:*}
    frameThreads=${config##*:}
    line=$("$build/zolt" --keyint "$keyint" --threads "$pool" --frame-threads "$frameThreads" --no-progress --log 0 \
        -o "$work/out.hevc" "$work/looped.y4m" | sed -n 's/^encoded.*(\([0-9.]*\) fps).*/\1/p')
    [ -z "$single" ] && single=$line
    printf "%-6s %-7s %8s %8s\n" "$pool" "$frameThreads" "$line" "$(awk -v a="$line" -v b="$single" 'BEGIN { printf "%.2fx", a / b }')"
    # one pool thread codes without the wavefront, so its stream differs from the others
    if [ "$pool" -gt 1 ]; then
        sum=$(md5sum < "$work/out.hevc")
        [ -z "$reference" ] && reference=$sum
        [ "$sum" = "$reference" ] || echo "  stream differs from the first wavefront configuration"
    fi
done
