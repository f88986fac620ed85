# Sourced by the whole-run scripts: builds the release tree with the
# benchmarks and generates, once, the run of full-size tiles they measure
# (loose .bases.gz base calls, two wells of CORES tiles each, so that every
# worker of the widest run has at least two tiles' jobs).
#
# In: ROOT (the source tree), CORES. Out: BENCH_DIR, TREE, RUN_DIR.
BENCH_DIR=${QUILLON_BENCH_DIR:-$ROOT/build/bench-run}
TREE="$BENCH_DIR/release"
RUN_DIR="$BENCH_DIR/large-run-$((2 * CORES))-tiles"
mkdir -p "$BENCH_DIR"

cmake -S "$ROOT" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  -DQUILLON_SANITIZE=OFF -DQUILLON_BUILD_BENCH=ON >/dev/null
cmake --build "$TREE" --target quillon ${BENCH_TARGETS:-run_inflate_bench} >/dev/null

# Generated beside its final name and renamed when complete, so that an
# interrupted generation is not taken for a run.
if [ ! -d "$RUN_DIR" ]; then
  rm -rf "$RUN_DIR.partial"
  echo "generating $((2 * CORES)) full-size tiles into $RUN_DIR"
  "$ROOT/.venv/bin/python" "$ROOT/tools/make_sample_run.py" "$RUN_DIR.partial" --preset large --base-form gz \
    --wells 2 --tiles-per-well "$CORES"
  mv "$RUN_DIR.partial" "$RUN_DIR"
fi
