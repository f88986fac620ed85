#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/asan and runs every test; then, when no test selection is given, the
# ThreadSanitizer tests of the concurrent parts (scripts/tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build/asan && ctest -j "$jobs" --output-on-failure "$@")
# The whole -j 8 run under ThreadSanitizer (scripts/tsan.sh without the
# option) is left to developers: with it CI would not keep within its time.
if [ "$#" -eq 0 ]; then
  scripts/tsan.sh --unit-tests-only
fi
