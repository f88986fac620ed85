"""Whole runs of the built program on generated runs, checked against the
generator's truth: outputs, thread-count independence and the ways a run ends."""
import csv
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from conftest import SOURCE_DIR, quillon_binary

GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
CELLPROFILER = "/opt/quillon-cellprofiler/bin/cellprofiler"
TILE = "L1R02C02S1"
WELL = "A1"
BATCH = "B01"
TERMINATING = "Terminating execution in main thread"
BARCODE_TABLE = f"Wells/Well{WELL}/{BATCH}/{TILE}_barcodes.parquet"
ANALYSIS_ID = re.compile(r"^qln\.[0-9a-f]{32}$")


@pytest.fixture(scope="module")
def tiny_run(tmp_path_factory):
    """One generated tiny run shared by the module; tests copy it before changing it."""
    run = tmp_path_factory.mktemp("generated") / "run"
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny"], check=True,
                   capture_output=True)
    return run


@pytest.fixture
def run_copy(tiny_run, tmp_path):
    run = tmp_path / "run"
    shutil.copytree(tiny_run, run)
    return run


def analyse(run, output, *options):
    """Runs quillon on the run into `output` (HTML report skipped unless asked)."""
    env = dict(os.environ, TMPDIR=str(output.parent))
    return subprocess.run([quillon_binary(), "-o", str(output), *map(str, options), str(run)],
                          capture_output=True, text=True, env=env, timeout=600)


def edit_json(path, change):
    data = json.loads(path.read_text())
    change(data)
    path.write_text(json.dumps(data))


def log_lines(output):
    return (output / "Logs/Quillon.log").read_text().splitlines()


def messages(output):
    """The log's messages without their time stamps: "[level]: message"."""
    return [line.split("> ", 1)[1] for line in log_lines(output) if "> " in line]


def truth_polonies(run, z):
    return np.load(run / f"truth/polonies/{BATCH}/{TILE}Z{z}.npy")


# --- a complete run ---------------------------------------------------------

@pytest.fixture(scope="module")
def full_run(tiny_run, tmp_path_factory):
    """The tiny run analysed as the README's sample run is: CellProfiler and HTML report included."""
    output = tmp_path_factory.mktemp("full") / "out"
    result = analyse(tiny_run, output, "--cellprofiler", CELLPROFILER, "-j", "2")
    return tiny_run, output, result


def test_full_run_succeeds_and_says_where_its_output_is(full_run):
    _, output, result = full_run
    assert result.returncode == 0, result.stdout + result.stderr
    lines = messages(output)
    assert lines[-2:] == ["[info]: Analysis completed successfully.", f"[info]: Output written to {output}"]
    assert not [line for line in lines if line.startswith("[error]")]


@pytest.mark.parametrize("name", [
    "RunStats.json", "Versions.json", BARCODE_TABLE, "Logs/Quillon.log", "multiqc_report.html",
    f"CellSegmentation/Well{WELL}/{TILE}_Cell.tif", "RunParameters.json", "Panel.json",
])
def test_full_run_writes(full_run, name):
    _, output, _ = full_run
    assert (output / name).is_file()


def test_full_run_logs_every_tile_job(full_run):
    _, output, _ = full_run
    lines = messages(output)
    for kind, batch in (("Barcoding", BATCH), ("Intensity quant", "I01")):
        started = [line for line in lines if line.startswith(f"[info]: {kind} job start") and TILE in line]
        completed = [line for line in lines if line.startswith(f"[info]: {kind} job complete") and TILE in line]
        assert len(started) == len(completed) == 1, (kind, lines)
        assert batch in started[0]


def test_barcode_table_holds_every_passing_polony_as_generated(full_run):
    run, output, _ = full_run
    table = pq.read_table(output / BARCODE_TABLE).to_pydict()
    truth = json.loads((run / "truth/truth.json").read_text())
    offset = 0
    for z in truth["Zs"]:
        polonies = truth_polonies(run, z)
        passing = polonies[polonies["passes_filter"] != 0]
        rows = slice(offset, offset + len(passing))
        offset += len(passing)
        assert set(table["Z"][rows]) == {z}
        assert table["BarcodeIndex"][rows] == passing["expected_sample"].tolist()
        assert table["Cell"][rows] == passing["cell"].tolist()
        assert table["IsNuclear"][rows] == (passing["in_nucleus"] != 0).tolist()
    assert offset == len(table["X"])


def test_run_stats_count_the_polonies_of_each_target(full_run):
    run, output, _ = full_run
    stats = json.loads((output / "RunStats.json").read_text())
    assert ANALYSIS_ID.match(stats["AnalysisID"])
    truth = json.loads((run / "truth/truth.json").read_text())
    samples = truth["BarcodingBatches"][0]["Samples"]
    expected = np.concatenate([p["expected_sample"][p["passes_filter"] != 0]
                               for p in (truth_polonies(run, z) for z in truth["Zs"])])
    batch = next(b for b in stats["DemuxStats"]["Batches"] if b["BatchName"] == BATCH)
    assert batch["NumPolonies"] == len(expected)
    counted = {target["TargetName"]: target["NumPolonies"] for target in batch["Targets"]}
    for index, name in enumerate(samples):
        if name in counted:
            assert counted[name] == int(np.sum(expected == index)), name


def test_versions_record_is_the_same_for_every_run(full_run, tmp_path):
    run, output, _ = full_run
    second = tmp_path / "out"
    assert analyse(run, second, "-s", "-H").returncode == 0
    assert (second / "Versions.json").read_bytes() == (output / "Versions.json").read_bytes()


# --- thread count -----------------------------------------------------------

def table_bytes(table):
    """The table's columns as an Arrow stream, without the schema's metadata."""
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, table.schema.remove_metadata()) as writer:
        writer.write_table(table.replace_schema_metadata(None))
    return sink.getvalue().to_pybytes()


def output_files(output):
    return sorted(str(p.relative_to(output)) for p in output.rglob("*")
                  if p.is_file() and p.parts[len(output.parts)] != "Logs")


# Four tiles in two wells, so that tiles finish in different orders; and an
# OPS run of three tiles, whose jobs four workers take in another order.
@pytest.mark.parametrize("shape, options", [
    (["--preset", "tiny", "--wells", "2", "--tiles-per-well", "2"], []),
    (["--preset", "ops", "--tiles-per-well", "3"], ["--plinth", str(SOURCE_DIR / "tools/plinth")]),
], ids=["tiny", "ops"])
def test_one_and_four_threads_give_the_same_outputs(tmp_path, shape, options):
    run = tmp_path / "run"
    subprocess.run([sys.executable, str(GENERATOR), str(run), *shape], check=True, capture_output=True)
    outputs = []
    for threads in ("1", "4"):
        output = tmp_path / f"j{threads}"
        result = analyse(run, output, "-j", threads, "-s", "-H", *options)
        assert result.returncode == 0, result.stdout
        outputs.append(output)
    assert_same_outputs(*outputs)


def assert_same_outputs(one, other):
    """The two output folders hold the same files with the same contents,
    the analysis identifiers apart (and the logs, which are not compared)."""
    assert output_files(one) == output_files(other)
    for name in output_files(one):
        first, second = one / name, other / name
        if name in ("RunStats.json", "TargetCounts.json"):
            a, b = json.loads(first.read_text()), json.loads(second.read_text())
            assert a.pop("AnalysisID") != b.pop("AnalysisID")
            assert a == b
        elif name.endswith(".parquet"):
            a, b = pq.read_table(first), pq.read_table(second)
            # Bit for bit: the cell table's NaN values are unequal to themselves.
            assert table_bytes(a) == table_bytes(b), name
            meta_a = {k: v for k, v in (a.schema.metadata or {}).items() if k != b"AnalysisID"}
            meta_b = {k: v for k, v in (b.schema.metadata or {}).items() if k != b"AnalysisID"}
            assert meta_a == meta_b, name
        else:
            assert first.read_bytes() == second.read_bytes(), name


# --- ways a run ends --------------------------------------------------------

def test_failing_job_ends_the_run_after_the_queue_is_drained(tmp_path):
    # Two more tiles in the well, so that jobs are still queued behind the failure.
    run = tmp_path / "run3"
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny", "--tiles-per-well", "3"],
                   check=True, capture_output=True)
    broken = sorted((run / "BaseCalling/BaseCalls").glob("*/*.bases.gz"))[0]
    broken.write_bytes(b"not a gzip member")
    output = tmp_path / "out"
    result = analyse(run, output, "-j", "1", "-s", "-H")
    assert result.returncode == 1
    lines = messages(output)
    failures = [i for i, line in enumerate(lines) if line.startswith("[error]: Barcoding job failed")]
    assert failures, lines
    assert lines[-1] == f"[error]: {TERMINATING}"
    # One worker: every job after the failing one was taken and skipped, none started.
    assert not [line for line in lines[failures[0] + 1:] if " job start " in line]
    for name in ("RunStats.json", "Versions.json", "multiqc_report.html"):
        assert not (output / name).exists(), name
    assert "Analysis completed successfully." not in result.stdout


def test_no_worker_threads_fail_at_the_first_job(tiny_run, tmp_path):
    output = tmp_path / "out"
    result = analyse(tiny_run, output, "-j", "0", "-s", "-H")
    assert result.returncode == 1
    assert messages(output)[-1] == "[error]: Cannot enqueue jobs to an empty thread pool."


def test_failure_before_the_logger_reaches_the_console_only(tiny_run, tmp_path):
    output = tmp_path / "out"
    result = analyse(tiny_run, output, "--log-level", "loud", "-H")
    assert result.returncode == 1
    assert "Unrecognized log level: loud" in result.stdout + result.stderr
    assert not (output / "Logs/Quillon.log").exists()


@pytest.mark.parametrize("options", [
    ["-s", "--cellprofiler", CELLPROFILER],
    ["--cellprofiler", "/nonexistent/cellprofiler"],
], ids=["skip-cellprofiler", "cellprofiler-missing"])
def test_run_without_cellprofiler_queues_no_cellprofiler_job(tiny_run, tmp_path, options):
    output = tmp_path / "out"
    result = analyse(tiny_run, output, "-H", *options)
    assert result.returncode == 0, result.stdout
    assert not [line for line in messages(output) if "Cell profiler" in line]
    assert (output / "RunStats.json").is_file()


def test_run_without_barcoding_batch_never_reads_base_calls(run_copy, tmp_path):
    # Without the barcoding batch nothing may look for base calls at all.
    shutil.rmtree(run_copy / "BaseCalling")
    output = tmp_path / "out"
    result = analyse(run_copy, output, "-b", "I01", "-s", "-H")
    assert result.returncode == 0, result.stdout
    assert not [p for p in (output / "Wells").rglob("*") if p.is_file()]
    assert not [line for line in messages(output) if "Barcoding job" in line]
    assert (output / "RunStats.json").is_file() and (output / "Versions.json").is_file()


# --- cell tables ------------------------------------------------------------

def read_cell_csv(output):
    with open(output / "RawCellStats.csv", newline="") as handle:
        rows = list(csv.DictReader(handle))
    return rows


def test_cell_table_counts_match_the_truth(full_run):
    run, output, _ = full_run
    rows = {int(row["Cell"]) % 65536: row for row in read_cell_csv(output)}
    with open(run / f"truth/cells/{TILE}.csv", newline="") as handle:
        cells = list(csv.DictReader(handle))
    assert sorted(rows) == sorted(int(cell["Cell"]) for cell in cells)
    for cell in cells:
        row = rows[int(cell["Cell"])]
        assert (row["Well"], row["Tile"]) == (WELL, TILE)
        assert (int(row["Area"]), int(row["NuclearArea"])) == (int(cell["Area"]), int(cell["NuclearArea"]))
    with open(run / f"truth/counts/{BATCH}/{TILE}.csv", newline="") as handle:
        for count in csv.DictReader(handle):
            row = rows[int(count["Cell"])]
            assert float(row[f"{count['Target']}.{BATCH}"]) == float(count["CellCount"]), count
            assert float(row[f"{count['Target']}_Nuclear.{BATCH}"]) == float(count["NuclearCount"]), count


def test_cell_parquet_table_carries_the_csv_rows_and_the_run_identity(full_run):
    _, output, _ = full_run
    table = pq.read_table(output / "RawCellStats.parquet")
    rows = read_cell_csv(output)
    assert table.num_rows == len(rows)
    assert table.column_names == list(rows[0].keys())
    assert table.column("Cell").to_pylist() == [int(row["Cell"]) for row in rows]
    metadata = table.schema.metadata
    assert metadata[b"FileVersion"] == b"1.1.0"
    stats = json.loads((output / "RunStats.json").read_text())
    assert metadata[b"AnalysisID"].decode() == stats["AnalysisID"]


def test_well_statistics_cover_the_count_columns_of_the_cell_table(full_run):
    _, output, _ = full_run
    with open(output / "AverageNormWellStats.csv", newline="") as handle:
        header = next(csv.reader(handle))
    counts = [name for name in read_cell_csv(output)[0] if name.endswith((f".{BATCH}", ".I01"))]
    assert header[:2] == ["Well", "WellLabel"]
    assert counts and set(counts) <= set(header)


# --- antibody screening -----------------------------------------------------

def test_antibody_screening_panel_gets_its_report_before_the_version_record(run_copy, tmp_path, full_run):
    def antibody_screening(panel):
        panel["KitType"] = "KitTypeAntibodyScreening"
        # The screen reads the batch of one-cycle barcodes.
        panel["BarcodingPrimerTubes"][0]["MinCycles"] = 1

    edit_json(run_copy / "Panel.json", antibody_screening)
    output = tmp_path / "out"
    result = analyse(run_copy, output, "-s", "-H")
    assert result.returncode == 0, result.stdout
    with open(output / "AntibodyScreenKitReport.csv", newline="") as handle:
        report = list(csv.reader(handle))
    cells = read_cell_csv(output)
    assert [row[:3] for row in report[1:]] == [[WELL, cells[0]["WellLabel"], str(len(cells))]]
    # The record written after the report replaces the one the report script wrote.
    assert (output / "Versions.json").read_bytes() == (full_run[1] / "Versions.json").read_bytes()


# --- OPS --------------------------------------------------------------------

@pytest.fixture(scope="module")
def ops_run(tmp_path_factory):
    run = tmp_path_factory.mktemp("ops") / "run"
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "ops"], check=True, capture_output=True)
    return run


def test_ops_batches_filtered_out_still_give_empty_target_counts(ops_run, tmp_path):
    output = tmp_path / "out"
    result = analyse(ops_run, output, "-s", "-H", "-b", f"{BATCH},I01")
    assert result.returncode == 0, result.stdout
    counts = json.loads((output / "TargetCounts.json").read_text())
    assert counts["Batches"] == []
    assert not [line for line in messages(output) if "OPS job" in line]


def test_ops_run_counts_the_reads_of_every_cell_as_generated(ops_run, tmp_path):
    # The well lists both target sites, TS2 without cell assignment.
    run = ops_run
    output = tmp_path / "out"
    result = analyse(run, output, "-s", "-H", "--plinth", SOURCE_DIR / "tools/plinth")
    assert result.returncode == 0, result.stdout
    counts = json.loads((output / "TargetCounts.json").read_text())
    stats = json.loads((output / "RunStats.json").read_text())
    assert counts["AnalysisID"] == stats["AnalysisID"]
    truth = json.loads((run / f"truth/ops/D01/TS1/{TILE}.json").read_text())
    expected = {cell["Cell"]: cell["SpacerCounts"] for cell in truth["Cells"] if cell["SpacerCounts"]}
    [batch] = counts["Batches"]
    [well] = batch["Wells"]
    assert (batch["BatchName"], well["WellLocation"]) == ("D01", WELL)
    found = {cell["CellID"] % 65536: {t["Name"]: t["Count"] for t in cell["Targets"] if t["TargetSite"] == "TS1"}
             for cell in well["Cells"]}
    assert {cell: spacers for cell, spacers in found.items() if spacers} == expected


# --- remote output ----------------------------------------------------------

@pytest.mark.parametrize("threads,uploaded", [("1", True), ("0", False)], ids=["completed", "failed"])
def test_remote_output_is_uploaded_only_after_a_completed_run(tiny_run, tmp_path, threads, uploaded):
    remote_output = tmp_path / "remote-out"
    env = dict(os.environ, TMPDIR=str(tmp_path), RCLONE_CONFIG="/dev/null", RCLONE_CONFIG_E2E_TYPE="local")
    result = subprocess.run([quillon_binary(), "-r", "e2e", "-o", str(remote_output), "-j", threads, "-s", "-H",
                             str(tiny_run)], capture_output=True, text=True, env=env, timeout=600)
    assert result.returncode == (0 if uploaded else 1), result.stdout
    assert (remote_output / "Versions.json").is_file() == uploaded
    assert (remote_output / "Logs/Quillon.log").is_file() == uploaded
    assert (f"Output written to {remote_output}" in result.stdout) == uploaded
    # Both ways out remove the private temporary directory, staged output included.
    assert [p.name for p in tmp_path.iterdir()] == (["remote-out"] if uploaded else [])


# --- visualization ----------------------------------------------------------

def test_visualization_runs_after_the_statistics_of_a_full_run(tiny_run, tmp_path):
    output = tmp_path / "out"
    result = analyse(tiny_run, output, "-V", "-s", "-H")
    assert result.returncode == 0, result.stdout
    lines = messages(output)
    viz = lines.index("[info]: Executing visualization preprocessing script")
    assert viz > max(i for i, line in enumerate(lines) if " job complete " in line)
    assert not [line for line in lines if line.startswith("[warning]: Failed to generate visualization")]
    assert (output / "visualization").is_dir() and any((output / "visualization").iterdir())


def test_visualization_only_run_skips_the_statistics_stage(run_copy, full_run, tmp_path):
    # The instrument's own analysis, which a visualization-only run lays out.
    shutil.copytree(full_run[1], run_copy / "Cytoprofiling/Instrument")
    shutil.rmtree(run_copy / "BaseCalling")
    output = tmp_path / "out"
    result = analyse(run_copy, output, "-O", "-H", "--cellprofiler", CELLPROFILER)
    assert result.returncode == 0, result.stdout
    assert not [line for line in messages(output) if " job " in line or "Cell profiler" in line]
    for name in ("RunStats.json", "Versions.json", "RawCellStats.csv", "Wells"):
        assert not (output / name).exists(), name
    assert any((output / "visualization").iterdir())
