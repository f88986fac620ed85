#!/usr/bin/env bash
# Builds the pipeline with ThreadSanitizer in build/tsan and runs under it the
# tests of the concurrent parts (the run's concurrency context and its
# side-by-side helpers, worker pool and tile jobs, idle workers'
# help with the jobs' pieces and the barcode table's columns written so,
# statistics aggregator, mask cache, cell-table writers, including the one that works
# while the jobs run, the barcode tables' commits beside the workers, per-tile
# downloads, background process queue, the thread that takes the signals),
# then a
# whole run at -j 8 of a generated sample run with
# CellProfiler. Any race report fails the script. Every other test file is
# only compiled, on its own.
#
#   scripts/tsan.sh [--unit-tests-only]
#
# Environment: QUILLON_CELLPROFILER (default /opt/quillon-cellprofiler/bin/cellprofiler).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
TREE=build/tsan
UNIT_ONLY=0
if [ "${1:-}" = "--unit-tests-only" ]; then
  UNIT_ONLY=1
fi
CELLPROFILER=${QUILLON_CELLPROFILER:-/opt/quillon-cellprofiler/bin/cellprofiler}

scripts/setup.sh
jobs=$(nproc)
CONCURRENT_SUITES='WorkSharingTest|RunConcurrencyTest|DeferredCommitsTest|AsyncJobQueueTest|TileJobTest|StatisticsStageTest|AsyncStatsAggregatorTest|CellMaskManagerTest|BarcodingJobTest|BarcodingJobFiles|RawCellStatsTest|RawCellTableWriterTest|AverageNormStatsTest|BackgroundProcessQueueTest|RemoteAnalysisTest|PolonyBarcodingStatsTest|SignalWatcherTest'
# The tree builds only the test files of these suites into its programs: the
# others would double its build and never run here. It only checks that each
# of the others compiles on its own (test_files_compiled, -fsyntax-only): a
# test file that does not include what it uses fails there, while the batches
# of build/asan hide it.
cmake -S . -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TSAN=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUILLON_TEST_SUITES="$CONCURRENT_SUITES" >/dev/null
cmake --build "$TREE" -j "$jobs" --target quillon test_utils test_results test_app test_run test_jobs test_stats test_remote \
  test_files_compiled

# Every report is a failure; scripts/tsan.supp lists (and explains) the
# third-party code that needs a suppression.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp ${TSAN_OPTIONS:-}"
# The Arrow library of the Python wheel is not instrumented, and its own
# allocator's atomics are invisible to ThreadSanitizer: its memory comes from
# malloc here, which ThreadSanitizer does see.
export ARROW_DEFAULT_MEMORY_POOL=system

# A parameterised suite's tests carry their instantiation's name first.
CONCURRENT_TESTS="^([A-Za-z0-9_]+/)?($CONCURRENT_SUITES)\\."
(cd "$TREE" && ctest -j "$jobs" --output-on-failure -R "$CONCURRENT_TESTS")

if [ "$UNIT_ONLY" = 1 ]; then
  exit 0
fi
RUN="$TREE/sample-run"
if [ ! -f "$RUN/RunParameters.json" ]; then
  rm -rf "$RUN"
  .venv/bin/python tools/make_sample_run.py "$RUN" --preset sample >/dev/null
fi
OUTPUT="$TREE/sample-output"
rm -rf "$OUTPUT"
echo "tsan: whole run at -j 8 with CellProfiler"
if ! TMPDIR="$ROOT/$TREE" "$TREE/quillon" -j 8 -H --cellprofiler "$CELLPROFILER" -o "$OUTPUT" "$RUN" \
  >"$TREE/sample-run.log" 2>&1; then
  tail -n 80 "$TREE/sample-run.log"
  echo "tsan: the whole run failed (log: $TREE/sample-run.log)" >&2
  exit 1
fi
echo "tsan: clean"
