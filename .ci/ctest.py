#!/usr/bin/env python3
"""Runs one test step of CI and holds it to the skip policy: a test that CTest skipped fails the
step unless .ci/expected-skips.txt names it for the test preset that ran it.

    .ci/ctest.py cmake --workflow --preset NAME
    .ci/ctest.py ctest --preset NAME [ARGUMENTS...]

Every test preset writes its results as JUnit to build/ctest-results/PRESET.xml; the files there
are cleared first and read after the command. Exits with the command's status if it failed, 1 if a
test was skipped that is not expected to be or if no results were written, else 0.
"""

import importlib.util
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESULTS = ROOT / "build" / "ctest-results"
EXPECTED = Path(__file__).resolve().parent / "expected-skips.txt"

# The list that ends every test run, whose reading of why a test was skipped this step shares.
_spec = importlib.util.spec_from_file_location(
    "skipped_tests", ROOT / "tests" / "readme" / "skipped_tests.py")
skipped_list = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(skipped_list)


def expected_skips():
    """(preset, test name) pairs from the list: one a line, "PRESET TEST why"; # begins a note."""
    pairs = set()
    for line in EXPECTED.read_text(encoding="utf-8").splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            pairs.add((words[0], words[1]))
    return pairs


def skipped_tests(results):
    """(name, output) of each test the results show as skipped."""
    return ((name, output) for name, output, _ in skipped_list.skipped(results))


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    RESULTS.mkdir(parents=True, exist_ok=True)
    for old in RESULTS.glob("*.xml"):
        old.unlink()
    status = subprocess.run(command, cwd=ROOT).returncode

    written = sorted(RESULTS.glob("*.xml"))
    if not written:
        print(f"ci: {' '.join(command)} wrote no test results to {RESULTS}", file=sys.stderr)
        return status or 1
    expected = expected_skips()
    unexpected = []
    for results in written:
        preset = results.stem
        for name, output in skipped_tests(results):
            if (preset, name) in expected:
                print(f"ci: {preset}: {name} skipped, as expected here")
                continue
            unexpected.append(f"{preset}: {name}")
            reason = "\n".join(f"  {line}" for line in skipped_list.reasons(output, ""))
            print(f"ci: {preset}: {name} was skipped; a suite skipped in CI has not run:\n"
                  f"{reason}", file=sys.stderr)
    if unexpected:
        print("ci: unexpected skips: " + ", ".join(unexpected), file=sys.stderr)
    return status or (1 if unexpected else 0)


if __name__ == "__main__":
    sys.exit(main())
