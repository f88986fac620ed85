#!/usr/bin/env python3
"""Writes the raw seed inputs of every fuzz harness, to be minimised into
fuzz/corpus/<harness> with the harness's -merge=1.

Seeds come from the sample-run generator's tiny and ops runs (JSON and CSV
manifest forms, loose, gzip and zip base calls) and from the manifest texts of
the unit tests. Harnesses that read several formats take the reader's number as
the input's first byte; the seeds carry it."""

import argparse
import ast
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
GENERATOR = ROOT / "tools" / "make_sample_run.py"

# The first byte of each multi-reader harness, as its source numbers them.
RUN_FILES = {"bases": 0, "bases.gz": 1, "filter": 2, "loc_spatial": 3, "loc": 4, "xform": 5, "container": 6}
ZIP_GZIP = {"zip": 0, "gzip": 1}
TIFF = {"cell": 0, "nuclear": 1, "projection": 2}
RUN_RECORDS = {"RunParameters.json": 0, "Panel.json": 1, "RunManifest.json": 2,
               "TargetCellAssignmentManifest.json": 3}
SEQUENCING = {"csv_text": 0, "csv_file": 1, "json_file": 2}


# Generated images are hundreds of kilobytes; a corner of each, in both storage
# forms and several strips, reaches the same reader code in a few hundred bytes.
TIFF_CROP = 8
TIFF_ROWS_PER_STRIP = 3


def small_tiffs(path):
    import io
    import tifffile
    image = tifffile.imread(path)[:TIFF_CROP, :TIFF_CROP]
    for compression in ("none", "deflate"):
        out = io.BytesIO()
        tifffile.imwrite(out, image, photometric="minisblack", rowsperstrip=TIFF_ROWS_PER_STRIP,
                         compression=None if compression == "none" else compression)
        yield out.getvalue()


def generate(out, preset, *extra):
    subprocess.run([sys.executable, str(GENERATOR), str(out), "--preset", preset, *extra],
                   check=True, stdout=subprocess.DEVNULL)
    return out


class Seeds:
    def __init__(self, root):
        self.root = root
        self.count = 0

    def add(self, harness, data, selector=None):
        if isinstance(data, str):
            data = data.encode()
        if selector is not None:
            data = bytes([selector]) + data
        folder = self.root / harness
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"seed{self.count:05d}").write_bytes(data)
        self.count += 1


def test_texts(paths):
    """String constants of test sources: raw strings, and runs of adjacent
    ordinary literals joined, that span more than one line of text."""
    texts = []
    for path in paths:
        source = path.read_text()
        texts += re.findall(r'R"\((.*?)\)"', source, re.S)
        for run in re.findall(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', source):
            pieces = re.findall(r'"((?:[^"\\\n]|\\.)*)"', run)
            try:
                text = "".join(ast.literal_eval('"' + p + '"') for p in pieces)
            except (SyntaxError, ValueError):
                continue
            if "\n" in text.strip("\n"):
                texts.append(text)
    return texts


def tests(*globs):
    return [p for g in globs for p in sorted((ROOT / "tests").glob(g))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("outdir", type=pathlib.Path)
    out = parser.parse_args().outdir
    seeds = Seeds(out)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        runs = [generate(tmp / "tiny", "tiny"), generate(tmp / "ops", "ops"),
                generate(tmp / "tiny_csv", "tiny", "--manifest-form", "csv"),
                generate(tmp / "ops_csv", "ops", "--manifest-form", "csv"),
                generate(tmp / "tiny_bases", "tiny", "--base-form", "bases", "--locations-version", "1"),
                generate(tmp / "tiny_zip", "tiny", "--base-form", "zip", "--polonies", "48")]
        for run in runs:
            for path in sorted(run.rglob("*")):
                name = path.name
                if not path.is_file() or "truth" in path.parts:
                    continue
                data = path.read_bytes()
                if name.endswith(".bases.gz"):
                    seeds.add("fuzz_run_files", data, RUN_FILES["bases.gz"])
                    seeds.add("fuzz_zip_gzip", data, ZIP_GZIP["gzip"])
                elif name.endswith(".bases"):
                    seeds.add("fuzz_run_files", data, RUN_FILES["bases"])
                    seeds.add("fuzz_run_files", data, RUN_FILES["container"])
                elif name.endswith(".filter"):
                    seeds.add("fuzz_run_files", data, RUN_FILES["filter"])
                elif name.endswith(".loc"):
                    seeds.add("fuzz_run_files", data, RUN_FILES["loc_spatial"])
                    seeds.add("fuzz_run_files", data, RUN_FILES["loc"])
                elif name.endswith(".xform"):
                    seeds.add("fuzz_run_files", data, RUN_FILES["xform"])
                    seeds.add("fuzz_run_files", data, RUN_FILES["container"])
                elif name.endswith(".zip"):
                    seeds.add("fuzz_zip_gzip", data, ZIP_GZIP["zip"])
                elif name.endswith(".tif"):
                    kind = "cell" if name.endswith("_Cell.tif") else \
                        "nuclear" if name.endswith("_Nuclear.tif") else "projection"
                    for small in small_tiffs(path):
                        seeds.add("fuzz_tiff", small, TIFF[kind])
                elif name in RUN_RECORDS:
                    seeds.add("fuzz_run_records", data, RUN_RECORDS[name])
                    seeds.add("fuzz_kestrel_json", data)
                elif name == "RunManifest.csv":
                    for selector in (0, 1, 6, 7):
                        seeds.add("fuzz_kestrel_run_manifest_csv", data, selector)
                elif name == "TargetCellAssignmentManifest.csv":
                    seeds.add("fuzz_kestrel_tca_csv", data)

    for text in test_texts(tests("common/haldenfiles/*.cpp")):
        if text.lstrip().startswith(("{", "[")):
            for selector in RUN_RECORDS.values():
                seeds.add("fuzz_run_records", text, selector)
    for text in test_texts(tests("manifest-tool/pkg/runcommon/json/*.cpp", "manifest-tool/pkg/spatial/*.cpp",
                                 "manifest-tool/pkg/sequencing/manifest/*.cpp")):
        if text.lstrip().startswith(("{", "[")):
            seeds.add("fuzz_kestrel_json", text)
            seeds.add("fuzz_kestrel_sequencing_manifest", text, SEQUENCING["json_file"])
    for text in test_texts(tests("manifest-tool/pkg/spatial/manifest/*.cpp", "manifest-tool/cmd/spatial/*.cpp")):
        seeds.add("fuzz_kestrel_run_manifest_csv", text, 0)
        seeds.add("fuzz_kestrel_run_manifest_csv", text, 7)
    for text in test_texts(tests("manifest-tool/pkg/spatial/targetcellassignmentmanifest/*.cpp",
                                 "manifest-tool/pkg/spatial/TargetCellAssignmentTest.cpp")):
        seeds.add("fuzz_kestrel_tca_csv", text)
    for text in test_texts(tests("manifest-tool/pkg/spatial/PanelCsvParserTest.cpp",
                                 "manifest-tool/pkg/spatial/panel_fixtures.h")):
        seeds.add("fuzz_kestrel_panel_csv", text, 0)
        seeds.add("fuzz_kestrel_panel_csv", text, 1)
    for text in test_texts(tests("manifest-tool/pkg/sequencing/manifest/*.cpp",
                                 "manifest-tool/cmd/sequencing/*.cpp")):
        seeds.add("fuzz_kestrel_sequencing_manifest", text, SEQUENCING["csv_text"])
        seeds.add("fuzz_kestrel_sequencing_manifest", text, SEQUENCING["csv_file"])

    # Command lines of the option tests: words separated by NUL.
    for line in [["-j", "4", "run"], ["--num-threads=8", "--batch", "B01,b02", "--well", "A1", "run"],
                 ["--max-unassigned", "30", "--run-manifest", "m.csv", "--tca-manifest", "t.json", "run"],
                 ["-o", "out", "--visualization-only", "--skip-cellprofiler", "--log-level", "debug", "run"],
                 ["--help"], ["--version"], ["--no-error-on-invalid", "--error-on-missing", "--tile", "L1.*", "r"]]:
        seeds.add("fuzz_options", "\0".join(line))
    print(f"{seeds.count} seeds in {out}")


if __name__ == "__main__":
    main()
