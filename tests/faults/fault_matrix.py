"""Fault matrix: each system call that a run of colorpatch makes on its files, failed in turn.

For each call on the output and input paths (the opens, the fstat that asks whether the output
exists, those of both files' identities, the one that asks whether the input is a pipe and takes
its first look, the look after the read, every read, every write, every close) and
each failure that call can meet, the failure is injected at the 1st, 2nd, ... such call of a fresh
run of the real binary: with strace's fault injection aimed by -P at the file's path and
descriptors, or, for transfers that must really move fewer bytes, with the fault shim preloaded (the
shim makes every failure where strace cannot trace). The clean runs first show that the tool makes
the calls that the rows are aimed at. Each injected run is checked for its status, both streams,
the input's hash, what the output path holds and, where it matters, the order of the closes of
both files and the first message (logged by the shim, preloaded for that alone in the runs that
strace tampers with); an injection that never hit counts as a failure.

    build/test/pytest tests/faults/fault_matrix.py --binary PATH --shim PATH
                      [--injector auto|strace|shim] [-n auto] [-k EXPRESSION] [-v]

Besides the rows: every read and every write moving one byte at a time, and no descriptor closed
twice. With --injector strace, a run where strace cannot trace ends at once with status 77
(skipped); with --injector shim the row that fails two calls in one run is not applicable.
"""

import errno
import os

import pytest

from checks import NotApplicable, expect_no_problems, required, skip
from colorpatch_testing import OK, REFUSED, patched
from faults_common import (INPUT, LINUX, MatrixRow, Sandbox, Seen, already_exists, check_run,
                           exists_refusal, expect_the_run, matrix_cases, reads_of_a_file, report,
                           run, shim_calls, shim_env, strace_command, strace_works, success,
                           traced_calls, whole_copy, write_zero)

E = errno
# The failures each call can meet.
PROBE_OPEN_FAULTS = [E.EINTR, E.EIO, E.EACCES, E.ENOENT]
PROBE_FSTAT_FAULTS = [E.EIO, E.EACCES, E.ENOENT]
CREATE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT, E.EACCES, E.EROFS, E.ENOENT]
OPEN_INPUT_FAULTS = [E.EINTR, E.EIO, E.EACCES, E.ENOENT]
INPUT_FSTAT_FAULTS = [E.EIO, E.EOVERFLOW, E.ENOMEM]
# EPIPE is no end of a file's read (that is a read of 0 bytes), so it is reported like EIO: a file
# system or a driver that fails a read with it has lost data.
READ_FAULTS = [E.EINTR, E.EIO, E.EPIPE]
WRITE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT, E.EFBIG]
CLOSE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT]

# The size of every write in the runs whose output goes out in pieces.
WRITE_CHUNK = 100
# What the runs onto an existing output find at the output path.
EXISTING = b"precious, not to be touched\n"

TRACED = ("openat", "%fstat", "read", "write", "close")

# The closes and the first message of the runs that end with "all good" and with a report.
SUCCESS_ORDER = ["close input", "close output", "stdout"]
FAILED_ORDER = ["close input", "close output", "stderr"]


class Call:
    """One call of a clean run on a file: its kind ("open", "fstat", "read", "write", "close"), the
    flags of an open as text, and its result."""

    def __init__(self, kind, flags, result):
        self.kind = kind
        self.flags = flags
        self.result = result

    def __repr__(self):
        return f"{self.kind}({self.flags}) = {self.result}"


class Injection(MatrixRow):
    """One fault at one call of one run: the `when`-th call of `kind` ("open", "fstat", "read",
    "write", "close") on the file of `role` ("input" or "output") meets `fault`, an error number,
    "zero" (the call gives 0) or "short" (it moves fewer bytes than asked); `also`, a (kind,
    error) pair, fails the first such call as well; `chunk` cuts every write of the run into pieces
    of that many bytes. The order is that of the shim's order log."""

    def __init__(self, label, role, kind, when, fault, expect, existing=None, also=None,
                 chunk=None, order=None):
        super().__init__(label, expect, existing, order)
        self.role = role
        self.kind = kind
        self.when = when
        self.fault = fault
        self.also = also
        self.chunk = chunk

    def needs_the_shim(self):
        """Whether only the shim can make it: a transfer that really moves fewer bytes."""
        return self.fault == "short" or self.chunk is not None


def role_path(box, role):
    return box.input if role == "input" else box.output


def order_variables(box):
    """What makes the shim log the order of the run's closes and messages into the box."""
    return {"COLORPATCH_FAULT_ORDER_LOG": box.log("order"),
            "COLORPATCH_FAULT_ORDER_INPUT": box.input,
            "COLORPATCH_FAULT_ORDER_OUTPUT": box.output}


def order_events(box):
    """The closes of the order log up to its first message, and that message."""
    events = []
    if os.path.exists(box.log("order")):
        with open(box.log("order")) as f:
            for line in f:
                events.append(line.rstrip("\n"))
                if events[-1] in ("stdout", "stderr"):
                    break
    return events


class StraceInjector:
    """Faults injected by strace at the system call, aimed by -P at the path and its descriptors;
    the calls of a clean run are counted the same way."""

    name = "strace"

    def __init__(self, binary, shim, fstat=None):
        self.binary = binary
        self.shim = shim
        # The fstat's name is the one the clean run onto an existing output shows.
        self.syscalls = {"open": "openat", "read": "read", "write": "write", "close": "close"}
        if fstat is not None:
            self.syscalls["fstat"] = fstat

    def baseline(self, role, existing=None):
        with Sandbox(existing=existing) as box:
            log = box.log("trace")
            result = run(strace_command(self.binary, box.args(), role_path(box, role), TRACED, log))
            calls = []
            for traced in traced_calls(log):
                kind = next((k for k, v in self.syscalls.items() if v == traced.name), None)
                if kind is None:  # path_exists's stat call, whatever the C library names it
                    kind = "fstat"
                    self.syscalls["fstat"] = traced.name
                calls.append(Call(kind, traced.args, traced.result))
            return result, calls

    def execute(self, injection, box):
        """Runs the tool with the fault; gives the result, whether the fault hit the call it was
        aimed at, and the calls traced."""
        syscall = self.syscalls[injection.kind]
        fault = injection.fault
        tail = "retval=0" if fault == "zero" else f"error={E.errorcode[fault]}"
        log = box.log("trace")
        injects = [f"{syscall}:{tail}:when={injection.when}"]
        also = injection.also
        if also:
            injects.append(f"{self.syscalls[also[0]]}:error={E.errorcode[also[1]]}:when=1")
        command = strace_command(self.binary, box.args(), role_path(box, injection.role), TRACED,
                                 log, injects)
        if injection.order is not None:
            # Set for the tool alone: strace itself runs without the shim.
            variables = {"LD_PRELOAD": self.shim, **order_variables(box)}
            command[1:1] = [f"--env={name}={value}" for name, value in variables.items()]
        result = run(command)
        calls = traced_calls(log)
        hits = [i for i, c in enumerate(calls) if c.injected and c.name == syscall]
        hit = (len(hits) == 1 and
               sum(1 for c in calls[:hits[0] + 1] if c.name == syscall) == injection.when)
        hit = hit and sum(1 for c in calls if c.injected) == (2 if also else 1)
        return result, hit, calls


class ShimInjector:
    """Faults injected by the preloaded shim at the C library's entry points, one a run."""

    name = "shim"

    def __init__(self, binary, shim):
        self.binary = binary
        self.shim = shim

    def baseline(self, role, existing=None, chunk=None):
        with Sandbox(existing=existing) as box:
            log = box.log("shim")
            env = shim_env(self.shim, role_path(box, role), log, chunk=chunk)
            result = run([self.binary] + box.args(), env=env)
            calls = []
            for c in shim_calls(log):
                flags = [n for n, bit in (("O_PATH", os.O_PATH), ("O_CREAT", os.O_CREAT))
                         if c.flags & bit]
                calls.append(Call(c.name, "|".join(flags), c.result))
            return result, calls

    def execute(self, injection, box):
        fault = injection.fault
        action = fault if fault in ("zero", "short") else f"error:{fault}"
        log = box.log("shim")
        env = shim_env(self.shim, role_path(box, injection.role), log, call=injection.kind,
                       when=injection.when, action=action, chunk=injection.chunk,
                       extra=order_variables(box))
        result = run([self.binary] + box.args(), env=env)
        calls = shim_calls(log)
        hits = [c for c in calls if c.injected]
        hit = (len(hits) == 1 and hits[0].name == injection.kind and
               hits[0].ordinal == injection.when)
        return result, hit, calls


# --------------------------------------------------------------------------- the clean runs

# The calls that the rows are aimed at, as check_clean_runs finds them in the clean runs: the
# writes of the output (the whole copy at once), the bytes that each read of the input moves, and
# the bytes of each write of the output in pieces.
OUTPUT_WRITES = 1
READS = reads_of_a_file(len(INPUT))
PIECES = [min(WRITE_CHUNK, len(INPUT) - at) for at in range(0, len(INPUT), WRITE_CHUNK)]


def check_clean_runs(injector, shim_injector):
    """The runs without a fault make the calls that the rows are aimed at."""
    of = lambda calls, kind: [c for c in calls if c.kind == kind]  # noqa: E731

    # The output path free: path_exists's open fails by itself, create_output's open succeeds, then
    # one write and the close.
    result, calls = injector.baseline("output")
    assert result.status == OK, f"clean run failed: {result!r}"
    opens = of(calls, "open")
    assert len(opens) == 2 and "O_PATH" in opens[0].flags and "O_CREAT" in opens[1].flags, (
        f"unexpected opens of the output: {opens}")
    assert len(of(calls, "write")) == OUTPUT_WRITES, (
        f"{OUTPUT_WRITES} write of the output expected: {calls}")
    assert len(of(calls, "close")) == 1, f"the output should be closed once: {calls}"
    assert len(of(calls, "fstat")) == 1, f"one fstat of the new output, its identity: {calls}"

    # Something at the output path: path_exists opens it, asks fstat, closes it, and says yes.
    result, calls = injector.baseline("output", existing=EXISTING)
    assert result.status == REFUSED, f"existing output not refused: {result!r}"
    assert [c.kind for c in calls] == ["open", "fstat", "close"], (
        f"path_exists should open, fstat and close: {calls}")

    # The input: one open, the fstat that asks whether it is the output, the one that tells a pipe
    # and takes the first look, the reads up to the one that gives 0, the second look, one close.
    result, calls = injector.baseline("input")
    assert result.status == OK, f"clean run failed: {result!r}"
    assert len(of(calls, "open")) == 1, f"one open of the input: {calls}"
    assert [c.kind for c in calls if c.kind in ("fstat", "read")] == (
        ["fstat", "fstat"] + ["read"] * len(READS) + ["fstat"]), (
        f"two fstats of the input before its reads, one after: {calls}")
    reads = of(calls, "read")
    assert [c.result for c in reads] == READS, f"the reads should move {READS} bytes: {reads}"

    result, calls = shim_injector.baseline("output", chunk=WRITE_CHUNK)
    assert result.status == OK, f"run in pieces failed: {result!r}"
    writes = of(calls, "write")
    assert [c.result for c in writes] == PIECES, (
        f"the writes in pieces should move {PIECES} bytes: {writes}")


# --------------------------------------------------------------------------- the matrix


def name(code):
    return E.errorcode[code]


def the_output_free():
    """The output path free: path_exists's open fails by itself, create_output's open succeeds,
    then the write and the close."""
    for code in PROBE_OPEN_FAULTS:
        yield Injection(f"output free, open #1 (path_exists) {name(code)}", "output", "open", 1,
                        code, success, order=SUCCESS_ORDER)
    for code in CREATE_FAULTS:
        yield Injection(f"output free, open #2 (create_output) {name(code)}", "output", "open", 2,
                        code, report(code, None), order=["stderr"])
    # The output's identity, beside the input's: one that cannot be asked takes them for two files.
    for code in INPUT_FSTAT_FAULTS:
        yield Injection(f"output free, fstat #1 (the input's identity) {name(code)}", "output",
                        "fstat", 1, code, success, order=SUCCESS_ORDER)
    for when in range(1, OUTPUT_WRITES + 1):
        for code in WRITE_FAULTS:
            if code == E.EINTR:
                expect, order = success, SUCCESS_ORDER
            else:
                expect, order = report(code, b""), FAILED_ORDER
            yield Injection(f"output write #{when} {name(code)}", "output", "write", when, code,
                            expect, order=order)
        yield Injection(f"output write #{when} returns 0", "output", "write", when, "zero",
                        write_zero(b""), order=FAILED_ORDER)
        # Only a standard stream swallows EBADF, as a descriptor the process lacks: the output's
        # write that meets it is reported.
        yield Injection(f"output write #{when} EBADF", "output", "write", when, E.EBADF,
                        report(E.EBADF, b""), order=FAILED_ORDER)
    # A failed close may mean a lost write-back: reported, with the output as it was written.
    for code in CLOSE_FAULTS:
        yield Injection(f"output close #1 {name(code)}", "output", "close", 1, code,
                        report(code, whole_copy), order=FAILED_ORDER)
    # After a failed write the write's failure is the one reported; the close's is ignored.
    yield Injection("output write #1 EIO, then close #1 EDQUOT", "output", "write", 1, E.EIO,
                    report(E.EIO, b""), also=("close", E.EDQUOT), order=FAILED_ORDER)


def the_existing_output():
    """Something at the output path: path_exists opens it, asks fstat, closes it, and says yes."""
    for code in PROBE_OPEN_FAULTS:
        yield Injection(f"output exists, open #1 (path_exists) {name(code)}", "output", "open", 1,
                        code, already_exists, EXISTING)
    for code in PROBE_FSTAT_FAULTS:
        yield Injection(f"output exists, fstat #1 (path_exists) {name(code)}", "output", "fstat",
                        1, code, already_exists, EXISTING)
    for code in CLOSE_FAULTS:
        yield Injection(f"output exists, close #1 (path_exists) {name(code)}", "output", "close",
                        1, code, exists_refusal, EXISTING)


def the_input():
    """The input: one open, the fstat, the reads up to the one that gives 0, one close."""
    for code in OPEN_INPUT_FAULTS:
        yield Injection(f"input open #1 {name(code)}", "input", "open", 1, code, report(code, b""),
                        order=["close output", "stderr"])
    # The fstat of the input's identity (#1): one that fails takes it for another file than the
    # output. The one that tells a pipe, whose packets need room for a whole one in every request,
    # and takes a regular file's first look (#2): one that fails reads the file as a pipe would be
    # read, with larger requests, nothing lost, and compares nothing. The look after the read (#3):
    # one that fails is reported as a failed read is.
    for code in INPUT_FSTAT_FAULTS:
        yield Injection(f"input fstat #1 (the output's identity) {name(code)}", "input", "fstat",
                        1, code, success, order=SUCCESS_ORDER)
        yield Injection(f"input fstat #2 (pipe? first look) {name(code)}", "input", "fstat", 2,
                        code, success, order=SUCCESS_ORDER)
        yield Injection(f"input fstat #3 (second look) {name(code)}", "input", "fstat", 3, code,
                        report(code, b""), order=FAILED_ORDER)
    for when in range(1, len(READS) + 1):
        for code in READ_FAULTS:
            if code == E.EINTR:
                expect, order = success, SUCCESS_ORDER
            else:
                expect, order = report(code, b""), FAILED_ORDER
            yield Injection(f"input read #{when} {name(code)}", "input", "read", when, code,
                            expect, order=order)
    for code in CLOSE_FAULTS:
        yield Injection(f"input close #1 {name(code)}", "input", "close", 1, code, success,
                        order=SUCCESS_ORDER)


def the_short_reads():
    """Short reads, one at each read in turn: nothing may be lost."""
    for when in range(1, len(READS) + 1):
        yield Injection(f"input read #{when} short", "input", "read", when, "short", success,
                        order=SUCCESS_ORDER)


def the_output_in_pieces():
    """The output written in pieces of WRITE_CHUNK bytes, with each fault at each write in turn:
    the output keeps exactly the pieces written before it."""
    for when in range(1, len(PIECES) + 1):
        kept = patched(INPUT)[:sum(PIECES[:when - 1])]
        label = f"output in pieces, write #{when}"
        for code in WRITE_FAULTS:
            if code == E.EINTR:
                expect, order = success, SUCCESS_ORDER
            else:
                expect, order = report(code, kept), FAILED_ORDER
            yield Injection(f"{label} {name(code)}", "output", "write", when, code, expect,
                            chunk=WRITE_CHUNK, order=order)
        yield Injection(f"{label} returns 0", "output", "write", when, "zero", write_zero(kept),
                        chunk=WRITE_CHUNK, order=FAILED_ORDER)
        yield Injection(f"{label} short", "output", "write", when, "short", success,
                        chunk=WRITE_CHUNK, order=SUCCESS_ORDER)


AREAS = (the_output_free, the_existing_output, the_input, the_short_reads, the_output_in_pieces)


def build_matrix():
    """The injections of every area, in this order."""
    return [injection for area in AREAS for injection in area()]


# --------------------------------------------------------------------------- the cases


class Injectors:
    """What the cases share: the binary, the shim, what makes the failures and what makes the
    transfers that must really move fewer bytes."""

    def __init__(self, binary, shim, failures, transfers, chosen):
        self.binary = binary
        self.shim = shim
        self.failures = failures
        self.transfers = transfers
        self.chosen = chosen


def perform(injectors, injection):
    """Runs the tool with the injection; fails with what departs from the expected run."""
    injector = injectors.transfers if injection.needs_the_shim() else injectors.failures
    if injection.also and injector is injectors.transfers:
        if injectors.chosen == "shim":
            raise NotApplicable("the shim fails one call a run")
        skip("strace cannot trace here (no ptrace?), and the shim fails one call a run", "check")
    with Sandbox(existing=injection.existing) as box:
        result, hit, calls = injector.execute(injection, box)
        problems = [] if hit else ["the fault never hit the call it was aimed at"]
        expected = injection.expect(Seen(box, box.output, calls, LINUX))
        expect_the_run(injection, box, result, expected, order_events(box), problems, calls)


MATRIX = build_matrix()


@matrix_cases(MATRIX)
def test_injection(injectors, row):
    perform(injectors, row)


@pytest.mark.parametrize("role", ["input", "output"], ids=["input in single bytes",
                                                          "output in single bytes"])
def test_in_single_bytes(injectors, role):
    """Every read or every write moving one byte at a time still gives the exact copy."""
    with Sandbox() as box:
        log = box.log("shim")
        result = run([injectors.binary] + box.args(),
                     env=shim_env(injectors.shim, role_path(box, role), log, chunk=1))
        problems = check_run(box, result, success(Seen(box, box.output, [], LINUX)))
        moved = [c for c in shim_calls(log) if c.name in ("read", "write") and c.result > 0]
        if len(moved) != len(INPUT):
            problems.append(f"{len(moved)} transfers of one byte, {len(INPUT)} expected")
        expect_no_problems(problems, f"    run: {result!r}")


def test_no_close_of_a_closed_descriptor(injectors):
    """In the clean runs, traced on every descriptor rather than by path, no close fails with
    EBADF: a descriptor closed twice would go unseen by -P, which knows it only until its first
    close."""
    if not strace_works():
        skip("strace is missing or cannot trace here (no ptrace?)", "check")
    problems = []
    for existing in (None, EXISTING):
        with Sandbox(existing=existing) as box:
            log = box.log("closes")
            run(["strace", "-qq", "-o", log, "-e", "trace=close", injectors.binary] + box.args())
            with open(log) as f:
                closes = [line.rstrip("\n") for line in f if line.startswith("close(")]
            what = "output free" if existing is None else "output exists"
            if not closes:
                problems.append(f"clean run, {what}: strace saw no close")
            problems += [f"clean run, {what}: {line}" for line in closes if "= -1 EBADF" in line]
    expect_no_problems(problems)


@pytest.fixture(scope="session")
def injectors(pytestconfig, once):
    """The injectors, once the clean runs have shown the calls that the rows are aimed at: the
    clean runs are made once in a run, whatever the number of workers."""
    binary = os.path.abspath(required(pytestconfig, "binary"))
    shim = os.path.abspath(required(pytestconfig, "shim"))
    chosen = pytestconfig.getoption("injector")
    transfers = ShimInjector(binary, shim)

    def clean_runs():
        if chosen == "shim":
            failures = transfers
        elif strace_works():
            failures = StraceInjector(binary, shim)
        elif chosen == "strace":
            skip("strace is missing or cannot trace here (no ptrace?); --injector shim makes "
                 "every failure through the shim", "check")
        else:
            print("strace cannot trace here (no ptrace?): every fault goes through the shim")
            failures = transfers
        print(f"failures by {failures.name}, short transfers by the shim")
        check_clean_runs(failures, transfers)
        return {"failures": failures.name, "fstat": getattr(failures, "syscalls", {}).get("fstat")}

    made = once("clean-runs", clean_runs)
    failures = (StraceInjector(binary, shim, made["fstat"]) if made["failures"] == "strace"
                else transfers)
    return Injectors(binary, shim, failures, transfers, chosen)
