#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the test suite: Release, AddressSanitizer + UBSan,
# ThreadSanitizer on the threaded tests, a clang build of the library (installed and used by the example),
# the CLI and the kernel tests, and the libFuzzer targets over their committed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ clang make pkg-config libgtest-dev libbenchmark-dev libde265-dev libde265-examples)
if command -v dpkg-query > /dev/null; then
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "missing packages: ${missing[*]}" >&2
            echo "install them as root: apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
        export DEBIAN_FRONTEND=noninteractive
        # Refresh the package lists only when the install cannot proceed without it.
        apt-get install -y "${missing[@]}" || { apt-get update && apt-get install -y "${missing[@]}"; }
    fi
fi

jobs=$(nproc)

echo "== Release build and tests (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_SANITIZE=address,undefined -DZOLT_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs")

echo "== ThreadSanitizer build and the threaded tests (build-tsan/)"
tsan_tests=(test_threadpool test_wavefront test_threaded_conformance test_api)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_SANITIZE=thread -DZOLT_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target zolt "${tsan_tests[@]}"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j"$jobs" -R '^(ThreadPool|WaveFront|ThreadedConformance|ProcessState|ApiThreads)\.')

echo "== clang build of the library and the CLI, and the kernel tests (build-clang/)"
clang_tests=(test_primitives test_primitives_coding test_intrapred test_transform)
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DZOLT_BENCH=OFF
cmake --build build-clang -j"$jobs" --target zolt zolt_static zolt_shared "${clang_tests[@]}"
for t in "${clang_tests[@]}"; do build-clang/tests/"$t" --gtest_brief=1; done
sh tests/install_example.sh build-clang . clang > /dev/null

echo "== libFuzzer targets over their committed corpora (build-fuzz/)"
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
if echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2> /dev/null; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_FUZZ=ON -DZOLT_TESTS=OFF \
        -DZOLT_BENCH=OFF
    cmake --build build-fuzz -j"$jobs"
    # Each input once (the command-line target runs in a scratch folder, hence absolute paths).
    for corpus in tests/fuzz/corpus/*/; do
        target=$(basename "$corpus")
        echo "-- $target"
        build-fuzz/tests/fuzz/"$target" -timeout=10 -close_fd_mask=3 "$PWD/$corpus"* 2>&1 | grep -v '^Executed '
    done
else
    echo "clang has no libFuzzer (-fsanitize=fuzzer): fuzz targets skipped"
fi

echo "== all tests passed"
