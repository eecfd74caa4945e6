#!/usr/bin/env python3
"""Checks that every CTest label filter the project's files show is anchored, and names labels
that exist. Options -L and -LE take a regular expression that matches any part of a label, so
that -L fuzz also runs the libfuzzer label.

    label_filters.py [--source DIR] [--build DIR]

It reads every file that git tracks in DIR (the work tree, by default this file's own): each -L or
-LE after a ctest on the same line (in Markdown, in the same paragraph's code span), and each
"label" filter of CMakePresets.json. Each must be ^LABEL$ or ^(LABEL|...)$, quoted for the shell
where it is a command; LABEL stands for any. With --build, a test build's folder, each label named
must be one of that build's tests'. Ends with "N passed, N failed" and status 1 on any failure;
outside a git work tree, with status 77 (skipped).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# A ctest command up to the end of its code span or line, then each label option in it.
CTEST = re.compile(r"\bctest\b[^`\n;&|]*")
OPTION = re.compile(r"\s-L(?:E)?(?:\s+|=)(\S+)")
ANCHORED = re.compile(r"\^(?:(\w+)|\((\w+(?:\|\w+)*)\))\$")
PLACEHOLDER = "LABEL"


def filters(path, text):
    """(where, filter) of each label filter in a file."""
    if path.suffix == ".md":
        # A code span may break across lines: join each paragraph's lines.
        spans, line = [], 1
        for paragraph in text.split("\n\n"):
            spans.append((f"{path}:{line}", " ".join(paragraph.split("\n"))))
            line += paragraph.count("\n") + 2
    else:
        spans = [(f"{path}:{i + 1}", line) for i, line in enumerate(text.splitlines())]
    for where, span in spans:
        for command in CTEST.findall(span):
            for value in OPTION.findall(command):
                yield where, value
    if path.name == "CMakePresets.json":
        for preset in json.loads(text).get("testPresets", []):
            for kind in ("include", "exclude"):
                label = preset.get("filter", {}).get(kind, {}).get("label")
                if label is not None:
                    yield f"{path}: test preset {preset['name']}, {kind}", f"'{label}'"


def labels_named(value):
    """The labels an anchored filter names, or None when it is not anchored."""
    unquoted = value[1:-1] if len(value) > 1 and value[0] == value[-1] == "'" else None
    match = ANCHORED.fullmatch(unquoted or "")
    if not match:
        return None
    return (match.group(1) or match.group(2)).split("|")


def build_labels(build):
    listed = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True,
                            env={**os.environ, "COLORPATCH_LISTING_TESTS": "1"}, timeout=120)
    found = set()
    for test in json.loads(listed.stdout)["tests"]:
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                found.update(prop["value"])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--build", type=Path)
    options = parser.parse_args()
    source = options.source.resolve()
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL) if shutil.which("git") else None
    if listed is None or listed.returncode != 0:
        print(f"skip: {source} is no git work tree (or git is missing): its files are not known")
        return 77
    tracked = listed.stdout.decode().split("\0")
    known = build_labels(options.build) if options.build else None
    passed, failed = 0, []
    for name in filter(None, tracked):
        path = source / name
        try:
            text = path.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for where, value in filters(Path(name), text):
            labels = labels_named(value)
            if labels is None:
                failed.append(f"{where}: {value} is not anchored: write '^{value.strip(chr(39))}$'")
                continue
            unknown = [label for label in labels
                       if known is not None and label != PLACEHOLDER and label not in known]
            if unknown:
                failed.append(f"{where}: {value} names {', '.join(unknown)}, which no test has")
                continue
            passed += 1
    print(f"label filters: {passed} passed, {len(failed)} failed" +
          "".join(f"\n  {line}" for line in failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
