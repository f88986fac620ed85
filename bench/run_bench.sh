#!/usr/bin/env bash
# Whole-run benchmark: generates a run of full-size tiles once (loose
# .bases.gz base calls, two wells of CORES tiles each, so that every worker of
# the widest run has at least two tiles' jobs), runs the release program on it
# with -j 1, 2, 4, ... up to -j CORES (CellProfiler and HTML report skipped),
# and prints polonies per second, tiles per second and peak memory of each
# run, the -j 1 time over the time needed just to read and inflate the same
# base-call files with libdeflate on one core, and the speed-up of each run
# over -j 1.
#
#   bench/run_bench.sh [CORES]
#
# Environment: QUILLON_BENCH_DIR (default build/bench-run) holds the release
# tree, the generated run and the outputs; QUILLON_BENCH_TREE, a build tree to
# measure instead of building one; QUILLON_BENCH_QUICK=1, a tiny run to check
# that the script works (see prepare.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

CORES=${1:-$(nproc)}
. bench/prepare.sh

# Runs quillon once and prints "seconds peak_kib" (peak resident set size of
# the process, from the kernel's accounting of the waited-for child).
timed_run() {
  local threads=$1 output=$2
  .venv/bin/python - "$TREE/quillon" "$threads" "$output" "$RUN_DIR" <<'PY'
import resource, shutil, subprocess, sys, time
binary, threads, output, run = sys.argv[1:]
# Into a new folder: the program would first remove a previous run's outputs.
shutil.rmtree(output, ignore_errors=True)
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

# 1, 2, 4, ... below CORES, then CORES itself.
THREAD_COUNTS=()
for ((threads = 1; threads < CORES; threads *= 2)); do
  THREAD_COUNTS+=("$threads")
done
THREAD_COUNTS+=("$CORES")

RESULTS=()
for threads in "${THREAD_COUNTS[@]}"; do
  read -r seconds kib < <(timed_run "$threads" "$BENCH_DIR/out-j$threads")
  RESULTS+=("$threads:$seconds:$kib")
done

inflate_ms=$(QUILLON_BENCH_RUN="$RUN_DIR" "$TREE/bench/run_inflate_bench" --benchmark_repetitions=3 \
  --benchmark_format=json 2>/dev/null | .venv/bin/python -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(min(b["real_time"] for b in runs))')

.venv/bin/python - "$RUN_DIR" "$inflate_ms" "${RESULTS[@]}" <<'PY'
import json, os, pathlib, sys
import numpy as np
run = pathlib.Path(sys.argv[1])
inflate = float(sys.argv[2]) / 1000.0
results = [(int(t), float(s), float(k)) for t, s, k in (r.split(":") for r in sys.argv[3:])]
truth = json.loads((run / "truth/truth.json").read_text())
tiles = len(truth["Tiles"])
polonies = sum(len(np.load(f, mmap_mode="r")) for f in (run / "truth/polonies").rglob("*.npy"))
gib = 1024.0 * 1024.0
one = results[0][1]
print(f"run: {tiles} tiles, {polonies} polonies; load average {os.getloadavg()[0]:.1f}")
for threads, seconds, kib in results:
    print(f"-j {threads:<3d} {seconds:8.2f} s  {polonies / seconds / 1e6:7.2f} M polonies/s  "
          f"{tiles / seconds:6.3f} tiles/s  peak {kib / gib:5.2f} GiB ({kib / gib / threads:5.2f} GiB per worker)  "
          f"speed-up {one / seconds:5.2f} (goal >= {0.8 * threads:.1f})")
print(f"inflate only (libdeflate, 1 core): {inflate:.2f} s; -j 1 run / inflate = {one / inflate:.2f} (goal <= 2)")
PY
