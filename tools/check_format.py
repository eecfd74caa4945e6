#!/usr/bin/env python3
"""Checks that clang-format leaves every C and C++ source of the project as it is: each file of
src/, fuzz/, bench/ and tests/ ending in .cpp, .h or .c, by the repository's .clang-format. Names
each file that it would change. Needs clang-format 14 (Debian 12's; another version may format
otherwise): ends with status 77 where it is missing.

  python3 tools/check_format.py [--root DIR]
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys

VERSION = 14
SCANNED = ("src", "fuzz", "bench", "tests")
SUFFIXES = {".cpp", ".h", ".c"}


def clang_format():
    """The clang-format of VERSION, or None."""
    for name in (f"clang-format-{VERSION}", "clang-format"):
        path = shutil.which(name)
        if path is None:
            continue
        shown = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        found = re.search(r"version (\d+)\.", shown)
        if found and int(found.group(1)) == VERSION:
            return path
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    root = parser.parse_args().root.resolve()
    tool = clang_format()
    if tool is None:
        print(f"skip: clang-format {VERSION} is missing (tools/install-deps.sh check)")
        return 77
    files = sorted(str(path) for top in SCANNED for path in (root / top).rglob("*")
                   if path.suffix in SUFFIXES and path.is_file())
    done = subprocess.run([tool, "--dry-run", "--Werror", *files], cwd=root,
                          capture_output=True, text=True)
    changed = sorted({line.split(":", 1)[0] for line in done.stderr.splitlines()
                      if ": error: code should be clang-formatted" in line})
    for name in changed:
        print(f"{pathlib.Path(name).relative_to(root)}: clang-format {VERSION} would change it")
    if done.returncode != 0 and not changed:
        print(done.stderr, end="")
    if done.returncode != 0:
        return 1
    print(f"clang-format {VERSION}: {len(files)} files as it formats them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
