#!/usr/bin/env python3
"""Checks the project's includes against the layers in src/include_rules.txt.

Every #include "..." of a project header in src/, fuzz/ and bench/ must follow an arrow of the
table (a folder's files may include their own folder and the folders it lists; a test file also
those of its "test" line); a header named *_for_tests.h is included only by tests, fuzz targets
and benchmarks; no include cycle joins units; and every .cpp file under src/ is listed by a sources.cmake of src/
(else no build would compile it, and no check would see it). A unit is a header with its .cpp files: foo.h,
foo.cpp, foo_posix.cpp, foo_linux.cpp, foo_windows.cpp and foo_x86.cpp are one unit; a test file is
a unit of its own. Each broken rule is printed with the file, the line and the arrow. With --report
it also prints the files and lines per folder and the arrows between units and between folders.

  python3 tools/check_include_graph.py [--root DIR] [--report]
"""

import argparse
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".cpp", ".inc", ".c"}
PLATFORM_SUFFIXES = ("_posix", "_linux", "_windows", "_x86")
SCANNED = ("src", "fuzz", "bench")
TEST_ONLY_SUFFIX = "_for_tests"


def read_rules(path: pathlib.Path):
    """The table: folder -> allowed folders, and folder -> the tests' extra folders."""
    allowed, test_extra = {}, {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        left, arrow, right = line.partition("->")
        words = left.split()
        if not arrow or not 1 <= len(words) <= 2 or (len(words) == 2 and words[0] != "test"):
            raise SystemExit(f"{path}:{number}: not a rule: {line}")
        table = test_extra if len(words) == 2 else allowed
        table[words[-1]] = set(right.split())
    return allowed, test_extra


def unit_of(path: pathlib.PurePosixPath) -> str:
    stem = path.stem
    if not stem.endswith("_test"):
        for suffix in PLATFORM_SUFFIXES:
            if stem.endswith(suffix) and len(stem) > len(suffix):
                stem = stem[: -len(suffix)]
                break
    return str(path.with_name(stem))


def folder_of(name: str) -> str:
    return str(pathlib.PurePosixPath(name).parent)


def is_test(name: str) -> bool:
    return pathlib.PurePosixPath(name).stem.endswith("_test")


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


def print_report(lines: dict, generated: set, units: dict) -> None:
    print("Files and lines per folder: hand-written code, generated data, tests")
    per_folder = collections.defaultdict(lambda: [0] * 6)
    for name, count in lines.items():
        if not name.startswith("src/"):
            continue
        kind = 2 if is_test(name) else 1 if name in generated else 0
        entry = per_folder[folder_of(name)[len("src/"):]]
        entry[2 * kind] += 1
        entry[2 * kind + 1] += count
    total = [0] * 6
    for folder in sorted(per_folder) + ["all"]:
        entry = per_folder[folder] if folder != "all" else total
        if folder != "all":
            total = [a + b for a, b in zip(total, entry)]
        print(f"  {folder:26} {entry[0]:3} files {entry[1]:5} lines"
              f" | {entry[2]} files {entry[3]:4} lines | {entry[4]:2} files {entry[5]:5} lines")
    src_units = {u: t for u, t in units.items() if u.startswith("src/") and not u.endswith("_test")}
    print("\nArrows between units (tests left out):")
    for unit in sorted(src_units):
        if src_units[unit]:
            targets = ", ".join(sorted(t[len("src/"):] for t in src_units[unit]))
            print(f"  {unit[len('src/'):]} -> {targets}")
    print("\nArrows between folders (unit arrows counted, tests left out):")
    arrows = collections.Counter()
    for unit, targets in src_units.items():
        for target in targets:
            if folder_of(unit) != folder_of(target):
                arrows[(folder_of(unit)[4:], folder_of(target)[4:])] += 1
    for (source, target), count in sorted(arrows.items()):
        print(f"  {source} -> {target} ({count})")
    print()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--root", type=pathlib.Path, default=here.parent)
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    root = args.root.resolve()
    src = root / "src"
    allowed, test_extra = read_rules(src / "include_rules.txt")

    files = sorted(
        p.relative_to(root).as_posix()
        for top in SCANNED if (root / top).is_dir()
        for p in (root / top).rglob("*")
        if p.is_file() and p.suffix in SOURCE_SUFFIXES
    )
    units = collections.defaultdict(set)  # unit -> units it includes
    lines, generated, problems = {}, set(), []
    for name in files:
        text = (root / name).read_text(encoding="utf-8")
        lines[name] = text.count("\n")
        if text.startswith("// Generated"):
            generated.add(name)
        folder = folder_of(name)
        top = name.split("/", 1)[0]
        rule_folder = folder[len("src/"):] if top == "src" else top
        if rule_folder not in allowed:
            problems.append(f"{name}: its folder {rule_folder} has no line in src/include_rules.txt")
            continue
        may_include = {rule_folder} | allowed[rule_folder]
        if is_test(name):
            may_include |= test_extra.get(rule_folder, set())
        unit = unit_of(pathlib.PurePosixPath(name))
        units[unit]
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if (root / folder / target).is_file() and top != "src":
                resolved = f"{folder}/{target}"
            elif (src / target).is_file():
                resolved = f"src/{target}"
            else:
                continue  # not one of the project's headers
            target_folder = folder_of(resolved)
            target_rule = target_folder[len("src/"):] if resolved.startswith("src/") else top
            if target_rule not in may_include:
                problems.append(f"{name}:{number}: includes {target}: {rule_folder} -> "
                                f"{target_rule} is not an arrow of src/include_rules.txt")
            if (pathlib.PurePosixPath(resolved).stem.endswith(TEST_ONLY_SUFFIX)
                    and top == "src" and not is_test(name)):
                problems.append(f"{name}:{number}: includes {target}, which is for tests only")
            target_unit = unit_of(pathlib.PurePosixPath(resolved))
            if target_unit != unit:
                units[unit].add(target_unit)

    # A platform's file is named through COLORPATCH_PLATFORM, posix or windows.
    lists = "\n".join(p.read_text(encoding="utf-8") for p in sorted(src.rglob("sources.cmake")))
    listed = "\n".join(lists.replace("${COLORPATCH_PLATFORM}", platform)
                       for platform in ("posix", "windows"))
    for name in files:
        if name.startswith("src/") and name.endswith(".cpp") and not re.search(
                r"/" + re.escape(pathlib.PurePosixPath(name).name) + r"\b", listed):
            problems.append(f"{name}: no sources.cmake under src/ lists it, so no build compiles it")

    for component in strongly_connected(units):
        problems.append("include cycle among units: " + " <-> ".join(component))
    if args.report:
        print_report(lines, generated, units)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"include graph: {len(files)} files, {len(units)} units, every include on an arrow "
              "of src/include_rules.txt, no cycle")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
