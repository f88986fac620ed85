import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QUILLON_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def quillon_binary() -> str:
    binary = os.environ.get("QUILLON_BIN")
    if binary:
        return binary
    for candidate in (SOURCE_DIR / "build/asan/quillon", SOURCE_DIR / "build/release/quillon"):
        if candidate.exists():
            return str(candidate)
    pytest.skip("quillon is not built")


@pytest.fixture
def quillon():
    """Runs the built program and returns the completed process."""

    def run(*args, **kwargs):
        return subprocess.run([quillon_binary(), *map(str, args)], capture_output=True, text=True, **kwargs)

    return run
