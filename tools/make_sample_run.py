#!/usr/bin/env python3
"""Writes a complete sample run directory, with its ground truth in truth/.

    make_sample_run.py OUTDIR --preset tiny|sample|large|ops [--seed N] [options]

The run and target cell assignment manifests are JSON files unless
--manifest-form csv asks for the CSV files the pipeline converts.

The same preset, options and seed always give the same bytes.
"""
import argparse
import dataclasses
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from sample_run.generator import STREAM_LAYOUT, STREAM_OPS, RunWriter, rng_for  # noqa: E402
from sample_run.layout import PRESETS, make_layout  # noqa: E402
from sample_run.manifest_csv import check_layout, write_csv_manifests  # noqa: E402
from sample_run.ops import make_ops_batches  # noqa: E402


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir", type=Path, help="run directory to create (must be absent or empty)")
    parser.add_argument("--preset", choices=sorted(PRESETS), default="tiny")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--base-form", choices=["gz", "bases", "zip"],
                        help="loose .bases.gz files, loose .bases files, or per-cycle zip archives")
    parser.add_argument("--wells", type=int)
    parser.add_argument("--tiles-per-well", type=int)
    parser.add_argument("--polonies", type=int, help="polonies per tile, barcoding batch and Z plane (multiple of 4)")
    parser.add_argument("--z-planes", type=int)
    parser.add_argument("--barcoding-batches", type=int)
    parser.add_argument("--targets", type=int, help="targets per barcoding batch")
    parser.add_argument("--barcode-length", type=int)
    parser.add_argument("--mismatch", type=int, help="mismatch tolerance of every barcoding batch")
    parser.add_argument("--imaging-targets", type=int)
    parser.add_argument("--width", type=int, help="image width in pixels (multiple of 304)")
    parser.add_argument("--height", type=int, help="image height in pixels (multiple of 304)")
    parser.add_argument("--tiff-compression", choices=["none", "deflate"])
    parser.add_argument("--ops-batches", type=int,
                        help="direct-in-sample sequencing batches with cell assignment (OPS)")
    parser.add_argument("--locations-version", type=int, choices=[1, 2], default=2)
    parser.add_argument("--shaped-cells", action="store_true",
                        help="draw cells 1 to 3 of every tile as a square, a rectangle and a square ring")
    parser.add_argument("--manifest-form", choices=["json", "csv"], default="json",
                        help="write RunManifest and TargetCellAssignmentManifest as JSON or as CSV")
    return parser.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(argv)
    overrides = {f.name: getattr(args, f.name) for f in dataclasses.fields(PRESETS[args.preset])
                 if getattr(args, f.name, None) is not None}
    preset = dataclasses.replace(PRESETS[args.preset], **overrides)
    if args.seed < 0:
        print("--seed must not be negative", file=sys.stderr)
        return 2
    if args.outdir.exists() and any(args.outdir.iterdir()):
        print(f"{args.outdir} is not empty", file=sys.stderr)
        return 2
    try:
        layout = make_layout(preset, rng_for(args.seed, STREAM_LAYOUT), args.seed)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    layout.locations_version = args.locations_version
    layout.shaped_cells = args.shaped_cells
    layout.ops = make_ops_batches(rng_for(args.seed, STREAM_OPS), preset.ops_batches)
    if args.manifest_form == "csv":
        try:
            check_layout(layout)
        except ValueError as error:
            print(error, file=sys.stderr)
            return 2
    RunWriter(args.outdir, layout, args.seed).write()
    if args.manifest_form == "csv":
        write_csv_manifests(args.outdir, layout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
