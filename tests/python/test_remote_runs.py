"""Whole runs of the built program whose run directory and output are remote:
a remote of type local defined only in the environment, and an S3 server on
loopback (named remote and s3:// paths). Each remote run must give the outputs
of the local run of the same run directory, fetch no more than it needs and
leave its temporary directory empty; hostile remote and tile names must never
reach a shell."""
import json
import os
import re
import struct
import subprocess
import sys
import zipfile

import pyarrow.parquet as pq
import pytest

from conftest import SOURCE_DIR, quillon_binary
from s3_server import REMOTE as S3_REMOTE, S3Server

GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
LOCAL_REMOTE = "QLOCAL"
BUCKET = "runs"
TILE = "L1R02C02S1"
OTHER_TILE = "L1R02C03S1"
ANALYSIS_ID = re.compile(r"^qln\.[0-9a-f]{32}$")
BASE_CALLS = "BaseCalling/BaseCalls"
ARCHIVE_FOOTER_SIZE = 245760  # tail of an archive fetched for its central directory
# Enough polonies that every cycle archive is larger than the fetched tail, so
# the tail is a true range and the members before it are fetched on their own.
ARCHIVED_POLONIES = "80000"
ZIP_LOCAL_HEADER_SIZE = 30
JOB_MESSAGE = re.compile(r"^<[^>]*> (\[info\]: .* job (start|complete) .*)$")


def generate(run, *options):
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny", *options], check=True,
                   capture_output=True)
    return run


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """A tiny run with loose base calls, and one with per-cycle archives and two tiles."""
    root = tmp_path_factory.mktemp("runs")
    return {
        "tiny": generate(root / "tiny"),
        "zipped": generate(root / "zipped", "--base-form", "zip", "--tiles-per-well", "2",
                           "--polonies", ARCHIVED_POLONIES),
    }


@pytest.fixture(scope="module")
def s3(tmp_path_factory, runs):
    """One S3 server for the module, holding both runs under s3://runs/<name>."""
    server = S3Server(tmp_path_factory.mktemp("s3"))
    try:
        server.rclone("mkdir", f"{S3_REMOTE}:{BUCKET}")
        for name, run in runs.items():
            server.rclone("copy", "--exclude", "truth/**", run, f"{S3_REMOTE}:{BUCKET}/{name}")
        yield server
    finally:
        server.stop()


@pytest.fixture(scope="module")
def local_outputs(tmp_path_factory, runs):
    """The local runs the remote ones must match: the whole tiny run, and one tile of the archived run."""
    root = tmp_path_factory.mktemp("local")
    outputs = {"tiny": root / "tiny", "zipped": root / "zipped"}
    for result in (quillon(["-o", outputs["tiny"], runs["tiny"]], local_environment(root)),
                   quillon(["-t", TILE, "-o", outputs["zipped"], runs["zipped"]], local_environment(root))):
        assert result.returncode == 0, result.stdout + result.stderr
    return outputs


def local_environment(tmpdir, base=None):
    env = dict(os.environ if base is None else base)
    env.update({"TMPDIR": str(tmpdir), "RCLONE_CONFIG": "/dev/null", "RCLONE_RETRIES": "1",
                "RCLONE_LOW_LEVEL_RETRIES": "1", f"RCLONE_CONFIG_{LOCAL_REMOTE}_TYPE": "local"})
    return env


def quillon(args, env, cwd=None):
    """One run: one worker, no CellProfiler, no HTML report."""
    return subprocess.run([quillon_binary(), "-j", "1", "-s", "-H", *map(str, args)], capture_output=True,
                          text=True, env=env, cwd=cwd, timeout=600)


def fresh(tmp_path, name):
    directory = tmp_path / name
    directory.mkdir()
    return directory


def output_files(output):
    return sorted(str(p.relative_to(output)) for p in output.rglob("*") if p.is_file())


def job_messages(log):
    return [m.group(1) for m in map(JOB_MESSAGE.match, log.read_text().splitlines()) if m]


def without_analysis_id(metadata):
    return {key: value for key, value in (metadata or {}).items() if key != b"AnalysisID"}


def assert_same_outputs(expected, actual):
    """Same files with the same contents, apart from the analysis identifier
    ("AnalysisID" of RunStats.json and of the Parquet metadata) and the log,
    whose time stamps and staging paths differ: of the log only the job
    messages are compared."""
    assert output_files(actual) == output_files(expected)
    for name in output_files(expected):
        first, second = expected / name, actual / name
        if name == "RunStats.json":
            a, b = json.loads(first.read_text()), json.loads(second.read_text())
            assert ANALYSIS_ID.match(a.pop("AnalysisID")) and ANALYSIS_ID.match(b.pop("AnalysisID"))
            assert a == b
        elif name.endswith(".parquet"):
            a, b = pq.read_table(first), pq.read_table(second)
            assert a.equals(b), name
            assert without_analysis_id(a.schema.metadata) == without_analysis_id(b.schema.metadata), name
        elif name == "Logs/Quillon.log":
            assert job_messages(second) == job_messages(first)
            assert job_messages(first)
        else:
            assert first.read_bytes() == second.read_bytes(), name


# --- remote run directory and remote output ---------------------------------

def remote_locations(kind, runs, tmp_path):
    """Options naming the tiny run and an output on the remote of this kind,
    and the output's address for the machine's rclone."""
    if kind == "local remote":
        output = tmp_path / "remote output"
        return ["-i", LOCAL_REMOTE, "-r", LOCAL_REMOTE, "-o", output, runs["tiny"]], output
    if kind == "S3 remote":
        output = f"{BUCKET}/out-named"
        return ["-i", S3_REMOTE, "-r", S3_REMOTE, "-o", output + "/", f"{BUCKET}/tiny"], f"{S3_REMOTE}:{output}"
    output = f"{BUCKET}/out-s3-paths"
    return ["-o", f"s3://{output}", f"s3://{BUCKET}/tiny/"], f"{S3_REMOTE}:{output}"


@pytest.mark.parametrize("kind", ["local remote", "S3 remote", "s3 paths"])
def test_remote_run_gives_the_outputs_of_the_local_run(kind, runs, s3, local_outputs, tmp_path):
    args, output = remote_locations(kind, runs, tmp_path)
    tmpdir = fresh(tmp_path, "tmp")
    result = quillon(args, local_environment(tmpdir, s3.environment()))
    assert result.returncode == 0, result.stdout + result.stderr
    if kind != "local remote":
        s3.rclone("copy", output, tmp_path / "downloaded")
        output = tmp_path / "downloaded"
    assert_same_outputs(local_outputs["tiny"], output)
    # The log is uploaded once more at the very end, so the remote copy is complete.
    assert "[info]: Analysis completed successfully." in (output / "Logs/Quillon.log").read_text()
    assert not any(tmpdir.iterdir())


# --- one tile of an archived run ----------------------------------------------

def member_ranges(archive, tile):
    """The "bytes=first-last" range of the stored data of each member of the tile."""
    ranges = []
    with zipfile.ZipFile(archive) as zipped, open(archive, "rb") as raw:
        for member in zipped.infolist():
            if member.is_dir() or f"_{tile}Z" not in member.filename:
                continue
            raw.seek(member.header_offset)
            header = raw.read(ZIP_LOCAL_HEADER_SIZE)
            name_length, extra_length = struct.unpack("<HH", header[26:30])
            start = member.header_offset + ZIP_LOCAL_HEADER_SIZE + name_length + extra_length
            ranges.append(f"bytes={start}-{start + member.compress_size - 1}")
    assert ranges
    return ranges


def expected_archive_requests(run, tile, bucket_path=f"/{BUCKET}"):
    """Per archive, its tail, then the selected tile's members and nothing
    else; the run lies in the bucket whose objects the server serves below
    `bucket_path`."""
    requests = []
    for archive in sorted((run / BASE_CALLS).glob("*.zip")):
        size = archive.stat().st_size
        assert size > ARCHIVE_FOOTER_SIZE
        path = f"{bucket_path}/{run.name}/{BASE_CALLS}/{archive.name}"
        requests.append((path, f"bytes={size - ARCHIVE_FOOTER_SIZE}-{size - 1}"))
        requests += [(path, byte_range) for byte_range in member_ranges(archive, tile)]
    return sorted(requests)


def test_tile_run_fetches_only_the_tiles_archive_members(runs, s3, local_outputs, tmp_path):
    tmpdir = fresh(tmp_path, "tmp")
    mark = s3.mark()
    result = quillon(["-t", TILE, "-i", S3_REMOTE, "-r", S3_REMOTE, "-o", f"{BUCKET}/zipped-tile",
                      f"{BUCKET}/zipped"], local_environment(tmpdir, s3.environment()))
    assert result.returncode == 0, result.stdout + result.stderr
    archive_gets = sorted((r["path"], r["range"]) for r in s3.requests_since(mark)
                          if r["method"] == "GET" and r["path"].endswith(".zip"))
    assert archive_gets == expected_archive_requests(runs["zipped"], TILE)
    fetched_elsewhere = [r["path"] for r in s3.requests_since(mark)
                         if r["method"] == "GET" and OTHER_TILE in r["path"]]
    assert fetched_elsewhere == []

    s3.rclone("copy", f"{S3_REMOTE}:{BUCKET}/zipped-tile", tmp_path / "downloaded")
    assert_same_outputs(local_outputs["zipped"], tmp_path / "downloaded")
    assert not any(tmpdir.iterdir())


# --- hostile names ------------------------------------------------------------

HOSTILE = [";touch X", "$(touch X)"]


def with_hostile_tile(run, hostile, destination):
    """A copy of the run with one more tile in well A1, named with a shell command."""
    subprocess.run(["cp", "-r", str(run), str(destination)], check=True)
    parameters_file = destination / "RunParameters.json"
    parameters = json.loads(parameters_file.read_text())
    name = TILE + hostile
    parameters["Tiles"].append(name)
    parameters["Wells"][0]["Tiles"].append({"Name": name})
    parameters_file.write_text(json.dumps(parameters))
    return destination


@pytest.mark.parametrize("hostile", HOSTILE)
@pytest.mark.parametrize("place", ["input remote", "output remote", "tile pattern", "tile name", "remote path"])
def test_hostile_names_never_reach_a_shell(place, hostile, runs, s3, tmp_path):
    """X would appear in the working directory if any name went through a shell."""
    probe = fresh(tmp_path, "probe")
    tmpdir = fresh(tmp_path, "tmp")
    output = tmp_path / "out"
    env = local_environment(tmpdir, s3.environment())
    if place == "input remote":
        result = quillon(["-i", hostile, "-o", output, runs["tiny"]], env, cwd=probe)
        assert result.returncode == 1
    elif place == "output remote":
        result = quillon(["-r", hostile, "-o", output, runs["tiny"]], env, cwd=probe)
        # The upload fails; the finished output is kept where the error says, and only that.
        assert result.returncode == 1
        [kept] = re.findall(r"The output of this run is kept in (\S+)$", result.stdout, re.MULTILINE)
        [workspace] = tmpdir.iterdir()
        assert [p.name for p in workspace.iterdir()] == ["Output"] and str(workspace / "Output") == kept
        assert (workspace / "Output/RunStats.json").is_file()
    elif place == "tile pattern":
        result = quillon(["-i", LOCAL_REMOTE, "-t", hostile, "-o", output, runs["tiny"]], env, cwd=probe)
        assert result.returncode == 1
        assert f"[error]: 0 tiles remaining after applying tile filter {hostile}" in result.stdout
    elif place == "tile name":
        # Both tiles are selected, so every download carries the hostile name in its filter.
        run = with_hostile_tile(runs["tiny"], hostile, tmp_path / f"run{hostile}")
        result = quillon(["-i", LOCAL_REMOTE, "-r", LOCAL_REMOTE, "-t", f"{TILE}.*", "-o", output, run], env,
                         cwd=probe)
        assert result.returncode == 0, result.stdout + result.stderr
        assert f"[info]: Barcoding job start {TILE}{hostile} B01" in result.stdout
        assert (output / "RunStats.json").is_file()
    else:
        remote_run, remote_output = f"{BUCKET}/run {hostile}", f"{BUCKET}/out {hostile}"
        s3.rclone("copy", "--exclude", "truth/**", runs["tiny"], f"{S3_REMOTE}:{remote_run}")
        result = quillon(["-i", S3_REMOTE, "-r", S3_REMOTE, "-o", remote_output, remote_run], env, cwd=probe)
        assert result.returncode == 0, result.stdout + result.stderr
        s3.rclone("copy", f"{S3_REMOTE}:{remote_output}", output)
        assert (output / "RunStats.json").is_file()
    assert list(probe.iterdir()) == []
    if place != "output remote":
        assert not any(tmpdir.iterdir())


# --- run settings and workspace messages of remote runs -----------------------

# Adds an OPS batch D01 (a direct-in-sample batch with one cell-assigned target site).
def add_ops_batch(run):
    parameters_file, panel_file = run / "RunParameters.json", run / "Panel.json"
    parameters, panel = json.loads(parameters_file.read_text()), json.loads(panel_file.read_text())
    parameters["Batches"].append({"Name": "D01", "Type": "DirectInSampleSequencingBatch", "Cycles": 20})
    panel["DISSPrimerTubes"] = [{"BatchName": "D01", "AssayType": "SpecializedTargeted", "FastqMask": "Y20",
                                 "DISSTargets": [{"TargetSiteName": "SITE1", "TargetMask": "Y20",
                                                  "CellAssignment": True}]}]
    parameters_file.write_text(json.dumps(parameters))
    panel_file.write_text(json.dumps(panel))


@pytest.fixture(scope="module")
def broken_remote_runs(runs, s3, tmp_path_factory):
    """On the S3 server: a run without its run parameters, a run with an OPS
    batch, and a run manifest CSV naming a well the plate does not have."""
    root = tmp_path_factory.mktemp("broken")
    incomplete = root / "incomplete"
    incomplete.mkdir()
    for source in [runs["tiny"] / "Panel.json", *runs["tiny"].glob("RunManifest.*")]:
        (incomplete / source.name).write_bytes(source.read_bytes())
    ops = root / "ops"
    subprocess.run(["cp", "-r", str(runs["tiny"]), str(ops)], check=True)
    add_ops_batch(ops)
    manifest = root / "RunManifest.csv"
    manifest.write_text("[Wells]\nWellLocation,WellLabel\nA1,First\nZ9,Bad\n")
    truncated = root / "truncated"
    subprocess.run(["cp", "-r", str(runs["tiny"]), str(truncated)], check=True)
    (truncated / "RunParameters.json").write_text(TRUNCATED_RECORD)
    panel = root / "Panel.json"
    panel.write_text(TRUNCATED_RECORD)
    s3.rclone("copy", incomplete, f"{S3_REMOTE}:{BUCKET}/incomplete")
    s3.rclone("copy", "--exclude", "truth/**", ops, f"{S3_REMOTE}:{BUCKET}/ops")
    s3.rclone("copy", "--exclude", "truth/**", truncated, f"{S3_REMOTE}:{BUCKET}/truncated")
    s3.rclone("copyto", manifest, f"{S3_REMOTE}:{BUCKET}/custom/RunManifest.csv")
    s3.rclone("copyto", panel, f"{S3_REMOTE}:{BUCKET}/custom/Panel.json")


TRUNCATED_RECORD = '{"RunID": '
TRUNCATED_RECORD_ERROR = ("[json.exception.parse_error.101] parse error at line 1, column 11: syntax error while "
                          "parsing value - unexpected end of input; expected '[', '{', or a literal")
TMP = "{tmp}"  # the run's private temporary directory, named at random
OUT = "{out}"
MESSAGES = [
    # run settings
    (["-t", "L1R02C0"], "tiny", "0 tiles remaining after applying tile filter L1R02C0"),
    (["-w", "B7"], "tiny", "0 tiles remaining after applying tile and well filters"),
    (["-b", "x9,b7"], "tiny", 'No batches match the filter {"B7", "X9"}'),
    (["--plinth", "/no/such/plinth"], "ops",
     "For run with OPS batch(es) plinth must exist in the PATH or be specified with --plinth"),
    # configuration files; a missing S3 key copies nothing without failing, so
    # the program's own checks must notice
    (["-R", f"{BUCKET}/tiny/Missing.csv"], "tiny", f"Failed to download custom run manifest {BUCKET}/tiny/Missing.csv"),
    (["-M", f"{BUCKET}/tiny/Missing.csv"], "tiny",
     f"Failed to download custom target cell assignment manifest {BUCKET}/tiny/Missing.csv"),
    (["-R", f"{BUCKET}/tiny/Missing.json"], "tiny",
     f"Run manifest file not found. Expected location: {TMP}/Config/RunManifest.json"),
    (["-p", f"{BUCKET}/tiny/Missing.json"], "tiny", f"Panel file not found. Expected location: {TMP}/Config/Panel.json"),
    ([], "incomplete", f"Run parameters file not found. Expected location: {TMP}/Input/RunParameters.json"),
    # a record that does not parse, named by its remote path
    ([], "truncated", f"Failed to parse {BUCKET}/truncated/RunParameters.json: {TRUNCATED_RECORD_ERROR}"),
    (["-p", f"{BUCKET}/custom/Panel.json"], "tiny",
     f"Failed to parse {BUCKET}/custom/Panel.json: {TRUNCATED_RECORD_ERROR}"),
    # a failed manifest conversion
    (["-R", f"{BUCKET}/custom/RunManifest.csv"], "tiny",
     f"Run manifest parser exited with nonzero return code -1, See details in {OUT}/Logs/RunManifestErrors.json"),
]


@pytest.mark.parametrize("options,run,message", MESSAGES, ids=[m[2][:40] for m in MESSAGES])
def test_remote_run_that_cannot_start_says_why(options, run, message, s3, broken_remote_runs, tmp_path):
    tmpdir = fresh(tmp_path, "tmp")
    output = tmp_path / "out"
    result = quillon(["-i", S3_REMOTE, *options, "-o", output, f"{BUCKET}/{run}"],
                     local_environment(tmpdir, s3.environment()))
    assert result.returncode == 1
    pattern = re.escape(message).replace(re.escape(TMP), re.escape(str(tmpdir)) + r"/quillon_\w+")
    pattern = pattern.replace(re.escape(OUT), re.escape(str(output)))
    assert re.search(rf"\[error\]: {pattern}$", result.stdout, re.MULTILINE), result.stdout + result.stderr
    assert not any(tmpdir.iterdir())
