#!/usr/bin/env bash
# Measures the performance goals side by side, in one go, and prints one line
# per goal:
#
#   GOAL <name> <value> <target>
#
#   bench/goals.sh [CORES]
#
# and one line `FLOOR sys_jN_over_j1 <value>`: the least that ratio can be
# while the wide run's peak memory stays what it is (see first_touch_bench),
# and one line `CEILING speedup_j<CORES> <value>`: the most the speed-up can be
# with the CPU time the wide run takes.
#
# The whole run (16 full-size tiles for 8 cores; see prepare.sh) is run with
# -j 1 and -j CORES, ROUNDS times each (default 3), alternating, and the
# medians are compared; then the barcoding benchmarks run with ROUNDS
# repetitions, and the intensity and demultiplexer ones with 3 x ROUNDS, the
# two of each ratio interleaved. The machine's load average is
# printed first and last: on a shared machine only ratios of runs taken
# together mean anything. See bench/README.md for what each goal measures.
#
# Environment: QUILLON_BENCH_DIR as for run_bench.sh; ROUNDS; QUILLON_BENCH_BIN,
# a folder holding other builds of quillon, barcoding_bench, intensity_bench
# and demultiplexer_bench to measure instead of the tree's (e.g. a build from
# before a change, for the figures before and after); QUILLON_BENCH_TREE and
# QUILLON_BENCH_QUICK as for run_bench.sh (quick mode: one round by default).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

CORES=${1:-$(nproc)}
if [ "${QUILLON_BENCH_QUICK:-0}" = 1 ]; then ROUNDS=${ROUNDS:-1}; else ROUNDS=${ROUNDS:-3}; fi
BENCH_TARGETS="barcoding_bench intensity_bench demultiplexer_bench first_touch_bench"
. bench/prepare.sh
PYTHON="$ROOT/.venv/bin/python"
QUILLON="${QUILLON_BENCH_BIN:-$TREE}/quillon"
BENCH_BIN="${QUILLON_BENCH_BIN:-$TREE/bench}"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The whole run: wall time, system time, peak memory and the serial tail
# (from the last tile job's completion line to the process's exit).
"$PYTHON" - "$QUILLON" "$RUN_DIR" "$BENCH_DIR" "$CORES" "$ROUNDS" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
binary, run, bench_dir, cores, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

def timed(threads):
    output = os.path.join(bench_dir, f"goals-j{threads}")
    # Into a new folder, as a run is normally analysed: given a folder that
    # holds the previous round's 460 MB of outputs, the program first removes
    # them, which is not the analysis being measured.
    shutil.rmtree(output, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    last_job_end = None
    with subprocess.Popen([binary, "-j", str(threads), "-s", "-H", "-l", "info", "-o", output, run],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as child:
        for line in child.stdout:
            if " job complete " in line:
                last_job_end = time.monotonic()
    end = time.monotonic()
    if child.returncode != 0 or last_job_end is None:
        sys.exit(f"quillon -j {threads} failed with {child.returncode}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return {"wall": end - start, "sys": after.ru_stime - before.ru_stime,
            "cpu": after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime,
            "peak_gib": after.ru_maxrss / 1024 / 1024, "tail": end - last_job_end}

runs = {1: [], cores: []}
for _ in range(rounds):
    for threads in runs:
        runs[threads].append(timed(threads))
# ru_maxrss of the children is the largest of any child so far: take the -j
# CORES figure from a run of its own at the end.
median = lambda threads, key: statistics.median(r[key] for r in runs[threads])
one, wide = median(1, "wall"), median(cores, "wall")
print(f"whole run: -j 1 {one:.2f} s (sys {median(1, 'sys'):.2f} s), "
      f"-j {cores} {wide:.2f} s (sys {median(cores, 'sys'):.2f} s), medians of {rounds}")
print(f"GOAL speedup_j{cores} {one / wide:.2f} >={0.75 * cores:.2f}")
# The most that speed-up can be with the CPU time the wide run takes: all of
# it spread evenly over CORES workers, and then its serial tail. What the
# speed-up falls short of this is time workers waited (the end of the queue,
# the start); what this falls short of CORES is work the wide run adds (memory
# shared between workers, first touches) and the tail.
print(f"CEILING speedup_j{cores} {one / (median(cores, 'cpu') / cores + median(cores, 'tail')):.2f}")
print(f"GOAL serial_tail_s {median(cores, 'tail'):.2f} <=0.5")
print(f"GOAL sys_jN_over_j1 {median(cores, 'sys') / median(1, 'sys'):.2f} <=1.2")
# For the floor of that ratio below: the first run is -j 1, so its peak is
# the -j 1 peak.
with open(os.path.join(bench_dir, "goals-whole.txt"), "w") as kept:
    kept.write(f"{median(1, 'sys')} {runs[1][0]['peak_gib']}\n")
PY
"$PYTHON" - "$QUILLON" "$RUN_DIR" "$BENCH_DIR" "$CORES" "$TREE/bench/first_touch_bench" <<'PY'
import json, os, resource, subprocess, sys
binary, run, bench_dir, cores, first_touch = sys.argv[1:]
cores = int(cores)
subprocess.run([binary, "-j", str(cores), "-s", "-H", "-l", "warning", "-o", os.path.join(bench_dir, f"goals-j{cores}"),
                run], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, check=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024 / 1024
print(f"GOAL peak_gib_per_worker {peak / cores:.3f} <=0.5")
# The least system time a wide run adds: its extra workers filling, at once,
# the memory by which its peak exceeds the one-worker run's (first_touch_bench,
# the cheaper of plain and huge pages). A run that keeps that peak cannot have
# a lower ratio than this.
with open(os.path.join(bench_dir, "goals-whole.txt")) as kept:
    sys_one, peak_one = map(float, kept.read().split())
extra_mib = max(0.0, peak - peak_one) * 1024
if cores > 1 and sys_one > 0:
    env = dict(os.environ, QUILLON_FIRST_TOUCH_THREADS=str(cores - 1),
               QUILLON_FIRST_TOUCH_MIB=str(max(1, round(extra_mib / (cores - 1)))))
    result = json.loads(subprocess.run([first_touch, "--benchmark_repetitions=3", "--benchmark_format=json"],
                                       env=env, capture_output=True, text=True, check=True).stdout)
    medians = {b["name"]: b["sys_s"] for b in result["benchmarks"] if b.get("aggregate_name") == "median"}
    plain, huge = medians["BM_FirstTouch/0/real_time_median"], medians["BM_FirstTouch/1/real_time_median"]
    print(f"peak -j 1 {peak_one:.2f} GiB, -j {cores} {peak:.2f} GiB: filling the extra {extra_mib / 1024:.2f} GiB "
          f"on {cores - 1} threads at once takes {huge:.2f} s of system time in huge pages, {plain:.2f} s in plain pages")
    print(f"FLOOR sys_jN_over_j1 {(sys_one + min(plain, huge)) / sys_one:.2f}")
PY

# One full-size tile's barcoding job against its floor: inflating its base
# calls, plus pyarrow writing the same barcode table with the program's
# writer properties on one thread.
# The repetitions of the two benchmarks of a ratio are interleaved in random
# order, so that a slow phase of a shared machine weighs on both alike; the
# short ones (milliseconds a call) take three times as many.
bench_json() {
  local repetitions=$1
  shift
  "$@" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_format=json 2>/dev/null
}
BARCODING_JSON=$(QUILLON_BENCH_LARGE_RUN="$RUN_DIR" bench_json "$ROUNDS" "$BENCH_BIN/barcoding_bench" \
  --benchmark_filter='BM_(BarcodingJob|InflateBaseCallsOnly)/')
"$PYTHON" - "$RUN_DIR" "$BENCH_DIR/goals-j1" "$ROUNDS" "$BARCODING_JSON" <<'PY'
import glob, json, os, statistics, sys, tempfile, time
import pyarrow as pa, pyarrow.parquet as pq
run, output, rounds, results = sys.argv[1], sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4])
pa.set_cpu_count(1)
pa.set_io_thread_count(1)
times = lambda name: [b["real_time"] / 1000 for b in results["benchmarks"]
                      if b["run_type"] == "iteration" and b["name"].startswith(name)]
job, inflate = statistics.median(times("BM_BarcodingJob")), statistics.median(times("BM_InflateBaseCallsOnly"))
# The job's label names its tile and batch.
tile, batch = [b for b in results["benchmarks"] if b["name"].startswith("BM_BarcodingJob")][0]["label"].split()
table = pq.read_table(glob.glob(os.path.join(output, "Wells", "*", batch, f"{tile}_barcodes.parquet"))[0])
writes = []
with tempfile.TemporaryDirectory() as scratch:
    for _ in range(rounds):
        start = time.monotonic()
        pq.write_table(table, os.path.join(scratch, "t.parquet"), version="2.6", use_dictionary=True,
                       write_statistics=True, compression="snappy", row_group_size=table.num_rows)
        writes.append(time.monotonic() - start)
write = statistics.median(writes)
print(f"barcoding job {job:.3f} s, inflate only {inflate:.3f} s, pyarrow write of {table.num_rows} rows {write:.3f} s")
print(f"GOAL barcoding_job_over_floor {job / (inflate + write):.2f} <=1.2")
PY

INTENSITY_JSON=$(bench_json $((3 * ROUNDS)) "$BENCH_BIN/intensity_bench" --benchmark_filter='BM_(ReadTiffFiles|IntensityQuantJob)/0')
DEMUX_JSON=$(bench_json $((3 * ROUNDS)) "$BENCH_BIN/demultiplexer_bench" --benchmark_filter='BM_(DemuxKeys|HashLookupLoop)')
"$PYTHON" - "$INTENSITY_JSON" "$DEMUX_JSON" <<'PY'
import json, statistics, sys
intensity, demux = json.loads(sys.argv[1]), json.loads(sys.argv[2])
def median(results, name, key):
    return statistics.median(b[key] for b in results["benchmarks"]
                             if b["run_type"] == "iteration" and b["name"].startswith(name))
job, read = median(intensity, "BM_IntensityQuantJob/0", "real_time"), median(intensity, "BM_ReadTiffFiles/0", "real_time")
print(f"intensity job {job:.1f} ms, reading its TIFF files {read:.1f} ms (uncompressed)")
print(f"GOAL intensity_job_over_read {job / read:.2f} <=2.0")
keys, loop = median(demux, "BM_DemuxKeys", "items_per_second"), median(demux, "BM_HashLookupLoop", "items_per_second")
print(f"demultiplexer {keys / 1e6:.1f} M polonies/s, bare look-up loop {loop / 1e6:.1f} M/s")
print(f"GOAL demux_over_lookup_loop {keys / loop:.2f} >=0.6")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
