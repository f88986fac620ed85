"""The read-conversion stand-in (tools/plinth) and the generator's OPS runs."""
import gzip
import hashlib
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
import tifffile

from conftest import SOURCE_DIR

GENERATOR = SOURCE_DIR / "tools" / "make_sample_run.py"
PLINTH = SOURCE_DIR / "tools" / "plinth"


def generate(out: Path, *args) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(GENERATOR), str(out), *map(str, args)],
                          capture_output=True, text=True)


def plinth(run: Path, out: Path, mask: str, tile: str, *extra) -> subprocess.CompletedProcess:
    # The command line the OPS job gives the tool.
    args = [str(run), str(out), "--cyto-fastq-mask", mask, "--exclude-tile", "L.R..C..S.",
            "--include-tile", tile, "--log-level", "INFO", "--panel", str(run / "Panel.json"),
            "--tca-manifest-json", str(run / "TargetCellAssignmentManifest.json"),
            "--run-manifest-json", str(run / "RunManifest.json"), *extra]
    return subprocess.run([str(PLINTH), *args], capture_output=True, text=True)


@pytest.fixture(scope="module")
def ops_run(tmp_path_factory) -> Path:
    run = tmp_path_factory.mktemp("ops") / "run"
    result = generate(run, "--preset", "ops", "--seed", 3, "--wells", 2)
    assert result.returncode == 0, result.stderr
    return run


def truth_index(run: Path) -> dict:
    return json.loads((run / "truth" / "truth.json").read_text())


def tile_truth(run: Path, batch: str, site: str, tile: str) -> dict:
    return json.loads((run / "truth" / "ops" / batch / site / f"{tile}.json").read_text())


def read_fastq(path: Path) -> list:
    with gzip.open(path, "rt") as lines:
        text = lines.read().splitlines()
    assert len(text) % 4 == 0
    return [(text[i][1:], text[i + 1]) for i in range(0, len(text), 4)]


def fields_after_third_colon(name: str):
    """The layout the pipeline parses: x at +12, y at +17, the cell label at +22."""
    p = [i for i, c in enumerate(name) if c == ":"][2]
    return int(name[p + 12:p + 16]), int(name[p + 17:p + 21]), int(name[p + 22:p + 30])


def test_reads_land_in_the_wells_file_with_their_place_and_cell(ops_run, tmp_path):
    index = truth_index(ops_run)
    batch = index["OpsBatches"][0]
    tile = index["Tiles"][1]
    result = plinth(ops_run, tmp_path / "out", f"{batch['Name']}:Y20N*", tile["Name"])
    assert result.returncode == 0, result.stderr

    fastq = tmp_path / "out" / "Samples" / f"Well{tile['Well']}" / f"{tile['Well']}_{batch['Name']}_R1.fastq.gz"
    reads = read_fastq(fastq)
    truth = tile_truth(ops_run, batch["Name"], batch["Site"], tile["Name"])
    assert len(reads) == truth["Counters"]["TotalNumReads"]
    # Only the selected tile: the other well has no file.
    assert [p.name for p in (tmp_path / "out" / "Samples").iterdir()] == [f"Well{tile['Well']}"]

    labels = tifffile.imread(ops_run / "CellSegmentation" / f"Well{tile['Well']}" / f"{tile['Name']}_Cell.tif")
    spacer_of = {seq: name for name, seq in batch["Spacers"].items()}
    per_cell = {}
    for name, sequence in reads:
        x, y, cell = fields_after_third_colon(name)
        assert len(sequence) == 20
        assert labels[y, x] == cell
        if cell and sequence in spacer_of:
            counts = per_cell.setdefault(cell, {})
            counts[spacer_of[sequence]] = counts.get(spacer_of[sequence], 0) + 1
    # Exact reads never exceed the truth's counts (a few carry one substitution).
    for expected in truth["Cells"]:
        for spacer, count in per_cell.get(expected["Cell"], {}).items():
            assert count <= expected["SpacerCounts"][spacer]
    log = (tmp_path / "out" / "info" / "Plinth.log").read_text()
    assert "wrote" in log and "--include-tile" in log


def test_the_mask_selects_the_cycles(ops_run, tmp_path):
    index = truth_index(ops_run)
    batch, tile = index["OpsBatches"][0]["Name"], index["Tiles"][0]
    assert plinth(ops_run, tmp_path / "a", f"{batch}:Y*", tile["Name"]).returncode == 0
    assert plinth(ops_run, tmp_path / "b", f"{batch}:N5Y18N2", tile["Name"]).returncode == 0
    name = f"Samples/Well{tile['Well']}/{tile['Well']}_{batch}_R1.fastq.gz"
    whole = read_fastq(tmp_path / "a" / name)
    middle = read_fastq(tmp_path / "b" / name)
    assert len(whole[0][1]) == index["OpsBatches"][0]["Cycles"]
    assert [seq for _, seq in middle] == [seq[5:23] for _, seq in whole]


@pytest.mark.parametrize("mask, message", [
    ("D01:Y30", "does not fit"),
    ("D01:X5", "invalid cycle mask"),
    ("D09:Y*", "batch D09 is not in the run parameters"),
])
def test_bad_masks_fail_with_status_one_and_say_why_in_the_log(ops_run, tmp_path, mask, message):
    tile = truth_index(ops_run)["Tiles"][0]["Name"]
    result = plinth(ops_run, tmp_path / "out", mask, tile)
    assert result.returncode == 1
    assert message in result.stderr
    assert "[ERROR]" in (tmp_path / "out" / "info" / "Plinth.log").read_text()


def test_a_run_without_reads_fails(tmp_path):
    run = tmp_path / "run"
    assert generate(run, "--preset", "tiny").returncode == 0
    result = plinth(run, tmp_path / "out", "B01:Y*", "L1R02C02S1")
    assert result.returncode == 1
    assert "missing" in result.stderr


def test_a_bad_command_line_is_status_two(tmp_path):
    result = subprocess.run([str(PLINTH), str(tmp_path)], capture_output=True, text=True)
    assert result.returncode == 2


def test_ops_truth_covers_every_read_pattern(ops_run):
    index = truth_index(ops_run)
    batch = index["OpsBatches"][0]
    for tile in index["Tiles"]:
        truth = tile_truth(ops_run, batch["Name"], batch["Site"], tile["Name"])
        cases = {c["Case"]: c for c in truth["Cells"]}
        assert set(cases) == {"pure", "one-read", "two-and-one", "three-and-one", "two-and-two", "no-reads"}
        assert cases["pure"]["Assigned"] and cases["three-and-one"]["Assigned"]
        assert not any(cases[c]["Assigned"] for c in ("one-read", "two-and-one", "two-and-two", "no-reads"))
        assert cases["no-reads"]["SpacerAssignment"] == "Undetermined" and cases["no-reads"]["Confidence"] is None
        two_two = cases["two-and-two"]
        assert two_two["SpacerAssignment"] == min(two_two["SpacerCounts"])
        counters = truth["Counters"]
        assert counters["AssignedPureCells"] + counters["AssignedMixedCells"] + counters["UnassignedMixedCells"] \
            + counters["UnassignedLowCountCells"] == len(truth["Cells"])


def test_ops_records_name_the_batch_and_its_sites(ops_run):
    parameters = json.loads((ops_run / "RunParameters.json").read_text())
    panel = json.loads((ops_run / "Panel.json").read_text())
    manifest = json.loads((ops_run / "RunManifest.json").read_text())
    tca = json.loads((ops_run / "TargetCellAssignmentManifest.json").read_text())
    assert {"Name": "D01", "Type": "DirectInSampleSequencingBatch", "Cycles": 25} in parameters["Batches"]
    targets = panel["DISSPrimerTubes"][0]["DISSTargets"]
    assert [(t["TargetSiteName"], t["CellAssignment"]) for t in targets] == [("TS1", True), ("TS2", False)]
    assert all(w["TargetSiteNames"] == ["TS1", "TS2"] for w in manifest["Wells"])
    assert [s["Name"] for s in tca["TargetSites"]] == ["TS1", "TS2"]
    sequences = [t["Sequence"] for t in tca["TargetSites"][0]["Targets"]]
    distances = [sum(a != b for a, b in zip(s, t)) for i, s in enumerate(sequences) for t in sequences[i + 1:]]
    assert min(distances) >= 3


def digest(directory: Path) -> dict:
    return {str(p.relative_to(directory)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(directory.rglob("*")) if p.is_file()}


def test_runs_without_ops_batches_are_unchanged_by_the_ops_option(tmp_path):
    assert generate(tmp_path / "a", "--preset", "tiny", "--seed", 4).returncode == 0
    assert generate(tmp_path / "b", "--preset", "tiny", "--seed", 4, "--ops-batches", 0).returncode == 0
    assert digest(tmp_path / "a") == digest(tmp_path / "b")
    assert not (tmp_path / "a" / "TargetCellAssignmentManifest.json").exists()
    with_ops = tmp_path / "c"
    assert generate(with_ops, "--preset", "tiny", "--seed", 4, "--ops-batches", 1).returncode == 0
    # The barcoding and imaging inputs do not depend on the OPS batch.
    a, c = digest(tmp_path / "a"), digest(with_ops)
    shared = [k for k in a if k.startswith(("BaseCalling/BaseCalls", "CellSegmentation", "Projection"))]
    assert shared and all(a[k] == c[k] for k in shared)
