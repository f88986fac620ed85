"""Runs that do not go to plan: stopped by a signal while CellProfiler runs,
or asked for more threads than the user's process limit allows. Every tool
the run started must stop with it, nothing of it may stay in $TMPDIR or as a
staged file in the output folder, and the exit status must say what
happened."""
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import pytest

from conftest import SOURCE_DIR, quillon_binary
from test_end_to_end import assert_same_outputs

CELLPROFILER = pathlib.Path("/opt/quillon-cellprofiler/bin/cellprofiler")
GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
STATISTICS_FILES = ("RunStats.json", "RawCellStats.csv", "RawCellStats.parquet", "AverageNormWellStats.csv",
                    "Versions.json")
TOOL_START_TIMEOUT_S = 300
EXIT_TIMEOUT_S = 60


def generate(run, *options):
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny", *options], check=True,
                   capture_output=True)


def process_table():
    """Every process: pid -> (parent pid, start time, state)."""
    table = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table[int(entry.name)] = (int(fields[1]), fields[19], fields[0])
    return table


def descendants(pid):
    """The processes below `pid`, each as (pid, start time), so that a number
    given to a new process later is not taken for one of them."""
    table = process_table()
    found, frontier = set(), {pid}
    while frontier:
        children = {child for child, (parent, _, _) in table.items() if parent in frontier}
        found |= {(child, table[child][1]) for child in children}
        frontier = children
    return found


def still_running(processes):
    table = process_table()
    return [pid for pid, started in processes if pid in table and table[pid][1] == started and table[pid][2] != "Z"]


def command_line(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def staged_temporaries(folder):
    return [str(p) for p in folder.rglob(".*.tmp")]


def start(run, output, tmpdir, *options, executable=None):
    """Starts quillon with the default action for the signals a test sends
    (a shell's background job would otherwise have SIGINT ignored)."""
    def default_signals():
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)

    log = open(output.parent / f"{output.name}.console", "w")
    env = dict(os.environ, TMPDIR=str(tmpdir))
    return subprocess.Popen([executable or quillon_binary(), "-H", "-o", str(output), *map(str, options), str(run)],
                            stdout=log, stderr=subprocess.STDOUT, env=env, preexec_fn=default_signals)


def wait_for_tool(process, name):
    """The run's processes once one of them runs `name`."""
    deadline = time.monotonic() + TOOL_START_TIMEOUT_S
    while time.monotonic() < deadline:
        assert process.poll() is None, "the run ended before its tools started"
        below = descendants(process.pid)
        if any(name in command_line(pid) for pid, _ in below):
            return below
        time.sleep(0.2)
    pytest.fail(f"no {name} process within {TOOL_START_TIMEOUT_S} s")


def wait_until_gone(processes):
    deadline = time.monotonic() + 10
    while still_running(processes) and time.monotonic() < deadline:
        time.sleep(0.1)
    return still_running(processes)


def console(output):
    return (output.parent / f"{output.name}.console").read_text()


@pytest.fixture(scope="module")
def tiny_run(tmp_path_factory):
    run = tmp_path_factory.mktemp("interrupted") / "run"
    generate(run)
    return run


@pytest.fixture(scope="module")
def uninterrupted(tiny_run, tmp_path_factory):
    """The outputs of the same run, never interrupted."""
    output = tmp_path_factory.mktemp("uninterrupted") / "out"
    tmpdir = output.parent / "tmp"
    tmpdir.mkdir()
    process = start(tiny_run, output, tmpdir, "-j", "2", "--cellprofiler", CELLPROFILER)
    assert process.wait(timeout=TOOL_START_TIMEOUT_S) == 0, console(output)
    return output


@pytest.mark.skipif(not CELLPROFILER.exists(), reason="CellProfiler is not installed (scripts/setup.sh)")
@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_an_interrupted_run_stops_cellprofiler_and_leaves_nothing_behind(tiny_run, uninterrupted, tmp_path,
                                                                        signum):
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    output = tmp_path / "out"
    process = start(tiny_run, output, tmpdir, "-j", "2", "--cellprofiler", CELLPROFILER)
    processes = wait_for_tool(process, "cellprofiler")
    process.send_signal(signum)
    status = process.wait(timeout=EXIT_TIMEOUT_S)

    name = signal.Signals(signum).name
    assert status == 128 + signum, console(output)
    assert f"[error]: Run interrupted by {name}\n" in console(output)
    assert wait_until_gone(processes) == [], [command_line(pid) for pid in still_running(processes)]
    assert sorted(tmpdir.iterdir()) == []
    assert staged_temporaries(output) == []
    # The jobs did not all finish: no statistics file was begun under its name.
    assert [n for n in STATISTICS_FILES if (output / n).exists()] == []

    # The next run into the same folder is as good as one never interrupted.
    rerun = start(tiny_run, output, tmpdir, "-j", "2", "--cellprofiler", CELLPROFILER)
    assert rerun.wait(timeout=TOOL_START_TIMEOUT_S) == 0, console(output)
    assert_same_outputs(output, uninterrupted)
    assert sorted(tmpdir.iterdir()) == []


# A tool that ignores SIGTERM, with a child that does too: the run kills them
# after its grace period; a second signal ends the program without waiting.
STUBBORN_CELLPROFILER = """#!/bin/sh
trap '' TERM INT HUP
sleep 600 &
wait
"""


@pytest.mark.parametrize("second_signal", [False, True], ids=["grace-then-kill", "second-signal"])
def test_a_tool_that_ignores_sigterm_is_killed(tiny_run, tmp_path, second_signal):
    stubborn = tmp_path / "cellprofiler"
    stubborn.write_text(STUBBORN_CELLPROFILER)
    stubborn.chmod(0o755)
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    output = tmp_path / "out"
    process = start(tiny_run, output, tmpdir, "-j", "2", "--cellprofiler", stubborn)
    processes = wait_for_tool(process, "sleep 600")
    process.send_signal(signal.SIGTERM)
    if second_signal:
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
    status = process.wait(timeout=EXIT_TIMEOUT_S)

    assert wait_until_gone(processes) == [], [command_line(pid) for pid in still_running(processes)]
    if second_signal:
        assert status == 128 + signal.SIGINT, console(output)
        assert "Stopped at once by a second SIGINT\n" in console(output)
    else:
        assert status == 128 + signal.SIGTERM, console(output)
        assert "[error]: Run interrupted by SIGTERM\n" in console(output)
        assert sorted(tmpdir.iterdir()) == []
        assert staged_temporaries(output) == []


def readable_by_all(path):
    for entry in [path, *path.rglob("*")]:
        mode = entry.stat().st_mode
        entry.chmod(mode | stat.S_IROTH | stat.S_IRGRP | (stat.S_IXOTH | stat.S_IXGRP if entry.is_dir() else 0))


# RLIMIT_NPROC does not bind root, so the run is an ordinary user's; the
# limit counts that user's threads, so that a fault cannot take the machine's
# whole process table. The user is one of its own, so that no other test's
# processes count against the limit.
LIMITED_USER = "61741"
@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("prlimit"),
                    reason="needs root, setpriv and prlimit to run as another user under a process limit")
def test_more_workers_than_the_process_limit_allows_end_the_run_with_the_reason(tiny_run):
    work = pathlib.Path(tempfile.mkdtemp(prefix="quillon-nproc-"))
    try:
        work.chmod(0o777)
        run, output, tmpdir = work / "run", work / "out", work / "tmp"
        shutil.copytree(tiny_run, run)
        # The build tree may lie where that user cannot reach it.
        binary = work / "quillon"
        shutil.copy2(quillon_binary(), binary)
        readable_by_all(work)
        tmpdir.mkdir()
        tmpdir.chmod(0o777)
        # LeakSanitizer's exit check needs a thread of its own, which the limit refuses.
        env = dict(os.environ, TMPDIR=str(tmpdir), ASAN_OPTIONS="detect_leaks=0")
        result = subprocess.run(
            ["prlimit", "--nproc=12", "setpriv", f"--reuid={LIMITED_USER}", f"--regid={LIMITED_USER}", "--clear-groups",
             str(binary), "-s", "-H", "-j", "64", "-o", str(output), str(run)],
            capture_output=True, text=True, env=env, timeout=EXIT_TIMEOUT_S)
        assert result.returncode == 1, result.stdout + result.stderr
        assert "[error]: Failed to start worker thread " in result.stdout, result.stdout
        assert " of 64: Resource temporarily unavailable\n" in result.stdout, result.stdout
        assert sorted(tmpdir.iterdir()) == []
        assert staged_temporaries(output) == []
    finally:
        shutil.rmtree(work, ignore_errors=True)
