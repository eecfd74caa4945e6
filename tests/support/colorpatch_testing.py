#!/usr/bin/env python3
"""What the black-box, fault and package tests know of colorpatch: the signature and where the
color stands in it, the patch the tool must make, its exit statuses and the lines it prints, the
file helpers, and how a run of the tool is started (through a runner prefix such as "wine" or
"qemu-aarch64 -L ...", or on a terminal). The suites import it from this folder.

Run by hand, it makes the tool's patch on its own, as the package checks compare against:

    colorpatch_testing.py patch RRGGBBAA INPUT OUTPUT
"""

import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys

# A suite's status when it could not run here, or not all of it: CTest's SKIP_RETURN_CODE.
SKIPPED = 77

SIGNATURE = bytes.fromhex("00800000" "7364C600" "BEB7FF00" "FF002000" "40FFFF00" "00FA0000")
# Where the four bytes of the color stand, from the signature's first byte.
COLOR_OFFSET = 20
# The color that a run patches with where its case names none.
COLOR = "A1B2C3D4"

# The tool's exit statuses.
OK, REFUSED, NOT_FOUND, BAD_COLOR, ABNORMAL = 0, 1, 2, 3, 4

ALL_GOOD = b"all good\n"
NOT_FOUND_LINE = b"color offset not found\n"
WRITE_ZERO_LINE = b'Error: Error { kind: WriteZero, message: "failed to write whole buffer" }\n'
INPUT_CHANGED_LINE = (b'Error: Error { kind: InvalidData, message: "input changed while it was '
                      b'read" }\n')
# The memory failure, with the size asked for as its group.
MEMORY_LINE = re.compile(rb"memory allocation of (\d+) bytes failed\n")


def patched(data, color=COLOR):
    """What the tool makes of `data`: the first signature's last four bytes, the color, replaced.
    Raises ValueError where there is no signature."""
    at = data.find(SIGNATURE)
    if at < 0:
        raise ValueError("no signature in the data")
    start = at + COLOR_OFFSET
    return data[:start] + bytes.fromhex(color) + data[start + 4:]


def _quoted(text, escaped):
    out = ['"']
    for c in text:
        if c in escaped:
            out.append("\\" + {"\t": "t", "\n": "n", "\r": "r"}.get(c, c))
        elif ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
            out.append(f"\\u{{{ord(c):x}}}")
        elif ord(c) > 0x7F:
            raise RuntimeError(f"a text beyond ASCII needs the Unicode tables: {text!r}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def quoted_text(text):
    """An ASCII text as the tool's messages quote it: tab, LF, CR, '"' and '\\' escaped, other
    control characters as \\u{hex}."""
    return _quoted(text, '\t\n\r"\\')


def quoted_path(path):
    """An ASCII path as the tool's messages quote it: quoted_text's form with the single quote
    escaped too."""
    return _quoted(path, '\t\n\r"\\\'')


def os_error_line(code, kind, message):
    """The report of a failed file operation, exactly."""
    return f"Error: Os {{ code: {code}, kind: {kind}, message: {quoted_text(message)} }}\n".encode()


def exists_line(path):
    return f"file already exists: {quoted_path(path)}\n".encode()


def memory_line(size):
    return f"memory allocation of {size} bytes failed\n".encode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sha(path):
    return hashlib.sha256(read(path)).hexdigest()


class Result:
    """How a run of the tool ended: its status (None where it never started) and both streams,
    and the words of the command that ran, where known."""

    def __init__(self, status, stdout, stderr, command=None):
        self.status = status
        self.stdout = stdout if stdout is not None else b""
        self.stderr = stderr if stderr is not None else b""
        self.command = command

    def __eq__(self, other):
        fields = lambda result: (result.status, result.stdout, result.stderr)  # noqa: E731
        return isinstance(other, Result) and fields(self) == fields(other)

    def __repr__(self):
        return f"status={self.status} stdout={self.stdout!r} stderr={self.stderr!r}"


class Program:
    """A built tool and the runner prefix it is started through, such as an emulator, wine or
    valgrind: a shell-quoted text or a list of words, none by default."""

    def __init__(self, binary, runner=()):
        self.binary = binary
        self.runner = shlex.split(runner) if isinstance(runner, str) else list(runner)

    def command(self, args, binary=None):
        """The command that starts `binary` (by default the tool) through the runner."""
        return self.runner + [binary if binary is not None else self.binary] + list(args)


def on_a_terminal(command, cwd, env=None, timeout=120):
    """Runs the command with both streams on a terminal (through script(1) of util-linux) and gives
    the finished process; its stdout is what the terminal received. Raises RuntimeError where there
    is no script."""
    script = shutil.which("script")
    if script is None:
        raise RuntimeError("script (util-linux) is needed to give the tool a terminal")
    return subprocess.run([script, "-qec", shlex.join(command), "/dev/null"], cwd=cwd,
                          env={**(env or os.environ), "LC_ALL": "C.UTF-8"},
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def terminal_text(raw):
    """The text a terminal shows for `raw` that never moves back: cursor steps forward as blanks,
    other control sequences and carriage returns dropped."""
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", shown)
    return shown.replace(b"\r", b"")


def main(argv):
    if len(argv) != 5 or argv[1] != "patch":
        print("usage: " + __doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    color, source, target = argv[2:]
    try:
        write(target, patched(read(source), color))
    except ValueError as error:
        print(f"colorpatch_testing: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
