"""Runs the README's and the manual's examples as a newcomer would, and checks what each prints.

    build/test/pytest tests/readme/readme_examples.py [--source DIR] [-k EXPRESSION] [-v]
                      (DIR: the work tree, by default this file's own)

In a fresh copy of the files that git tracks (what a clone holds, with the work tree's changes), it
first runs the quick start, the README's first sh block that uses the release preset, as written,
with bash; it must end with status 0. Then, with that build's folder first on PATH (the examples
call a bare colorpatch, or build/release/colorpatch), it runs every console block in the README's
order, in the same folder, but those of "The release downloads", which readme_downloads runs. A
line that starts with "$ " is a command, continued by the lines after it that start with "> "; the
lines up to the next command are what it must print, standard error merged into standard output in
order, trailing blanks aside. Each command runs in a bash of its own (so a variable lasts one
command), with standard input empty, a fresh HOME, the C locale and the default signal
dispositions. Each command is a case, named "(README) $ " and its first line.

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
import tempfile
from pathlib import Path

import pytest

from checks import skip
from colorpatch_testing import ABNORMAL, BAD_COLOR, NOT_FOUND, OK, REFUSED
from readme_text import code_blocks, console_examples, copy_work_tree, release_downloads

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
    raise AssertionError("\n".join([f"$ {shown}", f"  status {status}, expected {wanted_status}"] + [
        f"  {line}" for line in difflib.unified_diff(expected, output, "expected", "run",
                                                     lineterm="")]))


class Copy:
    """The folders that the examples run in, and their environment."""

    def __init__(self, clone, manual, env):
        self.clone = clone
        self.manual = manual
        self.env = env


def quick_start_and_examples(source):
    """The quick start, and (name, command, expected output, where) of each example in order: the
    README's, which run in the clone, then the manual's, which run in a folder of their own."""
    readme = (source / "README.md").read_text(encoding="utf-8")
    start, end = release_downloads(readme)
    blocks = code_blocks(readme[:start] + readme[end:])
    quick_start = next(("\n".join(lines) for info, lines in blocks
                        if info == "sh" and "--preset release" in "\n".join(lines)), None)
    if quick_start is None:
        raise RuntimeError("readme: no sh block with the release preset (the quick start)")
    readme = [example for info, lines in blocks if info == "console"
              for example in console_examples(lines)]
    if not readme:
        raise RuntimeError("readme: no console examples")
    manual = manual_examples((source / "man" / "colorpatch.1").read_text(encoding="utf-8"))
    if not manual:
        raise RuntimeError("readme: no examples in the manual's EXAMPLES section")
    examples = [(f"(README) $ {command.splitlines()[0]}", command, expected, "clone")
                for command, expected in readme]
    examples += [(f"(manual) $ {command.splitlines()[0]}", command, expected, "manual")
                 for command, expected in manual]
    return quick_start, examples


def pytest_generate_tests(metafunc):
    if "example" in metafunc.fixturenames:
        source = metafunc.config.getoption("source").resolve()
        _, examples = quick_start_and_examples(source)
        metafunc.parametrize("example", examples, ids=[name for name, *_ in examples])


def test_example(copy, example):
    _, command, expected, where = example
    if where == "clone":
        check_example(command, expected, copy.clone, copy.env)
    else:
        check_example(command, expected, copy.manual, copy.env,
                      (INSTALLED_DOCS, f"{copy.clone}/"))


@pytest.fixture(scope="session")
def copy(pytestconfig):
    """The copy of the work tree, once its quick start has built the tool."""
    source = pytestconfig.getoption("source").resolve()
    if shutil.which("git") is None:
        skip("git is missing: the files a clone holds are not known", "build")
    if subprocess.run(["git", "-C", str(source), "rev-parse", "--is-inside-work-tree"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        skip(f"{source} is no git work tree: the files a clone holds are not known", None)
    quick_start, _ = quick_start_and_examples(source)
    with tempfile.TemporaryDirectory(prefix="colorpatch-readme-") as temporary:
        clone, home = Path(temporary) / "clone", Path(temporary) / "home"
        manual_folder = Path(temporary) / "manual"
        for folder in (clone, home, manual_folder):
            folder.mkdir()
        copy_work_tree(source, clone)
        env = {"HOME": str(home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        print(f"readme: quick start in {clone}: {quick_start}")
        status, output = run(quick_start, clone, env, QUICK_START_TIMEOUT)
        if status != 0:
            raise AssertionError("\n".join(output[-40:] +
                                            [f"readme: the quick start ended with status {status}"]))
        env["PATH"] = f"{clone / 'build' / 'release'}{os.pathsep}{env['PATH']}"
        yield Copy(clone, manual_folder, env)
