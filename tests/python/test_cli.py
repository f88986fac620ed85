"""The command line as a user meets it: usage, versions, errors and exit codes."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import SOURCE_DIR, quillon_binary

USAGE = """
Usage: quillon [OPTIONS] RUN_DIRECTORY

positional arguments:
        RUN_DIRECTORY               Location of run directory

optional arguments:
        --plinth, -B PATH               Path to plinth binary used for fastq generation during OPS analysis [plinth]
        --batch, -b BATCH               Restrict analysis to batch(es) that match comma delimited list (e.g. -b B01,B02,B03)
        --bowtie PATH                   Path to bowtie (v1) binary used in OPS analysis [bowtie]
        --bowtie-build PATH             Path to bowtie-build binary used in OPS analysis [bowtie-build]
        --cellprofiler, -c PATH         Path to cellprofiler utility
        --error-on-missing, -m          Terminate execution for a missing file. By default, missing files are skipped and execution continues
        --help, -h                      Print usage statement and exit
        --input-remote, -i REMOTE       Rclone remote name for remote RUN_DIRECTORY
        --log-level, -l LEVEL           Minimum log level [info] (debug, info, warning, or error)
        --max-unassigned, -u MAX        Limit to the number of unassigned sequences to report. [30], (1-10,000)
        --no-error-on-invalid, -n       Skip invalid files and continue execution. By default, execution is terminated for an invalid file
        --num-threads, -j THREADS       Number of threads [1]
        --output, -o DIRECTORY          Location to save output [RUN_DIRECTORY/Cytoprofiling/<timestamp>]
        --output-remote, -r REMOTE      Rclone remote name for remote OUTPUT_DIRECTORY
        --panel, -p PANEL               Local or remote path to panel JSON
        --python, -P PATH               Path to python executable used for visualization script [/usr/bin/python3]
        --run-manifest, -R MANIFEST     Local or remote path to run manifest. Must have extension .csv or .json
        --samtools PATH                 Path to samtools binary used in OPS analysis [samtools]
        --segmentation, -S PATH         Custom cell segmentation directory
        --skip-cellprofiler, -s         Skip execution of cellprofiler
        --skip-html-report, -H          Skip generation of MultiQC HTML report
        --tca-manifest, -M              Local or remote path to target cell assignment manifest. Must have extension .csv or .json
        --tile, -t REGEX                Restrict analysis to tiles that match REGEX
        --verbose-transfer, -T          For remote transfers, print to stdout the name of every file downloaded/uploaded
        --version, -v                   Display quillon version and exit
        --visualization, -V             Generate files for visualization for all tiles (ignores tile/well filters)
        --visualization-only, -O        Generate files for visualization as with -V, but skip all other stats
        --well, -w WELL                 Restrict analysis to well location(s) that match comma delimited list (e.g. -w A1,A2,B2)
"""


def test_help_is_exact_and_creates_nothing(quillon, tmp_path):
    result = quillon("-h", "-j", "x", cwd=tmp_path)
    assert result.returncode == 0
    assert result.stdout == USAGE
    assert result.stderr == ""
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("flag,expected", [
    ("--version", "quillon version 1.3.0.1952915092\n"),
    ("-v", "quillon version 1.3.0.1952915092\n"),
    ("--kestrel-version", "kestrel version 2.16.0.1894967288\n\n"),
])
def test_versions(quillon, tmp_path, flag, expected):
    result = quillon(flag, tmp_path / "run", cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (0, expected, "")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("args,message,usage", [
    (["-j", "x", "RUN"], "Num threads must be an integer", False),
    (["-j", "100000", "RUN"], "Num threads must be at most 1024", False),
    (["-u", "0", "RUN"], "Max unassigned must be an integer from 1-10000", False),
    (["--bogus", "RUN"], "Invalid command line option: --bogus", False),
    (["RUN", "--tile"], "Command line option requires an argument: --tile", False),
    (["--tile", "[", "RUN"], "Invalid --tile pattern '[': Unexpected character within '[...]' in regular expression",
     False),
    (["-w", "A1,[", "RUN"], "Invalid characters in well list: A1,[", False),
    (["--batch", "B_1", "RUN"], "Invalid characters in batch list: B_1", False),
    ([], "Invalid number of positional args", True),
    (["RUN", "OTHER"], "Invalid number of positional args", True),
])
def test_parse_errors(quillon, tmp_path, args, message, usage):
    words = [str(tmp_path / "run") if a == "RUN" else a for a in args]
    result = quillon(*words, cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == message + "\n"
    assert result.stdout == (USAGE if usage else "")
    assert list(tmp_path.iterdir()) == []


def tree(directory):
    return sorted(str(path.relative_to(directory)) for path in directory.rglob("*"))


def test_a_run_or_output_path_that_is_no_directory_fails_before_anything_is_created(quillon, tmp_path):
    (tmp_path / "file").write_text("not a directory")
    (tmp_path / "run").mkdir()
    (tmp_path / "tmp").mkdir()  # the program's private temporary directory goes here, and must go
    missing_run_parameters = "Run parameters file not found. Expected location: {}"
    cases = [
        ([tmp_path / "missing"], missing_run_parameters.format(tmp_path / "missing/RunParameters.json")),
        ([tmp_path / "file"], missing_run_parameters.format(tmp_path / "file/RunParameters.json")),
        (["-o", tmp_path / "out", tmp_path / "file"], missing_run_parameters.format(tmp_path / "file/RunParameters.json")),
        (["-o", tmp_path / "file", tmp_path / "run"], f"Output directory {tmp_path / 'file'} is not a directory"),
    ]
    before = tree(tmp_path)
    for words, message in cases:
        result = quillon(*words, cwd=tmp_path, env=dict(os.environ, TMPDIR=str(tmp_path / "tmp")))
        assert result.returncode == 1, words
        # Before the log is set up, so in the console logger's own layout.
        assert f"[error] {message}\n" in result.stdout, (words, result.stdout, result.stderr)
        assert tree(tmp_path) == before, words


@pytest.fixture(scope="module")
def tiny_run(tmp_path_factory):
    run = tmp_path_factory.mktemp("generated") / "run"
    subprocess.run([sys.executable, str(SOURCE_DIR / "tools/make_sample_run.py"), str(run), "--preset", "tiny"],
                   check=True, capture_output=True)
    return run


def truncate(path):
    text = path.read_text()
    path.write_text(text[:len(text) // 2])


# The truncated record, and the option that names it when it is a custom file.
RECORDS = [
    ("RunParameters.json", None),
    ("Panel.json", None),
    ("RunManifest.json", None),
    ("Panel.json", "--panel"),
    ("RunManifest.json", "--run-manifest"),
]


@pytest.mark.parametrize("name,option", RECORDS, ids=[f"{n} {o or 'in the run'}" for n, o in RECORDS])
def test_a_run_record_that_does_not_parse_is_named_as_the_user_gave_it(quillon, tiny_run, tmp_path, name, option):
    run = tmp_path / "run"
    shutil.copytree(tiny_run, run)
    words = []
    given = run / name
    if option:
        given = tmp_path / "custom" / f"my{name}"
        given.parent.mkdir()
        shutil.copyfile(run / name, given)
        words = [option, given]
    truncate(given)
    out = tmp_path / "out"
    result = quillon("-H", "-o", out, *words, run)
    assert result.returncode == 1
    # Read from its copy in the output directory, but named as the file the user can fix.
    expected = f"[error]: Failed to parse {given}: [json.exception.parse_error.101] parse error at line "
    assert expected in result.stdout, result.stdout + result.stderr
    assert str(out / name) not in result.stdout


def run_as_nobody():
    """The words that run a command as an ordinary user, for whom mode bits count."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv is not installed")
    return [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


@pytest.fixture
def shared_dir():
    """A directory an ordinary user can traverse (pytest's own are private to their owner)."""
    directory = pathlib.Path(tempfile.mkdtemp(prefix="quillon-cli-"))
    directory.chmod(0o755)
    yield directory
    for path in [directory, *directory.rglob("*")]:
        if path.is_dir():
            path.chmod(0o755)
    shutil.rmtree(directory)


def test_an_output_directory_that_cannot_be_created_fails_first_with_the_systems_reason(tiny_run, shared_dir):
    run = shared_dir / "run"
    shutil.copytree(tiny_run, run)
    readonly = shared_dir / "ro"
    readonly.mkdir()
    tmp = shared_dir / "tmp"  # the program's private temporary directory goes here, and must go
    tmp.mkdir()
    tmp.chmod(0o777)
    cases = [
        (["-o", readonly / "out", run], re.escape(f"{readonly / 'out'}")),
        (["-o", readonly / "deeper/out", run], re.escape(f"{readonly / 'deeper/out'}")),
        # The default output directory, inside a run directory the user cannot write.
        ([readonly / "run"], re.escape(f"{readonly / 'run/Cytoprofiling'}") + r"/\d{8}T\d{6}Z"),
    ]
    shutil.copytree(run, readonly / "run")
    for path in [readonly, *readonly.rglob("*")]:
        if path.is_dir():
            path.chmod(0o555)
    before = tree(shared_dir)
    for words, directory in cases:
        result = subprocess.run([*run_as_nobody(), quillon_binary(), "-H", *map(str, words)], capture_output=True,
                                text=True, env=dict(os.environ, TMPDIR=str(tmp)))
        assert result.returncode == 1, (words, result.stdout, result.stderr)
        # Before the log is set up, so in the console logger's own layout.
        assert re.search(rf"\[error\] Failed to create output directory {directory}: Permission denied$",
                         result.stdout, re.MULTILINE), (words, result.stdout, result.stderr)
        assert "Quillon.log" not in result.stdout + result.stderr
        assert tree(shared_dir) == before, words
