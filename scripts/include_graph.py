#!/usr/bin/env python3
"""Prints which source folders include which, from the #include lines of the
tracked C/C++ files, and fails when two folders depend on each other.

    scripts/include_graph.py          # the folder graph, then any cycle
    scripts/include_graph.py --dot    # the same graph for Graphviz

A folder is a top-level folder of the sources; the shared library under
common/ counts as its four folders, each its own library. Tests, benchmarks
and generated headers are left out.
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


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "common" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def tracked_sources():
    listing = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--cached", "--others", "--exclude-standard"], check=True, capture_output=True, text=True)
    return [
        path
        for path in listing.stdout.splitlines()
        if path.endswith(SOURCE_SUFFIXES) and not path.startswith(NOT_SOURCES)
    ]


def folder_edges(sources):
    known = set(sources)
    edges = Counter()
    for path in sources:
        source_folder = folder_of(path)
        if source_folder is None:
            continue
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            if included not in known:
                continue  # generated at build time, or a third-party header
            target_folder = folder_of(included)
            if target_folder and target_folder != source_folder:
                edges[(source_folder, target_folder)] += 1
    return edges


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dot", action="store_true", help="print the graph in Graphviz form")
    args = parser.parse_args()

    edges = folder_edges(tracked_sources())
    if args.dot:
        print("digraph folders {")
        for (source, target), count in sorted(edges.items()):
            print(f'  "{source}" -> "{target}" [label={count}];')
        print("}")
    else:
        width = max((len(source) for source, _ in edges), default=0)
        for (source, target), count in sorted(edges.items()):
            print(f"{source:<{width}} -> {target}  ({count})")
    groups = cycles(edges)
    for group in groups:
        print("cycle: " + " <-> ".join(group), file=sys.stderr)
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
