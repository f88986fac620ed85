"""Whole runs of the built program with "gs://" run directories and outputs,
against a Cloud Storage emulator on loopback that the program reaches through
its own rclone, signed in with a service-account file made for the test. Each
run must give the outputs of the local run of the same run directory, fetch
only the byte ranges it needs, and leave its temporary directory empty; a run
whose output cannot be uploaded must say so and keep the output where it says."""
import re

import pytest

from gcs_server import GcsServer, READ_ONLY_PREFIX
# The S3 tests' module fixtures `runs` and `local_outputs` are made again for this module.
from test_remote_runs import (OTHER_TILE, TILE, assert_same_outputs, expected_archive_requests, fresh,
                              local_environment, local_outputs, quillon, runs)

BUCKET = "runs"
READ_ONLY_BUCKET = READ_ONLY_PREFIX + "-results"
MISSING_BUCKET = "no-such-bucket"
PROJECT_NUMBER = "1234"  # rclone makes a bucket only for a project
# Where the emulator serves an object's bytes (a GET with alt=media).
DOWNLOAD_PREFIX = "/download/storage/v1/b"
KEPT = re.compile(r"The output of this run is kept in (\S+)$", re.MULTILINE)


@pytest.fixture(scope="module")
def gcs(tmp_path_factory, runs):
    """One server for the module, holding both runs under gs://runs/<name>."""
    server = GcsServer(tmp_path_factory.mktemp("gcs"))
    try:
        for bucket in (BUCKET, READ_ONLY_BUCKET):
            server.rclone("mkdir", f"--gcs-project-number={PROJECT_NUMBER}", f":gcs:{bucket}")
        for name, run in runs.items():
            server.rclone("copy", "--exclude", "truth/**", run, f":gcs:{BUCKET}/{name}")
        yield server
    finally:
        server.stop()


def gcs_run(args, gcs, tmpdir, **environment):
    env = local_environment(tmpdir, gcs.environment())
    env.update(environment)
    return quillon(args, env)


@pytest.mark.parametrize("remote", ["output", "run directory"])
def test_gs_run_gives_the_outputs_of_the_local_run(remote, runs, gcs, local_outputs, tmp_path):
    tmpdir = fresh(tmp_path, "tmp")
    if remote == "output":
        output = f"{BUCKET}/out-from-local"
        result = gcs_run(["-o", f"gs://{output}", runs["tiny"]], gcs, tmpdir)
        assert result.returncode == 0, result.stdout + result.stderr
        gcs.rclone("copy", f":gcs:{output}", tmp_path / "downloaded")
        output = tmp_path / "downloaded"
    else:
        output = tmp_path / "out"
        result = gcs_run(["-o", output, f"gs://{BUCKET}/tiny/"], gcs, tmpdir)
        assert result.returncode == 0, result.stdout + result.stderr
    assert_same_outputs(local_outputs["tiny"], output)
    assert "[info]: Analysis completed successfully." in (output / "Logs/Quillon.log").read_text()
    assert not any(tmpdir.iterdir())


def test_tile_run_fetches_only_the_tiles_archive_members(runs, gcs, local_outputs, tmp_path):
    tmpdir = fresh(tmp_path, "tmp")
    output = tmp_path / "out"
    mark = gcs.mark()
    result = gcs_run(["-t", TILE, "-o", output, f"gs://{BUCKET}/zipped"], gcs, tmpdir)
    assert result.returncode == 0, result.stdout + result.stderr
    downloads = [r for r in gcs.requests_since(mark) if r["method"] == "GET" and "alt=media" in r["query"]]
    archive_gets = sorted((r["path"], r["range"]) for r in downloads if r["path"].endswith(".zip"))
    assert archive_gets == expected_archive_requests(runs["zipped"], TILE, f"{DOWNLOAD_PREFIX}/{BUCKET}/o")
    assert [r["path"] for r in downloads if OTHER_TILE in r["path"]] == []
    assert_same_outputs(local_outputs["zipped"], output)
    assert not any(tmpdir.iterdir())


UPLOAD_FAILURES = {
    "missing bucket": (f"{MISSING_BUCKET}/out", {}),
    "missing credentials file": (f"{BUCKET}/out-without-credentials",
                                 {"GOOGLE_APPLICATION_CREDENTIALS": "/nonexistent/service-account.json"}),
    "upload refused": (f"{READ_ONLY_BUCKET}/out", {}),
}


@pytest.mark.parametrize("case", UPLOAD_FAILURES)
def test_failed_upload_keeps_the_output_where_the_error_says(case, runs, gcs, tmp_path):
    output, environment = UPLOAD_FAILURES[case]
    tmpdir = fresh(tmp_path, "tmp")
    result = gcs_run(["-o", f"gs://{output}", runs["tiny"]], gcs, tmpdir, **environment)
    assert result.returncode == 1
    [workspace] = tmpdir.iterdir()
    staged = workspace / "Output"
    message = f"Failed to copy {staged}/ to gs://{output}/. The output of this run is kept in {staged}"
    assert re.search(rf"\[error\]: {re.escape(message)}$", result.stdout, re.MULTILINE), result.stdout + result.stderr
    # Only the output stays, complete: the run's other staging is gone.
    assert [p.name for p in workspace.iterdir()] == ["Output"]
    assert (staged / "RunStats.json").is_file() and (staged / "RawCellStats.parquet").is_file()
    assert "Analysis completed successfully" not in result.stdout


def test_run_directory_in_a_missing_bucket_says_what_it_could_not_fetch(gcs, tmp_path):
    tmpdir = fresh(tmp_path, "tmp")
    result = gcs_run(["-o", tmp_path / "out", f"gs://{MISSING_BUCKET}/run"], gcs, tmpdir)
    assert result.returncode == 1
    message = (rf"Failed to copy gs://{MISSING_BUCKET}/run/RunParameters\.json to "
               rf"{re.escape(str(tmpdir))}/quillon_\w+/Input/RunParameters\.json")
    assert re.search(rf"\[error\]: {message}$", result.stdout, re.MULTILINE), result.stdout + result.stderr
    assert not any(tmpdir.iterdir())
