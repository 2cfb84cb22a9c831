#!/usr/bin/env bash
# Encodes a matrix of clips, presets and GOP structures with one zolt binary and prints the md5 of each stream
# and reconstruction, one line per case: two binaries make the same decisions when their outputs are identical.
# usage: bench/identity_check.sh ZOLT_BINARY [CLIP_DIR] > sums.txt
# CPUS=11-14 pins, JOBS=4 runs that many at once, EXTRA="--cpuid 1" adds options to every case.
set -euo pipefail
zolt=$(realpath "$1")
clips=${2:-$(dirname "$0")/../../shared/clips}
here=$(cd "$(dirname "$0")/.." && pwd)
cpus=${CPUS:-}
jobs=${JOBS:-4}
extra=${EXTRA:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=()
add() { cases+=("$1|$2|$3|$4"); }   # name, clip, frames, options
for preset in ultrafast medium placebo; do
    for gop in "ai:--keyint 1" "ldp:" "b1:--bframes 1"; do
        name=${gop%%:*}; opts="--preset $preset ${gop#*:}"
        add "qcif-$preset-$name" "$here/tests/data/foreman_176x144_5f.y4m" 5 "$opts"
        [ -f "$clips/foreman_352x288.y4m" ] && add "cif-$preset-$name" "$clips/foreman_352x288.y4m" 6 "$opts"
        [ -f "$clips/street_1280x720.y4m" ] && add "720p-$preset-$name" "$clips/street_1280x720.y4m" 3 "$opts"
    done
done

run() {
    IFS='|' read -r name clip frames opts <<< "$1"
    pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    # shellcheck disable=SC2086
    if ! "${pin[@]}" "$zolt" "$clip" -o "$work/$name.hevc" -r "$work/$name.yuv" --frames "$frames" --hash 1 \
        --threads 1 --frame-threads 1 --no-progress --log 0 $opts $extra > /dev/null 2>&1; then
        echo "$name FAILED"
        return
    fi
    echo "$name $(md5sum < "$work/$name.hevc" | cut -c1-32) $(md5sum < "$work/$name.yuv" | cut -c1-32)"
    rm -f "$work/$name.hevc" "$work/$name.yuv"
}
export -f run
export zolt work cpus extra
printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c 'run "$@"' _ {} | sort
