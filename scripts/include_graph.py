#!/usr/bin/env python3
"""Prints which source folders include which, from the #include lines of the
tracked C/C++ files, and fails when two folders depend on each other.

    scripts/include_graph.py          # the folder graph, its layers, then any cycle
    scripts/include_graph.py --dot    # the same graphs for Graphviz

A folder is a top-level folder of the sources; the shared library under
common/ counts as its four folders, each its own library. Tests, benchmarks
and generated headers are left out.

The manifest tool's folder is drawn a second time by its layers: its command
tree (manifest-tool/cmd) and each package under manifest-tool/pkg. Those lines
follow the folder graph, and a cycle among the layers fails as one among the
folders does.
"""

import argparse
import re
import subprocess
import sys
from collections import Counter
from pathlib import Path

ROOT = Path(
    subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True, text=True).stdout.strip()
)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
NOT_SOURCES = ("tests/", "bench/", "tools/", "build/", "resources/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LAYERED_FOLDER = "manifest-tool"


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "common" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def layer_of(path):
    """The folder, except inside the manifest tool: there its subfolder, and
    under pkg/ its package (manifest-tool/cmd, manifest-tool/pkg/models)."""
    parts = path.split("/")
    if parts[0] != LAYERED_FOLDER or len(parts) < 3:
        return folder_of(path)
    depth = 3 if parts[1] == "pkg" and len(parts) > 3 else 2
    return "/".join(parts[:depth])


def tracked_sources():
    listing = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--cached", "--others", "--exclude-standard"], check=True, capture_output=True, text=True)
    return [
        path
        for path in listing.stdout.splitlines()
        if path.endswith(SOURCE_SUFFIXES) and not path.startswith(NOT_SOURCES)
    ]


def includes_of(sources):
    """Each source with the sources it includes."""
    known = set(sources)
    includes = {}
    for path in sources:
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        # Headers missing from the sources are generated at build time or third-party.
        includes[path] = [included for included in INCLUDE.findall(text) if included in known]
    return includes


def folder_edges(includes, node_of):
    edges = Counter()
    for path, included_paths in includes.items():
        source_folder = node_of(path)
        if source_folder is None:
            continue
        for included in included_paths:
            target_folder = node_of(included)
            if target_folder and target_folder != source_folder:
                edges[(source_folder, target_folder)] += 1
    return edges


def is_layer(node):
    return node.startswith(LAYERED_FOLDER + "/")


def cycles(edges):
    """Every strongly connected group of more than one folder (Tarjan)."""
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
        graph.setdefault(target, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def print_edges(edges):
    width = max((len(source) for source, _ in edges), default=0)
    for (source, target), count in sorted(edges.items()):
        print(f"{source:<{width}} -> {target}  ({count})")


def print_dot(edges, layer_edges):
    print("digraph folders {")
    for (source, target), count in sorted(edges.items()):
        print(f'  "{source}" -> "{target}" [label={count}];')
    # The layers are declared in a cluster of their own and their edges drawn
    # outside it: a node an edge of the cluster names is drawn inside it.
    layers = {node for edge in layer_edges for node in edge if is_layer(node)}
    print(f'  subgraph "cluster_{LAYERED_FOLDER}" {{')
    print(f'    label="{LAYERED_FOLDER}";')
    for layer in sorted(layers):
        print(f'    "{layer}";')
    print("  }")
    for (source, target), count in sorted(layer_edges.items()):
        print(f'  "{source}" -> "{target}" [label={count}];')
    print("}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dot", action="store_true", help="print the graph in Graphviz form")
    args = parser.parse_args()

    includes = includes_of(tracked_sources())
    edges = folder_edges(includes, folder_of)
    # What each layer includes: the other layers and the folders outside.
    layer_edges = {edge: count for edge, count in folder_edges(includes, layer_of).items() if is_layer(edge[0])}
    if args.dot:
        print_dot(edges, layer_edges)
    else:
        print_edges(edges)
        print()
        print_edges(layer_edges)
    # A cycle through a layer and a folder outside is also one among the folders.
    groups = cycles(edges) + cycles([edge for edge in layer_edges if is_layer(edge[1])])
    for group in groups:
        print("cycle: " + " <-> ".join(group), file=sys.stderr)
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
