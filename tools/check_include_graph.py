#!/usr/bin/env python3
"""Checks the include graph of src/: no cycle among units, and src/text includes nothing else.

A unit is a header with its .cpp files: foo.h, foo.cpp, foo_posix.cpp, foo_windows.cpp and
foo_x86.cpp are one unit; a test file is a unit of its own. Only the project's own includes count
(#include "..."). With --report it also prints the files and lines per folder and the arrows
between units and between folders. Exits non-zero when a rule is broken.

  python3 tools/check_include_graph.py [--src DIR] [--report]
"""

import argparse
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}
PLATFORM_SUFFIXES = ("_posix", "_windows", "_x86")
LEAF_FOLDER = "text"


def unit_of(path: pathlib.PurePosixPath) -> str:
    stem = path.stem
    if not stem.endswith("_test"):
        for suffix in PLATFORM_SUFFIXES:
            if stem.endswith(suffix) and len(stem) > len(suffix):
                stem = stem[: -len(suffix)]
                break
    return str(path.with_name(stem))


def folder_of(unit: str) -> str:
    return str(pathlib.PurePosixPath(unit).parent)


def strongly_connected(graph: dict) -> list:
    """Tarjan's algorithm, iterative: the components of more than one unit."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--src", type=pathlib.Path, default=here.parent / "src")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    src = args.src.resolve()

    files = sorted(
        p.relative_to(src).as_posix()
        for p in src.rglob("*")
        if p.is_file() and p.suffix in SOURCE_SUFFIXES
    )
    units = collections.defaultdict(set)  # unit -> units it includes
    file_includes = {}
    lines = {}
    problems = []
    for name in files:
        text = (src / name).read_text(encoding="utf-8")
        lines[name] = text.count("\n")
        included = []
        for target in INCLUDE.findall(text):
            for candidate in (target, str(pathlib.PurePosixPath(name).parent / target)):
                if candidate in lines or (src / candidate).is_file():
                    included.append(pathlib.PurePosixPath(candidate).as_posix())
                    break
        file_includes[name] = included
        unit = unit_of(pathlib.PurePosixPath(name))
        units[unit]
        for target in included:
            target_unit = unit_of(pathlib.PurePosixPath(target))
            if target_unit != unit:
                units[unit].add(target_unit)
        if name.startswith(LEAF_FOLDER + "/"):
            for target in included:
                if not target.startswith(LEAF_FOLDER + "/"):
                    problems.append(f"{name} includes {target}: src/{LEAF_FOLDER} is a leaf")

    for component in strongly_connected(units):
        problems.append("include cycle among units: " + " <-> ".join(component))

    if args.report:
        print("Files and lines per folder: hand-written code, generated data, tests")
        per_folder = collections.defaultdict(lambda: [0] * 6)
        for name, count in lines.items():
            entry = per_folder[str(pathlib.PurePosixPath(name).parent)]
            if pathlib.PurePosixPath(name).stem.endswith("_test"):
                kind = 2
            elif (src / name).read_text(encoding="utf-8").startswith("// Generated"):
                kind = 1
            else:
                kind = 0
            entry[2 * kind] += 1
            entry[2 * kind + 1] += count
        total = [0] * 6
        for folder in sorted(per_folder) + ["all"]:
            entry = per_folder[folder] if folder != "all" else total
            if folder != "all":
                total = [a + b for a, b in zip(total, entry)]
            print(f"  {folder:26} {entry[0]:3} files {entry[1]:5} lines"
                  f" | {entry[2]} files {entry[3]:4} lines | {entry[4]:2} files {entry[5]:5} lines")
        print("\nArrows between units (tests left out):")
        for unit in sorted(units):
            if unit.endswith("_test") or not units[unit]:
                continue
            print(f"  {unit} -> {', '.join(sorted(units[unit]))}")
        print("\nArrows between folders (unit arrows counted, tests left out):")
        arrows = collections.Counter()
        for unit, targets in units.items():
            if unit.endswith("_test"):
                continue
            for target in targets:
                if folder_of(unit) != folder_of(target):
                    arrows[(folder_of(unit), folder_of(target))] += 1
        for (source, target), count in sorted(arrows.items()):
            print(f"  {source} -> {target} ({count})")
        print()

    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"include graph: {len(files)} files, {len(units)} units, no cycle, "
              f"src/{LEAF_FOLDER} includes nothing else")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
