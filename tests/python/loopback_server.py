"""Servers for whole-program tests, each a script run as a child process on
free loopback ports and stopped by its process id. The script writes every
request it receives as one JSON line to a request log, so that a test can see
exactly what a run asked for."""
import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import threading
import time

STARTUP_TIMEOUT_SECONDS = 60
STOP_TIMEOUT_SECONDS = 10


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class LoopbackServer:
    """Runs `script PORT... ARGUMENT... REQUEST_LOG` and waits until every port accepts."""

    def __init__(self, directory, what, script, ports, *arguments):
        self.request_log = pathlib.Path(directory) / "requests.jsonl"
        self.request_log.touch()
        self.process = subprocess.Popen(
            [sys.executable, str(script), *map(str, ports), *map(str, arguments), str(self.request_log)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + STARTUP_TIMEOUT_SECONDS
        while not all(accepts(port) for port in ports):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"the {what} did not start")
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=STOP_TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()

    def requests(self):
        """Every request so far, oldest first, as the script logged it."""
        return [json.loads(line) for line in self.request_log.read_text().splitlines()]

    def mark(self):
        """A position in the request log; requests_since(mark) lists what came after it."""
        return len(self.requests())

    def requests_since(self, mark):
        return self.requests()[mark:]


def stop_on_sigterm():
    """In the server script: end the process cleanly when the test stops it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))


def request_writer(request_log):
    """In the server script: a function that appends one request (a dict) to
    the log; requests served side by side do not mix their lines."""
    lock = threading.Lock()

    def write(entry):
        with lock, open(request_log, "a") as log:
            log.write(json.dumps(entry) + "\n")

    return write
