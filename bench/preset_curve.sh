#!/usr/bin/env bash
# The preset curve: every preset against medium (BD-rate PSNR-Y and SSIM, speed), one tool_compare.py run each,
# then a table of the means.
# usage: bench/preset_curve.sh CLIP_DIR [FRAMES] [ZOLT_BINARY] > curve.txt
# STRUCT=ai|ldp|ldp-b (default ldp), JOBS=N encodes at once (default 12).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
clips=${1:?usage: bench/preset_curve.sh CLIP_DIR [FRAMES] [ZOLT_BINARY]}
frames=${2:-20}
zolt=${3:-$here/../build/zolt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

presets="ultrafast superfast veryfast faster fast slow slower veryslow placebo"
for p in $presets; do
    python3 "$here/tool_compare.py" "$clips" --base="--preset medium" --test="--preset $p" --frames "$frames" \
        --struct "${STRUCT:-ldp}" --jobs "${JOBS:-12}" --zolt "$zolt" > "$work/$p.txt"
done
printf '%-10s %12s %10s %8s\n' preset "BD PSNR-Y" "BD SSIM" speed
printf '%-10s %11s%% %9s%% %7sx\n' medium 0.00 0.00 1.000
for p in $presets; do
    # the last line of tool_compare.py: "mean over N clips (...): BD-rate PSNR-Y X %  SSIM Y %  speed Z"
    tail -n 1 "$work/$p.txt" | sed 's/.*)://' |
        awk -v p="$p" '{ printf "%-10s %11s%% %9s%% %7sx\n", p, $3, $6, $9 }'
done
