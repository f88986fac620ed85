"""Outputs whose write fails part-way, as on a full disk: the run ends with the
writer's message and a non-zero exit, and neither the output's name nor a
temporary file is left. The failure comes from a preloaded library (see
write_fault/write_fault.c) that fails the writes to one named file."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, quillon_binary
from test_kestrel_cli import kestrel_cli

GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
PLINTH = SOURCE_DIR / "tools/plinth"
TILE = "L1R02C02S1"
BARCODE_TABLE = f"Wells/WellA1/B01/{TILE}_barcodes.parquet"
# Bytes let through before the writes fail: every output here is longer, so
# each failure leaves a partly written file behind the writer.
BYTES_BEFORE_FAULT = 64


def fault_library() -> pathlib.Path:
    build = os.environ.get("QUILLON_BINARY_DIR")
    candidates = [pathlib.Path(build)] if build else []
    candidates += [SOURCE_DIR / "build/asan", SOURCE_DIR / "build/release"]
    for directory in candidates:
        library = directory / "tests/libquillon_write_fault.so"
        if library.exists():
            return library
    pytest.skip("the write fault library is not built")


def faulty_env(tmp_path, file_name):
    return dict(os.environ, TMPDIR=str(tmp_path), LD_PRELOAD=str(fault_library()),
                WRITE_FAULT_FILE=file_name, WRITE_FAULT_AFTER_BYTES=str(BYTES_BEFORE_FAULT),
                # The sanitizers' runtime comes after the preloaded library.
                ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0")


def leftovers(directory, file_name):
    """Every file below the directory whose name holds the output's name (a temporary file does)."""
    return sorted(str(path.relative_to(directory)) for path in directory.rglob(f"*{file_name}*"))


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    runs = {}
    for preset in ("tiny", "ops"):
        run = tmp_path_factory.mktemp(preset) / "run"
        subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", preset], check=True,
                       capture_output=True)
        runs[preset] = run
    return runs


def analyse(run, output, env, html_report=False):
    """Analyses the run without CellProfiler, whose measurements none of these
    outputs needs, and without the HTML report unless asked for."""
    options = [] if html_report else ["-H"]
    return subprocess.run([quillon_binary(), "-s", *options, "-j", "2", "--plinth", str(PLINTH), "-o", str(output),
                           str(run)], capture_output=True, text=True, env=env, timeout=600)


# Output, the run that writes it, and the message that ends the run ("{path}"
# is the output's full path).
PIPELINE_OUTPUTS = [
    ("RawCellStats.csv", "tiny", "Failed to write CSV file {path}: No space left on device"),
    # The Parquet library's own error, after the file's name.
    ("RawCellStats.parquet", "tiny",
     "Failed to write {path}. IOError: Error writing bytes to file. Detail: [errno 28] No space left on device"),
    ("RunStats.json", "tiny", "Failed to write file '{path}': No space left on device"),
    ("AverageNormWellStats.csv", "tiny", "Failed to write average norm well stats: {path}: No space left on device"),
    ("Versions.json", "tiny", "Failed to write {path}: No space left on device"),
    (BARCODE_TABLE, "tiny", f"Barcoding job failed {TILE} B01 because Failed to write {{path}}. IOError: Error "
     "writing bytes to file. Detail: [errno 28] No space left on device"),
    ("TargetCounts.json", "ops", "Failed to write file '{path}': No space left on device"),
]


@pytest.mark.parametrize("output,preset,message", PIPELINE_OUTPUTS, ids=[case[0] for case in PIPELINE_OUTPUTS])
def test_failed_pipeline_output_ends_the_run_and_leaves_nothing(generated, tmp_path, output, preset, message):
    out = tmp_path / "out"
    name = pathlib.PurePath(output).name
    result = analyse(generated[preset], out, faulty_env(tmp_path, name))
    assert result.returncode == 1, result.stdout + result.stderr
    assert f"[error]: {message.format(path=out / output)}" in result.stdout + result.stderr
    assert leftovers(out, name) == []


def test_a_failed_html_report_leaves_no_report(generated, tmp_path):
    """The real MultiQC, run by the program, fails part-way through writing its
    report: the run ends with the wrapper's message and leaves no report that
    could pass for a whole one."""
    out = tmp_path / "out"
    report = out / "multiqc_report.html"
    result = analyse(generated["tiny"], out, faulty_env(tmp_path, report.name), html_report=True)
    assert result.returncode == 1, result.stdout + result.stderr
    log = out / "Logs/MultiQCWrapper.log"
    assert f"[error]: Failed to run MultiQC. See log for details: {log}" in result.stdout
    # MultiQC had opened the report and failed writing it (its message does not name the file).
    assert "Could not print report to 'None' - [Errno 28] No space left on device" in log.read_text(), log.read_text()
    assert leftovers(out, report.name) == []
    assert (out / "RunStats.json").exists()


def test_the_same_runs_without_a_fault_write_every_output(generated, tmp_path):
    """The table above names real outputs: without the fault each is written."""
    for preset in ("tiny", "ops"):
        out = tmp_path / preset
        result = analyse(generated[preset], out, dict(os.environ, TMPDIR=str(tmp_path)))
        assert result.returncode == 0, result.stdout + result.stderr
        for output, case_preset, _ in PIPELINE_OUTPUTS:
            if case_preset == preset:
                assert (out / output).stat().st_size > BYTES_BEFORE_FAULT, output
                assert leftovers(out, pathlib.PurePath(output).name) == [output]


def test_a_later_run_removes_the_temporary_files_an_ended_run_left_and_nothing_else(generated, tmp_path):
    """A run killed before its commits leaves its hidden temporary files; the
    next run into the folder removes exactly those."""
    out = tmp_path / "out"
    out.mkdir()
    left_behind = [".RunStats.json.4242-0.tmp", ".RawCellStats.parquet.4242-3.tmp", ".Versions.json.977-12.tmp"]
    near_misses = ["RunStats.json.4242-0.tmp", ".RunStats.json.4242-0.tmp~", ".RunStats.json.4242.tmp",
                   ".RunStats.json.4242-x.tmp", "notes.tmp"]
    for name in left_behind + near_misses:
        (out / name).write_text("partial")
    result = analyse(generated["tiny"], out, dict(os.environ, TMPDIR=str(tmp_path)))
    assert result.returncode == 0, result.stdout + result.stderr
    names = {path.name for path in out.iterdir()}
    assert names.isdisjoint(left_behind)
    assert set(near_misses) <= names
    assert {"RunStats.json", "RawCellStats.parquet", "Versions.json"} <= names


def test_failed_manifest_tool_outputs_leave_nothing(tmp_path):
    source = tmp_path / "RunManifest.csv"
    source.write_text("[Wells]\nWellLocation,WellLabel\nA1,L1\n")
    converted = tmp_path / "converted.json"
    words = ["spatial", "import", source, "--output", converted, "--errorFile", tmp_path / "issues.json",
             "--logLevel", "quiet", "--kittype", "cytoprofiling"]
    assert subprocess.run([kestrel_cli(), *map(str, words)], capture_output=True).returncode == 0
    assert json.loads(converted.read_text())["Wells"]

    # The JSON manifest and the issues file of an import, and the CSV of an
    # export; each case in a directory of its own.
    def import_words(directory):
        return ["spatial", "import", source, "--output", directory / "RunManifest.json",
                "--errorFile", directory / "errors.json", "--logLevel", "quiet", "--kittype", "cytoprofiling"]

    cases = [
        ("RunManifest.json", import_words, "An error ocurred writing the file: write {path}: no space left on device"),
        ("errors.json", import_words,
         "An error ocurred writing the warnings/errors file: write {path}: no space left on device"),
        ("exported.csv", lambda directory: ["spatial", "export", converted, "--output", directory / "exported.csv",
                                            "--logLevel", "quiet"],
         "Cannot write to file : write {path}: no space left on device"),
    ]
    for name, words_for, message in cases:
        directory = tmp_path / name.replace(".", "_")
        directory.mkdir()
        result = subprocess.run([kestrel_cli(), *map(str, words_for(directory))], capture_output=True, text=True,
                                env=faulty_env(tmp_path, name))
        assert result.returncode == 1, (name, result.stdout, result.stderr)
        assert message.format(path=directory / name) in result.stdout + result.stderr, name
        assert leftovers(directory, name) == [], name
