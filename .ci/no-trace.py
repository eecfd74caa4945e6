#!/usr/bin/env python3
"""Runs a command of the project with a fresh HOME and a fresh TMPDIR and holds it to leaving no
trace outside the source tree: 5 s after it returned, both folders must be empty and no process
that it started may be alive.

    .ci/no-trace.py COMMAND [ARGUMENTS...]
    .ci/no-trace.py --self-test    shows that it finds each kind of trace

The XDG base folders are unset, so that whatever a tool keeps for the user lands in HOME, where it
is seen. This process is its command's subreaper: a process of the command that outlives its
parent (a daemon such as wineserver) becomes its child, so the processes of the run are exactly
its descendants, and no other process of the machine is taken for one. Whatever is found is
listed, the processes are ended and the folders removed. Exits with the command's status if it
failed, 1 if it left a trace, else 0.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GRACE = 5  # seconds after the command returned
PR_SET_CHILD_SUBREAPER = 36
XDG = ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
       "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS")


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        error = ctypes.get_errno()
        sys.exit(f"no-trace: prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(error)}")


def descendants():
    """pid: command line of every living process below this one."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name, in parentheses, may hold spaces: the fields follow its last ")".
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z":
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = {}, [os.getpid()]
    while queue:
        for pid in children.get(queue.pop(), []):
            try:
                line = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ")
            except OSError:
                continue
            found[pid] = line.decode(errors="replace").strip()
            queue.append(pid)
    return found


def reap():
    """Collects the exit statuses of the children that have ended, adopted ones among them."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end(processes):
    """Kills the processes and waits, at most 10 s, until no descendant is left."""
    for pid in processes:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while descendants() and time.monotonic() < deadline:
        reap()
        time.sleep(0.1)
    reap()


def contents(folder):
    """Every path under FOLDER, relative to it, sorted."""
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


def check(command):
    become_subreaper()
    base = Path(tempfile.mkdtemp(prefix="colorpatch-no-trace-"))
    home, tmp = base / "home", base / "tmp"
    home.mkdir()
    tmp.mkdir()
    # A TMPDIR as /tmp is, which every user may enter and make folders in: the release check makes
    # its second build there as another user.
    base.chmod(0o755)
    tmp.chmod(0o1777)
    environment = {key: value for key, value in os.environ.items() if key not in XDG}
    environment.update(HOME=str(home), TMPDIR=str(tmp))

    print(f"no-trace: {' '.join(command)}, with HOME={home} and TMPDIR={tmp}", flush=True)
    start = time.monotonic()
    status = subprocess.run(command, cwd=ROOT, env=environment).returncode
    took = time.monotonic() - start
    time.sleep(GRACE)
    reap()

    traces = []
    alive = descendants()
    for pid, line in sorted(alive.items()):
        traces.append(f"process {pid} still runs: {line}")
    for name, folder in (("HOME", home), ("TMPDIR", tmp)):
        left = contents(folder)
        for path in left[:40]:
            traces.append(f"{name} holds {path}")
        if len(left) > 40:
            traces.append(f"{name} holds {len(left) - 40} more")

    end(alive)
    shutil.rmtree(base, ignore_errors=True)

    for trace in traces:
        print(f"no-trace: {trace}", file=sys.stderr)
    if status != 0:
        print(f"no-trace: {command[0]} exited with status {status}", file=sys.stderr)
        return status
    if traces:
        print(f"no-trace: {' '.join(command)} left a trace ({took:.0f} s)", file=sys.stderr)
        return 1
    print(f"no-trace: {' '.join(command)}: HOME and TMPDIR empty, no process alive {GRACE} s after"
          f" ({took:.0f} s)")
    return 0


# Commands that leave traces, each with the lines that the check must print for them: files in
# each folder, a process that outlives the command in a session of its own (as a daemon does), and
# both. Each kind alone must fail the check too.
DAEMON = "setsid -f sleep 3600 </dev/null >/dev/null 2>&1"
FILES = 'touch "$HOME/left" "$TMPDIR/left"'
FOUND_DAEMON = re.compile(r"no-trace: process \d+ still runs: sleep 3600")
FOUND_FILES = [re.compile(r"no-trace: HOME holds left"), re.compile(r"no-trace: TMPDIR holds left")]
SELF_TESTS = {
    "a file left in HOME and in TMPDIR and a daemon": (f"{FILES} && {DAEMON}",
                                                       [FOUND_DAEMON, *FOUND_FILES]),
    "files alone": (FILES, FOUND_FILES),
    "a daemon alone": (DAEMON, [FOUND_DAEMON]),
}


def self_test():
    become_subreaper()
    problems = []
    for name, (script, finds) in SELF_TESTS.items():
        run = subprocess.run([sys.executable, __file__, "sh", "-c", script],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             timeout=120)
        reap()
        found = [] if run.returncode == 1 else [f"status {run.returncode}, not 1"]
        lines = run.stderr.splitlines()
        found += [f"no line matches {pattern.pattern}" for pattern in finds
                  if not any(pattern.fullmatch(line) for line in lines)]
        left = descendants()
        found += [f"process {pid} was not ended: {line}" for pid, line in left.items()]
        end(left)
        problems += [f"{name}: {problem}" for problem in found]
        if found:
            problems.append(run.stderr.rstrip("\n"))
    for problem in problems:
        print(f"no-trace: self-test: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"no-trace: self-test: found each of {', '.join(SELF_TESTS)}")
    return 0


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    if command == ["--self-test"]:
        return self_test()
    return check(command)


if __name__ == "__main__":
    sys.exit(main())
