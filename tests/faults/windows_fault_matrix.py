"""Windows fault matrix: each KERNEL32 call that a run of colorpatch.exe makes, failed in turn.

The runs use a test-only copy of the tool (the entry's object and the tool's library linked with
windows_fault_shim.c, which takes over the import pointers) under wine. For each call of file
access, of the input's memory, of the standard streams and of the system texts, and for each error
that the call can meet, a plan fails the call at its first and, for calls that repeat, at a later
ordinal. Only calls made by the tool's own functions (their address ranges, read from the symbol
table) are counted. Each run is checked for its status, both streams (the system texts in the
report come from what FormatMessageW gave, as the shim's log shows it), the input's hash, what
the output path holds and, where it matters, the order of the closes and the report. A row whose
injection never hit fails. Before the rows, the clean runs show that the tool makes the calls that
the rows are aimed at; beside them, a case checks that the shipped colorpatch.exe imports the calls
from KERNEL32 and holds nothing of the shim. A run whose log lacks the shim's first line never
reached the program (wine could not start it): it is started again, at most RESTARTS times, each
restart shown in the case's output; past that the row fails.

    build/test/pytest tests/faults/windows_fault_matrix.py --binary FAULTS.exe
                      --shipped colorpatch.exe --runner tools/wine-run --nm NM --objdump OBJDUMP
                      [-n auto] [-k EXPRESSION] [-v]
"""

import os
import re
import shutil
import subprocess

import pytest

from checks import expect_no_problems, required
from colorpatch_testing import (ABNORMAL, ALL_GOOD, COLOR, OK, REFUSED, Program, Result,
                                exists_line, memory_line, on_a_terminal, os_error_line, patched,
                                terminal_text, write)
from faults_common import (INPUT, Expected, MatrixRow, Sandbox, Seen, Wording, already_exists,
                           changed_while_read, end_of_input_after, exists_refusal,
                           expect_the_run, kept_existing, matrix_cases, reads_of_a_file, report,
                           success, whole_copy, write_zero)

ARGS = [COLOR, "in.bin", "out.bin"]
EXISTING = b"precious, not to be touched\n"

WRAPPED = ("CreateFileW", "GetFileInformationByHandle", "ReadFile", "WriteFile", "WriteConsoleW",
           "CloseHandle", "GetStdHandle", "GetHandleInformation", "GetConsoleMode", "VirtualAlloc",
           "VirtualQuery", "GlobalMemoryStatusEx", "FormatMessageW", "GetModuleHandleW",
           "GetFileType", "PeekNamedPipe", "GetFileInformationByHandleEx")

KINDS = {2: "NotFound", 3: "NotFound", 5: "PermissionDenied", 6: "Uncategorized",
         8: "OutOfMemory", 32: "Uncategorized", 80: "AlreadyExists", 109: "BrokenPipe",
         112: "StorageFull", 123: "Uncategorized", 206: "FilenameTooLong", 232: "BrokenPipe",
         1450: "Uncategorized"}

NT_STATUS_BIT = 0x10000000
# Above 0x7FFFFFFF: a negative code.
HRESULT_ACCESS_DENIED = 0x80070005
# With the bit by which the texts come from NTDLL's table: STATUS_ACCESS_DENIED's number.
NT_ACCESS_DENIED = 0xD0000022

FILE_TYPE_DISK = 1

# The input large enough for the buffer to move into its reservation (from 1 MiB of capacity) and
# to grow there once (to 2 MiB).
LARGE_INPUT = INPUT + bytes(range(256)) * (1536 * 4)
RESERVED_FROM = 1 << 20

WRITE_CHUNK = 100

# The shim's first line, written before any of the program's code runs, and the most restarts of
# one run that lacks it.
STARTED = "started"
RESTARTS = 3


# --------------------------------------------------------------------------- the shim's log


class Call:
    """One wrapped call as the shim logged it."""

    def __init__(self, line):
        words = line.split()
        self.name = words[0]
        self.injected = words[-1] == "injected"
        fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        self.target = fields.pop("target")
        self.fields = fields
        self.ordinal = int(fields["n"], 16)  # among the tool's calls on this target
        self.ordinal_all = int(fields["all"], 16)  # among the tool's calls on any target
        self.tool = fields["tool"] == "0x1"
        self.result = int(fields["result"], 16)
        self.error = int(fields["error"], 16)

    def number(self, key):
        return int(self.fields[key], 16)

    def units(self, key):
        text = self.fields.get(key, "")
        return [int(text[i:i + 4], 16) for i in range(0, len(text), 4)]

    def __repr__(self):
        who = "" if self.tool else " (runtime)"
        return (f"{self.name}[{self.target} #{self.ordinal}]{who} -> {self.result:#x}"
                f" error {self.error}{' INJECTED' if self.injected else ''}")


def read_log(path):
    """The calls that the log holds after its first line, or None where the log is empty: the run
    never reached the program. A log that cannot be read, or that begins otherwise, raises."""
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    if not lines:
        return None
    if lines[0].strip() != STARTED:
        raise RuntimeError(f"the shim's log begins with {lines[0]!r}, not {STARTED!r}")
    return [Call(line) for line in lines[1:]]


# --------------------------------------------------------------------------- the texts


WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007" \
              "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"


class TextProblem(Exception):
    pass


def decoded(units):
    """The UTF-16 units as text, or None for an unpaired surrogate."""
    try:
        return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le")
    except UnicodeDecodeError:
        return None


def signed(number):
    return number - (1 << 32) if number >= 1 << 31 else number


def system_text(calls, number):
    """What the tool must have made of the system's answer for `number`: the arguments of its
    FormatMessageW call follow from whether NTDLL was found, and the text from what that call gave
    (the units, or the error after it). The calls used are taken out of `calls`."""
    n, flags, module = number, 0x1200, 0
    if number & NT_STATUS_BIT:
        found = [c for c in calls if c.tool and c.name == "GetModuleHandleW"]
        if not found or decoded(found[0].units("name")) != "NTDLL.DLL":
            raise TextProblem(f"{number:#x} has the NTSTATUS bit, but NTDLL.DLL was not looked for")
        calls.remove(found[0])
        if found[0].result:
            n, flags, module = number & ~NT_STATUS_BIT, 0x1A00, 1
    texts = [c for c in calls if c.tool and c.name == "FormatMessageW"]
    asked = next((c for c in texts if c.number("id") == n), None)
    if asked is None:
        raise TextProblem(f"no FormatMessageW call for {n:#x}: {texts}")
    calls.remove(asked)
    got = (asked.number("flags"), asked.number("module"), asked.number("language"))
    if got != (flags, module, 0x0800):
        raise TextProblem(f"FormatMessageW for {n:#x} asked with flags, module, language {got},"
                          f" expected {(flags, module, 0x0800)}")
    if asked.result == 0:
        return f"OS Error {signed(n)} (FormatMessageW() returned error {signed(asked.error)})"
    text = decoded(asked.units("text"))
    if text is None:
        return f"OS Error {signed(n)} (FormatMessageW() returned invalid UTF-16)"
    return text.rstrip(WHITE_SPACE)


def report_line(calls, number):
    """The report of a file operation that failed with the system error `number`."""
    return os_error_line(signed(number), KINDS.get(number, "Uncategorized"),
                         system_text(calls, number))


def failed_printing(stream, calls, number=None):
    """The line of a failed write to a standard stream; `number` None is the WriteZero failure."""
    if number is None:
        return f"failed printing to {stream}: failed to write whole buffer\n".encode()
    text = system_text(calls, number)
    return f"failed printing to {stream}: {text} (os error {signed(number)})\n".encode()


# --------------------------------------------------------------------------- the runs


class NotStarted(AssertionError):
    """No start of a run reached the program; `result` is the last start's."""

    def __init__(self, result):
        super().__init__(f"{RESTARTS + 1} starts, none reached the program; the last: {result!r}")
        self.result = result


class Tool(Program):
    def __init__(self, binary, runner, callers):
        super().__init__(binary, [runner])
        self.callers = callers

    def run(self, box, plan, console, label):
        """The run's result and calls; a run that never reached the program is made again from the
        same start, at most RESTARTS times, and then raises NotStarted."""
        for restart in range(RESTARTS + 1):
            result, calls = self.run_once(box, plan, console)
            if calls is not None:
                return result, calls
            if restart == RESTARTS:
                break
            print(f"restart {restart + 1} of {RESTARTS}, {label}: the run never reached the"
                f" program ({result!r})")
            reset(box)
        raise NotStarted(result)

    def run_once(self, box, plan, console):
        log = box.log("shim")
        write(log, b"")
        env = dict(os.environ)
        env.update({"COLORPATCH_FAULT_LOG": "Z:" + log,
                    "COLORPATCH_FAULT_PLAN": ";".join(",".join(map(str, e)) for e in plan),
                    "COLORPATCH_FAULT_CALLERS": self.callers})
        command = self.command(ARGS)
        if console:
            # A terminal, so that wine gives the program a console; both streams show on it.
            proc = on_a_terminal(command, box.dir, env)
            result = Result(proc.returncode, terminal_text(proc.stdout), proc.stderr)
        else:
            proc = subprocess.run(command, cwd=box.dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            result = Result(proc.returncode, proc.stdout, proc.stderr)
        return result, read_log(log)


def reset(box):
    """The box as it was before the run."""
    if os.path.lexists(box.output):
        os.remove(box.output)
    if box.existing is not None:
        write(box.output, box.existing)


def tool_calls(calls, name, target=None):
    return [c for c in calls if c.tool and c.name == name and target in (None, c.target)]


def events(calls):
    """The tool's closes of its files and its writes to the streams, up to the first write."""
    seen = []
    for c in calls:
        if not c.tool:
            continue
        if c.name == "CloseHandle" and c.target in ("input", "output"):
            seen.append("close " + c.target)
        elif c.name in ("WriteFile", "WriteConsoleW") and c.target in ("stdout", "stderr"):
            seen.append(c.target)
            break
    return seen


class Row(MatrixRow):
    """One run: `plan` the injections ((CALL, TARGET, WHEN, ACTION[, VALUE]) each) on the input
    `data`, on a console if `console`; `check` gives more problems from the logged calls. The order
    is that of the run's closes and writes, as the shim logs them."""

    def __init__(self, label, plan, expect, data=INPUT, existing=None, console=False, order=None,
                 check=None):
        super().__init__(label, expect, existing, order)
        self.plan = plan
        self.data = data
        self.console = console
        self.check = check


def hits(row, calls):
    """Problems with the injections: each entry of the plan but the chunks must have hit its call
    once, and nothing else may have been tampered with."""
    problems = []
    injected = [c for c in calls if c.injected]
    aimed = [e for e in row.plan if e[3] != "chunk"]
    for entry in aimed:
        name, target, when = entry[0], entry[1], entry[2]
        matching = [c for c in injected if c.name == name and target in ("*", c.target)]
        at = [c for c in matching if (c.ordinal_all if target == "*" else c.ordinal) == when]
        if len(at) != 1:
            problems.append(f"the injection {entry} never hit the call it was aimed at")
    if len(injected) != len(aimed):
        problems.append(f"{len(injected)} calls tampered with, {len(aimed)} aimed at")
    return problems


def perform(tool, row):
    """Runs the row; fails with what departs from the expected run. Gives the calls that its
    injections hit."""
    with Sandbox(data=row.data, existing=row.existing) as box:
        try:
            result, calls = tool.run(box, row.plan, row.console, row.label)
        except NotStarted as problem:
            raise AssertionError(f"{RESTARTS + 1} starts, none reached the program\n"
                          f"    run: {problem.result!r}") from None
        problems = hits(row, calls)
        shown = [c for c in calls if c.tool or c.injected]
        try:
            expected = row.expect(Seen(box, ARGS[2], calls, WINDOWS))
        except TextProblem as problem:
            expect_no_problems(problems + [f"the report's text: {problem}"],
                               f"    run: {result!r}", f"    calls: {shown}")
        if row.console:
            expected = Expected(expected.status, stdout=expected.stdout + expected.stderr,
                                output=expected.output)
        if row.check is not None:
            problems += row.check(calls)
        expect_the_run(row, box, result, expected, events(calls), problems, shown)


# --------------------------------------------------------------------------- expectations


# The Windows wording: the reports' texts are those the system gave the tool.
WINDOWS = Wording(lambda code, calls: report_line(calls, code), 80)


def memory_failure(capacity):
    return lambda seen: Expected(ABNORMAL, stderr=memory_line(capacity), output=b"")


def stream_failure(stream, number=None, status_output=None):
    """A failed write to `stream`: the stop's line on standard error, status 4; the output file
    as the run had left it."""

    def expect(seen):
        output = patched(seen.box.data) if status_output is None else status_output(seen.box)
        return Expected(ABNORMAL, stderr=failed_printing(stream, seen.calls, number),
                        output=output)

    return expect


def swallowed_success(seen):
    return Expected(OK, output=patched(seen.box.data))


def swallowed_refusal(seen):
    return Expected(REFUSED, output=seen.box.existing)


def no_closes(calls):
    closes = [c for c in tool_calls(calls, "CloseHandle") if c.target in ("input", "output")]
    return [f"the files were closed: {closes}"] if closes else []


def probe_closed(calls):
    closes = tool_calls(calls, "CloseHandle", "probe")
    return [] if len(closes) == 1 else [f"path_exists's handle closed {len(closes)} times"]


def console_writes_only(calls):
    writes = [c for c in tool_calls(calls, "WriteFile") if c.target in ("stdout", "stderr")]
    return [f"WriteFile on a console stream: {writes}"] if writes else []


def file_writes_only(calls):
    problems = []
    if tool_calls(calls, "WriteConsoleW"):
        problems.append("WriteConsoleW on a stream that is no console for the tool")
    if not tool_calls(calls, "WriteFile", "stdout"):
        problems.append("no WriteFile on stdout")
    return problems


def input_calls(calls):
    return [c for c in calls if c.tool and c.target == "input" and
            c.name in ("ReadFile", "GetFileType", "PeekNamedPipe")]


def type_asked_first(pipe):
    """The input's type is asked once, before its first read; then, if `pipe`, each ReadFile asks
    for PIPE_ROOM bytes at least, else the first asks for the buffer's first FIRST_ROOM bytes, as
    on a file."""

    def check(calls):
        asked = input_calls(calls)
        types = [c for c in asked if c.name == "GetFileType"]
        if len(types) != 1 or asked[0] is not types[0]:
            return [f"the input's calls {asked}, expected one GetFileType before the reads"]
        reads = [c for c in asked if c.name == "ReadFile"]
        if pipe:
            small = [c for c in reads if c.number("size") < PIPE_ROOM]
            return [f"ReadFile with less than {PIPE_ROOM} bytes of room: {small}"] if small else []
        if not reads or reads[0].number("size") != FIRST_ROOM:
            return [f"the first ReadFile should ask for {FIRST_ROOM} bytes: {reads[:1]}"]
        return []

    return check


def versions_looked_at(calls):
    """A disk file's information is asked once right before its first read and once right after
    its last."""
    asked = [c.name for c in calls if c.tool and c.target == "input" and
             c.name in ("ReadFile", "GetFileInformationByHandle")]
    look = "GetFileInformationByHandle"
    if asked != [look] + ["ReadFile"] * asked.count("ReadFile") + [look]:
        return [f"the input's information and reads {asked}, expected one look before the reads"
                " and one after"]
    return []


def versions_not_looked_at(calls):
    """An input that is or may be a pipe: its information is never asked."""
    looks = tool_calls(calls, "GetFileInformationByHandle", "input")
    return [f"the information of an input that may be a pipe was asked: {looks}"] if looks else []


def all_of(*checks):
    return lambda calls: [problem for check in checks for problem in check(calls)]


def after_empty_read(*expected):
    """The calls on the input after its first read of 0 bytes are those named, in this order: the
    input ended there."""

    def check(calls):
        asked = input_calls(calls)
        empty = next((i for i, c in enumerate(asked)
                      if c.name == "ReadFile" and c.result and c.number("moved") == 0), None)
        if empty is None:
            return ["no read of 0 bytes"]
        after = asked[empty + 1:]
        if [c.name for c in after] != list(expected):
            return [f"after the read of 0 bytes {after}, expected {list(expected)}"]
        return []

    return check


# --------------------------------------------------------------------------- the clean runs

SUCCESS_ORDER = ["close input", "close output", "stdout"]
FAILED_ORDER = ["close input", "close output", "stderr"]

# The calls that the rows are aimed at, as check_clean_runs finds them in the clean runs: the
# bytes that each ReadFile of the input moves, the writes of the output in pieces, the console's
# target of the write of "all good", and the memory calls of the run with the large input.
READS = reads_of_a_file(len(INPUT))
# The room of the input buffer's first read, and the least room of each read on a pipe.
FIRST_ROOM = READS[0]
PIPE_ROOM = 4096
PIECES = -(-len(INPUT) // WRITE_CHUNK)
CONSOLE_TARGET = "stdout"
MEMORY_CALLS = ["GlobalMemoryStatusEx", "VirtualAlloc", "VirtualQuery", "VirtualAlloc",
                "VirtualQuery", "VirtualAlloc"]


def baseline(tool, label, data=INPUT, existing=None, plan=(), console=False):
    with Sandbox(data=data, existing=existing) as box:
        return tool.run(box, plan, console, label)


def check_clean_runs(tool):
    """The runs without a fault make the calls that the rows are aimed at."""
    # The output path free: path_exists's open fails by itself; then create, open, the reads, one
    # write, the closes and "all good".
    result, calls = baseline(tool, "the clean run")
    assert result.status == OK and result.stdout == ALL_GOOD, f"clean run failed: {result!r}"
    assert [c.target for c in tool_calls(calls, "CreateFileW")] == ["probe", "output", "input"], (
        f"unexpected opens: {tool_calls(calls, 'CreateFileW')}")
    assert events(calls) == SUCCESS_ORDER, f"unexpected closes: {events(calls)}"
    reads = tool_calls(calls, "ReadFile", "input")
    assert [c.number("moved") for c in reads] == READS, (
        f"the reads should move {READS} bytes: {reads}")
    assert (all_of(type_asked_first(pipe=False), after_empty_read())(calls) == [] and
            tool_calls(calls, "GetFileType", "input")[0].result == FILE_TYPE_DISK), (
        f"one GetFileType, a disk, should come before the reads, and no call after the last"
           f" read: {calls}")
    assert len(tool_calls(calls, "WriteFile", "output")) == 1, "one write of the output"
    assert versions_looked_at(calls) == [], f"the input's looks: {versions_looked_at(calls)}"
    assert [c.target for c in tool_calls(calls, "GetFileInformationByHandleEx")] == [
        "input", "output"], f"the identities of the input and the output, once each: {calls}"

    result, calls = baseline(tool, "the run in pieces", plan=[PIECE])
    assert result.status == OK, f"run in pieces failed: {result!r}"
    writes = tool_calls(calls, "WriteFile", "output")
    assert len(writes) == PIECES, f"{PIECES} writes in pieces expected: {writes}"

    # Something at the output path: path_exists opens it, asks for its information, closes it.
    result, calls = baseline(tool, "the run onto an existing output", existing=EXISTING)
    assert result.status == REFUSED and result.stderr == exists_line(ARGS[2]), (
        f"existing output not refused: {result!r}")
    assert ([c.name for c in calls if c.tool and c.target == "probe"] ==
            ["CreateFileW", "GetFileInformationByHandle", "CloseHandle"]), (
        f"path_exists should open, ask and close: {calls}")

    result, calls = baseline(tool, "the clean run on a console", console=True)
    assert result.status == OK and result.stdout == ALL_GOOD, (
        f"clean run on a console failed: {result!r}")
    assert [c.target for c in tool_calls(calls, "WriteConsoleW")] == [CONSOLE_TARGET], (
        f"one console write, on {CONSOLE_TARGET}: {calls}")

    # The input's memory: the reservation (its size, the reservation, the check, the commit) and
    # a growth inside it (the check, the commit).
    result, calls = baseline(tool, "the run with the large input", data=LARGE_INPUT)
    assert result.status == OK, f"clean run with the large input failed: {result!r}"
    assert [c.name for c in calls if c.tool and c.name in MEMORY_CALLS] == MEMORY_CALLS, (
        f"unexpected memory calls: {calls}")


# --------------------------------------------------------------------------- the matrix

PIECE = ("WriteFile", "output", 0, "chunk", WRITE_CHUNK)
# Reads of the input in pieces, so that a pipe's reads are many.
READ_CHUNK = 100
READ_PIECE = ("ReadFile", "input", 0, "chunk", READ_CHUNK)


def the_opens():
    """The output path free: path_exists's open fails by itself; create_output's and open_input's
    opens fail in turn."""
    for error in (2, 3, 5, 32, 123, 206):
        yield Row(f"CreateFileW #1 (path_exists), output free, error {error}",
                  [("CreateFileW", "probe", 1, "error", error)], success, order=SUCCESS_ORDER)
    for error in (2, 3, 5, 32, 80, 112, 123, 206, 1450):
        yield Row(f"CreateFileW #2 (create_output), error {error}",
                  [("CreateFileW", "output", 1, "error", error)], report(error, None),
                  order=["stderr"])
    for error in (2, 3, 5, 8, 32, 123, 206, 1450, HRESULT_ACCESS_DENIED):
        yield Row(f"CreateFileW #3 (open_input), error {error if error < 0x10000 else hex(error)}",
                  [("CreateFileW", "input", 1, "error", error)], report(error, b""),
                  order=["close output", "stderr"])


def the_reads():
    """Each read failed; a broken pipe ends the input there."""
    for when in range(1, len(READS) + 1):
        before = sum(READS[:when - 1])
        errors = (5, 6, 8, 109, 232, 1450) if when == 1 else (5, 109, 232, 1450)
        for error in errors:
            broken = error in (109, 232)
            yield Row(f"ReadFile #{when} (after {before} bytes), error {error}",
                      [("ReadFile", "input", when, "error", error)],
                      end_of_input_after(before) if broken else report(error, b""),
                      order=None if broken else FAILED_ORDER)


def the_end_of_the_input():
    """The input's type is asked once, before its first read. On a pipe, or where the type cannot
    be told, each read has room for PIPE_ROOM bytes, and after a read of 0 bytes the pipe is
    peeked: the input has ended if that fails. A file ends at its first read of 0 bytes; where its
    type cannot be told, at the peek, which fails on a file as it does when made to fail."""
    for error in (5, 6):
        yield Row(f"GetFileType (before the first read), error {error}: each ReadFile has room for"
                  f" {PIPE_ROOM} bytes, PeekNamedPipe asked",
                  [("GetFileType", "input", 1, "error", error)], success, order=SUCCESS_ORDER,
                  check=all_of(type_asked_first(pipe=True), after_empty_read("PeekNamedPipe")))
    yield Row("GetFileType (before the first read) tells no type and no error: a file's reads, no"
              " PeekNamedPipe",
              [("GetFileType", "input", 1, "error", 0)], success, order=SUCCESS_ORDER,
              check=all_of(type_asked_first(pipe=False), after_empty_read()))
    for error in (6, 109, 233):
        yield Row(f"PeekNamedPipe (after the last read, GetFileType error 6), error {error}",
                  [("GetFileType", "input", 1, "error", 6),
                   ("PeekNamedPipe", "input", 1, "error", error)], success, order=SUCCESS_ORDER,
                  check=all_of(type_asked_first(pipe=True), after_empty_read("PeekNamedPipe")))
    for when in range(1, len(READS)):
        before = sum(READS[:when - 1])
        yield Row(f"ReadFile #{when} (after {before} bytes) gives 0 bytes: a file ends there",
                  [("ReadFile", "input", when, "zero")], end_of_input_after(before),
                  check=after_empty_read())
    yield Row(f"GetFileType (before the first read), error 6, the input read in pieces of"
              f" {READ_CHUNK} bytes: each ReadFile has room for {PIPE_ROOM} bytes",
              [("GetFileType", "input", 1, "error", 6), READ_PIECE], success, order=SUCCESS_ORDER,
              check=all_of(type_asked_first(pipe=True), after_empty_read("PeekNamedPipe")))
    yield Row(f"ReadFile #2 in pieces of {READ_CHUNK} bytes gives 0 bytes, GetFileType error 6,"
              f" PeekNamedPipe error 109: the input ends after {READ_CHUNK} bytes",
              [("GetFileType", "input", 1, "error", 6), READ_PIECE,
               ("ReadFile", "input", 2, "zero"), ("PeekNamedPipe", "input", 1, "error", 109)],
              end_of_input_after(READ_CHUNK),
              check=all_of(type_asked_first(pipe=True), after_empty_read("PeekNamedPipe")))


def truncated_to(size):
    return lambda data: data[:size]


def rewritten_at_its_end(count):
    return lambda data: data[:-count] + b"\xee" * count


def the_versions_of_the_input():
    """A disk file's information is asked before its first read and after its last: where the
    size or the last write time differ, the copy is of no one version. Each look failed in turn,
    and the identities that tell the input from the run's own output; the input changed by another
    program between two reads."""
    for error in (5, 6, 1450):
        yield Row(f"GetFileInformationByHandle #1 on the input (before the first read), error"
                  f" {error}: nothing compared", [("GetFileInformationByHandle", "input", 1,
                                                  "error", error)], success, order=SUCCESS_ORDER)
        yield Row(f"GetFileInformationByHandle #2 on the input (after the last read), error"
                  f" {error}", [("GetFileInformationByHandle", "input", 2, "error", error)],
                  report(error, b""), order=FAILED_ORDER)
        for target in ("input", "output"):
            yield Row(f"GetFileInformationByHandleEx on the {target} (its identity), error"
                      f" {error}: two files",
                      [("GetFileInformationByHandleEx", target, 1, "error", error)], success,
                      order=SUCCESS_ORDER)
    yield Row("GetFileType (before the first read), error 6: no information asked of a pipe",
              [("GetFileType", "input", 1, "error", 6)], success, order=SUCCESS_ORDER,
              check=versions_not_looked_at)
    before = sum(READS[:4])
    yield Row(f"the input cut to 100 bytes before ReadFile #5 (after {before} bytes)",
              [("ReadFile", "input", 5, "truncate", 100)],
              changed_while_read(truncated_to(100)), order=FAILED_ORDER)
    yield Row(f"the input's last 64 bytes rewritten, its size kept, before ReadFile #5 (after"
              f" {before} bytes)", [("ReadFile", "input", 5, "rewrite", 64)],
              changed_while_read(rewritten_at_its_end(64)), order=FAILED_ORDER)


def the_writes():
    for error in (5, 6, 8, 112, 1450):
        yield Row(f"WriteFile #1 on the output, error {error}",
                  [("WriteFile", "output", 1, "error", error)], report(error, b""),
                  order=FAILED_ORDER)
    yield Row("WriteFile #1 on the output accepts 0 bytes", [("WriteFile", "output", 1, "zero")],
              write_zero(b""), order=FAILED_ORDER)
    yield Row("WriteFile #1 on the output error 112, then its CloseHandle error 1450",
              [("WriteFile", "output", 1, "error", 112),
               ("CloseHandle", "output", 1, "error", 1450)],
              report(112, b""), order=FAILED_ORDER)


def the_closes():
    """A failed close of the output may be a lost write-back: reported, the output as written."""
    for error in (5, 6, 112, 1450):
        yield Row(f"CloseHandle of the output, error {error}",
                  [("CloseHandle", "output", 1, "error", error)], report(error, whole_copy),
                  order=FAILED_ORDER)
    for error in (6, 112):
        yield Row(f"CloseHandle of the input, error {error}",
                  [("CloseHandle", "input", 1, "error", error)], success, order=SUCCESS_ORDER)


def the_writes_in_pieces():
    """The output written in pieces: each fault at each write in turn keeps what went before."""
    for when in range(2, PIECES + 1):
        kept = patched(INPUT)[:WRITE_CHUNK * (when - 1)]
        yield Row(f"WriteFile #{when} on the output in pieces, error 112",
                  [PIECE, ("WriteFile", "output", when, "error", 112)], report(112, kept),
                  order=FAILED_ORDER)
        yield Row(f"WriteFile #{when} on the output in pieces accepts 0 bytes",
                  [PIECE, ("WriteFile", "output", when, "zero")], write_zero(kept),
                  order=FAILED_ORDER)


def the_existing_output():
    """Something at the output path: path_exists opens it, asks for its information, closes
    it."""
    for error in (2, 3, 5, 32, 123, 206):
        yield Row(f"CreateFileW #1 (path_exists), output exists, error {error}",
                  [("CreateFileW", "probe", 1, "error", error)], already_exists,
                  existing=EXISTING)
    for error in (5, 6, 1450):
        yield Row(f"GetFileInformationByHandle (path_exists), error {error}",
                  [("GetFileInformationByHandle", "probe", 1, "error", error)],
                  already_exists, existing=EXISTING, check=probe_closed)
    for error in (6, 1450):
        yield Row(f"CloseHandle (path_exists), error {error}",
                  [("CloseHandle", "probe", 1, "error", error)], exists_refusal,
                  existing=EXISTING)


def the_streams_on_pipes():
    for error in (5, 8, 112, 109, 232, 1450):
        yield Row(f"WriteFile on stdout (all good), error {error}",
                  [("WriteFile", "stdout", 1, "error", error)], stream_failure("stdout", error))
    yield Row("WriteFile on stdout (all good), error 6: a stream the process does not have",
              [("WriteFile", "stdout", 1, "error", 6)], swallowed_success)
    yield Row("WriteFile on stdout (all good) accepts 0 bytes",
              [("WriteFile", "stdout", 1, "zero")], stream_failure("stdout"))
    yield Row("WriteFile on stdout error 112, FormatMessageW error 8",
              [("WriteFile", "stdout", 1, "error", 112), ("FormatMessageW", "*", 1, "error", 8)],
              stream_failure("stdout", 112))
    for error in (5, 112, 232, 1450):
        yield Row(f"WriteFile on stderr (file already exists), error {error}",
                  [("WriteFile", "stderr", 1, "error", error)],
                  stream_failure("stderr", error, kept_existing), existing=EXISTING)
    yield Row("WriteFile on stderr (file already exists), error 6",
              [("WriteFile", "stderr", 1, "error", 6)], swallowed_refusal, existing=EXISTING)
    yield Row("WriteFile on stderr (file already exists) accepts 0 bytes",
              [("WriteFile", "stderr", 1, "zero")], stream_failure("stderr", None, kept_existing),
              existing=EXISTING)
    yield Row("WriteFile on stderr (the report of open_input's error 2), error 112",
              [("CreateFileW", "input", 1, "error", 2), ("WriteFile", "stderr", 1, "error", 112)],
              stream_failure("stderr", 112, lambda box: b""), order=["close output", "stderr"])


def the_standard_handles():
    """GetStdHandle at the start (#1) and at the write (#2); GetHandleInformation at the start."""
    yield Row("GetStdHandle #1 (stdout, at the start), error 6",
              [("GetStdHandle", "stdout", 1, "error", 6)], success)
    for action in (("error", 6), ("null",)):
        yield Row(f"GetStdHandle #2 (stdout, at the write), {' '.join(map(str, action))}",
                  [("GetStdHandle", "stdout", 2) + action], swallowed_success)
        yield Row(f"GetStdHandle #2 (stderr, at the write), {' '.join(map(str, action))}",
                  [("GetStdHandle", "stderr", 2) + action], swallowed_refusal, existing=EXISTING)
    yield Row("GetStdHandle #1 (stderr, at the start), error 6",
              [("GetStdHandle", "stderr", 1, "error", 6)], exists_refusal, existing=EXISTING)
    for error in (5, 6):
        yield Row(f"GetHandleInformation (stdout), error {error}: marked missing",
                  [("GetHandleInformation", "stdout", 1, "error", error)], swallowed_success)
        yield Row(f"GetHandleInformation (stderr), error {error}: marked missing",
                  [("GetHandleInformation", "stderr", 1, "error", error)], swallowed_refusal,
                  existing=EXISTING)
    yield Row("GetConsoleMode (stdout, a pipe), error 6",
              [("GetConsoleMode", "stdout", 1, "error", 6)], success)


def the_streams_on_a_console():
    for error in (5, 8, 1450):
        yield Row(f"WriteConsoleW (all good), error {error}",
                  [("WriteConsoleW", CONSOLE_TARGET, 1, "error", error)],
                  stream_failure("stdout", error), console=True, check=console_writes_only)
    yield Row("WriteConsoleW (all good), error 6",
              [("WriteConsoleW", CONSOLE_TARGET, 1, "error", 6)], swallowed_success,
              console=True, check=console_writes_only)
    yield Row("WriteConsoleW (all good) writes 0 units",
              [("WriteConsoleW", CONSOLE_TARGET, 1, "zero")], stream_failure("stdout"),
              console=True, check=console_writes_only)
    yield Row("WriteConsoleW (file already exists), error 1450",
              [("WriteConsoleW", "*", 1, "error", 1450)],
              stream_failure("stderr", 1450, kept_existing), existing=EXISTING, console=True,
              check=console_writes_only)
    yield Row("GetConsoleMode (stdout, a console), error 6: the bytes through WriteFile",
              [("GetConsoleMode", CONSOLE_TARGET, 1, "error", 6)], success, console=True,
              check=file_writes_only)


def the_memory():
    """The input's memory, each of MEMORY_CALLS failed: the reservation's and the growth's."""
    large = 2 * RESERVED_FROM
    for name, when, capacity in (("GlobalMemoryStatusEx", 1, RESERVED_FROM),
                                 ("VirtualAlloc", 1, RESERVED_FROM),
                                 ("VirtualQuery", 1, RESERVED_FROM),
                                 ("VirtualAlloc", 2, RESERVED_FROM),
                                 ("VirtualQuery", 2, large), ("VirtualAlloc", 3, large)):
        for error in (8, 1450):
            yield Row(f"{name} #{when} (growth to {capacity} bytes), error {error}",
                      [(name, "*", when, "error", error)], memory_failure(capacity),
                      data=LARGE_INPUT, order=["stderr"], check=no_closes)


def the_system_texts():
    """FormatMessageW and its fallbacks; GetModuleHandleW for the NTSTATUS bit."""
    missing = ("CreateFileW", "input", 1, "error", 2)
    for error in (8, 317, 15100):
        yield Row(f"FormatMessageW (the text of 2), error {error}",
                  [missing, ("FormatMessageW", "*", 1, "error", error)], report(2, b""))
    yield Row("FormatMessageW (the text of 2) gives an unpaired surrogate",
              [missing, ("FormatMessageW", "*", 1, "unpaired")], report(2, b""))
    yield Row(f"CreateFileW #3 (open_input), error {NT_ACCESS_DENIED:#x}: GetModuleHandleW finds"
              " NTDLL.DLL for its text",
              [("CreateFileW", "input", 1, "error", NT_ACCESS_DENIED)],
              report(NT_ACCESS_DENIED, b""))
    yield Row(f"GetModuleHandleW (the text of {NT_ACCESS_DENIED:#x}), error 126",
              [("CreateFileW", "input", 1, "error", NT_ACCESS_DENIED),
               ("GetModuleHandleW", "*", 1, "error", 126)], report(NT_ACCESS_DENIED, b""))


AREAS = (the_opens, the_reads, the_end_of_the_input, the_versions_of_the_input, the_writes,
         the_closes, the_writes_in_pieces, the_existing_output, the_streams_on_pipes,
         the_standard_handles, the_streams_on_a_console, the_memory, the_system_texts)


def build_matrix():
    """The rows of every area, in this order."""
    return [row for area in AREAS for row in area()]


# --------------------------------------------------------------------------- the shipped exe


def check_shipped(shipped, faults, objdump, nm):
    """The shipped exe imports every wrapped call from KERNEL32 and holds nothing of the shim; the
    test copy imports none of them."""
    problems = []

    def kernel32_imports(exe):
        text = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                              text=True).stdout
        names, dll = set(), None
        for line in text.splitlines():
            match = re.match(r"\s*DLL Name: (\S+)", line)
            if match:
                dll = match.group(1).upper()
            match = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
            if match and dll == "KERNEL32.DLL":
                names.add(match.group(1))
        return names

    imported = kernel32_imports(shipped)
    missing = [n for n in WRAPPED if n not in imported]
    if missing:
        problems.append(f"colorpatch.exe does not import {missing} from KERNEL32")
    taken_over = [n for n in WRAPPED if n in kernel32_imports(faults)]
    if taken_over:
        problems.append(f"the fault copy still imports {taken_over}: the shim was left out")
    symbols = subprocess.run([nm, shipped], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    if "shim_" in symbols:
        problems.append("colorpatch.exe holds the shim's symbols")
    # Each pointer is the import table's own entry (I), none a variable of the program's (D).
    kinds = dict((m.group(2), m.group(1)) for m in re.finditer(r"^\S+ (\w) __imp_(\w+)$",
                                                                 symbols, re.M))
    not_imports = [n for n in WRAPPED if kinds.get(n) != "I"]
    if not_imports:
        problems.append(f"colorpatch.exe's pointers for {not_imports} are not import entries")
    with open(shipped, "rb") as f:
        if b"COLORPATCH_FAULT" in f.read():
            problems.append("colorpatch.exe holds the name of the shim's plan")
    return problems


def tool_ranges(binary, objdump, nm):
    """The offsets from the image base of the tool's own functions (namespace colorpatch), merged
    where they touch, as the shim reads them."""
    header = subprocess.run([objdump, "-p", binary], check=True, stdout=subprocess.PIPE,
                            text=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", header, re.M).group(1), 16)
    text = subprocess.run([nm, "-C", "-n", binary], check=True, stdout=subprocess.PIPE,
                          text=True).stdout
    functions = []
    for line in text.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("t", "T"):
            functions.append((int(parts[0], 16), parts[2]))
    ranges = []
    for (start, name), (end, _) in zip(functions, functions[1:]):
        if not name.startswith("colorpatch::") or end <= start:
            continue
        start, end = start - base, end - base
        if ranges and ranges[-1][1] == start:
            ranges[-1][1] = end
        else:
            ranges.append([start, end])
    assert ranges, f"no function of the tool found in {binary}"
    return ",".join(f"{s:x}-{e:x}" for s, e in ranges)


# --------------------------------------------------------------------------- the cases


def test_the_shipped_exe(pytestconfig):
    expect_no_problems(check_shipped(os.path.abspath(required(pytestconfig, "shipped")),
                                     os.path.abspath(required(pytestconfig, "binary")),
                                     required(pytestconfig, "objdump"), required(pytestconfig, "nm")))


MATRIX = build_matrix()


@matrix_cases(MATRIX)
def test_row(tool, row):
    perform(tool, row)


@pytest.fixture(scope="session")
def tool(pytestconfig, once):
    """The tool under the shim, once the clean runs have shown the calls that the rows are aimed
    at: the clean runs are made once in a run, whatever the number of workers."""
    binary = os.path.abspath(required(pytestconfig, "binary"))
    runner = os.path.abspath(required(pytestconfig, "runner"))

    def clean_runs():
        assert shutil.which("script") is not None, (
            "script (util-linux) is needed to give the tool a console")
        callers = tool_ranges(binary, required(pytestconfig, "objdump"), required(pytestconfig, "nm"))
        check_clean_runs(Tool(binary, runner, callers))
        return callers

    return Tool(binary, runner, once("clean-runs", clean_runs))
