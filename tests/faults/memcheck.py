"""colorpatch under valgrind's memcheck.

1. blackbox: every black-box case, with the tool run through memcheck: any memory error or any
   lost block (definite, indirect or possible), on any path, makes the run end with status 99,
   which the case then reports as a failure; the logs must stay empty.
2. The paths on which the run returns rather than ending the process itself (success, and each
   failed file operation that is reported), a case each: every heap block freed, and no
   descriptor left open but those the process inherited.

    build/test/pytest tests/faults/memcheck.py --binary PATH [--blackbox PATH] [-k EXPRESSION] [-v]

Without valgrind, every case is skipped (status 77).
"""

import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from checks import expect_no_problems, required, skip
from colorpatch_testing import SKIPPED, write
from faults_common import INPUT

ERROR_STATUS = 99
LOG_FD = 1019
VALGRIND = ["valgrind", "--vgdb=no", f"--error-exitcode={ERROR_STATUS}", "--leak-check=full"]
INSTALL_GROUP = re.compile(r"tools/install-deps\.sh ([a-z]+)")

# The black-box suite as CTest runs it: pytest with the suites' settings, writing no bytecode.
PYTEST = [sys.executable, "-B", "-m", "pytest", "-c",
          str(Path(__file__).resolve().parents[1] / "pytest.ini")]


class Programs:
    def __init__(self, binary, blackbox):
        self.binary = binary
        self.blackbox = blackbox


@pytest.fixture(scope="session")
def programs(pytestconfig):
    if shutil.which("valgrind") is None:
        skip("valgrind is not installed", "check")
    return Programs(os.path.abspath(required(pytestconfig, "binary")),
                    os.path.abspath(pytestconfig.getoption("blackbox")))


def test_blackbox(programs, capsys):
    with capsys.disabled():
        print(f"memcheck: the black-box suite under valgrind ({programs.blackbox}), a minute or more",
              flush=True)
    with tempfile.TemporaryDirectory(prefix="colorpatch-memcheck-") as logs:
        # valgrind's own --log-file would take the lowest free descriptor and keep it open for the
        # tool: a case that starts the tool without standard output would find the log there. The
        # shell opens the log on a high descriptor instead and leaves the low ones as they came.
        memcheck = VALGRIND + ["-q", "--show-leak-kinds=definite,indirect,possible",
                               "--errors-for-leak-kinds=definite,indirect,possible",
                               f"--log-fd={LOG_FD}"]
        script = f'exec {LOG_FD}>>"$0/memcheck.$$.log" && exec {shlex.join(memcheck)} "$@"'
        runner = ["bash", "-c", script, logs]
        proc = subprocess.run([*PYTEST, programs.blackbox, "-v", "--binary", programs.binary,
                               "--runner", shlex.join(runner)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=1800)
        # The black-box suite's lines, set in: its skips and failures are not this suite's own.
        # Straight to the terminal, past pytest's capture: a skip below names them, and a skipped
        # case's captured output is never shown.
        lines = proc.stdout.splitlines()
        with capsys.disabled():
            for line in lines:
                print(f"  | {line}")
        problems = []
        if proc.returncode not in (0, SKIPPED):
            problems.append(f"the black-box cases failed under memcheck (status {proc.returncode})")
        runs = 0
        for name in sorted(os.listdir(logs)):
            runs += 1
            with open(os.path.join(logs, name)) as f:
                text = f.read()
            if text.strip():
                problems.append(f"memcheck reported, in {name}:\n{text}")
        if runs == 0:
            problems.append("no run of the tool went through memcheck")
    expect_no_problems(problems)
    if proc.returncode == SKIPPED:
        skips = [line for line in lines if line.startswith("skip")]
        group = next((m.group(1) for line in skips for m in INSTALL_GROUP.finditer(line)), None)
        names = ", ".join(line[len("skip "):].split(":")[0] for line in skips)
        skip(f"black-box cases skipped under memcheck, as their lines above say: {names}", group)
    print(f"{runs} black-box runs of the tool")


OPEN_FD = re.compile(r"^==\d+== Open file descriptor (\d+):.*\n==\d+== +(.*)$", re.MULTILINE)


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))


# The returning paths: label, arguments, status and what the tool starts in.
RETURNING_PATHS = [
    ("success", ["FF8000FF", "in.bin", "out1.bin"], 0, None),
    ("output cannot be created", ["FF8000FF", "in.bin", "no_dir/out.bin"], 1, None),
    ("input missing", ["FF8000FF", "missing.bin", "out2.bin"], 1, None),
    ("input cannot be read", ["FF8000FF", "folder", "out3.bin"], 1, None),
    ("output cannot be written", ["FF8000FF", "in.bin", "out4.bin"], 1, limit_file_size),
    ("a word that is not text", ["FF8000FF", b"in\xff.bin", "out5.bin"], 1, None),
]


def returning_path(programs, label, args, status, preexec):
    """Runs the tool under memcheck on one returning path, in a fresh folder."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="colorpatch-memcheck-") as tmp:
        write(os.path.join(tmp, "in.bin"), INPUT)
        os.mkdir(os.path.join(tmp, "folder"))
        # The log goes to a pipe, which a file size limit does not reach.
        reader, writer = os.pipe()
        command = VALGRIND + ["--show-leak-kinds=all", "--track-fds=yes",
                              f"--log-fd={writer}", programs.binary] + args
        proc = subprocess.Popen(command, cwd=tmp, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                pass_fds=(writer,), preexec_fn=preexec)
        os.close(writer)
        with os.fdopen(reader) as f:
            text = f.read()
        stdout, stderr = proc.communicate(timeout=300)
    if proc.returncode != status:
        problems.append(f"{label}: status {proc.returncode}, expected {status}; "
                        f"stdout={stdout!r} stderr={stderr!r}")
    if "ERROR SUMMARY: 0 errors" not in text:
        problems.append(f"{label}: memcheck found errors:\n{text}")
    if "All heap blocks were freed -- no leaks are possible" not in text:
        problems.append(f"{label}: heap blocks still in use at exit:\n{text}")
    for fd, origin in OPEN_FD.findall(text):
        if "<inherited from parent>" not in origin and int(fd) != writer:
            problems.append(f"{label}: descriptor {fd} left open ({origin})")
    expect_no_problems(problems)


@pytest.mark.parametrize("label, args, status, preexec", RETURNING_PATHS,
                         ids=[row[0] for row in RETURNING_PATHS])
def test_returning_path(programs, label, args, status, preexec):
    returning_path(programs, label, args, status, preexec)
