# Sourced by the whole-run scripts: builds the release tree with the
# benchmarks and generates, once, the run of full-size tiles they measure
# (loose .bases.gz base calls, two wells of CORES tiles each, so that every
# worker of the widest run has at least two tiles' jobs).
#
# In: ROOT (the source tree), CORES; QUILLON_BENCH_DIR, QUILLON_BENCH_TREE and
# QUILLON_BENCH_QUICK from the environment. Out: BENCH_DIR, TREE, RUN_DIR.
BENCH_DIR=${QUILLON_BENCH_DIR:-$ROOT/build/bench-run}
mkdir -p "$BENCH_DIR"

# Quick mode (QUILLON_BENCH_QUICK=1, as CTest runs these scripts): one tiny run
# of two tiles per well, measured with an already built tree given in
# QUILLON_BENCH_TREE, so that the scripts keep working without the cost of a
# release build and full-size tiles. Its figures mean nothing.
if [ "${QUILLON_BENCH_QUICK:-0}" = 1 ]; then
  TREE=${QUILLON_BENCH_TREE:?quick mode measures the build tree named by QUILLON_BENCH_TREE}
  RUN_DIR="$BENCH_DIR/quick-run"
  RUN_PRESET=(--preset tiny --tiles-per-well 2)
else
  TREE=${QUILLON_BENCH_TREE:-$BENCH_DIR/release}
  RUN_DIR="$BENCH_DIR/large-run-$((2 * CORES))-tiles"
  RUN_PRESET=(--preset large --tiles-per-well "$CORES")
fi

# A tree given from outside is measured as it is built.
if [ -z "${QUILLON_BENCH_TREE:-}" ]; then
  cmake -S "$ROOT" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
    -DQUILLON_SANITIZE=OFF -DQUILLON_BUILD_BENCH=ON >/dev/null
  cmake --build "$TREE" --target quillon ${BENCH_TARGETS:-run_inflate_bench} >/dev/null
fi

# Generated beside its final name and renamed when complete, so that an
# interrupted generation is not taken for a run.
if [ ! -d "$RUN_DIR" ]; then
  rm -rf "$RUN_DIR.partial"
  echo "generating ${RUN_PRESET[*]} tiles (2 wells) into $RUN_DIR"
  "$ROOT/.venv/bin/python" "$ROOT/tools/make_sample_run.py" "$RUN_DIR.partial" "${RUN_PRESET[@]}" --base-form gz \
    --wells 2
  mv "$RUN_DIR.partial" "$RUN_DIR"
fi
