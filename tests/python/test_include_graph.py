"""The folder include graph script, run on small repositories of its own: the
folder graph, the manifest tool's layers, and the cycles it fails on."""
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

SCRIPT = SOURCE_DIR / "scripts" / "include_graph.py"


def include_graph(repository, files, *args):
    """Writes the files (path: the paths it includes) into a fresh git
    repository and runs the script there."""
    subprocess.run(["git", "init", "-q", str(repository)], check=True)
    for path, included in files.items():
        source = repository / path
        source.parent.mkdir(parents=True, exist_ok=True)
        source.write_text("".join(f'#include "{header}"\n' for header in included) + "#include <vector>\n")
    subprocess.run(["git", "-C", str(repository), "add", "."], check=True)
    return subprocess.run([sys.executable, str(SCRIPT), *args], cwd=repository, capture_output=True, text=True)


LAYERED = {
    "app/main.cpp": ["manifest-tool/cmd/root.h", "run/Settings.h", "generated/version.h"],
    "run/Settings.h": ["manifest-tool/cmd/root.h", "common/utils/log.h"],
    "common/utils/log.h": [],
    "manifest-tool/cmd/root.h": ["manifest-tool/pkg/spatial/panel.h", "manifest-tool/cmd/spatial/merge.h"],
    "manifest-tool/cmd/spatial/merge.h": ["manifest-tool/pkg/spatial/panel.h", "manifest-tool/pkg/models/enums.h"],
    "manifest-tool/pkg/spatial/panel.h": ["manifest-tool/pkg/models/enums.h", "common/utils/log.h"],
    # Subfolders of one package are one layer, whichever way they include.
    "manifest-tool/pkg/models/enums.h": ["manifest-tool/pkg/models/util/text.h"],
    "manifest-tool/pkg/models/util/text.h": ["manifest-tool/pkg/models/enums.h"],
}


def test_prints_the_folders_then_the_layers_of_the_manifest_tool(tmp_path):
    result = include_graph(tmp_path, LAYERED)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert result.stdout == (
        "app           -> manifest-tool  (1)\n"
        "app           -> run  (1)\n"
        "manifest-tool -> common/utils  (1)\n"
        "run           -> common/utils  (1)\n"
        "run           -> manifest-tool  (1)\n"
        "\n"
        "manifest-tool/cmd         -> manifest-tool/pkg/models  (1)\n"
        "manifest-tool/cmd         -> manifest-tool/pkg/spatial  (2)\n"
        "manifest-tool/pkg/spatial -> common/utils  (1)\n"
        "manifest-tool/pkg/spatial -> manifest-tool/pkg/models  (1)\n"
    )


def test_dot_draws_the_layers_in_a_cluster_with_their_edges_outside(tmp_path):
    result = include_graph(tmp_path, LAYERED, "--dot")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    cluster = lines.index('  subgraph "cluster_manifest-tool" {')
    end = lines.index("  }", cluster)
    assert lines[cluster + 2:end] == [
        '    "manifest-tool/cmd";',
        '    "manifest-tool/pkg/models";',
        '    "manifest-tool/pkg/spatial";',
    ]
    assert '  "app" -> "manifest-tool" [label=1];' in lines[:cluster]
    assert '  "manifest-tool/pkg/spatial" -> "common/utils" [label=1];' in lines[end:]
    assert lines[-1] == "}"


@pytest.mark.parametrize("files, cycles", [
    pytest.param({
        "manifest-tool/pkg/models/spatial/messages.h": ["manifest-tool/pkg/spatial/manifest/run_manifest.h"],
        "manifest-tool/pkg/spatial/manifest/run_manifest.h": ["manifest-tool/pkg/runcommon/json.h"],
        "manifest-tool/pkg/spatial/panel.h": ["manifest-tool/pkg/models/enums.h"],
        "manifest-tool/pkg/models/enums.h": [],
        "manifest-tool/pkg/runcommon/json.h": [],
    }, ["manifest-tool/pkg/models <-> manifest-tool/pkg/spatial"], id="two layers"),
    pytest.param({
        "manifest-tool/cmd/root.h": ["manifest-tool/pkg/sequencing/manifest.h"],
        "manifest-tool/pkg/sequencing/manifest.h": ["manifest-tool/pkg/models/run.h"],
        "manifest-tool/pkg/models/run.h": ["manifest-tool/cmd/root.h"],
    }, ["manifest-tool/cmd <-> manifest-tool/pkg/models <-> manifest-tool/pkg/sequencing"], id="three layers"),
    # Through a folder outside, the cycle is one among the folders, named once.
    pytest.param({
        "run/Settings.h": ["manifest-tool/cmd/root.h"],
        "manifest-tool/pkg/models/run.h": ["run/Settings.h"],
        "manifest-tool/cmd/root.h": ["manifest-tool/pkg/models/run.h"],
    }, ["manifest-tool <-> run"], id="layer and folder"),
    pytest.param({
        "jobs/Job.h": ["stats/Stats.h"],
        "stats/Stats.h": ["jobs/Job.h"],
    }, ["jobs <-> stats"], id="two folders"),
])
def test_fails_on_a_cycle(tmp_path, files, cycles):
    result = include_graph(tmp_path, files)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [f"cycle: {cycle}" for cycle in cycles]
