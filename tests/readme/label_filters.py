"""Checks that every CTest label filter the project's files show is anchored, and names labels
that exist. Options -L and -LE take a regular expression that matches any part of a label, so
that -L fuzz also runs the libfuzzer label.

    build/test/pytest tests/readme/label_filters.py [--source DIR] [--build DIR] [-v]

It reads every file that git tracks in DIR (the work tree, by default this file's own): each -L or
-LE after a ctest on the same line (in Markdown, in the same paragraph's code span), and each
"label" filter of CMakePresets.json, each a case named by where it is and the filter. Each must be
^LABEL$ or ^(LABEL|...)$, quoted for the shell where it is a command; LABEL stands for any. With
--build, a test build's folder, each label named must be one of that build's tests'. Outside a git
work tree the case is skipped (status 77); a tree without a filter fails.
"""

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from checks import skip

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
        if path.name in ("rules", "Makefile") or path.suffix == ".mk":
            # make hands the shell "$" for each "$$".
            spans = [(where, line.replace("$$", "$")) for where, line in spans]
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


def tracked_filters(source):
    """(where, filter) of each label filter in the files that git tracks in source, or None where
    they are not known: no git work tree, or no git."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL) if shutil.which("git") else None
    if listed is None or listed.returncode != 0:
        return None
    found = []
    for name in filter(None, listed.stdout.decode().split("\0")):
        try:
            text = (source / name).read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        found += filters(Path(name), text)
    return found


def pytest_generate_tests(metafunc):
    if "label_filter" not in metafunc.fixturenames:
        return
    found = tracked_filters(metafunc.config.getoption("source").resolve())
    if not found:
        # No tracked files to read, or none with a filter: one case says which.
        metafunc.parametrize("label_filter", [found], ids=["the tracked files"])
        return
    ids, seen = [], {}
    for where, value in found:
        name = f"{where} {value}"
        seen[name] = seen.get(name, 0) + 1
        ids.append(name if seen[name] == 1 else f"{name} (#{seen[name]})")
    metafunc.parametrize("label_filter", found, ids=ids)


@pytest.fixture(scope="session")
def known_labels(pytestconfig):
    """The labels of the build's tests, or None without --build."""
    build = pytestconfig.getoption("build")
    return build_labels(build) if build else None


def test_label_filter(label_filter, known_labels, pytestconfig):
    if label_filter is None:
        skip(f"{pytestconfig.getoption('source').resolve()} is no git work tree (or git is missing): its files are "
             "not known", None)
    assert label_filter != [], "no label filter in the tracked files"
    where, value = label_filter
    labels = labels_named(value)
    assert labels is not None, f"{where}: {value} is not anchored: write '^{value.strip(chr(39))}$'"
    unknown = [label for label in labels
               if known_labels is not None and label != PLACEHOLDER and label not in known_labels]
    assert not unknown, f"{where}: {value} names {', '.join(unknown)}, which no test has"
