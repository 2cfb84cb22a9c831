#!/usr/bin/env bash
# Fuzzes one target for a while on every core: bench/fuzz.sh TARGET SECONDS [DIR [LIBFUZZER_FLAG...]]
# TARGET is fuzz_y4m, fuzz_yuv, fuzz_cli, fuzz_param_parse or fuzz_encode. New corpus entries go to DIR/corpus
# and crashes, leaks and timeouts (over 1 s) to DIR/crashes (DIR defaults to /tmp/zolt-fuzz/TARGET), outside the
# repository; the committed seeds in tests/fuzz/corpus/TARGET are read only. JOBS limits the cores (default all),
# BUILD names the clang fuzz build folder (default build-fuzz, configured and built as needed).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: bench/fuzz.sh TARGET SECONDS [DIR]}
seconds=${2:?usage: bench/fuzz.sh TARGET SECONDS [DIR]}
dir=${3:-/tmp/zolt-fuzz/$target}
shift $(($# < 3 ? $# : 3)) # the rest go to libFuzzer (e.g. -ignore_crashes=1 to go on past a crash)
jobs=${JOBS:-$(nproc)}
build=${BUILD:-build-fuzz}
case "$target" in
    fuzz_y4m) dict=tests/fuzz/y4m.dict ;;
    fuzz_cli | fuzz_param_parse) dict=tests/fuzz/options.dict ;;
    fuzz_yuv | fuzz_encode) dict= ;;
    *) echo "unknown fuzz target <$target>" >&2; exit 1 ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_FUZZ=ON \
        -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
fi
cmake --build "$build" -j"$jobs" --target "$target"

mkdir -p "$dir/corpus" "$dir/crashes"
# Absolute paths: the command-line target works inside a scratch folder of its own.
dir=$(realpath "$dir")
seeds=$(realpath "tests/fuzz/corpus/$target")
args=(-fork="$jobs" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -close_fd_mask=3
      -artifact_prefix="$dir/crashes/" -print_final_stats=1 "$@")
[ -n "$dict" ] && args+=(-dict="$(realpath "$dict")")
echo "fuzzing $target for $seconds s on $jobs cores; corpus $dir/corpus, crashes $dir/crashes"
exec "$(realpath "$build/tests/fuzz/$target")" "${args[@]}" "$dir/corpus" "$seeds"
