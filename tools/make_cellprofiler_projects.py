#!/usr/bin/env python3
"""Makes the CellProfiler project files the program carries from their pipeline text.

    /opt/quillon-cellprofiler/venv/bin/python tools/make_cellprofiler_projects.py [--check]

Every resources/cellprofiler/NAME.cppipe (readable pipeline text, the file to
edit) becomes NAME.cppipe's project file NAME.cpproj beside it: an HDF5
measurements file whose experiment measurement "Pipeline_Pipeline" holds that
text unchanged, which is how CellProfiler stores a project's pipeline. It runs
with CellProfiler's own interpreter so that the file is written by
CellProfiler's measurements code. A project that already holds its text is
left as it is, so an unchanged pipeline keeps its bytes. With --check nothing
is written; the exit status is 1 when a project is missing or holds other text.
"""
import argparse
import sys
from pathlib import Path

import h5py

PROJECTS = Path(__file__).resolve().parent.parent / "resources/cellprofiler"
PIPELINE_MEASUREMENT = "Pipeline_Pipeline"


def stored_pipeline(project):
    """The pipeline text a project file holds, or None when it holds none."""
    from cellprofiler_core.constants.measurement import EXPERIMENT
    from cellprofiler_core.measurement import Measurements

    if not project.is_file() or not h5py.is_hdf5(project):
        return None
    measurements = Measurements(filename=str(project), mode="r")
    try:
        if not measurements.has_feature(EXPERIMENT, PIPELINE_MEASUREMENT):
            return None
        return measurements.get_experiment_measurement(PIPELINE_MEASUREMENT)
    finally:
        measurements.close()


def write_project(project, text):
    from cellprofiler_core.measurement import Measurements

    partial = project.with_name(project.name + ".partial")
    measurements = Measurements(filename=str(partial), mode="w")
    try:
        measurements.add_experiment_measurement(PIPELINE_MEASUREMENT, text)
        measurements.flush()
    finally:
        measurements.close()
    partial.replace(project)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="only check that every project holds its pipeline text")
    args = parser.parse_args()
    outdated = []
    for source in sorted(PROJECTS.glob("*.cppipe")):
        project = source.with_suffix(".cpproj")
        text = source.read_text(encoding="utf-8")
        if stored_pipeline(project) == text:
            continue
        outdated.append(project)
        if not args.check:
            write_project(project, text)
            print(f"wrote {project}")
    if args.check and outdated:
        print("out of date: " + " ".join(str(p) for p in outdated), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
