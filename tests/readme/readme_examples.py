#!/usr/bin/env python3
"""Runs the README's console examples as a newcomer would, and checks that each prints what it shows.

    readme_examples.py [--source DIR]      (DIR: the work tree, by default this file's own)

In a fresh copy of the files that git tracks (what a clone holds, with the work tree's changes), it
first runs the quick start, the README's first sh block that uses the release preset, as written,
with bash; its last line must be "all good". Then, with that build's folder first on PATH (the
examples call a bare colorpatch), it runs every console block in the README's order, in the same
folder. A line that starts with "$ " is a command, continued by the lines after it that start with
"> "; the lines up to the next command are what it must print, standard error merged into standard
output in order, trailing blanks aside. Each command runs in a bash of its own (so a variable lasts
one command), with standard input empty, a fresh HOME, the C locale and the default signal
dispositions.

A command must end with the status its output implies: that of colorpatch's message when its last
line is one, 1 for cmp when it shows differing bytes, 0 otherwise. Windows examples are not console
blocks and are not run. Ends with "N passed, N failed", then the first line of each command that
failed, and status 1 on any failure; outside a git work tree, with status 77 (skipped).
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# colorpatch's messages, by how they begin, and their exit statuses.
MESSAGE_STATUSES = [
    ("all good", 0),
    ("color offset not found", 2),
    ("Usage: ", 1),
    ("file already exists: ", 1),
    ("Error: ", 1),
    ("color must be in format: ", 3),
    ("memory allocation of ", 4),
    ("failed printing to ", 4),
]
NOT_TEXT = re.compile(r"^(the program name|hexcolor|input|output) is not valid UTF-8 text$")

COMMAND_TIMEOUT = 120
QUICK_START_TIMEOUT = 1800
# The status of a run outside a git work tree: CTest counts it as skipped.
SKIPPED = 77


def code_blocks(readme):
    """(info string, lines) of each fenced block, in order."""
    blocks, info, lines = [], None, []
    for line in readme.splitlines():
        if info is None:
            if line.startswith("```"):
                info, lines = line[3:].strip(), []
        elif line.startswith("```"):
            blocks.append((info, lines))
            info = None
        else:
            lines.append(line)
    return blocks


def console_examples(lines):
    """(command, expected output lines) of each "$ " command in a console block."""
    examples = []
    for line in lines:
        if line.startswith("$ "):
            examples.append([line[2:], []])
        elif not examples:
            raise ValueError(f"console block does not start with a command: {line!r}")
        elif line.startswith("> ") and not examples[-1][1]:
            examples[-1][0] += "\n" + line[2:]
        else:
            examples[-1][1].append(line)
    return [(command, output) for command, output in examples]


def expected_status(command, output):
    last = next((line for line in reversed(output) if line.strip()), "")
    for start, status in MESSAGE_STATUSES:
        if last.startswith(start):
            return status
    if NOT_TEXT.match(last):
        return 1
    if command.startswith("cmp ") and output:
        return 1
    return 0


def copy_work_tree(source, target):
    listed = subprocess.run(
        ["git", "-C", str(source), "ls-files", "-z", "--cached"],
        check=True, stdout=subprocess.PIPE).stdout
    for name in filter(None, listed.decode().split("\0")):
        path = source / name
        if not path.exists() and not path.is_symlink():
            continue  # deleted in the work tree, not yet in git
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(path, target / name, follow_symlinks=False)


def run(command, cwd, env, timeout):
    done = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace").splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[2])
    source = parser.parse_args().source.resolve()
    if shutil.which("git") is None or subprocess.run(
            ["git", "-C", str(source), "rev-parse", "--is-inside-work-tree"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print(f"skip: {source} is no git work tree (or git is missing): the files a clone holds "
              "are not known")
        return SKIPPED
    blocks = code_blocks((source / "README.md").read_text(encoding="utf-8"))
    quick_start = next(("\n".join(lines) for info, lines in blocks
                        if info == "sh" and "--preset release" in "\n".join(lines)), None)
    if quick_start is None:
        sys.exit("readme: no sh block with the release preset (the quick start)")
    examples = [example for info, lines in blocks if info == "console"
                for example in console_examples(lines)]
    if not examples:
        sys.exit("readme: no console examples")

    with tempfile.TemporaryDirectory(prefix="colorpatch-readme-") as temporary:
        clone, home = Path(temporary) / "clone", Path(temporary) / "home"
        clone.mkdir()
        home.mkdir()
        copy_work_tree(source, clone)
        env = {"HOME": str(home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        print(f"readme: quick start in {clone}: {quick_start}", flush=True)
        status, output = run(quick_start, clone, env, QUICK_START_TIMEOUT)
        if status != 0 or not output or output[-1] != "all good":
            print("\n".join(output[-40:]))
            sys.exit(f"readme: the quick start ended with status {status}, not with all good")

        env["PATH"] = f"{clone / 'build' / 'release'}{os.pathsep}{env['PATH']}"
        passed, failed = 0, []
        for command, expected in examples:
            status, output = run(command, clone, env, COMMAND_TIMEOUT)
            output = [line.rstrip() for line in output]
            expected = [line.rstrip() for line in expected]
            wanted_status = expected_status(command, expected)
            if output == expected and status == wanted_status:
                passed += 1
                continue
            failed.append(command.splitlines()[0])
            print(f"FAILED: $ {command}\n  status {status}, expected {wanted_status}")
            for line in difflib.unified_diff(expected, output, "README", "run", lineterm=""):
                print(f"  {line}")
    print(f"readme: {passed} passed, {len(failed)} failed" +
          "".join(f"\n  failed: $ {command}" for command in failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
