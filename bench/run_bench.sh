#!/usr/bin/env bash
# Whole-run benchmark: generates the large preset once (loose .bases.gz base
# calls), runs the release program on it with -j 1 and with -j <cores>
# (CellProfiler and HTML report skipped), and prints polonies per second,
# tiles per second, peak memory, the -j 1 time over the time needed just to
# read and inflate the same base-call files with libdeflate on one core, and
# the speed-up of the -j <cores> run.
#
#   bench/run_bench.sh [CORES]
#
# Environment: QUILLON_BENCH_DIR (default build/bench-run) holds the release
# tree, the generated run and the outputs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

CORES=${1:-$(nproc)}
BENCH_DIR=${QUILLON_BENCH_DIR:-$ROOT/build/bench-run}
TREE="$BENCH_DIR/release"
RUN_DIR="$BENCH_DIR/large-run"
mkdir -p "$BENCH_DIR"

cmake -S . -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  -DQUILLON_BUILD_BENCH=ON >/dev/null
cmake --build "$TREE" --target quillon run_inflate_bench >/dev/null

if [ ! -f "$RUN_DIR/RunParameters.json" ]; then
  rm -rf "$RUN_DIR"
  echo "run_bench: generating the large preset into $RUN_DIR"
  .venv/bin/python tools/make_sample_run.py "$RUN_DIR" --preset large --base-form gz
fi

# Runs quillon once and prints "seconds peak_kib" (peak resident set size of
# the process, from the kernel's accounting of the waited-for child).
timed_run() {
  local threads=$1 output=$2
  .venv/bin/python - "$TREE/quillon" "$threads" "$output" "$RUN_DIR" <<'PY'
import resource, subprocess, sys, time
binary, threads, output, run = sys.argv[1:]
start = time.monotonic()
with open(output + ".console.log", "w") as console:
    status = subprocess.run([binary, "-j", threads, "-s", "-H", "-l", "warning", "-o", output, run],
                            stdout=console, stderr=subprocess.STDOUT).returncode
seconds = time.monotonic() - start
if status != 0:
    sys.exit(f"quillon -j {threads} failed with {status}; see {output}.console.log")
print(f"{seconds:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}

read -r one_seconds one_kib < <(timed_run 1 "$BENCH_DIR/out-j1")
read -r many_seconds many_kib < <(timed_run "$CORES" "$BENCH_DIR/out-j$CORES")

inflate_ms=$(QUILLON_BENCH_RUN="$RUN_DIR" "$TREE/bench/run_inflate_bench" --benchmark_repetitions=3 \
  --benchmark_format=json 2>/dev/null | .venv/bin/python -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(min(b["real_time"] for b in runs))')

.venv/bin/python - "$RUN_DIR" "$CORES" "$one_seconds" "$one_kib" "$many_seconds" "$many_kib" "$inflate_ms" <<'PY'
import json, pathlib, sys
import numpy as np
run = pathlib.Path(sys.argv[1])
cores = int(sys.argv[2])
one, one_kib, many, many_kib, inflate_ms = map(float, sys.argv[3:])
truth = json.loads((run / "truth/truth.json").read_text())
tiles = len(truth["Tiles"])
polonies = sum(len(np.load(f, mmap_mode="r")) for f in (run / "truth/polonies").rglob("*.npy"))
inflate = inflate_ms / 1000.0
gib = 1024.0 * 1024.0
print(f"run: {tiles} tiles, {polonies} polonies, {cores} cores")
print(f"-j 1:  {one:8.2f} s  {polonies / one / 1e6:7.2f} M polonies/s  {tiles / one:6.3f} tiles/s  "
      f"peak {one_kib / gib:5.2f} GiB")
print(f"-j {cores}: {many:8.2f} s  {polonies / many / 1e6:7.2f} M polonies/s  {tiles / many:6.3f} tiles/s  "
      f"peak {many_kib / gib:5.2f} GiB ({many_kib / gib / cores:5.2f} GiB per worker)")
print(f"inflate only (libdeflate, 1 core): {inflate:.2f} s; -j 1 run / inflate = {one / inflate:.2f} (goal <= 2)")
print(f"speed-up -j {cores} over -j 1: {one / many:.2f} (goal >= {0.8 * cores:.1f})")
PY
