"""Real faults under colorpatch, none of them injected, and the race for the output path.

- a file system that fills up during the write (a small tmpfs, mounted in a mount namespace of its
  own: as root, or else in a user namespace; skipped with the reason when neither can be had);
- a file size limit (RLIMIT_FSIZE, every signal at its default) that the write of the output and
  the print of "all good" run into;
- the order of the success path: the output written, both files closed, then "all good";
- an address space limit (RLIMIT_AS) that the input buffer cannot grow past, also with standard
  error closed;
- a fine scan of address space limits, from too small for the program to start up to enough, with a
  short and a 120 KB input path: every run that reaches the tool ends in the patch, the failure
  report or the memory failure, never by a signal;
- something created at the output path after path_exists has said no and before create_output,
  with the process held there by the fault shim and, separately, by strace's delay injection.

    build/test/pytest tests/faults/real_faults.py --binary PATH --shim PATH [--sanitized]
                      [-k EXPRESSION] [-v]

Ends with status 1 if a case failed, else 77 (skipped) if a case could not run here, else 0. The
cases that limit the address space are deselected for a sanitized binary (--sanitized).
"""

import errno
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import time

import pytest

from checks import expect_no_problems, packet_pipe, required, skip
from colorpatch_testing import (ABNORMAL, ALL_GOOD, COLOR, INPUT_CHANGED_LINE, MEMORY_LINE, OK,
                                REFUSED, SIGNATURE, Result, patched, read, sha, write)
from faults_common import (Expected, Sandbox, check_run, errno_line, run, shim_calls, shim_env,
                           strace_works, traced_calls)


def expect_clean(box, result, expected):
    expect_no_problems(check_run(box, result, expected), f"    run: {result!r}")


def big_input(size):
    """The signature early, so that any prefix the output keeps shows the patched color."""
    body = bytes((i * 131 + 17) % 256 for i in range(size))
    return body[:100] + SIGNATURE + body[100:size - len(SIGNATURE)]


def expect_prefix(box, result, code):
    assert (result.status == REFUSED and result.stdout == b"" and
            result.stderr == errno_line(code)), f"the report of {errno.errorcode[code]}: {result!r}"
    kept = read(box.output)
    whole = patched(box.data)
    assert 0 < len(kept) < len(whole) and kept == whole[:len(kept)], (
        f"the output should keep a prefix of the patched copy, has {len(kept)} bytes")
    return len(kept)


class Build:
    """What the cases share: the binary, the fault shim, and whether the binary is sanitized."""

    def __init__(self, binary, shim, sanitized):
        self.binary = binary
        self.shim = shim
        self.sanitized = sanitized


# For the cases that limit the address space: no such limit leaves a sanitized binary its shadow
# memory (deselected, tests/conftest.py).
not_sanitized = pytest.mark.only_if(lambda config: not config.getoption("sanitized"),
                                    "a sanitized binary needs more address space than that")


@pytest.fixture(scope="session")
def build(pytestconfig):
    return Build(os.path.abspath(required(pytestconfig, "binary")),
                 os.path.abspath(required(pytestconfig, "shim")),
                 pytestconfig.getoption("sanitized"))


# --------------------------------------------------------------------------- the cases


def test_full_file_system(build):
    unshare = shutil.which("unshare")
    if unshare is None:
        skip("unshare (util-linux) is not installed", None)
    if os.geteuid() == 0:
        namespace = [unshare, "--mount", "--propagation", "private"]
    else:
        namespace = [unshare, "--user", "--map-root-user", "--mount", "--propagation", "private"]
    data = big_input(300_000)
    with Sandbox(data=data) as box:
        mount_point = os.path.join(box.logs, "small")
        os.mkdir(mount_point)
        # The tmpfs lives only as long as the namespace: the output is copied out before it ends.
        script = ('mount -t tmpfs -o size=64k colorpatch-full "$1" || exit 97\n'
                  '"$2" "$3" "$4" "$1/out.bin" >"$5/stdout" 2>"$5/stderr"\n'
                  'echo $? >"$5/status"\n'
                  'cp "$1/out.bin" "$6" || exit 98\n')
        colour, input_path, _ = box.args()
        probe = run(namespace + ["sh", "-c", script, "sh", mount_point, build.binary, colour,
                                 input_path, box.logs, box.output])
        if probe.status == 97 or (probe.status != 0 and not os.path.exists(box.log("status"))):
            reason = probe.stderr.decode(errors="replace").strip()
            skip(f"no tmpfs could be mounted: {reason}", None)
        assert probe.status == 0, f"the namespace script failed: {probe!r}"
        result = Result(int(read(box.log("status"))), read(box.log("stdout")),
                        read(box.log("stderr")))
        kept = expect_prefix(box, result, errno.ENOSPC)
        print(f"StorageFull after {kept} of {len(data)} bytes")


def test_file_size_limit(build):
    """RLIMIT_FSIZE with SIGXFSZ at its default disposition, as a shell that never touched signals
    starts the tool: the write fails with EFBIG instead of the signal killing the process."""
    limit = 4096
    data = big_input(10_000)

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    with Sandbox(data=data) as box:
        result = run(["env", "--default-signal", build.binary] + box.args(),
                     preexec_fn=limit_file_size)
        kept = expect_prefix(box, result, errno.EFBIG)
        assert kept == limit, f"the output should hold exactly {limit} bytes, has {kept}"

    # Standard output a file already at the limit: "all good" cannot be written.
    with Sandbox() as box:
        stdout_path = box.log("stdout")
        write(stdout_path, b"x" * limit)
        with open(stdout_path, "ab") as stdout:
            proc = subprocess.run(["env", "--default-signal", build.binary] + box.args(),
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                  preexec_fn=limit_file_size, timeout=60)
        result = Result(proc.returncode, read(stdout_path)[limit:], proc.stderr)
        expect_clean(box, result, Expected(
            ABNORMAL, stderr=b"failed printing to stdout: File too large (os error 27)\n",
            output=patched(box.data)))
    print(f"FileTooLarge after {kept} bytes; a full standard output file is a failed print")


def test_success_order(build):
    """"all good" comes only after the output is written and both files are closed, the input
    first."""
    if not strace_works():
        skip("strace is missing or cannot trace here (no ptrace?)", "check")
    with Sandbox() as box:
        log = box.log("trace")
        command = ["strace", "-f", "-qq", "-y", "-s", "0", "-o", log, "-e", "trace=write,close",
                   build.binary] + box.args()
        result = run(command)
        expect_clean(box, result, Expected(OK, stdout=ALL_GOOD, output=patched(box.data)))
        names = {box.input: "input", box.output: "output"}
        events = []
        for call in traced_calls(log):
            target = re.match(r"(\d+)<([^>]*)>", call.args)
            if target is None:
                continue
            fd, path = int(target.group(1)), target.group(2)
            what = "stdout" if fd == 1 else names.get(path)
            if what is not None:
                events.append(f"{call.name} {what}")
        first_write = events.index("write output")
        order = [e for i, e in enumerate(events[first_write:])
                 if i == 0 or e != events[first_write + i - 1]]
        assert order == ["write output", "close input", "close output", "write stdout"], (
            f"the order of the success path: {events}")
        print(", ".join(order))


@not_sanitized
def test_address_space_limit(build):
    # Not a capacity itself, so that the size reported cannot be mistaken for the limit.
    limit = 96 << 20

    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    with Sandbox() as box:
        # An endless input: the buffer grows until the limit stops it.
        args = box.args()
        args[1] = "/dev/zero"
        result = run([build.binary] + args, preexec_fn=limit_address_space)
        match = MEMORY_LINE.fullmatch(result.stderr)
        assert result.status == ABNORMAL and result.stdout == b"" and match is not None, (
            f"the allocation failure: {result!r}")
        size = int(match.group(1))
        capacities = {32 << k for k in range(64)}
        assert size in capacities and size // 2 < limit, (
            f"{size} should be one of the doubling capacities 32, 64, ..., the first that the "
               f"limit does not leave room for")
        assert read(box.output) == b"", "the output should be left empty"
        print(f"memory allocation of {size} bytes failed under a limit of {limit} bytes")


@not_sanitized
def test_memory_failure_with_standard_error_closed(build):
    """The memory failure's line is never written into a file that took standard error's
    descriptor: the output opened while descriptor 2 is closed must stay empty."""
    limit = 96 << 20

    def close_stderr_and_limit():
        os.close(2)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    with Sandbox() as box:
        args = box.args()
        args[1] = "/dev/zero"
        result = run([build.binary] + args, preexec_fn=close_stderr_and_limit)
        assert result.status == ABNORMAL and result.stdout == b"" and result.stderr == b"", (
            f"the allocation failure with standard error closed: {result!r}")
        assert os.path.exists(box.output) and read(box.output) == b"", (
            f"the output should be left empty, holds {read(box.output)[:80]!r}"
               if os.path.exists(box.output) else "the output should be left empty, is missing")
        print("status 4, the output empty")


# The loader's own lines when it cannot map the program or set up its first thread: such a run
# never reached the tool.
LOADER_LINE = re.compile(rb"[^\n]*(?:error while loading shared libraries|cannot allocate)[^\n]*\n")
FAILURE_REPORT_LINE = re.compile(rb'Error: Os \{ code: \d+, kind: \w+, message: "[^\n]*" \}\n')


def run_under_limit(binary, box, input_path, limit):
    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    if os.path.lexists(box.output):
        os.unlink(box.output)
    try:
        return run([binary, COLOR, input_path, "out.bin"], cwd=box.dir,
                   preexec_fn=None if limit is None else limit_address_space)
    except OSError as error:
        # exec itself refused: no room for the arguments under the limit.
        if error.errno != errno.E2BIG:
            raise
        return Result(None, b"", b"")


def classify_under_limit(box, result):
    """What the run ended in ("not started", "patched", "report", "memory"), or raises the fault."""
    present = os.path.lexists(box.output)
    kept = read(box.output) if present else None
    whole = patched(box.data)
    if result.status is None:
        return "not started"
    assert result.status >= 0, f"ended by signal {-result.status}: {result!r}"
    assert sha(box.input) == box.input_sha, "the input changed"
    assert sorted(set(os.listdir(box.dir)) - {"in.bin", "out.bin"}) == [], "stray files"
    if result.status == 127 and result.stdout == b"" and LOADER_LINE.fullmatch(result.stderr):
        assert not present, "the loader's failure left an output"
        return "not started"
    if result.status == 0:
        assert result.stdout == ALL_GOOD and result.stderr == b"" and kept == whole, (
            f"the patch: {result!r}, output {len(kept or b'')} bytes")
        return "patched"
    if result.status == REFUSED:
        assert (result.stdout == b"" and FAILURE_REPORT_LINE.fullmatch(result.stderr) and
                kept in (None, b"")), f"the failure report: {result!r}, output {kept!r}"
        return "report"
    assert (result.status == ABNORMAL and result.stdout == b"" and
            MEMORY_LINE.fullmatch(result.stderr)), (
        f"neither the patch, the failure report nor the memory failure: {result!r}")
    assert kept is None or whole.startswith(kept), (
        "after the memory failure the output may be absent or a prefix of the patched copy")
    return "memory"


def reaches_the_tool(result):
    """False for a run that the system could not start: exec refused, the loader's words, or the
    kernel's SIGSEGV when exec cannot map the program, with nothing printed."""
    if result.status is None:
        return False
    if result.status == 127 and result.stdout == b"" and LOADER_LINE.fullmatch(result.stderr):
        return False
    return not (result.status == -signal.SIGSEGV and result.stdout == b"" and result.stderr == b"")


@not_sanitized
@pytest.mark.parametrize("input_path", ["in.bin", "./" * 60000 + "in.bin"],
                         ids=["short path", "120 KB path"])
def test_address_space_scan(build, input_path):
    """Every address space limit, one page a step, from where the program cannot be started up to
    where every run ends as an unlimited one does. The range is measured per path: the lowest limit
    at which the tool starts, by bisection, then the scan from a little below it until the unlimited
    outcome has held for a stretch."""
    page = os.sysconf("SC_PAGE_SIZE")
    below, stretch, most = 16, 64, 4096  # pages
    name = "short path" if len(input_path) < 100 else "120 KB path"
    with Sandbox() as box:
        unlimited = run_under_limit(build.binary, box, input_path, None)
        final = classify_under_limit(box, unlimited)
        low, high = 16, 1 << 16  # pages; the tool cannot start at the one, does at the other
        for bound, starts in ((low, False), (high, True)):
            result = run_under_limit(build.binary, box, input_path, bound * page)
            assert reaches_the_tool(result) == starts, (
                f"{name}: the tool should {'' if starts else 'not '}start with "
                   f"{bound * page} bytes: {result!r}")
        while high - low > 1:
            middle = (low + high) // 2
            if reaches_the_tool(run_under_limit(build.binary, box, input_path, middle * page)):
                high = middle
            else:
                low = middle
        counts = {}
        same = 0
        pages = high - below
        while same < stretch:
            assert pages < high + most, f"{name}: no end to the scan by {pages * page} bytes"
            result = run_under_limit(build.binary, box, input_path, pages * page)
            try:
                ended = classify_under_limit(box, result)
            except AssertionError as error:
                raise AssertionError(f"{name}, limit {pages * page} bytes: {error}") from None
            counts[ended] = counts.get(ended, 0) + 1
            outcome = (result.status, result.stdout, result.stderr)
            same = same + 1 if outcome == (unlimited.status, unlimited.stdout,
                                           unlimited.stderr) else 0
            pages += 1
        assert counts.get("not started") and counts.get("memory"), (
            f"{name}: the scan should meet both the loader's failure and the memory "
               f"failure: {counts}")
        tally = ", ".join(f"{what} {count}" for what, count in sorted(counts.items()))
        print(f"{name}: {sum(counts.values())} limits, {(high - below) * page >> 10} to "
              f"{(pages - 1) * page >> 10} KiB ({tally}; unlimited: {final})")


INTRUDERS = {
    "file": lambda path: write(path, b"the other program's file\n"),
    "directory": lambda path: os.mkdir(path),
    "dangling link": lambda path: os.symlink("nowhere.bin", path),
}


def snapshot(path):
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return ("directory", sorted(os.listdir(path)))
    return ("file", read(path))


def held_by_the_shim(build, box, path, call, when, meanwhile):
    """Runs the tool held by the shim right after its `when`-th `call` on `path`; `meanwhile()`
    runs while it waits. Gives the run's result and the shim's log."""
    signal_r, signal_w = os.pipe()
    wait_r, wait_w = os.pipe()
    log = box.log("shim")
    env = shim_env(build.shim, path, log, call=call, when=when, action="pause",
                   extra={"COLORPATCH_FAULT_SIGNAL_FD": str(signal_w),
                          "COLORPATCH_FAULT_WAIT_FD": str(wait_r)})
    proc = subprocess.Popen([build.binary] + box.args(), env=env, pass_fds=(signal_w, wait_r),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    os.close(signal_w)
    os.close(wait_r)
    try:
        ready, _, _ = select.select([signal_r], [], [], 30)
        assert ready and os.read(signal_r, 1) == b"s", f"the run never reached {call} #{when}"
        meanwhile()
        os.write(wait_w, b"g")
        stdout, stderr = proc.communicate(timeout=30)
    finally:
        os.close(signal_r)
        os.close(wait_w)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return Result(proc.returncode, stdout, stderr), log


@pytest.mark.parametrize("what", INTRUDERS)
def test_race_held_by_the_shim(build, what):
    create = INTRUDERS[what]
    with Sandbox() as box:
        seen = {}

        def intrude():
            create(box.output)
            seen["before"] = snapshot(box.output)

        # Held right after path_exists's open (which fails: nothing is there yet).
        result, log = held_by_the_shim(build, box, box.output, "open", 1, intrude)
        opens = [c for c in shim_calls(log) if c.name == "open"]
        assert (len(opens) == 2 and opens[0].injected and opens[0].errno == errno.ENOENT and
                opens[1].errno == errno.EEXIST), (
            f"{what}: path_exists should have said no, create_output met EEXIST: {opens}")
        assert (result.status == REFUSED and result.stdout == b"" and
                result.stderr == errno_line(errno.EEXIST)), f"{what}: {result!r}"
        assert snapshot(box.output) == seen["before"], f"{what}: the intruder was changed"
    print("AlreadyExists, untouched")


def test_race_held_by_strace(build):
    if not strace_works():
        skip("strace is missing or cannot trace here (no ptrace?)", "check")
    with Sandbox() as box:
        log = box.log("trace")
        # create_output's open is held on entry; the file appears while it waits.
        command = ["strace", "-f", "-qq", "-s", "0", "-o", log, "-P", box.output, "-e",
                   "trace=openat", "--inject=openat:delay_enter=5000000:when=2", build.binary]
        proc = subprocess.Popen(command + box.args(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                with open(log) if os.path.exists(log) else open(os.devnull) as f:
                    if "O_CREAT" in f.read():
                        break
                time.sleep(0.01)
            else:
                raise AssertionError("create_output's open was never held")
            content = b"written while colorpatch waited\n"
            write(box.output, content)
            stdout, stderr = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        result = Result(proc.returncode, stdout, stderr)
        calls = traced_calls(log)
        assert (len(calls) == 2 and calls[0].result == -1 and calls[1].result == -1 and
                "EEXIST" in open(log).read()), f"the opens: {calls}"
        expect_clean(box, result, Expected(REFUSED, stderr=errno_line(errno.EEXIST),
                                           output=content))
        print("AlreadyExists, untouched")



# --------------------------------------------------------------------------- a changing input

# An input of many reads (32, 32, 64, 128, ... bytes), the signature in its first 32 bytes; the
# tool is held after its fifth read, when 512 bytes are in.
CHANGING = SIGNATURE + bytes((i * 7 + 3) % 251 for i in range(64 * 1024 - len(SIGNATURE)))
READ_BEFORE_THE_HOLD = 512


def truncate_below_what_was_read(path):
    os.truncate(path, 100)


def rewrite_past_it_keeping_its_size(path):
    with open(path, "r+b") as f:
        f.seek(READ_BEFORE_THE_HOLD + 1000)
        f.write(b"\xee" * 64)


def rewrite_it_whole_with_zeros(path):
    write(path, bytes(len(CHANGING)))


def grow_it(path):
    with open(path, "ab") as f:
        f.write(b"appended while it was read")


@pytest.mark.parametrize("change", [truncate_below_what_was_read, rewrite_past_it_keeping_its_size,
                                    rewrite_it_whole_with_zeros, grow_it],
                         ids=lambda change: change.__name__.replace("_", " "))
def test_an_input_changed_while_it_is_read(build, change):
    """A copy of two versions of the input is never called good: the run ends as a failed read
    does, with the output left empty."""
    with Sandbox(data=CHANGING) as box:
        # Older than the run, as an input is: the change gives it a modification time of its own
        # even where the clock's ticks are coarse.
        past = time.time() - 100
        os.utime(box.input, (past, past))
        result, log = held_by_the_shim(build, box, box.input, "read", 5,
                                       lambda: change(box.input))
        reads = [c for c in shim_calls(log) if c.name == "read"]
        assert sum(c.result for c in reads[:5]) == READ_BEFORE_THE_HOLD, reads
        assert result == Result(REFUSED, b"", INPUT_CHANGED_LINE)
        assert read(box.output) == b""


def read_it_all(path):
    read(path)


@pytest.mark.parametrize("call, when, meanwhile", [
    ("read", 5, read_it_all),
    ("close", 1, truncate_below_what_was_read),
    ("close", 1, rewrite_it_whole_with_zeros),
], ids=["read by another program while it is read", "truncated once the read has ended",
        "rewritten once the read has ended"])
def test_an_input_only_read_meanwhile_or_changed_after_the_read(build, call, when, meanwhile):
    """Another program's reads change nothing that is compared, and a change after the read has
    ended (here while the input is closed) is no change of what was read: the whole copy."""
    with Sandbox(data=CHANGING) as box:
        result, _ = held_by_the_shim(build, box, box.input, call, when,
                                     lambda: meanwhile(box.input))
        assert result == Result(OK, ALL_GOOD, b"")
        assert read(box.output) == patched(CHANGING)


def test_a_packet_pipe_whose_fstat_fails_loses_no_byte(build):
    """Where the input's kind cannot be told, each request has room for a whole packet: a packet
    of a pipe in packet mode is never cut."""
    reader, writer = packet_pipe()
    packet = SIGNATURE + bytes(range(256)) * 4
    with Sandbox() as box:
        log = box.log("shim")
        # /dev/stdin's fstats: its identity, then the one that tells a pipe.
        env = shim_env(build.shim, "/dev/stdin", log, call="fstat", when=2, action="error:5")
        try:
            os.write(writer, packet)
            os.close(writer)
            proc = subprocess.run([build.binary, COLOR, "/dev/stdin", box.output], env=env,
                                  stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=60)
        finally:
            os.close(reader)
        fstats = [c for c in shim_calls(log) if c.name == "fstat"]
        assert [c.injected for c in fstats] == [False, True], fstats
        assert Result(proc.returncode, proc.stdout, proc.stderr) == Result(OK, ALL_GOOD, b"")
        assert read(box.output) == patched(packet)
