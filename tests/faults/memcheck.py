#!/usr/bin/env python3
"""colorpatch under valgrind's memcheck.

1. Every black-box case, with the tool run through memcheck: any memory error or any lost block
   (definite, indirect or possible), on any path, makes the run end with status 99, which the case
   then reports as a failure; the logs must stay empty.
2. The paths on which the run returns rather than ending the process itself (success, and each
   failed file operation that is reported): every heap block freed, and no descriptor left open but
   those the process inherited.

    memcheck.py --binary PATH [--blackbox PATH]

Without valgrind, ends at once with status 77 (skipped).
"""

import argparse
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from colorpatch_testing import SKIPPED, write
from faults_common import INPUT

ERROR_STATUS = 99
LOG_FD = 1019
VALGRIND = ["valgrind", "--vgdb=no", f"--error-exitcode={ERROR_STATUS}", "--leak-check=full"]


def blackbox_under_memcheck(binary, blackbox):
    with tempfile.TemporaryDirectory(prefix="colorpatch-memcheck-") as logs:
        # valgrind's own --log-file would take the lowest free descriptor and keep it open for the
        # tool: a case that starts the tool without standard output would find the log there. The
        # shell opens the log on a high descriptor instead and leaves the low ones as they came.
        memcheck = VALGRIND + ["-q", "--show-leak-kinds=definite,indirect,possible",
                               "--errors-for-leak-kinds=definite,indirect,possible",
                               f"--log-fd={LOG_FD}"]
        script = f'exec {LOG_FD}>>"$0/memcheck.$$.log" && exec {shlex.join(memcheck)} "$@"'
        runner = ["bash", "-c", script, logs]
        proc = subprocess.run([sys.executable, blackbox, "--binary", binary,
                               "--runner", shlex.join(runner)], stdin=subprocess.DEVNULL,
                              timeout=1800)
        problems = []
        if proc.returncode != 0:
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
        return problems, runs


OPEN_FD = re.compile(r"^==\d+== Open file descriptor (\d+):.*\n==\d+== +(.*)$", re.MULTILINE)


def returning_paths(binary):
    """Runs each returning path under memcheck and gives the problems found."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="colorpatch-memcheck-") as tmp:
        write(os.path.join(tmp, "in.bin"), INPUT)
        os.mkdir(os.path.join(tmp, "folder"))

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))

        cases = [
            ("success", ["FF8000FF", "in.bin", "out1.bin"], 0, None),
            ("output cannot be created", ["FF8000FF", "in.bin", "no_dir/out.bin"], 1, None),
            ("input missing", ["FF8000FF", "missing.bin", "out2.bin"], 1, None),
            ("input cannot be read", ["FF8000FF", "folder", "out3.bin"], 1, None),
            ("output cannot be written", ["FF8000FF", "in.bin", "out4.bin"], 1, limit_file_size),
            ("a word that is not text", ["FF8000FF", b"in\xff.bin", "out5.bin"], 1, None),
        ]
        for label, args, status, preexec in cases:
            log = os.path.join(tmp, "memcheck.log")
            # The log goes to a pipe, which a file size limit does not reach.
            reader, writer = os.pipe()
            command = VALGRIND + ["--show-leak-kinds=all", "--track-fds=yes",
                                  f"--log-fd={writer}", binary] + args
            proc = subprocess.Popen(command, cwd=tmp, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    pass_fds=(writer,), preexec_fn=preexec)
            os.close(writer)
            with os.fdopen(reader) as f:
                text = f.read()
            stdout, stderr = proc.communicate(timeout=300)
            with open(log, "w") as f:
                f.write(text)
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
    return problems, len(cases)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--blackbox",
                        default=os.path.join(here, os.pardir, "blackbox", "blackbox.py"))
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if shutil.which("valgrind") is None:
        print("skip: valgrind is not installed (tools/install-deps.sh)")
        return SKIPPED

    problems, runs = blackbox_under_memcheck(binary, os.path.abspath(options.blackbox))
    print(f"memcheck: {runs} black-box runs of the tool")
    returning, cases = returning_paths(binary)
    problems += returning
    print(f"memcheck: {cases} returning paths checked for freed heap and closed files")
    for problem in problems:
        print(f"FAIL {problem}")
    failed = sorted({problem.split(":")[0].split(" (")[0] for problem in problems})
    print("memcheck: " + ("clean" if not problems else
                          f"{len(problems)} problems, in: " + "; ".join(failed)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
