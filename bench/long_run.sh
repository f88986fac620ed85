#!/usr/bin/env bash
# Long-run measurement (CI only runs its quick mode, see below): generates a 16-tile and a
# 64-tile run of full-size tiles (the large preset with the sample preset's
# barcoding batch: one batch of 10 targets with 8-cycle barcodes), runs the
# release program on each at -j THREADS back to back, and prints each run's
# time per tile and peak memory against the per-worker goal (0.5 GiB), and the
# 64-tile run's time per tile over the 16-tile run's (goal: at most 1.10).
#
#   bench/long_run.sh [THREADS]
#
# Environment: QUILLON_LONG_RUN_DIR (default build/long-run) holds the
# release tree, the generated runs (about 19 GB) and the outputs;
# QUILLON_BENCH_TREE, a build tree to measure instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
THREADS=${1:-8}
DIR=${QUILLON_LONG_RUN_DIR:-$ROOT/build/long-run}
mkdir -p "$DIR"

# Quick mode (QUILLON_BENCH_QUICK=1, as CTest runs it): tiny tiles, 2 against 4
# instead of 16 against 64, measured with the already built tree given in
# QUILLON_BENCH_TREE. Its figures mean nothing.
if [ "${QUILLON_BENCH_QUICK:-0}" = 1 ]; then
  TREE=${QUILLON_BENCH_TREE:?quick mode measures the build tree named by QUILLON_BENCH_TREE}
  PRESET=tiny SHORT=2 LONG=4
else
  TREE=${QUILLON_BENCH_TREE:-$DIR/release}
  PRESET=large SHORT=16 LONG=64
fi
if [ -z "${QUILLON_BENCH_TREE:-}" ]; then
  cmake -S . -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
  cmake --build "$TREE" --target quillon >/dev/null
fi

for tiles in $SHORT $LONG; do
  run="$DIR/run-$tiles"
  if [ ! -f "$run/RunParameters.json" ]; then
    rm -rf "$run"
    echo "long_run: generating $tiles $PRESET tiles into $run"
    .venv/bin/python tools/make_sample_run.py "$run" --preset $PRESET --base-form gz --wells 2 \
      --tiles-per-well $((tiles / 2)) --barcoding-batches 1 --targets 10 --barcode-length 8 --mismatch 1
  fi
done

# Runs quillon once; prints "tiles seconds peak_kib load_before load_after".
timed_run() {
  local tiles=$1
  .venv/bin/python - "$TREE/quillon" "$THREADS" "$DIR/out-$tiles" "$DIR/run-$tiles" "$tiles" <<'PY'
import os, resource, shutil, subprocess, sys, time
binary, threads, output, run, tiles = sys.argv[1:]
shutil.rmtree(output, ignore_errors=True)
before = os.getloadavg()[0]
start = time.monotonic()
with open(output + ".console.log", "w") as console:
    status = subprocess.run([binary, "-j", threads, "-s", "-H", "-l", "warning", "-o", output, run],
                            stdout=console, stderr=subprocess.STDOUT).returncode
seconds = time.monotonic() - start
if status != 0:
    sys.exit(f"quillon on {run} failed with {status}; see {output}.console.log")
print(tiles, f"{seconds:.2f}", resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,
      f"{before:.1f}", f"{os.getloadavg()[0]:.1f}")
PY
}

results=()
for tiles in $SHORT $LONG; do
  results+=("$(timed_run "$tiles")")
done
.venv/bin/python - "$THREADS" "${results[@]}" <<'PY'
import sys
threads = int(sys.argv[1])
rows = [line.split() for line in sys.argv[2:]]
short, long = int(rows[0][0]), int(rows[-1][0])
per_tile = {}
for tiles, seconds, kib, before, after in rows:
    tiles, seconds, gib = int(tiles), float(seconds), int(kib) / 1024.0 / 1024.0
    per_tile[tiles] = seconds / tiles
    print(f"{tiles} tiles -j {threads}: {seconds:.1f} s, {seconds / tiles:.3f} s per tile, peak {gib:.2f} GiB "
          f"({gib / threads:.2f} GiB per worker, goal <= 0.5); load average {before} before, {after} after")
print(f"time per tile, {long} over {short} tiles: {per_tile[long] / per_tile[short]:.3f} (goal <= 1.10)")
PY
