"""Registers where the quillon module finds its files.

A plugin module is not listed in MultiQC's own search patterns, so the
patterns are added once the configuration has been loaded and before the
file search starts.
"""
from multiqc import config

SEARCH_PATTERNS = {
    "quillon/runstats": {"fn": "RunStats.json"},
}


def execution_start():
    for key, pattern in SEARCH_PATTERNS.items():
        # A user configuration that already set the pattern wins.
        if key not in config.sp:
            config.sp[key] = dict(pattern)
