"""The HTML report as the program makes it: `multiqc --module quillon` from the
PATH over an output directory holding a RunStats.json."""
import csv
import json
import os
import shutil
import subprocess

import pytest

from conftest import SOURCE_DIR

FIXTURE = SOURCE_DIR / "tests/python/multiqc_fixture/RunStats.json"


def run_multiqc(directory):
    multiqc = shutil.which("multiqc")
    assert multiqc, "multiqc is not on PATH; scripts/setup.sh installs it with the quillon module"
    # As the program runs it: without MultiQC's call to its version server.
    environment = {**os.environ, "MULTIQC_NO_VERSION_CHECK": "true"}
    return subprocess.run([multiqc, "--outdir", str(directory), "--module", "quillon", str(directory)],
                          capture_output=True, text=True, env=environment)


def read_table(path):
    with open(path, newline="") as handle:
        return {row["Sample"]: row for row in csv.DictReader(handle, delimiter="\t")}


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    directory = tmp_path_factory.mktemp("output")
    shutil.copyfile(FIXTURE, directory / "RunStats.json")
    result = run_multiqc(directory)
    assert result.returncode == 0, result.stdout + result.stderr
    return directory


def test_report_holds_the_figures_a_user_looks_for_first(report):
    html = (report / "multiqc_report.html").read_text()
    for plot in ("quillon-batch-polonies-plot", "quillon-target-polonies-plot", "quillon-target-mismatch-plot",
                 "quillon-well-cells-plot", "quillon-well-confluency-plot", "quillon-well-assigned-plot",
                 "quillon-target-site-cells-plot", "quillon-well-table", "quillon-target-site-table"):
        assert plot in html, plot
    # The rendered plots carry their values, not only their names.
    plot_data = json.loads((report / "multiqc_data/multiqc_data.json").read_text())
    assert "quillon" in json.dumps(plot_data)


@pytest.mark.parametrize("data_file,sample,expected", [
    ("multiqc_quillon_runs.txt", "SmallRun",
     {"NumPolonies": "12000", "PercentAssignedReads": "75.0", "CellCount": "1500", "FlowCellID": "FC0001"}),
    ("multiqc_quillon_barcoding_batches.txt", "B01",
     {"NumPolonies": "12000", "AssignedPolonies": "9000", "UnassignedPolonies": "3000", "PercentMismatch": "10.0"}),
    ("multiqc_quillon_barcoding_targets.txt", "B01 | CD19",
     {"NumPolonies": "4000", "PercentMismatch": "12.5", "ExpectedSequence": "TTGGCCAA"}),
    ("multiqc_quillon_barcoding_wells.txt", "B01 | A2",
     {"NumPolonies": "5000", "PercentAssignedReads": "68.0", "PercentMismatch": "11.5"}),
    ("multiqc_quillon_unassigned_sequences.txt", "B01 | 1", {"Sequence": "AAAAAAAA", "Count": "300"}),
    ("multiqc_quillon_wells.txt", "A1",
     {"CellCount": "900", "PercentConfluency": "44.25", "MeanAssignedBarcodingCountPerCell": "6.5",
      "MedianCellDiameter": "12.75"}),
    ("multiqc_quillon_well_targets.txt", "A1 | B01 | CD3",
     {"Kind": "Antibody", "MeanAssignedCountPerCell": "3.5", "NuclearFraction": "0.31"}),
    ("multiqc_quillon_target_sites.txt", "OPS1 | SiteA",
     {"PercentAssigned": "88.0", "PercentAssignedPureCells": "60.0", "PercentTargetDropout": "25.0"}),
    ("multiqc_quillon_target_site_wells.txt", "OPS1 | A1 | SiteA",
     {"PercentAssigned": "88.5", "PercentAssignedPureCells": "61.0"}),
])
def test_data_files_carry_the_run_statistics(report, data_file, sample, expected):
    row = read_table(report / "multiqc_data" / data_file)[sample]
    assert {key: row[key] for key in expected} == expected


def test_placeholders_show_as_empty_cells(report):
    batches = read_table(report / "multiqc_data/multiqc_quillon_barcoding_batches.txt")
    assert batches["B02"]["NumPolonies"] == ""
    assert batches["B02"]["PercentAssignedReads"] == ""
    wells = read_table(report / "multiqc_data/multiqc_quillon_wells.txt")
    assert wells["A2"]["CellCount"] == "600"
    assert wells["A2"]["AssignedCountsPerMM2"] == ""  # -999.0 in the file
    assert wells["A2"]["MedianCellDiameter"] == ""  # null in the file


def test_run_without_ops_batches_has_no_target_site_section(tmp_path):
    stats = json.loads(FIXTURE.read_text())
    stats["TargetStats"] = {"Batches": []}
    (tmp_path / "RunStats.json").write_text(json.dumps(stats, indent=4))
    result = run_multiqc(tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    html = (tmp_path / "multiqc_report.html").read_text()
    assert "quillon-well-cells-plot" in html
    assert "quillon-target-site-table" not in html
    assert not (tmp_path / "multiqc_data/multiqc_quillon_target_sites.txt").exists()
