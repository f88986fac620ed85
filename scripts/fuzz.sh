#!/usr/bin/env bash
# Builds the input readers' fuzz harnesses (fuzz/) with clang-16, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, then runs
# each for SECONDS (default 15) from its corpus in fuzz/corpus, as many at once
# as there are cores. Prints one line per harness: name, executions per
# second, coverage (edges reached) and PASS or FAIL, and exits non-zero on any
# FAIL. A failing input is kept in build/fuzz/findings/<harness>/; reproduce
# it with build/fuzz/fuzz/<harness> <input>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
jobs=$(nproc)
build=build/fuzz

scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DQUILLON_BUILD_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DQUILLON_UNITY_LIBRARIES=ON >/dev/null
# The libraries compile in batches, as in scripts/test.sh, and one by one
# should a new file clash with another of its batch.
if ! cmake --build "$build" --target fuzzers -j "$jobs"; then
  cmake -S . -B "$build" -DQUILLON_UNITY_LIBRARIES=OFF >/dev/null
  cmake --build "$build" --target fuzzers -j "$jobs"
fi

# New inputs go to a scratch corpus; the tree's corpus is only read.
run_harness() {
  local name=$1 runs="$build/runs/$1"
  rm -rf "$runs" "$build/findings/$name"
  mkdir -p "$runs/corpus" "$build/findings/$name"
  local status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -dict="fuzz/dict/$name.dict" -artifact_prefix="$build/findings/$name/" \
    "$runs/corpus" "fuzz/corpus/$name" >"$runs/log" 2>&1 || status=$?
  local execs coverage verdict=PASS
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$runs/log" | tail -n 1)
  coverage=$(grep -ao 'cov: [0-9]*' "$runs/log" | tail -n 1 | cut -d' ' -f2)
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$build/findings/$name")" ]; then
    verdict=FAIL
  fi
  printf '%-36s %8s exec/s  cov %6s  %s\n' "$name" "${execs:-?}" "${coverage:-?}" "$verdict" >"$runs/result"
}

harnesses=()
for corpus in fuzz/corpus/*/; do
  harnesses+=("$(basename "$corpus")")
done
running=0
for name in "${harnesses[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_harness "$name" &
  running=$((running + 1))
done
wait

passed=0
failed=0
for name in "${harnesses[@]}"; do
  cat "$build/runs/$name/result"
  if grep -q 'PASS$' "$build/runs/$name/result"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -n 40 "$build/runs/$name/log" | sed "s/^/  $name: /"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
