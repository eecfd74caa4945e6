"""Black-box tests of the colorpatch binary: messages, exit statuses and what is left on disk.

Runs the built tool (optionally through a runner prefix such as "wine" or "valgrind ...") in a fresh
temporary folder per case. A pytest module (options in tests/conftest.py):

    build/test/pytest tests/blackbox/blackbox.py --binary PATH [--runner "PREFIX ..."]
                      [--platform linux|windows] [--pipe-server PATH] [-k EXPRESSION] [-v]

Each row of a table is a case of its own, named by its row (--collect-only -q lists them). A case
that needs what cannot be had here (a sparse file, a packet-mode pipe) is skipped, and the suite
then ends with status 77; one about another platform or build is deselected.
"""

import ctypes
import fcntl
import os
import random
import re
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

import pytest

from checks import NotApplicable, expect_result, packet_pipe, required, skip
from colorpatch_testing import (ABNORMAL, ALL_GOOD, BAD_COLOR, MEMORY_LINE, NOT_FOUND,
                                NOT_FOUND_LINE, OK, REFUSED, SIGNATURE, Program, Result,
                                on_a_terminal, os_error_line, patched, read, sha, terminal_text,
                                write)

USAGE_TAIL = " <hexcolor> <input> <output> \n\n"


def is_elf32(binary):
    """Whether the binary is a 32-bit ELF program, with an address space of at most 4 GiB."""
    with open(binary, "rb") as f:
        return f.read(5) == b"\x7fELF\x01"


class Tool(Program):
    def __init__(self, binary, runner, platform, pipe_server=None):
        super().__init__(binary, runner)
        self.platform = platform
        self.pipe_server = pipe_server

    @property
    def windows(self):
        return self.platform == "windows"

    def run(self, args, cwd, stdin=None, preexec_fn=None, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, binary=None):
        command = self.command(args, binary=binary)
        proc = subprocess.run(command, cwd=cwd, input=stdin, stdout=stdout,
                              stderr=stderr, preexec_fn=preexec_fn, timeout=120,
                              stdin=None if stdin is not None else subprocess.DEVNULL)
        return Result(proc.returncode, proc.stdout, proc.stderr, command)


# Deselect a case that the options tell is not about this build or run (tests/conftest.py).
def _elf32_build(config):
    binary = config.getoption("binary")
    try:
        return is_elf32(binary) if binary else None
    except OSError:
        return None


a_32_bit_build = pytest.mark.only_if(_elf32_build, "a 64-bit build would hold the whole input")
without_a_runner = pytest.mark.only_if(lambda config: not config.getoption("runner"),
                                       "the runner would be the process started without words")
with_a_pipe_server = pytest.mark.only_if(lambda config: config.getoption("pipe_server") is not None,
                                         "no pipe server given (--pipe-server)")


def rows(table):
    """A parametrize table of {id: row}: the rows and their ids."""
    return {"argvalues": list(table.values()), "ids": list(table)}


def make_sparse(path, size):
    """A file of zeros that takes no room on disk; skips the case where none can be made."""
    try:
        with open(path, "wb") as f:
            f.truncate(size)
        sparse = getattr(os.stat(path), "st_blocks", size) * 512 < size
    except OSError as error:
        skip(f"no file of {size} bytes can be made here: {error}", None)
    if not sparse:
        os.remove(path)
        skip("no sparse file can be made here", None)


def sample(prefix=b"\x01\x02header" * 5, suffix=b"trailing bytes\xff\x00"):
    return prefix + SIGNATURE + suffix


# A system failure's report: exact on Linux, where the texts are the C library's; on Windows the
# texts come from the system, so only their form is checked there.
LINUX_ERRORS = {
    "NotFound": (2, "No such file or directory"),
    "AlreadyExists": (17, "File exists"),
    "IsADirectory": (21, "Is a directory"),
}
WINDOWS_CODES = {"missing_file": 2, "missing_dir": 3, "exists": 80, "dir_input": 5}


def os_error_pattern(kind, code=None):
    """The report's form with any quoted, trimmed, one-line system text."""
    code_pattern = str(code) if code is not None else r"-?\d+"
    return re.compile(
        rb'Error: Os \{ code: ' + code_pattern.encode() + rb', kind: ' + kind.encode() +
        rb', message: "(?:[^"\\\n\r]|\\.)*(?<![ \t])" \}\n')


def expect_os_error(tool, result, kind, windows_code):
    __tracebackhide__ = True
    if tool.windows:
        expect_result(result, REFUSED, stderr=os_error_pattern(kind, windows_code))
    else:
        code, message = LINUX_ERRORS[kind]
        expect_result(result, REFUSED, stderr=os_error_line(code, kind, message))


def usage_line(tool):
    return b"Usage: " + tool.binary.encode() + USAGE_TAIL.encode()


# ----------------------------------------------------------------------------- the message table


@pytest.mark.parametrize("args", **rows({
    "no arguments": [], "one argument": ["FF8000FF"], "two arguments": ["FF8000FF", "in.bin"]}))
def test_usage_without_arguments(tool, tmp, args):
    result = tool.run(args, tmp)
    if tool.windows:
        expect_result(result, REFUSED, stderr=re.compile(
            rb"Usage: [^\n]*" + re.escape(USAGE_TAIL.encode())))
    else:
        expect_result(result, REFUSED, stderr=usage_line(tool))
    assert os.listdir(tmp) == [], "nothing may be created"


@pytest.mark.only_on("linux")
@without_a_runner
def test_usage_with_an_empty_argument_vector(tool, tmp):
    # execve with no words at all: the program's name is empty, and nothing crashes.
    libc = ctypes.CDLL(None, use_errno=True)
    path = os.path.abspath(tool.binary).encode()
    argv = (ctypes.c_char_p * 1)(None)
    envp = (ctypes.c_char_p * 1)(None)

    def exec_without_words():
        libc.execve(path, argv, envp)

    proc = subprocess.run(["/bin/false"], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, preexec_fn=exec_without_words, timeout=60)
    expect_result(Result(proc.returncode, proc.stdout, proc.stderr, ["execve", path, "(no words)"]),
                  REFUSED, stderr=b"Usage: " + USAGE_TAIL.encode())


@pytest.mark.parametrize("color", **rows({
    "empty": "", "six digits": "FF8000", "a hash sign first": "#FF8000FF",
    "nine digits": "FF8000FF0", "two digits": "ff"}))
def test_color_of_the_wrong_length(tool, tmp, color):
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run([color, "in.bin", "out.bin"], tmp)
    expect_result(result, BAD_COLOR,
                  stderr=f"color must be in format: rrggbbaa, got: {color}\n".encode())
    assert sorted(os.listdir(tmp)) == ["in.bin"], "nothing may be created"


# Eight bytes each; "00ff00\u00e9" is six ASCII digits and one two-byte letter.
@pytest.mark.parametrize("color", ["gg000000", "-1000000", "1g000000", "++000000", "ff 80 00",
                                   "0x000000", "00ff00\u00e9"])
def test_color_with_a_bad_character(tool, tmp, color):
    assert len(color.encode()) == 8
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run([color, "in.bin", "out.bin"], tmp)
    expect_result(result, BAD_COLOR, stderr=(
        'color must be in format: rrggbbaa, with hex digits only, got: "' + color +
        '"\n').encode())
    assert sorted(os.listdir(tmp)) == ["in.bin"], "nothing may be created"


@pytest.mark.parametrize("color, stored", [("FF8000ff", "FF8000FF"), ("+f+f+f+f", "0F0F0F0F"),
                                           ("+A0b+00C", "0A0B000C")])
def test_colors_that_parse(tool, tmp, color, stored):
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    expect_result(tool.run([color, "in.bin", "out.bin"], tmp), OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, stored)


def test_a_wrong_color_is_reported_before_an_existing_output(tool, tmp):
    write(os.path.join(tmp, "in.bin"), sample())
    write(os.path.join(tmp, "out.bin"), b"keep")
    result = tool.run(["FF80", "in.bin", "out.bin"], tmp)
    expect_result(result, BAD_COLOR, stderr=b"color must be in format: rrggbbaa, got: FF80\n")
    assert read(os.path.join(tmp, "out.bin")) == b"keep", "the output is not looked at"


def test_a_successful_patch(tool, tmp):
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    before = sha(os.path.join(tmp, "in.bin"))
    result = tool.run(["FF8000FF", "in.bin", "out.bin", "extra", "args"], tmp)
    expect_result(result, OK, stdout=ALL_GOOD)
    out = read(os.path.join(tmp, "out.bin"))
    assert len(out) == len(data)
    assert sum(a != b for a, b in zip(out, data)) <= 4, "at most four bytes differ"
    assert out == patched(data, "FF8000FF"), "the signature's last four bytes are replaced"
    assert sha(os.path.join(tmp, "in.bin")) == before, "the input is unchanged"
    # The patched copy no longer holds the signature.
    result = tool.run(["00000000", "out.bin", "again.bin"], tmp)
    expect_result(result, NOT_FOUND, stdout=NOT_FOUND_LINE)


def test_only_the_first_of_two_occurrences_is_patched(tool, tmp):
    data = b"a" + SIGNATURE + b"bcd" + SIGNATURE + b"e"
    write(os.path.join(tmp, "in.bin"), data)
    expect_result(tool.run(["11223344", "in.bin", "out.bin"], tmp), OK, stdout=ALL_GOOD)
    out = read(os.path.join(tmp, "out.bin"))
    assert out == data[:21] + bytes.fromhex("11223344") + data[25:], "first occurrence only"


def test_the_color_already_present_gives_an_identical_copy(tool, tmp):
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    expect_result(tool.run(["00fa0000", "in.bin", "out.bin"], tmp), OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == data, "unchanged copy"


def test_large_input(tool, tmp):
    # Several doublings of the buffer, with the signature close to the end.
    data = bytes(range(256)) * 20000 + SIGNATURE + b"z" * 100
    write(os.path.join(tmp, "in.bin"), data)
    expect_result(tool.run(["01020304", "in.bin", "out.bin"], tmp), OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "01020304")


# Sizes around each place where the input buffer's kind of memory changes (on Linux its own
# mapping from 1 MiB of capacity on, on Windows its reservation): a final capacity of 512 KiB, of
# exactly 1 MiB at both ends, and of 2 MiB.
@pytest.mark.parametrize("size", [(512 << 10) - 1, 512 << 10, (1 << 20) - 1, 1 << 20])
def test_inputs_whose_buffer_ends_at_each_kind_of_memory(tool, tmp, size):
    data = SIGNATURE + bytes(size - len(SIGNATURE))
    write(os.path.join(tmp, "in.bin"), data)
    expect_result(tool.run(["01020304", "in.bin", "out.bin"], tmp), OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "01020304")


@pytest.mark.only_on("linux")
@a_32_bit_build
def test_an_input_that_a_32_bit_address_space_cannot_hold(tool, tmp):
    # The buffer's doubling passes what the address space has room for: the memory failure, with
    # the size the growth asked for, and the output left empty.
    make_sparse(os.path.join(tmp, "in.bin"), 5 << 30)
    result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp)
    expect_result(result, ABNORMAL, stderr=MEMORY_LINE)
    asked = int(MEMORY_LINE.fullmatch(result.stderr).group(1))
    assert asked in (1 << 30, 1 << 31, 1 << 32), "a doubling up to 4 GiB asked for"
    assert read(os.path.join(tmp, "out.bin")) == b"", "an empty output stays behind"


@pytest.mark.parametrize("data", **rows({
    "empty": b"", "the signature's first 23 bytes": SIGNATURE[:23],
    "the signature with its last byte changed": SIGNATURE[:-1] + b"\x01",
    "5000 bytes without it": b"x" * 5000}))
def test_signature_not_found(tool, tmp, data):
    write(os.path.join(tmp, "in.bin"), data)
    result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp)
    expect_result(result, NOT_FOUND, stdout=NOT_FOUND_LINE)
    assert read(os.path.join(tmp, "out.bin")) == b"", "an empty output stays behind"


# ----------------------------------------------------------------------------- existing outputs


def expect_exists_refusal(tool, tmp, output, shown):
    __tracebackhide__ = True
    result = tool.run(["FF8000FF", "in.bin", output], tmp)
    expect_result(result, REFUSED, stderr=b"file already exists: " + shown + b"\n")


@pytest.mark.parametrize("kind", ["file", "directory"])
def test_existing_output_file_or_directory(tool, tmp, kind):
    write(os.path.join(tmp, "in.bin"), sample())
    if kind == "file":
        write(os.path.join(tmp, "out.bin"), b"precious")
    else:
        os.mkdir(os.path.join(tmp, "out.bin"))
    expect_exists_refusal(tool, tmp, "out.bin", b'"out.bin"')
    if kind == "file":
        assert read(os.path.join(tmp, "out.bin")) == b"precious", "existing file untouched"
    else:
        assert os.listdir(os.path.join(tmp, "out.bin")) == [], "directory untouched"


def test_an_existing_output_larger_than_32_bits_can_count(tool, tmp):
    # Its size needs 64-bit file offsets.
    write(os.path.join(tmp, "in.bin"), sample())
    big = os.path.join(tmp, "big.bin")
    size = 3 << 30
    make_sparse(big, size)
    expect_exists_refusal(tool, tmp, "big.bin", b'"big.bin"')
    assert os.path.getsize(big) == size, "existing file untouched"


def test_input_and_output_the_same_file(tool, tmp):
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    expect_exists_refusal(tool, tmp, "in.bin", b'"in.bin"')
    assert read(os.path.join(tmp, "in.bin")) == data, "nothing is written"


def test_existing_output_symlinks(tool, tmp):
    write(os.path.join(tmp, "in.bin"), sample())
    write(os.path.join(tmp, "target.bin"), b"target")
    os.symlink("target.bin", os.path.join(tmp, "link.bin"))
    expect_exists_refusal(tool, tmp, "link.bin", b'"link.bin"')
    assert read(os.path.join(tmp, "target.bin")) == b"target", "target untouched"

    # A dangling link: nothing exists to stat, but the exclusive create refuses the link itself.
    os.symlink("nowhere.bin", os.path.join(tmp, "dangling.bin"))
    result = tool.run(["FF8000FF", "in.bin", "dangling.bin"], tmp)
    expect_os_error(tool, result, "AlreadyExists", WINDOWS_CODES["exists"])
    assert os.readlink(os.path.join(tmp, "dangling.bin")) == "nowhere.bin", "link unchanged"
    assert not os.path.exists(os.path.join(tmp, "nowhere.bin")), "no target created"


linux = pytest.mark.only_on("linux")
windows = pytest.mark.only_on("windows")


# No double quote, backslash or control character can be in a Windows name.
@pytest.mark.parametrize("name, shown", [
    pytest.param("it's \"new\"", rb'"it\'s \"new\""', id="quotes", marks=linux),
    pytest.param("back\\slash", rb'"back\\slash"', id="a backslash", marks=linux),
    pytest.param("tab\tname", rb'"tab\tname"', id="a tab", marks=linux),
    pytest.param("line\nend", rb'"line\nend"', id="a line feed", marks=linux),
    pytest.param("esc\x1b and e\u0301", rb'"esc\u{1b} and e\u{301}"',
                 id="an escape and a combining accent", marks=linux),
    pytest.param("it's new", rb'"it\'s new"', id="a single quote", marks=windows),
    pytest.param("e\u0301 and \u00a0", rb'"e\u{301} and \u{a0}"',
                 id="a combining accent and a no-break space", marks=windows),
    pytest.param("caf\u00e9 \U0001F600", '"caf\u00e9 \U0001F600"'.encode(),
                 id="printable beyond ASCII"),
])
def test_paths_are_quoted_in_the_existing_output_message(tool, tmp, name, shown):
    write(os.path.join(tmp, "in.bin"), sample())
    write(os.path.join(tmp, name), b"x")
    expect_exists_refusal(tool, tmp, name, shown)


# ----------------------------------------------------------------------------- failed file operations


def test_missing_input_leaves_an_empty_output(tool, tmp):
    result = tool.run(["FF8000FF", "missing.bin", "out.bin"], tmp)
    expect_os_error(tool, result, "NotFound", WINDOWS_CODES["missing_file"])
    assert read(os.path.join(tmp, "out.bin")) == b"", "empty output left behind"
    expect_exists_refusal(tool, tmp, "out.bin", b'"out.bin"')


@pytest.mark.parametrize("input_path, output_path, link", [
    ("x.bin", "x.bin", None),
    ("link.bin", "out.bin", "out.bin"),
], ids=["the output's own path", "a link that dangles until the output is made"])
def test_an_input_that_is_the_output_just_created_is_missing(tool, tmp, input_path, output_path,
                                                             link):
    """Before the run nothing was at the input's path: it is the missing input it was, not an
    empty file without the signature."""
    if link is not None:
        os.symlink(link, os.path.join(tmp, input_path))
    result = tool.run(["FF8000FF", input_path, output_path], tmp)
    expect_os_error(tool, result, "NotFound", WINDOWS_CODES["missing_file"])
    assert read(os.path.join(tmp, output_path)) == b""


def test_output_in_a_missing_directory(tool, tmp):
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run(["FF8000FF", "in.bin", os.path.join("no_such_dir", "out.bin")], tmp)
    if tool.windows:
        expect_result(result, REFUSED,
                      stderr=os_error_pattern("NotFound", WINDOWS_CODES["missing_dir"]))
    else:
        expect_os_error(tool, result, "NotFound", None)
    assert sorted(os.listdir(tmp)) == ["in.bin"], "nothing created"


def test_directory_as_input(tool, tmp):
    os.mkdir(os.path.join(tmp, "folder"))
    result = tool.run(["FF8000FF", "folder", "out.bin"], tmp)
    if tool.windows:
        expect_result(result, REFUSED,
                      stderr=os_error_pattern("PermissionDenied", WINDOWS_CODES["dir_input"]))
    else:
        # The directory opens for reading; its first read fails.
        expect_os_error(tool, result, "IsADirectory", None)
    assert read(os.path.join(tmp, "out.bin")) == b"", "empty output left behind"


@pytest.mark.parametrize("args, left", **rows({
    # The output fails to be created; then the input fails to open, after the output.
    "an empty output path": (["FF8000FF", "in.bin", ""], ["in.bin"]),
    "an empty input path": (["FF8000FF", "", "out.bin"], ["in.bin", "out.bin"])}))
def test_empty_paths(tool, tmp, args, left):
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run(args, tmp)
    expect_result(result, REFUSED, stderr=re.compile(rb"Error: Os \{ code: .*\n"))
    assert sorted(os.listdir(tmp)) == left
    if "out.bin" in left:
        assert read(os.path.join(tmp, "out.bin")) == b"", "empty output left behind"


@pytest.mark.only_on("linux")
def test_a_proc_file_is_read_whole_though_its_size_is_0(tool, tmp):
    # Its size and times are the same before and after the read: no change is seen.
    assert os.stat("/proc/self/mounts").st_size == 0
    expect_result(tool.run(["FF8000FF", "/proc/self/mounts", "out.bin"], tmp), NOT_FOUND,
                  stdout=NOT_FOUND_LINE)


@pytest.mark.only_on("linux")
@pytest.mark.parametrize("umask", [0o002, 0o000, 0o077], ids=lambda umask: f"umask {umask:03o}")
def test_the_output_has_the_mode_of_a_new_file_under_the_umask(tool, tmp, umask):
    """The tool asks for 0666 and lets the umask take its bits off, as a new file gets them."""
    try:
        acl = "system.posix_acl_default" in os.listxattr(tmp)
    except OSError:  # a file system without extended attributes has no ACL
        acl = False
    if acl:
        raise NotApplicable("the folder has a default ACL, which decides instead of the umask")
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp,
                      preexec_fn=lambda: os.umask(umask))
    expect_result(result, OK, stdout=ALL_GOOD)
    assert os.stat(os.path.join(tmp, "out.bin")).st_mode & 0o7777 == 0o666 & ~umask


@pytest.mark.only_on("linux")
def test_input_from_a_pipe(tool, tmp):
    data = sample() * 3
    result = tool.run(["A1B2C3D4", "/dev/stdin", "out.bin"], tmp, stdin=data)
    expect_result(result, OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "A1B2C3D4"), "patched from pipe"


def feed_packets(fd, packets):
    """Starts a thread that writes `packets` to the descriptor, one write each, then closes it;
    a reader that goes away ends the writes. A daemon: it never keeps the suite from ending."""

    def feed():
        try:
            for packet in packets:
                os.write(fd, packet)
        except BrokenPipeError:
            pass
        finally:
            os.close(fd)

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    return feeder


def expect_the_patched_copy(tmp, packets):
    __tracebackhide__ = True
    data = b"".join(packets)
    got = read(os.path.join(tmp, "out.bin"))
    assert got == patched(data, "A1B2C3D4"), (
        f"the whole patched copy of {len(data)} bytes in {len(packets)} packets, not "
        f"{len(got)} bytes")


def through_a_packet_pipe(tool, tmp, packets):
    """Runs the tool on /dev/stdin, a pipe in packet mode fed `packets` one write each."""
    r, w = packet_pipe()
    # A pipe holds 16 packets: the writer waits on the reader from then on.
    feeder = feed_packets(w, packets)
    command = tool.command(["A1B2C3D4", "/dev/stdin", "out.bin"])
    try:
        proc = subprocess.run(command, cwd=tmp, stdin=r, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(r)
        feeder.join(timeout=60)
    expect_result(Result(proc.returncode, proc.stdout, proc.stderr, command), OK, stdout=ALL_GOOD)
    expect_the_patched_copy(tmp, packets)


PAGE = os.sysconf("SC_PAGE_SIZE")
_SIZES = random.Random(22)
# A request with less room than the next packet would get its first bytes and lose the rest.
PACKETS = {
    "one packet larger than the first request": [SIGNATURE + bytes(range(256)) * 4],
    "the signature past the first request": [bytes(130) + SIGNATURE + bytes(82)],
    "small packets, then the signature": [bytes([k]) * 100 for k in range(5)] +
                                         [SIGNATURE + bytes(76)],
    "41 packets of 100 bytes": [SIGNATURE + bytes(76)] + [bytes([k]) * 100 for k in range(40)],
    "whole pages and random sizes up to a page":
        [SIGNATURE + bytes(PAGE - len(SIGNATURE))] + [bytes([k]) * PAGE for k in range(3)] +
        [bytes([k]) * _SIZES.randint(1, PAGE) for k in range(12)],
}


@pytest.mark.only_on("linux")
@pytest.mark.parametrize("packets", **rows(PACKETS))
def test_input_from_a_pipe_in_packet_mode(tool, tmp, packets):
    through_a_packet_pipe(tool, tmp, packets)


@pytest.mark.only_on("windows")
def test_input_from_a_named_pipe(tool, tmp):
    data = sample() * 3
    os.mkfifo(os.path.join(tmp, "fifo"))

    def feed():
        with open(os.path.join(tmp, "fifo"), "wb") as fifo:
            for i in range(0, len(data), 50):
                fifo.write(data[i:i + 50])
                fifo.flush()

    # A daemon: it blocks for good if the tool never opens the pipe.
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    try:
        result = tool.run(["A1B2C3D4", "fifo", "out.bin"], tmp)
    finally:
        feeder.join(timeout=60)
    expect_result(result, OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "A1B2C3D4"), "patched from pipe"


def through_a_fifo_in_packet_mode(tool, tmp, packets):
    """Runs the tool on a FIFO whose writer is in packet mode and writes `packets`, one write
    each."""
    path = os.path.join(tmp, "fifo")
    os.mkfifo(path)
    # A reader that reads nothing lets the writer open at once, and ends the writes where the tool
    # never opens the FIFO: once it is closed, the writer meets a broken pipe.
    keeper = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    feeder = None
    try:
        writer = os.open(path, os.O_WRONLY)
        try:
            fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_DIRECT)
        except OSError as error:
            os.close(writer)
            skip(f"no packet mode on a FIFO here: {error}", None)
        feeder = feed_packets(writer, packets)
        result = tool.run(["A1B2C3D4", "fifo", "out.bin"], tmp)
    finally:
        os.close(keeper)
        if feeder is not None:
            feeder.join(timeout=60)
    expect_result(result, OK, stdout=ALL_GOOD)
    expect_the_patched_copy(tmp, packets)


def fifo_packets(at, size, count):
    data = bytearray((i * 7 + 3) % 251 for i in range(size * count))
    data[at:at + len(SIGNATURE)] = SIGNATURE
    return [bytes(data[i:i + size]) for i in range(0, len(data), size)]


@pytest.mark.only_on("windows")
@pytest.mark.parametrize("packets", **rows({
    "the signature first": fifo_packets(0, 1000, 50),
    "the signature across the end of the first 32 bytes": fifo_packets(30, 1000, 50),
    "packets of a page": fifo_packets(30, 4096, 13)}))
def test_input_from_a_fifo_in_packet_mode(tool, tmp, packets):
    # Wine reads a Unix FIFO as a pipe, one packet (a page at most) a request: a request with less
    # room than the packet would get its first bytes and lose the rest.
    through_a_fifo_in_packet_mode(tool, tmp, packets)


@pytest.mark.only_on("windows")
@with_a_pipe_server
@pytest.mark.parametrize("sizes", **rows({
    "an empty message between two": [40, 0, None],
    "empty messages first, between and last": [0, 10, 0, 0, 30, 0, None, 0]}))
def test_input_from_a_message_pipe_with_empty_messages(tool, tmp, sizes):
    # An empty message reads as 0 bytes while the pipe goes on: the input has not ended there.
    data = sample(prefix=bytes(range(40)), suffix=bytes(range(40, 80)))
    sizes = [len(data) - 40 if size is None else size for size in sizes]
    write(os.path.join(tmp, "in.bin"), data)
    name = f"\\\\.\\pipe\\colorpatch-test-{os.getpid()}"
    server = subprocess.Popen(
        tool.command([name, "in.bin"] + [str(size) for size in sizes], binary=tool.pipe_server),
        cwd=tmp, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready = server.stdout.readline()
        assert ready.rstrip() == b"ready", "the pipe server is ready"
        result = tool.run(["A1B2C3D4", name, "out.bin"], tmp)
        _, errors = server.communicate(timeout=60)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    assert (server.returncode, errors) == (0, b""), "the pipe server ends well"
    expect_result(result, OK, stdout=ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "A1B2C3D4")


USAGE = "the usage"  # the stderr of a row that expects the usage, with the tool's name


@pytest.mark.only_on("linux")
@pytest.mark.parametrize("args, status, stdout, stderr", **rows({
    "input": ([b"FF8000FF", b"bad\xff.bin", b"out.bin"], REFUSED, b"",
              b"input is not valid UTF-8 text\n"),
    "output": ([b"FF8000FF", b"in.bin", b"bad\xff.bin"], REFUSED, b"",
               b"output is not valid UTF-8 text\n"),
    "hexcolor": ([b"FF80\xc3\x28FF", b"in.bin", b"out.bin"], REFUSED, b"",
                 b"hexcolor is not valid UTF-8 text\n"),
    # The count comes first: too few words give the usage, whatever they hold.
    "one word": ([b"\xff"], REFUSED, b"", USAGE),
    "a color and a bad input": ([b"FF8000FF", b"bad\xff.bin"], REFUSED, b"", USAGE),
    "a bad color and a bad input": ([b"FF80\xc3\x28FF", b"bad\xff.bin"], REFUSED, b"", USAGE),
    # Words after the third are never looked at.
    "a fourth word": ([b"FF8000FF", b"in.bin", b"out.bin", b"bad\xff.bin"], OK, ALL_GOOD, b"")}))
def test_arguments_that_are_not_utf8(tool, tmp, args, status, stdout, stderr):
    write(os.path.join(tmp, "in.bin"), sample())
    result = tool.run(args, tmp)
    expect_result(result, status, stdout, usage_line(tool) if stderr == USAGE else stderr)
    if status != OK:
        assert sorted(os.listdir(tmp)) == ["in.bin"], "no file touched"


@pytest.mark.only_on("linux")
@pytest.mark.parametrize("args, status, stdout", **rows({
    "no arguments": ([], REFUSED, b""), "two arguments": ([b"FF8000FF", b"in.bin"], REFUSED, b""),
    "a patch": ([b"FF8000FF", b"in.bin", b"out.bin"], OK, ALL_GOOD)}))
def test_a_program_name_that_is_not_utf8(tool, tmp, args, status, stdout):
    # The name is only ever shown: it never blocks a run, and the usage shows its bytes as they are.
    folder = os.path.join(os.fsencode(tmp), b"dir\xe9")
    os.mkdir(folder)
    link = os.path.join(folder, b"colorpatch\xff")
    os.symlink(os.fsencode(tool.binary), link)
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    result = tool.run(args, tmp, binary=link)
    expect_result(result, status, stdout, b"" if status == OK else b"Usage: " + link +
                  USAGE_TAIL.encode())
    if status == OK:
        assert read(os.path.join(tmp, "out.bin")) == patched(data, "FF8000FF"), "output exact"


def as_a_session_leader():
    """A new session with no controlling terminal, as a service manager or a CI runner starts a
    program, and the signals a terminal sends at their default, as a user's shell leaves them."""
    os.setsid()
    for number in (signal.SIGHUP, signal.SIGINT):
        signal.signal(number, signal.SIG_DFL)


def process_stat(proc):
    """The fields of /proc/PID/stat after the command's name: the state first, tty_nr fifth."""
    with open(f"/proc/{proc.pid}/stat") as stat:
        return stat.read().rpartition(")")[2].split()


def wait_for(proc, what, ready, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if ready():
                return
        except OSError:
            pass
        if proc.poll() is not None:
            raise AssertionError(f"the tool ended before {what}: status {proc.returncode}")
        time.sleep(0.01)
    raise AssertionError(f"the tool did not get to {what} within {timeout} s")


@pytest.mark.only_on("linux")
@pytest.mark.parametrize("raw, typed, status, stdout, stderr", **rows({
    # The other side writes and goes away while the tool waits for more: that read fails with EIO.
    "raw, then hung up": (True, bytes(range(250)) * 8, REFUSED, b"",
                          os_error_line(5, "Uncategorized", "Input/output error")),
    # A ^C is only a character to drop; ^D ends the input, which has no signature. The other side
    # stays until the tool has ended.
    "cooked, with a ^C": (False, b"abc\x03def\n\x04", NOT_FOUND, NOT_FOUND_LINE, b"")}))
def test_a_terminal_as_the_input_never_becomes_the_controlling_one(tool, tmp, raw, typed, status,
                                                                   stdout, stderr):
    # Were the terminal to become the tool's own, its hangup would end the tool with SIGHUP and a
    # ^C with SIGINT, nothing said and the output empty.
    master, slave = os.openpty()
    path = os.ttyname(slave)
    if raw:
        tty.setraw(slave)
    command = tool.command(["A1B2C3D4", path, "out.bin"])
    proc = subprocess.Popen(command, cwd=tmp, preexec_fn=as_a_session_leader,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        fds = f"/proc/{proc.pid}/fd"
        wait_for(proc, f"opening {path}", lambda: any(
            os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds)))
        tty_nr = int(process_stat(proc)[4])
        os.write(master, typed)
        if raw:
            # A hangup throws away what is still unread, and a read begun after it gives 0
            # bytes: the other side goes only once the tool has read every byte and waits in its
            # next read.
            unread = lambda: struct.unpack("i", fcntl.ioctl(
                slave, termios.FIONREAD, b"\0\0\0\0"))[0]
            waiting = lambda: unread() == 0 and process_stat(proc)[0] == "S"
            wait_for(proc, "waiting for more", lambda: waiting() and
                     time.sleep(0.05) is None and waiting())
            os.close(master)
            master = None
        out, err = proc.communicate(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
        for fd in (master, slave):
            if fd is not None:
                os.close(fd)
    expect_result(Result(proc.returncode, out, err, command), status, stdout, stderr)
    assert tty_nr == 0, "no controlling terminal while the tool reads"
    assert read(os.path.join(tmp, "out.bin")) == b"", "the output left empty"


# ----------------------------------------------------------------------------- the standard streams


def close_fd(fd):
    return lambda: os.close(fd)


@pytest.mark.parametrize("fds", **rows({"standard output": (1,), "all three streams": (0, 1, 2)}))
def test_success_with_standard_output_closed(tool, tmp, fds):
    # A file the tool opens must never take a missing stream's place and receive its text.
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)

    def close_them():
        for fd in fds:
            os.close(fd)

    result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp, preexec_fn=close_them, stdout=None,
                      stderr=None if 2 in fds else subprocess.PIPE)
    expect_result(result, OK)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "FF8000FF"), "output exact"


@pytest.mark.only_on("linux")
def test_success_with_standard_output_open_for_reading_only(tool, tmp):
    # colorpatch ... 1<ro.txt: a descriptor that cannot be written is no stream to print to, and
    # the run's outcome is the patch's alone.
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    write(os.path.join(tmp, "ro.txt"), b"")
    with open(os.path.join(tmp, "ro.txt"), "rb") as read_only:
        result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp, stdout=read_only)
    expect_result(result, OK)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "FF8000FF"), "output exact"
    assert read(os.path.join(tmp, "ro.txt")) == b"", "nothing written to the read-only file"


def test_failure_with_standard_error_closed(tool, tmp):
    result = tool.run(["FF8000FF", "missing.bin", "out.bin"], tmp, preexec_fn=close_fd(2),
                      stderr=None)
    expect_result(result, REFUSED)


def test_standard_output_to_a_file(tool, tmp):
    write(os.path.join(tmp, "in.bin"), sample())
    with open(os.path.join(tmp, "stdout.txt"), "wb") as out:
        result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp, stdout=out)
    expect_result(result, OK)
    assert read(os.path.join(tmp, "stdout.txt")) == ALL_GOOD, "one line, LF only"


def failed_printing_line(code_pattern):
    # The system's text on Windows, trimmed and on one line, then the number.
    return re.compile(rb"failed printing to stdout: [^\n]*\S \(os error (?:" + code_pattern +
                      rb")\)\n")


def test_standard_output_full(tool, tmp):
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    with open("/dev/full", "wb") as full:
        result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp, stdout=full)
    if tool.windows:
        expect_result(result, ABNORMAL, stderr=failed_printing_line(rb"112"))  # ERROR_DISK_FULL
    else:
        expect_result(result, ABNORMAL,
                      stderr=b"failed printing to stdout: No space left on device (os error 28)\n")
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "FF8000FF"), "output complete"


def test_standard_output_a_pipe_whose_reader_has_gone(tool, tmp):
    write(os.path.join(tmp, "in.bin"), sample())
    reader, writer = os.pipe()
    os.close(reader)
    try:
        result = tool.run(["FF8000FF", "in.bin", "out.bin"], tmp, stdout=writer)
    finally:
        os.close(writer)
    if tool.windows:
        # Windows says ERROR_NO_DATA (232); wine, on a pipe of the host, ERROR_PIPE_NOT_CONNECTED.
        expect_result(result, ABNORMAL, stderr=failed_printing_line(rb"232|233"))
    else:
        expect_result(result, ABNORMAL,
                      stderr=b"failed printing to stdout: Broken pipe (os error 32)\n")


def shown_on_a_terminal(tool, args, tmp):
    """The tool's status and the text a terminal shows, with both streams on it."""
    proc = on_a_terminal(tool.command(args), tmp)
    return proc.returncode, terminal_text(proc.stdout)


@pytest.mark.only_on("windows")
def test_messages_on_a_console(tool, tmp):
    # A terminal gives the Windows program a console: the texts go out as UTF-16 (WriteConsoleW)
    # and the terminal shows them as UTF-8 again.
    data = sample()
    write(os.path.join(tmp, "in.bin"), data)
    write(os.path.join(tmp, "caf\u00e9.bin"), b"x")
    assert shown_on_a_terminal(tool, ["FF8000FF", "in.bin", "out.bin"], tmp) == (OK, ALL_GOOD)
    assert read(os.path.join(tmp, "out.bin")) == patched(data, "FF8000FF"), "output exact"
    assert shown_on_a_terminal(tool, ["FF8000FF", "in.bin", "caf\u00e9.bin"], tmp) == (
        REFUSED, 'file already exists: "caf\u00e9.bin"\n'.encode()), "a refusal beyond ASCII"


def terminal_lines(raw):
    """The lines a terminal ends up showing for its output: a carriage return goes back to the
    line's start, so that what follows overwrites it, and ESC [ K erases to the line's end; other
    control sequences are dropped."""
    lines, line, column = [], [], 0
    for token in re.findall(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|.", raw.decode(errors="replace"),
                            re.DOTALL):
        if token == "\r":
            column = 0
        elif token == "\n":
            lines.append("".join(line))
            line, column = [], 0
        elif token == "\x1b[K":
            del line[column:]
        elif not token.startswith("\x1b"):
            line[column:column + 1] = [token]
            column += 1
    return lines + (["".join(line)] if line else [])


@pytest.mark.only_on("windows")
def test_a_long_message_beyond_the_bmp_on_a_console(tool, tmp):
    # Over 8 KiB in one message, so the console gets it in several pieces, the first cut inside a
    # character above U+FFFF; every character must arrive once and whole. Wine's terminal shows
    # each half of a surrogate pair as U+FFFD and wraps lines at its width.
    color = "xxxxx" + "ab\U0001F600\u00e9" * 1500
    head = "color must be in format: rrggbbaa, got: "
    assert len((head + color).encode()) > 8192, "the message should exceed one piece"
    proc = on_a_terminal(tool.command([color, "in.bin", "out.bin"]), tmp)
    shown = "".join(terminal_lines(proc.stdout))
    expected = (head + color).replace("\U0001F600", "\ufffd\ufffd")
    assert proc.returncode == BAD_COLOR
    assert shown == expected, "the long message on the console"


# ----------------------------------------------------------------------------- fixtures


@pytest.fixture(scope="session")
def tool(pytestconfig):
    pipe_server = pytestconfig.getoption("pipe_server")
    return Tool(os.path.abspath(required(pytestconfig, "binary")), pytestconfig.getoption("runner"),
                pytestconfig.getoption("platform"), pipe_server and os.path.abspath(pipe_server))


@pytest.fixture
def tmp():
    """A fresh folder for the case, removed after it."""
    with tempfile.TemporaryDirectory(prefix="colorpatch-") as folder:
        yield folder
