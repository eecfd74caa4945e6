"""The checks that the suites' cases make, and what a case or a fixture tells the run beyond passing
or failing: a skip that names the tools/install-deps.sh group bringing what is missing here, a case
that is not applicable (about another platform or build), a note on its outcome, a line for the
suite's output and a count that the run adds up. tests/conftest.py turns these into the suite's
output and exit status.
"""

import re

import pytest


def skip(reason, group):
    """Skips the case (or, from a session fixture, every case that needs it) where a tool or a
    resource it needs is missing here. `group`: the tools/install-deps.sh group that brings it, or
    None where none does (a resource)."""
    where = f"tools/install-deps.sh {group}" if group else "nothing to install"
    pytest.skip(f"{reason} ({where})")


class NotApplicable(pytest.skip.Exception):
    """Raised by a case that is not about this run: another platform, another build, or an argument
    that only another platform's run passes. It is counted apart from the skips."""


# What the cases and fixtures of this process said since the last report: conftest.py moves them
# into the report of the case that runs, so that they reach the run's output from xdist's workers
# too.
_said = {"lines": [], "notes": [], "tallies": {}}


def say(line):
    """A line for the suite's output, shown after the report of the case that runs (or whose
    fixture runs), in the order said."""
    _said["lines"].append(str(line))


def note(text):
    """What a passing case found, shown after its outcome with -v."""
    _said["notes"].append(str(text))


def tally(line, count=1):
    """Adds `count` to the run's count of `line`, a text with one {} for the number. The run ends
    with each such line and its sum over every case and worker; a tally of 0 shows the line."""
    _said["tallies"][line] = _said["tallies"].get(line, 0) + count


def take_said():
    """What was said since the last call, and nothing is kept."""
    said = {key: value for key, value in _said.items()}
    _said.update(lines=[], notes=[], tallies={})
    return said


# --------------------------------------------------------------------------- checks


def expect(condition, message, got=None):
    """Fails with `message` (and what was got, where given) unless condition holds."""
    __tracebackhide__ = True
    if not condition:
        raise AssertionError(message + (f"\n    got: {got!r}" if got is not None else ""))


def expect_equal(got, want, message):
    __tracebackhide__ = True
    expect(got == want, f"{message}: {want!r} expected", got)


def expect_result(result, status, stdout=b"", stderr=b""):
    """Checks a run's status and both streams (anything with .status, .stdout and .stderr); a
    stream given as a compiled regular expression must match in full."""
    __tracebackhide__ = True
    expect(result.status == status, f"status {status} expected", result)
    for name, want, got in (("stdout", stdout, result.stdout), ("stderr", stderr, result.stderr)):
        if isinstance(want, re.Pattern):
            expect(want.fullmatch(got) is not None, f"{name} should match {want.pattern!r}", result)
        else:
            expect(got == want, f"{name} should be {want!r}", result)


def expect_no_problems(problems, *details):
    """Fails with each of `problems` (a list of texts) on a line of its own, then the details."""
    __tracebackhide__ = True
    if problems:
        raise AssertionError("\n".join([*problems, *(str(detail) for detail in details)]))
