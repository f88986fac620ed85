#!/usr/bin/env bash
# Checks the C/C++ formatting, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan and runs every test, then fuzzes
# each input reader briefly and runs the ThreadSanitizer build's tests of the
# concurrent parts and its whole -j 8 run (scripts/tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Formatting first: it takes seconds and needs no build.
scripts/check_format.sh
jobs=$(nproc)
# The libraries and the test programs compile in batches
# (QUILLON_UNITY_LIBRARIES, QUILLON_UNITY_TESTS), which halves their compile
# time. Should a new file clash with another of its batch, the files are
# compiled one by one instead: slower, but never a false failure. The
# ThreadSanitizer tree (scripts/tsan.sh) compiles every file on its own.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUILLON_UNITY_LIBRARIES=ON -DQUILLON_UNITY_TESTS=ON >/dev/null
if ! cmake --build build/asan -j "$jobs"; then
  echo "test.sh: the batched build failed; building the files one by one (a clashing file belongs" \
    "on the list in CMakeLists.txt or tests/CMakeLists.txt)" >&2
  cmake -S . -B build/asan -DQUILLON_UNITY_LIBRARIES=OFF -DQUILLON_UNITY_TESTS=OFF >/dev/null
  cmake --build build/asan -j "$jobs"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build/asan && ctest -j "$jobs" --output-on-failure "$@")
# The input readers under libFuzzer, 15 seconds each (clang-16, build/fuzz);
# left out when ctest is given a selection.
if [ $# -eq 0 ]; then
  scripts/fuzz.sh 15
  # Most of its time is its build; should CI need the minute the whole run
  # takes, `--unit-tests-only` leaves the run out.
  scripts/tsan.sh
fi
