"""What the fault tests share beyond colorpatch_testing: the sample input, the reports of the
error numbers they inject, the runs of the tool (plain, under strace's fault injection, or with the
fault shim preloaded), the outcomes that both fault matrices expect, the checks of what a run
leaves on disk, and the shape of a matrix's row and its verdict."""

import errno
import os
import re
import shutil
import subprocess
import tempfile

import pytest

from checks import expect_no_problems
from colorpatch_testing import (ALL_GOOD, COLOR, INPUT_CHANGED_LINE, NOT_FOUND, NOT_FOUND_LINE, OK,
                                REFUSED, SIGNATURE, WRITE_ZERO_LINE, Result, exists_line,
                                os_error_line, patched, read, sha, write)

# The signature after 40 bytes, then enough bytes for the buffer to double several times.
INPUT = bytes((i * 7 + 3) % 251 for i in range(40)) + SIGNATURE + bytes(range(256)) * 4


def reads_of_a_file(length):
    """The bytes that each read of a clean run takes from a file of `length` bytes, up to the read
    of 0 bytes that ends it: the input buffer holds 32 bytes at first and doubles whenever it is
    full, and each read asks for all its free room."""
    reads, size, capacity = [], 0, 32
    while True:
        if size == capacity:
            capacity *= 2
        got = min(capacity, length) - size
        reads.append(got)
        if got == 0:
            return reads
        size += got


# The kinds that the tool gives the error numbers the tests inject.
KINDS = {
    errno.EINTR: "Interrupted",
    errno.EIO: "Uncategorized",
    errno.ENOSPC: "StorageFull",
    errno.EDQUOT: "FilesystemQuotaExceeded",
    errno.EFBIG: "FileTooLarge",
    errno.EACCES: "PermissionDenied",
    errno.EROFS: "ReadOnlyFilesystem",
    errno.ENOENT: "NotFound",
    errno.EEXIST: "AlreadyExists",
    errno.EPIPE: "BrokenPipe",
    errno.EBADF: "Uncategorized",
    errno.ENOMEM: "OutOfMemory",
    errno.EOVERFLOW: "Uncategorized",
}


def errno_line(code):
    """The report of a file operation that failed with the error number `code`."""
    return os_error_line(code, KINDS[code], os.strerror(code))


class Sandbox:
    """A fresh folder with the input and, if asked, something already at the output path. Paths
    are absolute and free of links, as strace's -P and the shim compare them as strings."""

    def __init__(self, data=INPUT, existing=None):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="colorpatch-faults-"))
        self.logs = os.path.realpath(tempfile.mkdtemp(prefix="colorpatch-faults-log-"))
        self.input = os.path.join(self.dir, "in.bin")
        self.output = os.path.join(self.dir, "out.bin")
        self.data = data
        write(self.input, data)
        self.input_sha = sha(self.input)
        self.existing = existing
        if existing is not None:
            write(self.output, existing)

    def args(self, color=COLOR):
        return [color, self.input, self.output]

    def log(self, name):
        return os.path.join(self.logs, name)

    def close(self):
        for folder in (self.dir, self.logs):
            shutil.rmtree(folder)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run(command, env=None, timeout=60, **kwargs):
    proc = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, **kwargs)
    return Result(proc.returncode, proc.stdout, proc.stderr)


# --------------------------------------------------------------------------- strace

STRACE_LINE = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+|\?)(.*)$")


class TracedCall:
    def __init__(self, name, args, result, tail):
        self.name = name
        self.args = args
        self.result = int(result) if result != "?" else None
        self.injected = "(INJECTED)" in tail

    def __repr__(self):
        return f"{self.name}({self.args}) = {self.result}{' injected' if self.injected else ''}"


def strace_command(binary, args, path, syscalls, log, inject=()):
    """strace aimed by -P at the path; `inject` is one --inject argument or a list of them."""
    command = ["strace", "-f", "-qq", "-s", "0", "-o", log, "-P", path,
               "-e", "trace=" + ",".join(syscalls)]
    for each in [inject] if isinstance(inject, str) else inject:
        command.append("--inject=" + each)
    return command + [binary] + args


def strace_works():
    """Whether strace can trace a child here (ptrace may be forbidden)."""
    try:
        return subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], timeout=60,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def traced_calls(log):
    calls = []
    with open(log) as f:
        for line in f:
            match = STRACE_LINE.match(line.rstrip("\n"))
            if match:
                calls.append(TracedCall(*match.groups()))
    return calls


# --------------------------------------------------------------------------- the fault shim

SHIM_LINE = re.compile(
    r"^(\w+) (\d+) size=(-?\d+) flags=(0x[0-9a-f]+|0) result=(-?\d+) errno=(\d+)( injected)?$")


class ShimCall:
    def __init__(self, name, ordinal, size, flags, result, error, injected):
        self.name = name
        self.ordinal = int(ordinal)
        self.size = int(size)
        self.flags = int(flags, 16)
        self.result = int(result)
        self.errno = int(error)
        self.injected = injected is not None

    def __repr__(self):
        return (f"{self.name} #{self.ordinal} size={self.size} -> {self.result}"
                f"{' injected' if self.injected else ''}")


def shim_env(shim, path, log, call=None, when=None, action=None, chunk=None, extra=None):
    env = dict(os.environ)
    env.update({"LD_PRELOAD": shim, "COLORPATCH_FAULT_PATH": path, "COLORPATCH_FAULT_LOG": log})
    for name, value in (("CALL", call), ("WHEN", when), ("ACTION", action), ("CHUNK", chunk)):
        if value is not None:
            env["COLORPATCH_FAULT_" + name] = str(value)
    env.update(extra or {})
    return env


def shim_calls(log):
    calls = []
    if not os.path.exists(log):
        return calls
    with open(log) as f:
        for line in f:
            match = SHIM_LINE.match(line.rstrip("\n"))
            if match:
                calls.append(ShimCall(*match.groups()))
    return calls


# --------------------------------------------------------------------------- expected outcomes


class Expected:
    """What a run must give: status, both streams, what the output path holds afterwards
    (None: nothing is there; bytes: exactly these) and, where the case changes the input while the
    run reads it, what the input holds then (None: the input as the box made it)."""

    def __init__(self, status, stdout=b"", stderr=b"", output=None, input_after=None):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.output = output
        self.input_after = input_after

    def __repr__(self):
        shown = "absent" if self.output is None else f"{len(self.output)} bytes"
        return (f"status={self.status} stdout={self.stdout!r} stderr={self.stderr!r} "
                f"output={shown}")


class Wording:
    """How one platform's tool words a failure: report_line(code, calls) gives the report of a
    file operation that failed with the error `code` (calls: the run's logged calls, where the
    text is the system's), and `exists_code` is the error of a create that finds the path taken."""

    def __init__(self, report_line, exists_code):
        self.report_line = report_line
        self.exists_code = exists_code


# The Linux tool's wording: its reports are the kinds and texts of the error numbers.
LINUX = Wording(lambda code, calls: errno_line(code), errno.EEXIST)


class Seen:
    """What an expected outcome is built from: the run's box, the output path as the run's
    arguments name it, the calls that the run logged and the platform's wording."""

    def __init__(self, box, output_argument, calls, wording):
        self.box = box
        self.output_argument = output_argument
        self.calls = list(calls)
        self.wording = wording

    def report_line(self, code):
        return self.wording.report_line(code, self.calls)


def whole_copy(box):
    return patched(box.data)


def kept_existing(box):
    return box.existing


def output_of(output, box):
    """What the output path must hold: `output` as it is (bytes, or None for nothing there), or
    what the function `output` gives for the box."""
    return output(box) if callable(output) else output


# Each of these is an expected outcome, or makes one: a function from Seen to Expected.

def success(seen):
    return Expected(OK, stdout=ALL_GOOD, output=patched(seen.box.data))


def report(code, output):
    """The report of a failed file operation, status 1, the output path holding `output`."""
    return lambda seen: Expected(REFUSED, stderr=seen.report_line(code),
                                 output=output_of(output, seen.box))


def already_exists(seen):
    """The check for an existing output failed, so the create met the existing file: its report,
    the file kept."""
    return report(seen.wording.exists_code, kept_existing)(seen)


def exists_refusal(seen):
    return Expected(REFUSED, stderr=exists_line(seen.output_argument), output=seen.box.existing)


def write_zero(output):
    """A write that accepted no byte: the report of the write cut short."""
    return lambda seen: Expected(REFUSED, stderr=WRITE_ZERO_LINE,
                                 output=output_of(output, seen.box))


def changed_while_read(input_after):
    """The input changed between two reads (the case made it hold `input_after`): the report, the
    output left empty."""
    return lambda seen: Expected(REFUSED, stderr=INPUT_CHANGED_LINE, output=b"",
                                 input_after=input_after(seen.box.data))


def end_of_input_after(count):
    """A read of 0 bytes from a file, or one that meets a Windows pipe's end (109, 232), ends the
    input: the run goes on with the `count` bytes read before it."""

    def expect(seen):
        prefix = seen.box.data[:count]
        if SIGNATURE in prefix:
            return Expected(OK, stdout=ALL_GOOD, output=patched(prefix))
        return Expected(NOT_FOUND, stdout=NOT_FOUND_LINE, output=b"")

    return expect


# --------------------------------------------------------------------------- checks


def check_run(box, result, expected):
    """Gives the list of ways in which the run departs from what is expected."""
    problems = []
    if result.status != expected.status:
        problems.append(f"status {result.status}, expected {expected.status}")
    if result.stdout != expected.stdout:
        problems.append(f"stdout {result.stdout!r}, expected {expected.stdout!r}")
    if result.stderr != expected.stderr:
        problems.append(f"stderr {result.stderr!r}, expected {expected.stderr!r}")
    if expected.input_after is None and sha(box.input) != box.input_sha:
        problems.append("the input changed")
    if expected.input_after is not None and read(box.input) != expected.input_after:
        problems.append("the input does not hold what the case changed it to")
    present = os.path.lexists(box.output)
    if expected.output is None:
        if present:
            problems.append("an output file was left where none may be")
    elif not present:
        problems.append("the output file is missing")
    else:
        got = read(box.output)
        if got != expected.output:
            problems.append(f"the output holds {len(got)} bytes that differ from the "
                            f"{len(expected.output)} expected")
    others = sorted(set(os.listdir(box.dir)) - {"in.bin", "out.bin"})
    if others:
        problems.append(f"stray files: {others}")
    return problems


# --------------------------------------------------------------------------- a matrix's rows


class MatrixRow:
    """One run of a fault matrix: its id (`label`), what it must give (`expect`, from Seen to
    Expected), what stands at the output path before it (`existing`, None: nothing) and the closes
    and the first message that must begin the run's order of events (`order`, None: not looked
    at). Each matrix adds how its platform injects the faults."""

    def __init__(self, label, expect, existing=None, order=None):
        self.label = label
        self.expect = expect
        self.existing = existing
        self.order = order


def matrix_cases(rows):
    """The rows as the cases of one test, each named by its label."""
    return pytest.mark.parametrize("row", rows, ids=[row.label for row in rows])


def expect_the_run(row, box, result, expected, events, problems, calls):
    """Fails with every way in which the run departs from its row: the platform's own `problems`
    (an injection that never hit, ...), what check_run finds, and the order of `events`; shows the
    calls that the faults hit."""
    __tracebackhide__ = True
    problems = problems + check_run(box, result, expected)
    if row.order is not None and events != row.order:
        problems.append(f"closes and messages {events}, expected {row.order}")
    expect_no_problems(problems, f"    run: {result!r}", f"    calls: {calls}")
    print("; ".join(repr(c) for c in calls if c.injected))
