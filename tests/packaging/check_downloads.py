"""What a download holds for its user: the Windows zip and the static Linux archives.

    python3 -m pytest tests/packaging/check_downloads.py --download PATH [--download PATH...]
                      [--runner tools/wine-run] [-v]

A zip (colorpatch-VERSION-win64.zip) holds its folder with colorpatch.exe, sample.bin (the
sources' examples/sample.bin), README.txt, LICENSE.txt (the sources' LICENSE) and colorpatch.txt
(man/colorpatch.1 rendered by mandoc with its register windows set, where mandoc is here). Every
.txt ends each line with CR LF; README.txt and colorpatch.txt name no document the zip lacks, link
nowhere, and hold no Debian tool or path (dpkg, apt, /usr/). README.txt's cmd lines run as one
batch file under --runner (the Windows programs' runner, tools/wine-run), in the unpacked folder,
and must print what it shows and write the patched copies; without --runner that case is skipped.
Its PowerShell lines and its certutil line are checked for form only: there is no PowerShell
under wine, and wine's certutil is a stub that prints nothing.

An archive (colorpatch-VERSION-linux-ARCH.tar.gz) holds the sources' sample.bin and, as
colorpatch.txt, the page rendered as it is, with LF line ends.
"""

import os
import re
import shlex
import shutil
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest

from checks import NotApplicable, expect_no_problems, skip
from colorpatch_testing import patched

ROOT = Path(__file__).resolve().parents[2]
ZIP_FILES = ["LICENSE.txt", "README.txt", "colorpatch.exe", "colorpatch.txt", "sample.bin"]
# The Windows texts: what they may name as a document (nul.txt is the manual's device name, no
# file), and what only a Debian system has.
DOCUMENT = re.compile(r"\b(?!nul\.txt)[\w.-]+\.(?:txt|md)\b"
                      r"|\b(?:CONTRIBUTING|LICENSE|README)\b(?!\.)")
DEBIAN_ONLY = re.compile(r"\bdpkg\b|\bapt(?:-get)?\b|/usr/|\bsudo\b")
LINK = re.compile(r"\]\(|https?://")
RUN_TIMEOUT = 300


def downloads(config):
    return [Path(path) for path in config.getoption("download") or []]


def pytest_generate_tests(metafunc):
    """Each zip's cases and each archive's, once for each --download of that kind; a kind that
    none names has its cases once, each not applicable."""
    for name, kind in (("zip_path", ".zip"), ("archive_path", ".tar.gz")):
        if name in metafunc.fixturenames:
            paths = [path for path in downloads(metafunc.config) if path.name.endswith(kind)]
            metafunc.parametrize(name, paths or [None],
                                 ids=[path.name for path in paths] or [f"no {kind} given"],
                                 scope="module")


def given(path, kind):
    if path is None:
        raise NotApplicable(f"no {kind} among the --download options")
    return path


def render(prefix):
    """man/colorpatch.1 as mandoc -Tascii | col -bx make it, with `prefix` in front of the page."""
    for tool in ("mandoc", "col"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing: the manual's text is not rendered here", "windows")
    page = prefix + (ROOT / "man" / "colorpatch.1").read_bytes()
    text = subprocess.run(["mandoc", "-Tascii"], input=page, stdout=subprocess.PIPE, check=True,
                          timeout=RUN_TIMEOUT).stdout
    return subprocess.run(["col", "-bx"], input=text, stdout=subprocess.PIPE, check=True,
                          timeout=RUN_TIMEOUT).stdout


@pytest.fixture(scope="module")
def unpacked(zip_path, tmp_path_factory):
    """The zip's folder, unpacked."""
    into = tmp_path_factory.mktemp("zip")
    with zipfile.ZipFile(given(zip_path, ".zip")) as archive:
        names = archive.namelist()
        archive.extractall(into)
    folder = into / zip_path.name.removesuffix(".zip")
    assert sorted(names) == [f"{folder.name}/{name}" for name in ZIP_FILES], (
        f"{zip_path.name}: its entries")
    return folder


def test_zip_copies_of_the_sources(unpacked):
    sample = (ROOT / "examples" / "sample.bin").read_bytes()
    assert (unpacked / "sample.bin").read_bytes() == sample, (
        "the zip's sample.bin is not examples/sample.bin")
    assert ((unpacked / "LICENSE.txt").read_bytes().replace(b"\r\n", b"\n") ==
            (ROOT / "LICENSE").read_bytes()), (
        "the zip's LICENSE.txt is not LICENSE")


def test_zip_manual_is_the_windows_text(unpacked):
    assert ((unpacked / "colorpatch.txt").read_bytes() ==
            render(b".nr windows 1\n").replace(b"\n", b"\r\n")), (
        "the zip's colorpatch.txt is not the page rendered with the register windows 1")


@pytest.mark.parametrize("name", [name for name in ZIP_FILES if name.endswith(".txt")])
def test_zip_text_ends_lines_with_cr_lf(unpacked, name):
    data = (unpacked / name).read_bytes()
    assert data.endswith(b"\r\n"), f"{name} does not end with CR LF"
    bare = [number for number, line in enumerate(data.split(b"\n")[:-1], 1)
            if not line.endswith(b"\r") or b"\r" in line[:-1]]
    assert not bare, f"{name}: lines not ended by CR LF alone: {bare[:10]}"


@pytest.mark.parametrize("name", ["README.txt", "colorpatch.txt"])
def test_zip_text_is_for_windows(unpacked, name):
    text = (unpacked / name).read_text(encoding="ascii")
    problems = [f"names {document!r}, which the zip lacks" for document in
                sorted(set(DOCUMENT.findall(text)) - set(ZIP_FILES))]
    problems += [f"a link: {match.group(0)!r}" for match in LINK.finditer(text)]
    problems += [f"a Debian sentence: {line.strip()!r}" for line in text.splitlines()
                 if DEBIAN_ONLY.search(line)]
    if name == "README.txt":
        problems += [f"does not name {other}" for other in ZIP_FILES if other not in text]
    expect_no_problems([f"{name}: {problem}" for problem in problems])


def commands(text):
    """(shell, command, expected output lines) of README.txt's indented examples: "  > " begins a
    cmd line, "  PS> " a PowerShell line that "  >> " lines continue; the indented lines after it
    up to a blank line or the next command are what it prints."""
    found = []
    for line in text.splitlines():
        if line.startswith("  > "):
            found.append(["cmd", line[4:], []])
        elif line.startswith("  PS> "):
            found.append(["PowerShell", line[6:], []])
        elif line.startswith("  >> ") and found and found[-1][0] == "PowerShell":
            found[-1][1] += "\n" + line[5:]
        elif line.startswith("  ") and line.strip() and found and found[-1] is not None:
            found[-1][2].append(line[2:].rstrip())
        elif not line.strip() and found and found[-1] is not None:
            found.append(None)
    return [tuple(entry) for entry in found if entry is not None]


@pytest.fixture(scope="module")
def readme_commands(unpacked):
    found = commands((unpacked / "README.txt").read_text(encoding="ascii"))
    assert any(shell == "cmd" for shell, _, _ in found), "README.txt shows no cmd line"
    assert any(shell == "PowerShell" for shell, _, _ in found), "README.txt shows no PowerShell"
    return found


def test_readme_cmd_lines_run_as_written(unpacked, readme_commands, pytestconfig, tmp_path):
    if not pytestconfig.getoption("runner"):
        raise NotApplicable("no --runner for Windows programs: README.txt's cmd lines do not run")
    lines = [(command, output) for shell, command, output in readme_commands
             if shell == "cmd" and not command.startswith("certutil ")]
    folder = tmp_path / unpacked.name
    shutil.copytree(unpacked, folder)
    script = "\r\n".join(["@echo off", *(command for command, _ in lines)]) + "\r\n"
    (folder / "readme-lines.cmd").write_bytes(script.encode("ascii"))
    runner = shlex.split(pytestconfig.getoption("runner"))
    runner[0] = os.path.abspath(runner[0]) if "/" in runner[0] else runner[0]
    done = subprocess.run([*runner, "cmd", "/c", "readme-lines.cmd"],
                          cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
    printed = [line.rstrip() for line in done.stdout.decode(errors="replace").splitlines()]
    assert printed == [line for _, output in lines for line in output], (
        f"README.txt's cmd lines, run in a batch file: {[c for c, _ in lines]}")
    assert done.returncode == 0, f"the batch file ended with status {done.returncode}"
    problems = []
    for command, output in lines:
        words = command.split()
        if words[0] == "colorpatch.exe" and output == ["all good"]:
            color, source, target = words[1:4]
            if (folder / target).read_bytes() != patched((folder / source).read_bytes(), color):
                problems.append(f"{command}: {target} is not {source} patched with {color}")
        if words[0] == "del" and (folder / words[1]).exists():
            problems.append(f"{command}: {words[1]} is still there")
    expect_no_problems(problems)


def test_readme_lines_that_cannot_run_here_have_their_form(zip_path, readme_commands):
    problems = []
    for shell, command, _ in readme_commands:
        if shell == "cmd" and command.startswith("certutil "):
            if command != f"certutil -hashfile {zip_path.name} SHA256":
                problems.append(f"not the zip's SHA-256 in certutil's form: {command!r}")
        if shell != "PowerShell":
            continue
        if "%ERRORLEVEL%" in command:
            problems.append(f"cmd's %ERRORLEVEL% in PowerShell: {command!r}")
        # PowerShell runs a program of the current folder only by a path.
        if re.search(r"(?<!\.\\)colorpatch\.exe", command):
            problems.append(f"colorpatch.exe without .\\ in PowerShell: {command!r}")
        for opening, closing in ("()", "{}"):
            if command.count(opening) != command.count(closing):
                problems.append(f"unbalanced {opening}{closing}: {command!r}")
        for name in re.findall(r"colorpatch-[\w.]+-win64\.zip", command):
            if name != zip_path.name:
                problems.append(f"names {name}, not the download {zip_path.name}: {command!r}")
    shells = {shell for shell, command, _ in readme_commands if "Get-FileHash" in command or
              command.startswith("certutil ")}
    if shells != {"cmd", "PowerShell"}:
        problems.append("the download is not checked both with certutil in cmd and with "
                        "Get-FileHash in PowerShell")
    expect_no_problems([f"README.txt: {problem}" for problem in problems])


@pytest.fixture(scope="module")
def archive(archive_path):
    """{name in the archive's folder: its bytes} of each file."""
    with tarfile.open(given(archive_path, ".tar.gz"), "r:gz") as opened:
        folder = archive_path.name.removesuffix(".tar.gz")
        return {member.name.removeprefix(folder + "/"): opened.extractfile(member).read()
                for member in opened.getmembers() if member.isfile()}


def test_archive_sample(archive):
    assert archive.get("sample.bin") == (ROOT / "examples" / "sample.bin").read_bytes(), (
        "the archive's sample.bin is not examples/sample.bin")


def test_archive_manual_is_the_page_as_it_is(archive):
    assert archive.get("colorpatch.txt") == render(b""), (
        "the archive's colorpatch.txt is not the page rendered as it is")
