#!/usr/bin/env python3
"""Tests of tools/install-deps.sh, tools/build-deb.sh and the Unicode tables' generator that need
no network and install nothing.

install-deps.sh runs with apt-get, sudo, dpkg-query and id replaced by stubs that record their
calls; build-deb.sh runs with a PATH from which chosen tools are missing; the generator runs with
node, where node is, in a folder without node_modules. Usage:

    test_scripts.py [--source DIR] [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]

GROUPS = ("build", "windows", "cross", "fuzz", "bench", "package", "check", "fresh")
# Packages that mark each group in the install line.
MARKERS = {
    "build": {"g++", "cmake", "ninja-build", "libgtest-dev", "python3", "git",
              "ca-certificates"},
    "windows": {"g++-mingw-w64-x86-64-posix", "wine", "wine64", "mandoc", "bsdextrautils"},
    "cross": {"g++-aarch64-linux-gnu", "g++-arm-linux-gnueabihf", "g++-s390x-linux-gnu",
              "qemu-user"},
    "fuzz": {"clang-16", "libclang-rt-16-dev"},
    "bench": {"libbenchmark-dev", "hyperfine"},
    "package": {"dpkg-dev", "file", "lintian"},
    "check": {"strace", "valgrind"},
    "fresh": {"mmdebstrap"},
}

# Stubs for install-deps.sh: each records its arguments, one call a line, in $STUB_LOG.
STUBS = {
    "apt-get": 'echo "apt-get $*" >> "$STUB_LOG"\n',
    "sudo": 'echo "sudo $1" >> "$STUB_LOG"\nexec "$@"\n',
    # Installed: the packages named in $STUB_INSTALLED.
    "dpkg-query": 'for p in $STUB_INSTALLED; do\n'
                  '  [ "$p" = "${!#}" ] && { printf "install ok installed"; exit 0; }\n'
                  'done\nexit 1\n',
    "id": '[ "$1" = -u ] && { echo "$STUB_UID"; exit 0; }\nexec /usr/bin/id "$@"\n',
}


def run(command, env, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120)


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tmp)
        stubs = self.tmp / "bin"
        stubs.mkdir()
        for name, body in STUBS.items():
            (stubs / name).write_text("#!/bin/bash\n" + body)
            (stubs / name).chmod(0o755)
        self.log = self.tmp / "calls"
        self.log.touch()
        self.env = {"PATH": f"{stubs}:/usr/bin:/bin", "STUB_LOG": str(self.log),
                    "STUB_INSTALLED": "", "STUB_UID": "0", "HOME": str(self.tmp)}

    def install(self, *args, **env):
        return run(["bash", str(SOURCE / "tools/install-deps.sh"), *args], {**self.env, **env})

    def calls(self):
        return self.log.read_text().splitlines()

    def installed_packages(self):
        """The packages of the one apt-get install call, after an apt-get update."""
        apt = [call for call in self.calls() if call.startswith("apt-get")]
        self.assertEqual(len(apt), 2, self.calls())
        self.assertEqual(apt[0], "apt-get update -q")
        prefix = "apt-get install -y -q --no-install-recommends "
        self.assertTrue(apt[1].startswith(prefix), apt[1])
        packages = apt[1][len(prefix):].split()
        self.assertEqual(len(packages), len(set(packages)), "a package named twice")
        return set(packages)

    def test_help_lists_every_group_with_its_size(self):
        for args in (["--help"], ["-h"], ["build", "--help"], ["nosuch", "-h"]):
            with self.subTest(args=args):
                done = self.install(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("usage: install-deps.sh [GROUP...]\n"))
                for group in GROUPS:
                    self.assertRegex(done.stdout, rf"(?m)^  {group} +[0-9.]+ MB  \S")
                self.assertRegex(done.stdout, r"(?m)^  \(none\) +[0-9.]+ MB  every group$")
                self.assertEqual(done.stderr, "")
                self.assertEqual(self.calls(), [])

    def test_an_unknown_group_is_refused_before_anything_is_installed(self):
        for args in (["nosuch"], ["build", "nosuch"], [""], ["build windows"], ["--all"],
                     ["BUILD"]):
            with self.subTest(args=args):
                done = self.install(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"install-deps.sh: unknown group: {args[-1]} (groups: ",
                              done.stderr)
                self.assertIn("usage: install-deps.sh [GROUP...]", done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(self.calls(), [])

    def test_each_group_brings_the_build_group_and_only_its_own(self):
        for group in GROUPS:
            with self.subTest(group=group):
                self.log.write_text("")
                done = self.install(group)
                self.assertEqual(done.returncode, 0, done.stderr)
                packages = self.installed_packages()
                self.assertLessEqual(MARKERS["build"] | MARKERS[group], packages)
                for other in GROUPS:
                    if other not in ("build", group):
                        self.assertFalse(MARKERS[other] - MARKERS["build"] - MARKERS[group]
                                         <= packages, f"{group} installs {other}'s packages")

    def test_no_group_installs_every_group_and_a_group_named_twice_counts_once(self):
        done = self.install()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertLessEqual(set().union(*MARKERS.values()), self.installed_packages())
        self.log.write_text("")
        done = self.install("package", "windows", "package")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.installed_packages() & MARKERS["cross"], set())

    def test_only_missing_packages_are_installed(self):
        present = " ".join(MARKERS["build"] | MARKERS["windows"])
        done = self.install("windows", STUB_INSTALLED=present)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.calls(), [], "nothing is missing, nothing is fetched")
        done = self.install("windows", STUB_INSTALLED=present.replace("wine64", ""))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.installed_packages(), {"wine64"})

    def test_apt_get_runs_through_sudo_when_not_root(self):
        done = self.install("build", STUB_UID="1000")
        self.assertEqual(done.returncode, 0, done.stderr)
        calls = self.calls()
        self.assertEqual([call for call in calls if call.startswith("sudo")],
                         ["sudo apt-get", "sudo env"], calls)
        self.assertEqual(self.installed_packages(), MARKERS["build"])


# The tools that build-deb.sh checks for, with the package of each.
BUILD_DEB_TOOLS = {
    "dpkg-parsechangelog": "dpkg-dev", "dpkg-buildflags": "dpkg-dev", "dpkg-shlibdeps": "dpkg-dev",
    "cmake": "cmake", "cpack": "cmake", "ninja": "ninja-build", "strip": "binutils",
    "objdump": "binutils", "file": "file", "gzip": "gzip", "g++": "g++",
}


class BuildDebChecks(unittest.TestCase):
    """build-deb.sh with tools taken off PATH: each is named with its package, nothing built."""

    def run_without(self, hidden):
        """Runs build-deb.sh with a PATH of the system's programs, where the tools it checks for
        are stubs (whether this system has them or not) and those in hidden are missing."""
        tmp = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, tmp)
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        for tool in set(BUILD_DEB_TOOLS) - hidden:
            (bin_dir / tool).write_text("#!/bin/sh\nexit 99\n")
            (bin_dir / tool).chmod(0o755)
        for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                target = Path(folder) / name
                if (name in BUILD_DEB_TOOLS or (bin_dir / name).exists()
                        or not os.access(target, os.X_OK)):
                    continue
                (bin_dir / name).symlink_to(target)
        build = tmp / "build"
        env = {"PATH": str(bin_dir), "HOME": str(tmp)}
        done = run(["bash", str(SOURCE / "tools/build-deb.sh"), str(build)], env, cwd=tmp)
        self.assertFalse(build.exists(), "a build folder was made")
        return done

    def test_missing_tools_are_named_with_their_packages(self):
        cases = [
            # Hidden tools, and the packages of the install line in their order.
            ({"dpkg-parsechangelog"}, ["dpkg-dev"]),
            ({"dpkg-parsechangelog", "dpkg-buildflags", "dpkg-shlibdeps"}, ["dpkg-dev"]),
            ({"file"}, ["file"]),
            ({"ninja"}, ["ninja-build"]),
            ({"cmake", "cpack"}, ["cmake"]),
            ({"dpkg-buildflags", "file", "ninja", "g++"}, ["dpkg-dev", "ninja-build", "file",
                                                           "g++"]),
            (set(BUILD_DEB_TOOLS), ["dpkg-dev", "cmake", "ninja-build", "binutils", "file",
                                    "gzip", "g++"]),
        ]
        for hidden, install in cases:
            with self.subTest(hidden=sorted(hidden)):
                done = self.run_without(hidden)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                named = [line for line in lines if line.endswith(")")]
                self.assertEqual(
                    sorted(named),
                    sorted(f"build-deb.sh: {tool} is missing (package {BUILD_DEB_TOOLS[tool]})"
                           for tool in hidden))
                self.assertEqual(lines[len(named):], [
                    "build-deb.sh: nothing built; install them as root (or through sudo) with:",
                    "  apt-get update && apt-get install -y --no-install-recommends "
                    + " ".join(install)])


class UnicodeTablesGenerator(unittest.TestCase):
    """generate_unicode_tables.js where npm ci has not installed its package."""

    def test_a_missing_package_names_the_command_to_run(self):
        node = shutil.which("node")
        if node is None:
            self.skipTest("node is missing (apt-get install nodejs)")
        tmp = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, tmp)
        tools = tmp / "tools"
        tools.mkdir()
        for name in ("generate_unicode_tables.js", "package.json"):
            shutil.copy(SOURCE / "tools" / name, tools)
        (tmp / "src" / "text").mkdir(parents=True)
        done = run([node, str(tools / "generate_unicode_tables.js")],
                   {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp)}, cwd=tmp)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr,
                         "generate_unicode_tables.js: the package @unicode/unicode-13.0.0 is "
                         f"missing: run `npm ci` in {tools} (it fetches the package from the npm "
                         "registry)\n")
        self.assertEqual(list((tmp / "src" / "text").iterdir()), [], "a table was written")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--source":
        SOURCE = Path(sys.argv[2]).resolve()
        del sys.argv[1:3]
    unittest.main(verbosity=2)
