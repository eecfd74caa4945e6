"""The manual page's messages as a reader sees them: renders man/colorpatch.1 at 80 and at 60
columns with each formatter that shows it (groff as man -l runs it, man -l itself, mandoc as the
systems that use it for man do, mandoc -Tascii as the Windows zip's plain text is made) and finds
there every line that the tool prints, on one line and with its own blanks only, wherever it
occurs. A message's constant parts, such as "memory allocation of", must be whole wherever they
occur too, so that prose cannot name a message broken across lines or with widened blanks.

    build/test/pytest tests/packaging/check_manual.py --binary COLORPATCH [--page PAGE]
                      [--sample SAMPLE] [-v]

The lines come from the tool itself where a plain run gives them, from the tests' support module
otherwise; the manual's forms with placeholders (hexcolor, N, ...) are those lines with their
variable part replaced. Each rendering is a case: it fails if a line is missing, broken or widened
in it, or if its formatter warns, and is skipped where its formatter is missing (status 77 when
all else passed).
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from checks import expect_no_problems, required, skip
from colorpatch_testing import INPUT_CHANGED_LINE, WRITE_ZERO_LINE, memory_line, os_error_line

ROOT = Path(__file__).resolve().parents[2]

WIDTHS = (80, 60)
# Marks a placeholder in a message: "memory allocation of " + placeholder("N") + " bytes failed".
MARK = "\x01"
# The Linux lines that the manual lists with their usual cause, beyond those a plain run gives.
LISTED_ERRORS = [(13, "PermissionDenied"), (28, "StorageFull"), (30, "ReadOnlyFilesystem"),
                 (122, "FilesystemQuotaExceeded"), (5, "Uncategorized")]
RUN_TIMEOUT = 60


def placeholder(name):
    return MARK + name + MARK


def shown(message):
    """The message as the manual prints it: placeholders as their names."""
    return message.replace(MARK, "")


def constant_parts(message):
    """The text between the placeholders of a message that has any, each part that holds a blank."""
    if MARK not in message:
        return []
    parts = [part.strip() for part in message.split(MARK)[0::2]]
    return [part for part in parts if " " in part]


def one_line(data):
    text = data.decode("utf-8", "surrogateescape").rstrip("\n")
    if "\n" in text:
        raise RuntimeError(f"the tool printed more than one line: {text!r}")
    return text


class Tool:
    """Runs the tool in a folder of its own, as a user starts it: default signal dispositions, a
    fresh HOME, standard input empty."""

    def __init__(self, binary, folder):
        self.binary = binary
        self.folder = folder
        self.outputs = 0
        self.env = {"PATH": "/usr/bin:/bin", "HOME": folder, "LC_ALL": "C.UTF-8"}

    def line(self, *args, argv0=None, stdout=subprocess.PIPE):
        """The one line that the run prints on either stream, its trailing blanks left out."""
        proc = subprocess.run([argv0 or self.binary, *args], executable=self.binary,
                              cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        line = one_line(((proc.stdout or b"") + proc.stderr).rstrip(b"\n").rstrip(b" "))
        if not line:
            raise RuntimeError(f"{args}: the tool printed nothing (status {proc.returncode})")
        return line

    def patch(self, input_path="in.bin", output=None, color="FF8000FF", **kwargs):
        """A run on the sample by default, to an output that does not exist by default."""
        self.outputs += 1
        return self.line(color, input_path, output or f"out-{self.outputs}.bin", **kwargs)


def marked(line, literal, name):
    """The line with its variable part `literal` shown as the placeholder `name`."""
    if literal not in line:
        raise RuntimeError(f"{literal!r} is not in the tool's line {line!r}")
    return line.replace(literal, placeholder(name), 1)


def messages(binary, sample, folder):
    """Every line that the manual must show, placeholders marked."""
    tool = Tool(binary, folder)
    shutil.copyfile(sample, os.path.join(folder, "in.bin"))
    Path(folder, "empty.bin").touch()
    os.mkdir(os.path.join(folder, "themes"))
    os.symlink("nowhere", os.path.join(folder, "dangling.bin"))
    # The first stands for the placeholder, the others are the manual's examples.
    existing = ["output", "out.bin", "a\tb.bin", "caf\u00e9\u200b.bin", "C:\\out\\new file.bin"]
    for name in existing:
        Path(folder, name).touch()

    short = tool.patch(color="FF8000")
    not_text = tool.patch(output=b"\xff.bin")
    missing = tool.patch(input_path="missing.bin")
    with open("/dev/full", "wb") as full:
        disk_full = tool.patch(stdout=full)
    reader, writer = os.pipe()
    os.close(reader)
    try:
        broken_pipe = tool.patch(stdout=writer)
    finally:
        os.close(writer)
    system_text = re.fullmatch(r"failed printing to stdout: (.*) \(os error (\d+)\)", disk_full)
    if system_text is None:
        raise RuntimeError(f"standard output on /dev/full gave {disk_full!r}")
    failed_printing = marked(marked(marked(disk_full, "stdout", "stream"), system_text[1], "text"),
                             system_text[2], "N")
    write_zero_text = re.search(r'message: "(.*)"', WRITE_ZERO_LINE.decode())[1]
    exists = [tool.patch(output=name) for name in existing]

    return [
        tool.patch(),
        tool.patch(input_path="empty.bin"),
        marked(tool.line(argv0="program"), "program", "program"),
        short,
        marked(short, "FF8000", "hexcolor"),
        marked(tool.patch(color="hexcolor"), "hexcolor", "hexcolor"),
        tool.patch(color="FF80 0FF"),
        not_text,
        marked(not_text, "output", "word"),
        missing,
        marked(missing, missing[len("Error: "):], "description"),
        tool.patch(input_path="themes"),
        tool.patch(output="dangling.bin"),
        disk_full,
        broken_pipe,
        failed_printing,
        failed_printing[:failed_printing.index(MARK + "text")] + write_zero_text,
        one_line(WRITE_ZERO_LINE),
        one_line(INPUT_CHANGED_LINE),
        marked(one_line(os_error_line(placeholder("N"), placeholder("kind"), "text")), "text",
               "text"),
        one_line(memory_line(placeholder("N"))),
        one_line(memory_line(4294967296)),
        marked(exists[0], "output", "output"),
        *exists[1:],
        *(one_line(os_error_line(code, kind, os.strerror(code))) for code, kind in LISTED_ERRORS),
    ]


def without_overstrikes(text):
    """The characters a terminal shows: bold and underline by backspacing, and SGR, taken out."""
    text = re.sub(r".\x08", "", text)
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


# The formatters that show the page: a name, the command at a width and its environment, and the
# tools/install-deps.sh group that brings the command.
FORMATTERS = [
    ("groff -man -Tutf8", lambda width, page: ["groff", "-man", "-Tutf8", f"-rLL={width}n", "-P-c",
                                               page], lambda width: {}),
    ("mandoc -Tutf8", lambda width, page: ["mandoc", "-Tutf8", "-O", f"width={width}", page],
     lambda width: {}),
    ("mandoc -Tascii", lambda width, page: ["mandoc", "-Tascii", "-O", f"width={width}", page],
     lambda width: {}),
    ("man -l", lambda width, page: ["man", "-l", page], lambda width: {"MANWIDTH": str(width)}),
]
RENDERINGS = [(width, formatter) for width in WIDTHS for formatter in FORMATTERS]


def rendering(page, width, formatter):
    """(text, warnings) of the page by the formatter at the width; skips where it is missing."""
    name, command, extra = formatter
    command = command(width, page)
    if shutil.which(command[0]) is None:
        skip(f"{name}: {command[0]} is missing", "package")
    env = {k: v for k, v in os.environ.items() if k not in ("MAN_KEEP_FORMATTING", "GROFF_SGR")}
    env.update(LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat", **extra(width))
    proc = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT)
    assert proc.returncode == 0, (f"{name} at {width} columns: status {proc.returncode}: "
                                  f"{proc.stderr.decode(errors='replace')}")
    return (without_overstrikes(proc.stdout.decode()),
            proc.stderr.decode(errors="replace").strip())


def occurrences(text, words):
    """Each place in the text that holds these words in order, with any blanks or line ends."""
    pattern = r"\s+".join(re.escape(word) for word in words.split())
    return [match.group(0) for match in re.finditer(pattern, text)]


def problems_in(text, ascii_only, lines):
    """What is wrong with the lines in one rendering: each line missing, broken or widened."""
    found = []
    for line in lines:
        message = shown(line)
        if ascii_only and not message.isascii():
            continue
        places = occurrences(text, message)
        if not places:
            found.append(f"missing: {message!r}")
        found += [f"as {place!r}: {message!r}" for place in places if place != message]
        for part in constant_parts(line):
            found += [f"as {place!r}: {part!r} (of {message!r})"
                      for place in occurrences(text, part) if place != part]
    return sorted(set(found))


@pytest.fixture(scope="session")
def lines(pytestconfig):
    """Every line that the manual must show, from the tool."""
    with tempfile.TemporaryDirectory() as folder:
        return messages(os.path.abspath(required(pytestconfig, "binary")),
                        pytestconfig.getoption("sample") or str(ROOT / "examples" / "sample.bin"),
                        folder)


@pytest.mark.parametrize("width, formatter", RENDERINGS,
                         ids=[f"{name} at {width} columns" for width, (name, _, _) in RENDERINGS])
def test_each_line_whole(lines, pytestconfig, width, formatter):
    page = pytestconfig.getoption("page") or str(ROOT / "man" / "colorpatch.1")
    text, warnings = rendering(page, width, formatter)
    problems = problems_in(text, formatter[0].endswith("-Tascii"), lines)
    if warnings:
        problems.append(f"warnings: {warnings}")
    expect_no_problems([f"manual: {formatter[0]} at {width} columns: {problem}"
                        for problem in problems])
