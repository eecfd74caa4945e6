#!/usr/bin/env python3
"""Runs the README's and the manual's examples as a newcomer would, and checks what each prints.

    readme_examples.py [--source DIR] [-k SUBSTRING] [-v] [--list]
                       (DIR: the work tree, by default this file's own)

In a fresh copy of the files that git tracks (what a clone holds, with the work tree's changes), it
first runs the quick start, the README's first sh block that uses the release preset, as written,
with bash; it must end with status 0. Then, with that build's folder first on PATH (the examples
call a bare colorpatch, or build/release/colorpatch), it runs every console block in the README's
order, in the same folder. A line that starts with "$ " is a command, continued by the lines after
it that start with "> "; the lines up to the next command are what it must print, standard error
merged into standard output in order, trailing blanks aside. Each command runs in a bash of its own
(so a variable lasts one command), with standard input empty, a fresh HOME, the C locale and the
default signal dispositions. Each command is a case, named "(README) $ " and its first line.

The manual page's examples run next, the same way, in an empty folder of their own: every .EX/.EE
block of its EXAMPLES section whose first line starts with "$ ", with the roff escapes of the page
turned into the characters they print. They refer to the sample as the package installs it, so
/usr/share/doc/colorpatch/ in a command stands for the copy's top folder, which holds
examples/sample.bin in the same place.

A command must end with the status its output implies: that of colorpatch's message when its last
line is one, 1 for cmp when it shows differing bytes, 0 otherwise. Windows examples are not console
blocks and are not run. A quick start that fails fails every case; outside a git work tree, or
without git, every case is skipped (status 77).
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from colorpatch_testing import ABNORMAL, BAD_COLOR, NOT_FOUND, OK, REFUSED
from harness import Failure, Skip, Suite

# colorpatch's messages, by how they begin, and their exit statuses.
MESSAGE_STATUSES = [
    ("all good", OK),
    ("color offset not found", NOT_FOUND),
    ("Usage: ", REFUSED),
    ("file already exists: ", REFUSED),
    ("Error: ", REFUSED),
    ("color must be in format: ", BAD_COLOR),
    ("memory allocation of ", ABNORMAL),
    ("failed printing to ", ABNORMAL),
]
CMP_DIFFERENCE = re.compile(r"^ *\d+ +\d+ +\d+$|.* differ: ")
NOT_TEXT = re.compile(r"^(hexcolor|input|output) is not valid UTF-8 text$")

# The roff escapes that the manual's examples may use, and what each prints.
ROFF_ESCAPES = {"-": "-", "e": "\\", "\\": "\\", "&": "", "(aq": "'", "(dq": '"', "(ga": "`",
                "(rs": "\\", "fB": "", "fI": "", "fR": "", "fP": "", "(ti": "~", "(ha": "^"}
ROFF_ESCAPE = re.compile(r"\\(\(..|f.|.)")
INSTALLED_DOCS = "/usr/share/doc/colorpatch/"

COMMAND_TIMEOUT = 120
QUICK_START_TIMEOUT = 1800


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
        return REFUSED
    if command.startswith("cmp ") and output and all(CMP_DIFFERENCE.match(line) for line in output):
        return 1
    return 0


def roff_text(line):
    """The characters that a line of a no-fill block prints; unknown escapes are refused."""
    def replace(match):
        if match.group(1) not in ROFF_ESCAPES:
            raise ValueError(f"manual: escape \\{match.group(1)} in an example: {line!r}")
        return ROFF_ESCAPES[match.group(1)]
    return ROFF_ESCAPE.sub(replace, line)


def manual_examples(page):
    """The console examples of the EXAMPLES section: its .EX blocks that start with a command."""
    blocks, section, block = [], None, None
    for line in page.splitlines():
        if line.startswith('.\\"'):
            continue
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif section != "EXAMPLES":
            continue
        elif line.startswith(".EX"):
            block = []
        elif line.startswith(".EE"):
            if block and block[0].startswith("$ "):
                blocks.append(block)
            block = None
        elif block is not None:
            if line.startswith((".", "'")):
                raise ValueError(f"manual: request inside an example: {line!r}")
            block.append(roff_text(line))
    return [example for block in blocks for example in console_examples(block)]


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


def check_example(command, expected, cwd, env, substitute=None):
    """Runs one (command, expected output) in cwd and checks its output and status."""
    shown = command
    if substitute:
        command = command.replace(*substitute)
    status, output = run(command, cwd, env, COMMAND_TIMEOUT)
    output = [line.rstrip() for line in output]
    expected = [line.rstrip() for line in expected]
    wanted_status = expected_status(command, expected)
    if output == expected and status == wanted_status:
        return
    raise Failure("\n".join([f"$ {shown}", f"  status {status}, expected {wanted_status}"] + [
        f"  {line}" for line in difflib.unified_diff(expected, output, "expected", "run",
                                                     lineterm="")]))


SUITE = Suite("readme", __doc__)
SUITE.parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[2])


class Copy:
    """The folders that the examples run in, and their environment."""

    def __init__(self, clone, manual, env):
        self.clone = clone
        self.manual = manual
        self.env = env


QUICK_START = []


@SUITE.generator
def examples(options):
    source = options.source.resolve()
    blocks = code_blocks((source / "README.md").read_text(encoding="utf-8"))
    quick_start = next(("\n".join(lines) for info, lines in blocks
                        if info == "sh" and "--preset release" in "\n".join(lines)), None)
    if quick_start is None:
        sys.exit("readme: no sh block with the release preset (the quick start)")
    QUICK_START.append(quick_start)
    readme = [example for info, lines in blocks if info == "console"
              for example in console_examples(lines)]
    if not readme:
        sys.exit("readme: no console examples")
    manual = manual_examples((source / "man" / "colorpatch.1").read_text(encoding="utf-8"))
    if not manual:
        sys.exit("readme: no examples in the manual's EXAMPLES section")
    for command, expected in readme:
        SUITE.add(f"(README) $ {command.splitlines()[0]}",
                  lambda copy, command=command, expected=expected:
                  check_example(command, expected, copy.clone, copy.env))
    for command, expected in manual:
        SUITE.add(f"(manual) $ {command.splitlines()[0]}",
                  lambda copy, command=command, expected=expected:
                  check_example(command, expected, copy.manual, copy.env,
                                (INSTALLED_DOCS, f"{copy.clone}/")))


@SUITE.setup
def copy_built_by_the_quick_start(options):
    source = options.source.resolve()
    if shutil.which("git") is None:
        raise Skip("git is missing: the files a clone holds are not known", "build")
    if subprocess.run(["git", "-C", str(source), "rev-parse", "--is-inside-work-tree"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip(f"{source} is no git work tree: the files a clone holds are not known", None)
    with tempfile.TemporaryDirectory(prefix="colorpatch-readme-") as temporary:
        clone, home = Path(temporary) / "clone", Path(temporary) / "home"
        manual_folder = Path(temporary) / "manual"
        for folder in (clone, home, manual_folder):
            folder.mkdir()
        copy_work_tree(source, clone)
        env = {"HOME": str(home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        quick_start = QUICK_START[0]
        print(f"readme: quick start in {clone}: {quick_start}", flush=True)
        status, output = run(quick_start, clone, env, QUICK_START_TIMEOUT)
        if status != 0:
            raise Failure("\n".join(output[-40:] +
                                    [f"readme: the quick start ended with status {status}"]))
        env["PATH"] = f"{clone / 'build' / 'release'}{os.pathsep}{env['PATH']}"
        yield Copy(clone, manual_folder, env)


if __name__ == "__main__":
    sys.exit(SUITE.main())
