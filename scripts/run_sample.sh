#!/usr/bin/env bash
# Builds the release program, generates the sample run once (sample-run/run)
# and analyses it into sample-run/output, HTML report included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

RUN_DIR=sample-run/run
OUTPUT_DIR=sample-run/output
CELLPROFILER=/opt/quillon-cellprofiler/bin/cellprofiler

if [ ! -f "$RUN_DIR/RunParameters.json" ]; then
  rm -rf "$RUN_DIR"
  mkdir -p sample-run
  .venv/bin/python tools/make_sample_run.py "$RUN_DIR" --preset sample
fi

build/release/quillon --cellprofiler "$CELLPROFILER" -j "$(nproc)" --output "$OUTPUT_DIR" "$RUN_DIR"

echo
echo "Sample run:  $(pwd)/$RUN_DIR"
echo "Its outputs: $(pwd)/$OUTPUT_DIR"
echo "  RunStats.json, RawCellStats.csv, RawCellStats.parquet, AverageNormWellStats.csv,"
echo "  Wells/Well<well>/<batch>/<tile>_barcodes.parquet, Versions.json, Logs/Quillon.log"
echo "  HTML report: $(pwd)/$OUTPUT_DIR/multiqc_report.html"
