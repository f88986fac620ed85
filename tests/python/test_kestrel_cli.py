"""The manifest tool as a process sees it: which stream each kind of output
reaches, exit codes, and the files a run manifest conversion leaves."""
import json
import os
import pathlib
import subprocess
import sys

import pytest


def kestrel_cli() -> str:
    build = os.environ.get("QUILLON_BINARY_DIR")
    candidates = [pathlib.Path(build) / "tests/kestrel_cli"] if build else []
    source = pathlib.Path(__file__).resolve().parents[2]
    candidates += [source / "build/asan/tests/kestrel_cli", source / "build/release/tests/kestrel_cli"]
    for candidate in candidates:
        if candidate.exists():
            return str(candidate)
    pytest.skip("kestrel_cli is not built")


def run(*words, cwd=None):
    return subprocess.run([kestrel_cli(), *map(str, words)], capture_output=True, text=True, cwd=cwd)


def import_words(csv, out, errors, level="quiet", kit="cytoprofiling", extra=()):
    return ["spatial", "import", csv, "--output", out, "--errorFile", errors, "--logLevel", level,
            "--kittype", kit, *extra]


def test_version_goes_to_standard_output():
    result = run("--version")
    assert result.returncode == 0
    assert result.stdout == "kestrel version 2.16.0.1894967288\n"
    assert result.stderr == ""


def test_quiet_failure_reports_on_standard_error_only(tmp_path):
    csv = tmp_path / "RunManifest.csv"
    csv.write_text("[Wells]\nWellLocation,WellLabel\nA1,bad#label\n")
    result = run(*import_words(csv, tmp_path / "RunManifest.json", tmp_path / "errors.json"))
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith(
        "Error: error on line(s) [], Well value (bad#label) is invalid. "
        "WellLabel value must alphabetical or numerical values\nUsage:\n  kestrel spatial import [file name] [flags]\n")
    issues = json.loads((tmp_path / "errors.json").read_text())
    assert [issue["Message"] for issue in issues["Errors"]] == [
        "Well value (bad#label) is invalid. WellLabel value must alphabetical or numerical values"]
    assert not (tmp_path / "RunManifest.json").exists()


def test_files_are_written_with_mode_0644(tmp_path):
    csv = tmp_path / "RunManifest.csv"
    csv.write_text("[Wells]\nWellLocation,WellLabel\nA1,L1\n")
    result = subprocess.run(
        ["sh", "-c", 'umask 000 && exec "$0" "$@"', kestrel_cli(),
         *map(str, import_words(csv, tmp_path / "RunManifest.json", tmp_path / "errors.json", level="debug"))],
        capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert "warnings/error file created: " in result.stdout
    assert result.stdout.endswith("file successfully processed\n")
    for name in ("RunManifest.json", "errors.json"):
        assert (tmp_path / name).stat().st_mode & 0o777 == 0o644
    manifest = json.loads((tmp_path / "RunManifest.json").read_text())
    assert [well["WellLabel"] for well in manifest["Wells"]][:2] == ["L1", "A2"]
    assert not (tmp_path / "RunManifest.json").read_text().endswith("\n")


def test_pipeline_call_on_a_generated_run(tmp_path):
    """The 13 words the pipeline's workspace passes, against the generator's run parameters."""
    source = pathlib.Path(__file__).resolve().parents[2]
    run_dir = tmp_path / "run"
    generated = subprocess.run([sys.executable, str(source / "tools/make_sample_run.py"),
                                str(run_dir), "--preset", "tiny"], capture_output=True, text=True)
    assert generated.returncode == 0, generated.stderr
    (run_dir / "RunManifest.csv").write_text("[Wells]\nWellLocation,WellLabel,CellType\nA1,Sample_A1,HeLa\n")
    logs = tmp_path / "Logs"
    logs.mkdir()
    words = ["spatial", "import", run_dir / "RunManifest.csv", "--output", tmp_path / "RunManifest.json",
             "--errorFile", logs / "RunManifestErrors.json", "--logLevel", "quiet",
             "--runParamsFile", run_dir / "RunParameters.json", "--kittype", "cytoprofiling"]
    assert len(words) == 13
    result = run(*words)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    manifest = json.loads((tmp_path / "RunManifest.json").read_text())
    # TwelveWellStandard: twelve wells, eleven of them pre-filled with their location as label.
    assert [well["WellLocation"] for well in manifest["Wells"]] == [
        "A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2", "E1", "E2", "F1", "F2"]
    assert manifest["Wells"][0] == {"WellLocation": "A1", "WellLabel": "Sample_A1", "CellType": ["HELA"],
                                    "CellDiameter": None, "CustomMetadata": {}}
    issues = json.loads((logs / "RunManifestErrors.json").read_text())
    assert issues == {"Defaults": [], "Errors": [], "Warnings": [{
        "Type": "warning", "Lines": [],
        "Message": "The number of wells (1) specified in the spatial run manifest is fewer than the number "
                   "of wells specified in the well layout (12)"}]}
