"""What the suites' cases need beyond pytest's assert: a skip that names the tools/install-deps.sh
group bringing what is missing here (and a pipe in packet mode, skipped without), a case that only its run can tell is not about this setup,
an option the suite cannot run without, and the two checks of the domain (a run's status and both
streams; a list of problems found). tests/conftest.py turns skips and cases not applicable into the
suite's output and exit status.
"""

import os
import re
import shlex

import pytest

# The start of a NotApplicable's reason, by which conftest.py counts it apart.
NOT_APPLICABLE = "not applicable: "


def skip(reason, group):
    """Skips the case (or, from a session fixture, every case that needs it) where a tool or a
    resource it needs is missing here. `group`: the tools/install-deps.sh group that brings it, or
    None where none does (a resource)."""
    where = f"tools/install-deps.sh {group}" if group else "nothing to install"
    pytest.skip(f"{reason} ({where})")


def packet_pipe():
    """The (reader, writer) descriptors of a new pipe in packet mode (O_DIRECT): each write one
    packet, which a read with too little room cuts. Skips the case where the system has none."""
    if not hasattr(os, "O_DIRECT"):
        skip("no packet-mode pipes here", None)
    try:
        return os.pipe2(os.O_DIRECT)
    except OSError as error:
        skip(f"no packet-mode pipe: {error}", None)


class NotApplicable(pytest.skip.Exception):
    """Raised by a case that only its run can tell is not about this setup (where the options
    decide it, the markers only_on and only_if deselect the case): counted apart from the skips."""

    def __init__(self, reason):
        super().__init__(NOT_APPLICABLE + reason)


def required(config, name):
    """The value of the option --NAME, which the suite cannot run without."""
    value = config.getoption(name)
    if value is None:
        raise pytest.UsageError(f"--{name.replace('_', '-')} is needed to run these cases")
    return value


def shown_command(result):
    command = getattr(result, "command", None)
    if command is None:
        return ""
    words = [os.fsdecode(word) if isinstance(word, bytes) else str(word) for word in command]
    return f"\n    command: {shlex.join(words)}"


def expect_result(result, status, stdout=b"", stderr=b""):
    """Checks a run's status and both streams (anything with .status, .stdout and .stderr, and
    .command, the words it ran, shown on a failure); a stream given as a compiled regular
    expression must match in full."""
    __tracebackhide__ = True
    problems = []
    if result.status != status:
        problems.append(f"status {status} expected, got {result.status}")
    for name, want, got in (("stdout", stdout, result.stdout), ("stderr", stderr, result.stderr)):
        if isinstance(want, re.Pattern):
            if want.fullmatch(got) is None:
                problems.append(f"{name} should match {want.pattern!r} in full, got {got!r}")
        elif got != want:
            problems.append(f"{name} should be {want!r}, got {got!r}")
    if problems:
        raise AssertionError("; ".join(problems) + shown_command(result))


def expect_no_problems(problems, *details):
    """Fails with each of `problems` (a list of texts) on a line of its own, then the details."""
    __tracebackhide__ = True
    if problems:
        raise AssertionError("\n".join([*problems, *(str(detail) for detail in details)]))
