#!/usr/bin/env python3
"""Fault matrix: every system call that a run of colorpatch makes on its files, made to fail in turn.

For each call on the output and input paths (the opens, the fstat that asks whether the output
exists, every read, every write, every close) and each failure that call can meet, the failure is
injected at the 1st, 2nd, ... such call of a fresh run of the real binary: with strace's fault
injection aimed by -P at the file's path and descriptors, or, for transfers that must really move
fewer bytes, with the fault shim preloaded. A clean run first counts the calls. Each injected run is
checked for its status, both streams, the input's hash, and what the output path holds; an
injection that never hit counts as a failure.

    fault_matrix.py --binary PATH --shim PATH [-k SUBSTRING] [--jobs N]
"""

import argparse
import concurrent.futures
import errno
import os
import sys
import traceback

from faults_common import (ALL_GOOD, INPUT, NOT_FOUND, NOT_FOUND_LINE, OK, REFUSED,
                           SIGNATURE, WRITE_ZERO_LINE, Expected, Sandbox, check_run, exists_line,
                           os_error_line, patched, run, shim_calls, shim_env, strace_command,
                           traced_calls)

E = errno
# The failures each call can meet.
PROBE_OPEN_FAULTS = [E.EINTR, E.EIO, E.EACCES, E.ENOENT]
PROBE_FSTAT_FAULTS = [E.EIO, E.EACCES, E.ENOENT]
CREATE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT, E.EACCES, E.EROFS, E.ENOENT]
OPEN_INPUT_FAULTS = [E.EINTR, E.EIO, E.EACCES, E.ENOENT]
# EPIPE is not an error of a file's read, but the read loop gives it a meaning: the end of the input.
READ_FAULTS = [E.EINTR, E.EIO, E.EPIPE]
WRITE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT, E.EFBIG]
CLOSE_FAULTS = [E.EINTR, E.EIO, E.ENOSPC, E.EDQUOT]

# The size of every write in the runs whose output goes out in pieces.
WRITE_CHUNK = 100

OPEN_CALLS = ("openat",)
TRACED = ("openat", "%fstat", "read", "write", "close")


class Injection:
    """One fault at one call of one run. `execute(box)` runs the tool and gives the result and
    whether the fault hit the call it was aimed at; `expect(box)` gives what the run must do."""

    def __init__(self, label, execute, expect, existing=None):
        self.label = label
        self.execute = execute
        self.expect = expect
        self.existing = existing


def ordinal_of(calls, index, names):
    return sum(1 for c in calls[:index + 1] if c.name in names)


def strace_injection(label, binary, role, names, when, tail, expect, existing=None):
    """strace makes the `when`th call named in `names` on the role's path ("input" or "output")
    meet `tail` ("error=EIO", "retval=0")."""

    def execute(box):
        path = box.input if role == "input" else box.output
        log = box.log("trace")
        inject = ",".join(names) + f":{tail}:when={when}"
        result = run(strace_command(binary, box.args(), path, TRACED, log, inject))
        calls = traced_calls(log)
        hits = [i for i, c in enumerate(calls) if c.injected]
        hit = (len(hits) == 1 and calls[hits[0]].name in names and
               ordinal_of(calls, hits[0], names) == when)
        return result, hit, calls

    return Injection(label, execute, expect, existing)


def shim_injection(label, shim, binary, role, call, when, action, expect, chunk=None,
                   existing=None):
    def execute(box):
        path = box.input if role == "input" else box.output
        log = box.log("shim")
        env = shim_env(shim, path, log, call=call, when=when, action=action, chunk=chunk)
        result = run([binary] + box.args(), env=env)
        calls = shim_calls(log)
        hits = [c for c in calls if c.injected]
        hit = len(hits) == 1 and hits[0].name == call and hits[0].ordinal == when
        return result, hit, calls

    return Injection(label, execute, expect, existing)


# --------------------------------------------------------------------------- expected outcomes


def success(box):
    return Expected(OK, stdout=ALL_GOOD, output=patched(box.data))


def report(code, output):
    return lambda box: Expected(REFUSED, stderr=os_error_line(code), output=output)


def already_exists(box):
    return Expected(REFUSED, stderr=os_error_line(E.EEXIST), output=box.existing)


def exists_refusal(box):
    return Expected(REFUSED, stderr=exists_line(box.output), output=box.existing)


def write_zero(output):
    return lambda box: Expected(REFUSED, stderr=WRITE_ZERO_LINE, output=output)


def end_of_input_after(count):
    """A read that meets EPIPE ends the input: the run goes on with the bytes read before it."""
    prefix = INPUT[:count]

    def expect(box):
        if SIGNATURE in prefix:
            return Expected(OK, stdout=ALL_GOOD, output=patched(prefix))
        return Expected(NOT_FOUND, stdout=NOT_FOUND_LINE, output=b"")

    return expect


# --------------------------------------------------------------------------- the matrix


def baseline_trace(binary, role, existing=None):
    with Sandbox(existing=existing) as box:
        path = box.input if role == "input" else box.output
        log = box.log("trace")
        result = run(strace_command(binary, box.args(), path, TRACED, log))
        return result, traced_calls(log)


def baseline_shim(shim, binary, role, chunk):
    with Sandbox() as box:
        path = box.input if role == "input" else box.output
        log = box.log("shim")
        result = run([binary] + box.args(), env=shim_env(shim, path, log, chunk=chunk))
        return result, shim_calls(log)


def require(condition, message):
    if not condition:
        raise RuntimeError(message)


def name(code):
    return E.errorcode[code]


def build_matrix(binary, shim):
    injections = []

    # The output path free: path_exists's open fails by itself, create_output's open succeeds, then
    # one write and the close.
    result, calls = baseline_trace(binary, "output")
    require(result.status == OK, f"clean run failed: {result!r}")
    opens = [c for c in calls if c.name in OPEN_CALLS]
    require(len(opens) == 2 and "O_PATH" in opens[0].args and "O_CREAT" in opens[1].args,
            f"unexpected opens of the output: {opens}")
    for code in PROBE_OPEN_FAULTS:
        injections.append(strace_injection(
            f"output free, open #1 (path_exists) {name(code)}", binary, "output", OPEN_CALLS, 1,
            f"error={name(code)}", success))
    for code in CREATE_FAULTS:
        injections.append(strace_injection(
            f"output free, open #2 (create_output) {name(code)}", binary, "output", OPEN_CALLS, 2,
            f"error={name(code)}", report(code, None)))
    writes = [c for c in calls if c.name == "write"]
    require(len(writes) >= 1, f"no write on the output: {calls}")
    for when in range(1, len(writes) + 1):
        for code in WRITE_FAULTS:
            expect = success if code == E.EINTR else report(code, b"")
            injections.append(strace_injection(
                f"output write #{when} {name(code)}", binary, "output", ("write",), when,
                f"error={name(code)}", expect))
        injections.append(strace_injection(
            f"output write #{when} returns 0", binary, "output", ("write",), when, "retval=0",
            write_zero(b"")))
    closes = [c for c in calls if c.name == "close"]
    require(len(closes) == 1, f"the output should be closed once: {calls}")
    for code in CLOSE_FAULTS:
        injections.append(strace_injection(
            f"output close #1 {name(code)}", binary, "output", ("close",), 1,
            f"error={name(code)}", success))

    # Something at the output path: path_exists opens it, asks fstat, closes it, and says yes.
    existing = b"precious, not to be touched\n"
    result, calls = baseline_trace(binary, "output", existing=existing)
    require(result.status == REFUSED, f"existing output not refused: {result!r}")
    stats = [c for c in calls if c.name not in ("openat", "read", "write", "close")]
    require(len(stats) == 1, f"path_exists should ask fstat once: {calls}")
    fstat_name = stats[0].name
    for code in PROBE_OPEN_FAULTS:
        injections.append(strace_injection(
            f"output exists, open #1 (path_exists) {name(code)}", binary, "output", OPEN_CALLS, 1,
            f"error={name(code)}", already_exists, existing))
    for code in PROBE_FSTAT_FAULTS:
        injections.append(strace_injection(
            f"output exists, {fstat_name} #1 (path_exists) {name(code)}", binary, "output",
            (fstat_name,), 1, f"error={name(code)}", already_exists, existing))
    for code in CLOSE_FAULTS:
        injections.append(strace_injection(
            f"output exists, close #1 (path_exists) {name(code)}", binary, "output", ("close",), 1,
            f"error={name(code)}", exists_refusal, existing))

    # The input: one open, the reads up to the one that gives 0, one close.
    result, calls = baseline_trace(binary, "input")
    require(result.status == OK, f"clean run failed: {result!r}")
    require(len([c for c in calls if c.name in OPEN_CALLS]) == 1, f"one open of the input: {calls}")
    for code in OPEN_INPUT_FAULTS:
        injections.append(strace_injection(
            f"input open #1 {name(code)}", binary, "input", OPEN_CALLS, 1, f"error={name(code)}",
            report(code, b"")))
    reads = [c for c in calls if c.name == "read"]
    require(len(reads) >= 3 and reads[-1].result == 0 and
            sum(c.result for c in reads) == len(INPUT), f"unexpected reads: {reads}")
    for when in range(1, len(reads) + 1):
        before = sum(c.result for c in reads[:when - 1])
        for code in READ_FAULTS:
            if code == E.EINTR:
                expect = success
            elif code == E.EPIPE:
                expect = end_of_input_after(before)
            else:
                expect = report(code, b"")
            injections.append(strace_injection(
                f"input read #{when} {name(code)}", binary, "input", ("read",), when,
                f"error={name(code)}", expect))
    for code in CLOSE_FAULTS:
        injections.append(strace_injection(
            f"input close #1 {name(code)}", binary, "input", ("close",), 1, f"error={name(code)}",
            success))

    # Short reads, one at each read in turn: nothing may be lost.
    for when in range(1, len(reads) + 1):
        injections.append(shim_injection(
            f"input read #{when} short", shim, binary, "input", "read", when, "short", success))

    # The output written in pieces of WRITE_CHUNK bytes, with each fault at each write in turn: the
    # output keeps exactly the pieces written before it.
    result, calls = baseline_shim(shim, binary, "output", WRITE_CHUNK)
    require(result.status == OK, f"run in pieces failed: {result!r}")
    writes = [c for c in calls if c.name == "write"]
    require(len(writes) == -(-len(INPUT) // WRITE_CHUNK), f"unexpected writes: {writes}")
    for when in range(1, len(writes) + 1):
        kept = patched(INPUT)[:sum(c.result for c in writes[:when - 1])]
        for code in WRITE_FAULTS:
            expect = success if code == E.EINTR else report(code, kept)
            injections.append(shim_injection(
                f"output in pieces, write #{when} {name(code)}", shim, binary, "output", "write",
                when, f"error:{code}", expect, chunk=WRITE_CHUNK))
        injections.append(shim_injection(
            f"output in pieces, write #{when} returns 0", shim, binary, "output", "write", when,
            "zero", write_zero(kept), chunk=WRITE_CHUNK))
        injections.append(shim_injection(
            f"output in pieces, write #{when} short", shim, binary, "output", "write", when,
            "short", success, chunk=WRITE_CHUNK))
    return injections


def lossless_in_single_bytes(binary, shim):
    """Every read and every write moving one byte at a time still gives the exact copy."""
    problems = []
    for role in ("input", "output"):
        with Sandbox() as box:
            path = box.input if role == "input" else box.output
            log = box.log("shim")
            result = run([binary] + box.args(), env=shim_env(shim, path, log, chunk=1))
            problems += [f"{role} in single bytes: {p}" for p in check_run(box, result, success(box))]
            moved = [c for c in shim_calls(log) if c.name in ("read", "write") and c.result > 0]
            if len(moved) != len(INPUT):
                problems.append(f"{role} in single bytes: {len(moved)} transfers of one byte")
    return problems


def perform(injection):
    with Sandbox(existing=injection.existing) as box:
        result, hit, calls = injection.execute(box)
        problems = [] if hit else ["the fault never hit the call it was aimed at"]
        problems += check_run(box, result, injection.expect(box))
        return hit, problems, result, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("-k", dest="only", default="")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    shim = os.path.abspath(options.shim)

    injections = [i for i in build_matrix(binary, shim) if options.only in i.label]
    hits = as_specified = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        futures = [(i, pool.submit(perform, i)) for i in injections]
        for injection, future in futures:
            try:
                hit, problems, result, calls = future.result()
            except Exception:
                print(f"FAIL {injection.label}: the case broke")
                traceback.print_exc()
                continue
            hits += hit
            if problems:
                print(f"FAIL {injection.label}:")
                for problem in problems:
                    print(f"       {problem}")
                print(f"       run: {result!r}")
                print(f"       calls: {calls}")
            else:
                as_specified += 1

    extra = lossless_in_single_bytes(binary, shim) if not options.only else []
    for problem in extra:
        print(f"FAIL {problem}")
    print(f"fault matrix: {hits} injected, {as_specified} as specified"
          f" (of {len(injections)} aimed)")
    return 0 if injections and as_specified == len(injections) and not extra else 1


if __name__ == "__main__":
    sys.exit(main())
