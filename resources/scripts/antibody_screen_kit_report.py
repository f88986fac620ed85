#!/usr/bin/env python3
"""Antibody screen kit report.

Summarises the per-cell table of an antibody screening run per well: cells
before filtering, cell size, and over the cells that pass a count filter the
mean count of every target of the screening batch, its nuclear fraction and
its ratio to the negative controls. Writes AntibodyScreenKitReport.csv and
records the file's version in Versions.json.
"""
import argparse
import csv
import json
import math
import os
import re
import sys

import numpy as np
import pyarrow.parquet as pq

VERSION = "1.0.0"
REPORT_FILENAME = "AntibodyScreenKitReport.csv"
REPORT_FILE_VERSION = "1.0.0"
VERSIONS_FILENAME = "Versions.json"
CELL_TABLE_FILENAME = "RawCellStats.parquet"
ANTIBODY_SCREENING_KIT = "kittypeantibodyscreening"
UM_PER_PIXEL = 0.48
# Cells whose total count of the screening batch lies outside these
# percentiles are empty or clumped and would skew the per-well means.
LOW_PERCENTILE = 2.5
HIGH_PERCENTILE = 97.5
HIGH_MARGIN = 0.5
MIN_HIGH_LIMIT = 1.5


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("analysis_dir", help="Analysis directory")
    parser.add_argument("--table-output-dir", "-t", default=None,
                        help="Where RawCellStats.parquet is read and the report written "
                             "[ANALYSIS_DIR/Cytoprofiling/Instrument]")
    parser.add_argument("--panel-filename", "-p", default=None, help="Panel JSON [ANALYSIS_DIR/Panel.json]")
    parser.add_argument("--version", "-v", action="version", version=VERSION)
    args = parser.parse_args(argv)
    if args.table_output_dir is None:
        args.table_output_dir = os.path.join(args.analysis_dir, "Cytoprofiling", "Instrument")
    if args.panel_filename is None:
        args.panel_filename = os.path.join(args.analysis_dir, "Panel.json")
    return args


def screening_batch(panel):
    """The first barcoding batch read in a single cycle, or None."""
    for tube in panel.get("BarcodingPrimerTubes") or []:
        if tube.get("MinCycles") == 1:
            return tube["BatchName"]
    return None


def batch_targets(panel, batch):
    """The panel's barcoding targets of the batch as (name, is negative
    control), negative controls first, each group in panel order."""
    targets = [(t["Target"], "NEG" in str(t.get("ControlType", "")).upper())
               for t in panel.get("BarcodingTargets") or [] if t.get("BatchName") == batch]
    return [t for t in targets if t[1]] + [t for t in targets if not t[1]]


def well_sort_key(well):
    """A1, A2, ..., A10, B1: row letters, then the column as a number."""
    match = re.fullmatch(r"([A-Za-z]*)(\d*)(.*)", well)
    letters, digits, rest = match.groups()
    return (letters.upper(), int(digits) if digits else -1, rest)


def float_column(table, name, rows):
    if name not in table.column_names:
        return np.full(rows, np.nan)
    return table.column(name).to_numpy(zero_copy_only=False).astype(np.float64)


def count_filter(totals):
    """Cells whose total lies strictly inside the percentile band."""
    valid = totals[~np.isnan(totals)]
    if valid.size == 0:
        return np.zeros(totals.shape, dtype=bool)
    low = np.percentile(valid, LOW_PERCENTILE)
    high = max(MIN_HIGH_LIMIT, np.percentile(valid, HIGH_PERCENTILE) - HIGH_MARGIN)
    with np.errstate(invalid="ignore"):
        return (totals > low) & (totals < high)


def mean(values):
    values = values[~np.isnan(values)]
    return float(values.mean()) if values.size else math.nan


def divide(numerator, denominator):
    if math.isnan(numerator) or math.isnan(denominator) or denominator == 0:
        return math.nan
    return numerator / denominator


def build_report(table, panel):
    batch = screening_batch(panel)
    targets = batch_targets(panel, batch)
    rows = table.num_rows
    wells = np.array(table.column("Well").to_pylist(), dtype=object)
    labels = table.column("WellLabel").to_pylist() if "WellLabel" in table.column_names else [""] * rows
    areas = float_column(table, "Area", rows)
    counts = {name: float_column(table, f"{name}.{batch}", rows) for name, _ in targets}
    nuclear = {name: float_column(table, f"{name}_Nuclear.{batch}", rows) for name, _ in targets}

    # A target without a column in the table (none of its polonies were
    # counted) leaves the totals alone instead of blanking every cell.
    totals = np.zeros(rows)
    for name, _ in targets:
        if f"{name}.{batch}" in table.column_names:
            totals = totals + counts[name]
    passing = count_filter(totals)

    negatives = [name for name, negative in targets if negative]
    positives = [name for name, negative in targets if not negative]
    header = ["Well", "WellLabel", "CellCount", "MeanCellArea", "CellDiameterUm", "CellAreaUm2"]
    header += [f"{name}_MeanCount" for name, _ in targets]
    header += [f"{name}_NuclearFraction" for name, _ in targets]
    header += [f"{name}_NegativeControlRatio" for name in positives]

    report = []
    for well in sorted(set(wells.tolist()), key=well_sort_key):
        in_well = wells == well
        label = next(labels[i] for i in np.flatnonzero(in_well))
        mean_area = mean(areas[in_well])
        diameter = 2.0 * math.sqrt(mean_area / math.pi) * UM_PER_PIXEL if not math.isnan(mean_area) else math.nan
        area_um2 = mean_area * UM_PER_PIXEL * UM_PER_PIXEL
        selected = in_well & passing
        target_means = {name: mean(counts[name][selected]) for name, _ in targets}
        fractions = {name: divide(mean(nuclear[name][selected]), target_means[name]) for name, _ in targets}
        negative_mean = float(np.mean([target_means[name] for name in negatives])) if negatives else 1.0
        row = [well, label, int(in_well.sum()), mean_area, diameter, area_um2]
        row += [target_means[name] for name, _ in targets]
        row += [fractions[name] for name, _ in targets]
        row += [divide(target_means[name], negative_mean) for name in positives]
        report.append(row)
    return header, report


def format_value(value):
    if isinstance(value, float):
        return "NaN" if math.isnan(value) else repr(value)
    return str(value)


def write_report(path, header, rows):
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(header)
        for row in rows:
            writer.writerow([format_value(value) for value in row])


def record_version(directory):
    path = os.path.join(directory, VERSIONS_FILENAME)
    versions = {}
    if os.path.exists(path):
        with open(path) as handle:
            versions = json.load(handle)
    versions.setdefault("FileVersions", {})[REPORT_FILENAME] = REPORT_FILE_VERSION
    with open(path, "w") as handle:
        json.dump(versions, handle, indent=4, sort_keys=True)


def main(argv):
    args = parse_args(argv)
    print(f"Antibody screen kit report {VERSION}: {' '.join(argv)}", flush=True)
    with open(args.panel_filename) as handle:
        panel = json.load(handle)
    if str(panel.get("KitType", "")).lower() != ANTIBODY_SCREENING_KIT:
        print("The panel is not an antibody screening panel; no report written.", flush=True)
        return 0
    if screening_batch(panel) is None:
        print("The panel has no barcoding batch of one cycle to screen; no report written.", flush=True)
        return 0
    table = pq.read_table(os.path.join(args.table_output_dir, CELL_TABLE_FILENAME))
    header, rows = build_report(table, panel)
    report_path = os.path.join(args.table_output_dir, REPORT_FILENAME)
    write_report(report_path, header, rows)
    record_version(args.table_output_dir)
    print(f"Wrote {report_path} ({len(rows)} wells)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
