#!/usr/bin/env bash
# Builds zolt (Release), encodes a clip (the bundled one by default) and checks the stream with libde265.
set -euo pipefail
cd "$(dirname "$0")/.."

clip=${1:-tests/data/foreman_176x144_5f.y4m}
# The defaults (I then P pictures at a constant QP, deblocking and SAO on) with one B picture between anchors.
options=${ZOLT_DEMO_OPTIONS:---bframes 1}
out=build/demo

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target zolt > /dev/null
mkdir -p "$out"
rm -f "$out/demo.csv"

# shellcheck disable=SC2086 # the options are words
build/zolt "$clip" -o "$out/demo.hevc" -r "$out/recon.yuv" --hash 1 --csv "$out/demo.csv" $options \
    | tee "$out/summary.txt"
echo "stream: $out/demo.hevc ($(stat -c %s "$out/demo.hevc") bytes), reconstruction: $out/recon.yuv, log: $out/demo.csv"

frames=$(sed -n 's/^encoded \([0-9]*\) frames.*/\1/p' "$out/summary.txt")
if ! command -v libde265-dec265 > /dev/null; then
    echo "verification skipped: libde265-dec265 is not installed (Debian package libde265-examples)"
    exit 0
fi
if [ "${frames:-0}" -eq 0 ]; then
    echo "verification: the stream holds no pictures yet, nothing to decode"
    exit 0
fi

rm -f "$out/decoded.yuv"
report=$(libde265-dec265 -q -c -o "$out/decoded.yuv" "$out/demo.hevc" 2>&1)
echo "$report"
if grep -q -i -E 'mismatch|error|warning' <<< "$report"; then
    echo "verification FAILED: the decoder reported problems" >&2
    exit 1
fi
if ! grep -q "nFrames decoded: $frames " <<< "$report"; then
    echo "verification FAILED: $frames pictures encoded but the decoder did not return them all" >&2
    exit 1
fi
if ! cmp "$out/decoded.yuv" "$out/recon.yuv"; then
    echo "verification FAILED: decoded pictures differ from the encoder's reconstruction" >&2
    exit 1
fi
echo "verification passed: $frames pictures decode to the reconstruction exactly and every picture hash matches"
