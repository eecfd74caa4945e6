#!/usr/bin/env python3
"""Lists the tests that a CTest run skipped, each with why and the tools/install-deps.sh group
that brings what it needs. CTest runs it after every run of a build's tests (CTestCustom.cmake,
written by skipped_tests.cmake), in the build folder:

    skipped_tests.py --since SECONDS --results DIR --ctest CTEST

It reads the JUnit results that the run wrote into DIR (the test presets write them there): the
newest file written since SECONDS (the run's start, in seconds since the epoch). A run that wrote
none, or skipped nothing, prints nothing. Why a test was skipped is what its suite printed: its
lines that begin with "skip" (after a name and a colon, at most) and, after one that ends in a
colon, the few lines that go on from it (with how many more it left out); else its last line.
The group is the one the reason names, none where it says there is nothing to install (a skip
that no package mends, such as one that needs root), else that of the test's label. Always ends
with status 0: a report must not fail a test run.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# The group of tools/install-deps.sh that brings what the tests of each label need.
LABEL_GROUPS = {"faults": "check", "memcheck": "check", "fuzz": "fuzz", "libfuzzer": "fuzz",
                "package": "package", "readme": "build"}
# Set for the ctest that this script starts to read the labels: it must not start this again.
NESTED = "COLORPATCH_LISTING_TESTS"

SKIP_LINE = re.compile(r"^(?:[\w. -]+: ?)?skip(?:ped)?\b", re.I)
NAMED_GROUP = re.compile(r"tools/install-deps\.sh ([a-z]+)")
GTEST_SKIP = re.compile(r"^\[  SKIPPED \] ")
MORE_LINES = 8
# What a skip says when no group brings what it lacks (tests/support/checks.py's skip).
NOTHING_TO_INSTALL = "nothing to install"


def results_of_run(folder, since):
    """The newest JUnit file in folder written at or after since, or None."""
    try:
        written = [path for path in Path(folder).glob("*.xml") if path.stat().st_mtime >= since]
    except OSError:
        return None
    return max(written, key=lambda path: path.stat().st_mtime, default=None)


def skipped(results):
    """(name, output, CTest's skip message) of each test the results show as skipped."""
    for case in ElementTree.parse(results).getroot().iter("testcase"):
        mark = case.find("skipped")
        if mark is not None and case.get("status") == "notrun":
            yield case.get("name"), case.findtext("system-out") or "", mark.get("message") or ""


def reasons(output, message):
    """The lines of a skipped test's output that say why."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    said = []
    for i, line in enumerate(lines):
        if SKIP_LINE.match(line) and not GTEST_SKIP.match(line):
            said.append(line)
            # A line that ends in a colon goes on in the lines after it (what is missing).
            going_on = []
            for more in lines[i + 1:] if line.endswith(":") else []:
                if SKIP_LINE.match(more):
                    break
                going_on.append(f"  {more}")
            said += going_on[:MORE_LINES]
            if len(going_on) > MORE_LINES:
                said.append(f"  ... and {len(going_on) - MORE_LINES} more")
    if said:
        return said
    if lines:
        # GoogleTest prints the reason on the lines before its "[  SKIPPED ]" line.
        last = next((i for i, line in enumerate(lines) if GTEST_SKIP.match(line)), len(lines))
        return lines[max(0, last - 1):last] or lines[-1:]
    return [message or "(it printed nothing)"]


def labels(ctest):
    """Each test's labels, as this build's ctest lists them; empty if it cannot."""
    try:
        listed = subprocess.run([ctest, "--show-only=json-v1"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                                env={**os.environ, NESTED: "1"}, check=True)
        tests = json.loads(listed.stdout)["tests"]
    except (OSError, subprocess.SubprocessError, ValueError, KeyError):
        return {}
    found = {}
    for test in tests:
        found[test.get("name")] = next((p.get("value", []) for p in test.get("properties", [])
                                        if p.get("name") == "LABELS"), [])
    return found


def group(why, test_labels):
    named = next((match.group(1) for line in why for match in NAMED_GROUP.finditer(line)), None)
    if named is None and any(NOTHING_TO_INSTALL in line for line in why):
        return ""
    return named or next((LABEL_GROUPS[label] for label in test_labels if label in LABEL_GROUPS),
                         "")


def report(results, ctest):
    found = list(skipped(results))
    if not found:
        return []
    test_labels = labels(ctest)
    rows = []
    for name, output, message in found:
        why = reasons(output, message)
        rows.append((name, group(why, test_labels.get(name, [])) or "-", why))
    width = max(len(name) for name, _, _ in rows)
    groups = max(max(len(group) for _, group, _ in rows), len("group"))
    count = f"{len(rows)} test" + ("s" if len(rows) != 1 else "")
    lines = [f"{count} skipped, each with why and the group of tools/install-deps.sh that brings "
             "what it needs:", f"  {'test':<{width}}  {'group':<{groups}}  why"]
    for name, group_name, why in rows:
        lines.append(f"  {name:<{width}}  {group_name:<{groups}}  {why[0]}")
        lines += [f"  {'':<{width}}  {'':<{groups}}  {line}" for line in why[1:]]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--since", type=float, required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--ctest", default="ctest")
    options = parser.parse_args()
    try:
        results = results_of_run(options.results, options.since)
        lines = report(results, options.ctest) if results else []
    except (OSError, ElementTree.ParseError) as error:
        lines = [f"skipped tests: the results of this run could not be read: {error}"]
    if lines:
        print("\n".join(lines), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
