"""The antibody screen kit report script, run as the program runs it: with the
default interpreter on a small per-cell Parquet table and panel."""
import csv
import json
import math
import subprocess

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from conftest import SOURCE_DIR

SCRIPT = SOURCE_DIR / "resources/scripts/antibody_screen_kit_report.py"
DEFAULT_PYTHON = "/usr/bin/python3"
UM_PER_PIXEL = 0.48

PANEL = {
    "KitType": "KitTypeAntibodyScreening",
    "BarcodingPrimerTubes": [
        {"BatchName": "B02", "BarcodeMask": "Y3", "DefaultMismatch": 0, "MinCycles": 3},
        {"BatchName": "B01", "BarcodeMask": "Y1", "DefaultMismatch": 0, "MinCycles": 1},
    ],
    "BarcodingTargets": [
        {"BatchName": "B01", "Target": "CD3", "TargetType": "Protein", "Barcode": "A", "ControlType": ""},
        {"BatchName": "B01", "Target": "NegA", "TargetType": "Protein", "Barcode": "C", "ControlType": "NegativeControl"},
        {"BatchName": "B01", "Target": "CD8", "TargetType": "Protein", "Barcode": "G", "ControlType": "Positive"},
        {"BatchName": "B01", "Target": "NegB", "TargetType": "Protein", "Barcode": "T", "ControlType": "negative"},
        {"BatchName": "B02", "Target": "X", "TargetType": "Protein", "Barcode": "AAA", "ControlType": ""},
    ],
}

# Per well: label, number of ordinary cells, their counts of NegA, NegB, CD3,
# CD8 (always 10 together) and the outlier cells (total count, area) that the
# count filter must drop. Over all 41 cells the totals sorted are 0, 2, 10 x 37,
# 50, 100: the 2.5th percentile is 2 and the 97.5th is 50, so only totals
# strictly between 2 and 49.5 pass.
WELLS = {
    "A2": ("Drug", 12, (4.0, 0.0, 3.0, 3.0), [(2.0, 100), (50.0, 100)]),
    "A10": ("", 10, (0.5, 1.5, 4.0, 4.0), [(100.0, 100)]),
    "A1": ("Control", 15, (1.0, 1.0, 6.0, 2.0), [(0.0, 400)]),
}
NUCLEAR_SHARE = {"NegA": 0.0, "NegB": 1.0, "CD3": 0.5, "CD8": 0.25}


def cell_table():
    columns = {name: [] for name in ("Well", "WellLabel", "Area", "NegA", "NegB", "CD3", "CD8")}
    for well, (label, ordinary, counts, outliers) in WELLS.items():
        cells = [(counts, 100)] * ordinary + [((0.0, 0.0, total, 0.0), area) for total, area in outliers]
        for (neg_a, neg_b, cd3, cd8), area in cells:
            for name, entry in zip(columns, (well, label, area, neg_a, neg_b, cd3, cd8)):
                columns[name].append(entry)
    rows = len(columns["Well"])
    table = {
        "Cell": pa.array(range(1, rows + 1), pa.uint32()),
        "Well": columns["Well"],
        "WellLabel": columns["WellLabel"],
        "Area": pa.array(columns["Area"], pa.uint32()),
        # Neither of these may count: the unassigned polonies and another batch.
        "Unassigned.B01": pa.array([1000.0] * rows, pa.float32()),
        "X.B02": pa.array([1000.0] * rows, pa.float32()),
    }
    for target in ("CD3", "NegA", "CD8", "NegB"):
        table[f"{target}.B01"] = pa.array(columns[target], pa.float32())
    for target in ("CD3", "NegA", "CD8", "NegB"):
        table[f"{target}_Nuclear.B01"] = pa.array(
            [value * NUCLEAR_SHARE[target] for value in columns[target]], pa.float32())
    return pa.table(table)


def run_script(*args):
    return subprocess.run([DEFAULT_PYTHON, str(SCRIPT), *map(str, args)], capture_output=True, text=True)


def write_inputs(directory, panel=PANEL):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "Panel.json").write_text(json.dumps(panel))
    pq.write_table(cell_table(), directory / "RawCellStats.parquet")


def read_report(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle))


def test_report_per_well(tmp_path):
    write_inputs(tmp_path)
    result = run_script(tmp_path, "--table-output-dir", tmp_path, "--panel-filename", tmp_path / "Panel.json")
    assert result.returncode == 0, result.stdout + result.stderr

    rows = read_report(tmp_path / "AntibodyScreenKitReport.csv")
    assert list(rows[0].keys()) == [
        "Well", "WellLabel", "CellCount", "MeanCellArea", "CellDiameterUm", "CellAreaUm2",
        "NegA_MeanCount", "NegB_MeanCount", "CD3_MeanCount", "CD8_MeanCount",
        "NegA_NuclearFraction", "NegB_NuclearFraction", "CD3_NuclearFraction", "CD8_NuclearFraction",
        "CD3_NegativeControlRatio", "CD8_NegativeControlRatio",
    ]
    assert [(row["Well"], row["WellLabel"], row["CellCount"]) for row in rows] == [
        ("A1", "Control", "16"), ("A2", "Drug", "14"), ("A10", "", "11")]

    expected_area = {"A1": (15 * 100 + 400) / 16, "A2": 100.0, "A10": 100.0}
    negative_mean = {"A1": 1.0, "A2": 2.0, "A10": 1.0}
    for row in rows:
        well = row["Well"]
        neg_a, neg_b, cd3, cd8 = WELLS[well][2]
        area = expected_area[well]
        assert float(row["MeanCellArea"]) == pytest.approx(area)
        assert float(row["CellDiameterUm"]) == pytest.approx(2 * math.sqrt(area / math.pi) * UM_PER_PIXEL)
        assert float(row["CellAreaUm2"]) == pytest.approx(area * UM_PER_PIXEL ** 2)
        # Means over the cells that pass the filter only: the ordinary cells.
        for target, mean in (("NegA", neg_a), ("NegB", neg_b), ("CD3", cd3), ("CD8", cd8)):
            assert float(row[f"{target}_MeanCount"]) == pytest.approx(mean), (well, target)
        assert float(row["CD3_NuclearFraction"]) == pytest.approx(0.5)
        assert float(row["CD8_NuclearFraction"]) == pytest.approx(0.25)
        assert float(row["NegA_NuclearFraction"]) == pytest.approx(0.0)
        assert float(row["CD3_NegativeControlRatio"]) == pytest.approx(cd3 / negative_mean[well])
        assert float(row["CD8_NegativeControlRatio"]) == pytest.approx(cd8 / negative_mean[well])
    # No NegB polonies at all in A2: its nuclear fraction is undefined, not 0.
    assert [row["NegB_NuclearFraction"] for row in rows] == ["1.0", "NaN", "1.0"]

    versions = json.loads((tmp_path / "Versions.json").read_text())
    assert versions == {"FileVersions": {"AntibodyScreenKitReport.csv": "1.0.0"}}


def test_without_negative_controls_ratios_are_the_means(tmp_path):
    panel = json.loads(json.dumps(PANEL))
    for target in panel["BarcodingTargets"]:
        target["ControlType"] = ""
    write_inputs(tmp_path, panel)
    assert run_script(tmp_path, "-t", tmp_path, "-p", tmp_path / "Panel.json").returncode == 0
    row = read_report(tmp_path / "AntibodyScreenKitReport.csv")[0]
    assert float(row["CD3_NegativeControlRatio"]) == pytest.approx(6.0)
    assert float(row["NegA_NegativeControlRatio"]) == pytest.approx(1.0)


def test_merges_its_version_into_an_existing_record(tmp_path):
    write_inputs(tmp_path)
    (tmp_path / "Versions.json").write_text(json.dumps(
        {"FileVersion": "1.0.0", "FileVersions": {"RawCellStats.csv": "1.1.0"}}))
    assert run_script(tmp_path, "-t", tmp_path, "-p", tmp_path / "Panel.json").returncode == 0
    assert json.loads((tmp_path / "Versions.json").read_text()) == {
        "FileVersion": "1.0.0",
        "FileVersions": {"AntibodyScreenKitReport.csv": "1.0.0", "RawCellStats.csv": "1.1.0"},
    }


@pytest.mark.parametrize("kit_type,writes", [
    ("KitTypeAntibodyScreening", True),
    ("kittypeantibodyscreening", True),
    ("KitTypeCytoprofiling", False),
    (None, False),
])
def test_only_antibody_screening_panels_get_a_report(tmp_path, kit_type, writes):
    panel = dict(PANEL)
    if kit_type is None:
        del panel["KitType"]
    else:
        panel["KitType"] = kit_type
    write_inputs(tmp_path, panel)
    result = run_script(tmp_path, "-t", tmp_path, "-p", tmp_path / "Panel.json")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "AntibodyScreenKitReport.csv").exists() == writes
    assert (tmp_path / "Versions.json").exists() == writes


def test_default_locations_are_in_the_analysis_directory(tmp_path):
    (tmp_path / "Panel.json").write_text(json.dumps(PANEL))
    write_inputs(tmp_path / "Cytoprofiling/Instrument")
    assert run_script(tmp_path).returncode == 0
    assert (tmp_path / "Cytoprofiling/Instrument/AntibodyScreenKitReport.csv").exists()


def test_missing_cell_table_fails(tmp_path):
    (tmp_path / "Panel.json").write_text(json.dumps(PANEL))
    result = run_script(tmp_path, "-t", tmp_path, "-p", tmp_path / "Panel.json")
    assert result.returncode != 0
    assert not (tmp_path / "AntibodyScreenKitReport.csv").exists()


def test_target_without_a_table_column_does_not_blank_the_others(tmp_path):
    panel = json.loads(json.dumps(PANEL))
    panel["BarcodingTargets"].append(
        {"BatchName": "B01", "Target": "Ghost", "TargetType": "Protein", "Barcode": "A", "ControlType": ""})
    write_inputs(tmp_path, panel)
    assert run_script(tmp_path, "-t", tmp_path, "-p", tmp_path / "Panel.json").returncode == 0
    row = read_report(tmp_path / "AntibodyScreenKitReport.csv")[0]
    assert (row["Ghost_MeanCount"], row["Ghost_NegativeControlRatio"]) == ("NaN", "NaN")
    assert float(row["CD3_MeanCount"]) == pytest.approx(6.0)
