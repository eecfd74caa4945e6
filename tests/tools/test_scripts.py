"""Tests of tools/install-deps.sh, tools/build-deb.sh, packaging/rewrite_zip.py and the Unicode
tables' generator that need no network and install nothing.

install-deps.sh runs with apt-get, sudo, dpkg, dpkg-query and id replaced by stubs that record
their calls; build-deb.sh runs with a PATH from which chosen tools are missing; the generator runs
with node, where node is, in a folder without node_modules. A pytest module (options in
tests/conftest.py):

    python3 -m pytest tests/tools/test_scripts.py [--source DIR] [-k EXPRESSION] [-v]
"""

import io
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path
from unittest import mock

import pytest

from checks import NotApplicable

GROUPS = ("build", "windows", "cross", "fuzz", "bench", "package", "check", "fresh")
# Packages that mark each group in the install line.
MARKERS = {
    "build": {"g++", "cmake", "ninja-build", "libgtest-dev", "python3", "python3-pytest",
              "python3-pytest-xdist", "git", "ca-certificates"},
    "windows": {"g++-mingw-w64-x86-64-posix", "wine", "wine64", "mandoc", "bsdextrautils"},
    "cross": {"g++-aarch64-linux-gnu", "g++-arm-linux-gnueabihf", "g++-s390x-linux-gnu",
              "qemu-user"},
    "fuzz": {"clang-16", "libclang-rt-16-dev"},
    "bench": {"libbenchmark-dev", "hyperfine"},
    "package": {"dpkg-dev", "file", "lintian"},
    "check": {"strace", "valgrind", "clang-format"},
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
    # The system's architecture is amd64, the foreign ones are those in $STUB_ARCHES; any other
    # call is recorded.
    "dpkg": 'case $1 in\n'
            '  --print-architecture) echo amd64 ;;\n'
            '  --print-foreign-architectures) printf "%s\\n" $STUB_ARCHES ;;\n'
            '  *) echo "dpkg $*" >> "$STUB_LOG" ;;\n'
            'esac\n',
}


def run(command, env, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120)


@pytest.fixture(scope="session")
def source(pytestconfig):
    """The work tree whose scripts are tried."""
    return pytestconfig.getoption("source").resolve()


class InstallDeps:
    """install-deps.sh with its stubs in a folder of its own."""

    def __init__(self, folder, source):
        self.source = source
        stubs = folder / "bin"
        stubs.mkdir()
        for name, body in STUBS.items():
            (stubs / name).write_text("#!/bin/bash\n" + body)
            (stubs / name).chmod(0o755)
        self.log = folder / "calls"
        self.log.touch()
        self.env = {"PATH": f"{stubs}:/usr/bin:/bin", "STUB_LOG": str(self.log),
                    "STUB_INSTALLED": "", "STUB_UID": "0", "STUB_ARCHES": "",
                    "HOME": str(folder)}

    def install(self, *args, **env):
        return run(["bash", str(self.source / "tools/install-deps.sh"), *args],
                   {**self.env, **env})

    def calls(self):
        return self.log.read_text().splitlines()

    def installed_packages(self):
        """The packages of the one apt-get install call, after an apt-get update."""
        apt = [call for call in self.calls() if call.startswith("apt-get")]
        assert len(apt) == 2, self.calls()
        assert apt[0] == "apt-get update -q"
        prefix = "apt-get install -y -q --no-install-recommends "
        assert apt[1].startswith(prefix), apt[1]
        packages = apt[1][len(prefix):].split()
        assert len(packages) == len(set(packages)), "a package named twice"
        return set(packages)


@pytest.fixture
def deps(tmp_path, source):
    return InstallDeps(tmp_path, source)


class TestInstallDeps:
    @pytest.mark.parametrize("args", [["--help"], ["-h"], ["build", "--help"], ["nosuch", "-h"]],
                             ids=shlex.join)
    def test_help_lists_every_group_with_its_size(self, deps, args):
        done = deps.install(*args)
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith("usage: install-deps.sh [GROUP...]\n")
        for group in GROUPS:
            assert re.search(rf"(?m)^  {group} +[0-9.]+ MB  \S", done.stdout), done.stdout
        assert re.search(r"(?m)^  \(none\) +[0-9.]+ MB  every group$", done.stdout), done.stdout
        assert done.stderr == ""
        assert deps.calls() == []

    @pytest.mark.parametrize("args", [["nosuch"], ["build", "nosuch"], [""], ["build windows"],
                                      ["--all"], ["BUILD"]], ids=shlex.join)
    def test_an_unknown_group_is_refused_before_anything_is_installed(self, deps, args):
        done = deps.install(*args)
        assert done.returncode == 2
        assert f"install-deps.sh: unknown group: {args[-1]} (groups: " in done.stderr
        assert "usage: install-deps.sh [GROUP...]" in done.stderr
        assert done.stdout == ""
        assert deps.calls() == []

    @pytest.mark.parametrize("group", GROUPS)
    def test_each_group_brings_the_build_group_and_only_its_own(self, deps, group):
        done = deps.install(group)
        assert done.returncode == 0, done.stderr
        packages = deps.installed_packages()
        assert MARKERS["build"] | MARKERS[group] <= packages
        for other in GROUPS:
            if other not in ("build", group):
                assert not MARKERS[other] - MARKERS["build"] - MARKERS[group] <= packages, (
                    f"{group} installs {other}'s packages")

    def test_no_group_installs_every_group_and_a_group_named_twice_counts_once(self, deps):
        done = deps.install()
        assert done.returncode == 0, done.stderr
        assert set().union(*MARKERS.values()) <= deps.installed_packages()
        deps.log.write_text("")
        done = deps.install("package", "windows", "package")
        assert done.returncode == 0, done.stderr
        assert deps.installed_packages() & MARKERS["cross"] == set()

    def test_only_missing_packages_are_installed(self, deps):
        present = " ".join(MARKERS["build"] | MARKERS["windows"])
        done = deps.install("windows", STUB_INSTALLED=present)
        assert done.returncode == 0, done.stderr
        assert deps.calls() == [], "nothing is missing, nothing is fetched"
        done = deps.install("windows", STUB_INSTALLED=present.replace("wine64", ""))
        assert done.returncode == 0, done.stderr
        assert deps.installed_packages() == {"wine64"}

    def test_apt_get_runs_through_sudo_when_not_root(self, deps):
        done = deps.install("build", STUB_UID="1000")
        assert done.returncode == 0, done.stderr
        calls = deps.calls()
        assert [call for call in calls if call.startswith("sudo")] == ["sudo apt-get",
                                                                       "sudo env"], calls
        assert deps.installed_packages() == MARKERS["build"]

    @pytest.mark.parametrize("arches, uid, before", [
        # Foreign architectures known, the user's id, and the calls before apt-get update.
        ("", "0", ["dpkg --add-architecture arm64", "dpkg --add-architecture armhf"]),
        ("armhf", "0", ["dpkg --add-architecture arm64"]),
        ("armhf arm64", "0", []),
        ("", "1000", ["sudo dpkg", "dpkg --add-architecture arm64", "sudo dpkg",
                      "dpkg --add-architecture armhf", "sudo apt-get"]),
    ], ids=["none known, root", "armhf known, root", "both known, root", "none known, a user"])
    def test_a_package_of_another_architecture_adds_that_architecture_first(self, deps, arches,
                                                                            uid, before):
        foreign = {f"{name}:{arch}" for name in ("libc6", "libstdc++6", "libgcc-s1")
                   for arch in ("arm64", "armhf")}
        done = deps.install("release", STUB_ARCHES=arches, STUB_UID=uid)
        assert done.returncode == 0, done.stderr
        calls = deps.calls()
        assert calls[:len(before)] == before, calls
        assert calls[len(before)] == "apt-get update -q", calls
        assert foreign | MARKERS["cross"] | MARKERS["package"] <= deps.installed_packages()

    def test_groups_of_the_systems_architecture_add_none(self, deps):
        done = deps.install("build", "package")
        assert done.returncode == 0, done.stderr
        assert [call for call in deps.calls() if call.startswith("dpkg")] == []


# The tools that build-deb.sh checks for, with the package of each.
BUILD_DEB_TOOLS = {
    "dpkg-parsechangelog": "dpkg-dev", "dpkg-buildflags": "dpkg-dev", "dpkg-shlibdeps": "dpkg-dev",
    "cmake": "cmake", "cpack": "cmake", "ninja": "ninja-build", "strip": "binutils",
    "objdump": "binutils", "file": "file", "gzip": "gzip", "g++": "g++",
}
# What build-deb.sh --arch arm64 checks for besides: the cross tools, and the target's libraries,
# which the stub of dpkg-query gives as installed unless named in $STUB_MISSING.
CROSS_TOOLS = {"aarch64-linux-gnu-g++": "g++-aarch64-linux-gnu",
               "aarch64-linux-gnu-strip": "binutils-aarch64-linux-gnu",
               "aarch64-linux-gnu-objdump": "binutils-aarch64-linux-gnu"}
BUILD_DEB_STUBS = {
    "dpkg": '[ "$1" = --print-architecture ] && echo amd64\n',
    "dpkg-query": 'for p in $STUB_MISSING; do [ "$p" = "${!#}" ] && exit 1; done\n'
                  'printf "install ok installed"\n',
}


def run_without(tmp, source, hidden, arguments=(), missing=""):
    """Runs build-deb.sh with a PATH of the system's programs, where the tools it checks for are
    stubs (whether this system has them or not) and those in hidden are missing."""
    bin_dir = tmp / "bin"
    bin_dir.mkdir()
    for tool in (set(BUILD_DEB_TOOLS) | set(CROSS_TOOLS)) - hidden:
        (bin_dir / tool).write_text("#!/bin/sh\nexit 99\n")
        (bin_dir / tool).chmod(0o755)
    for name, body in BUILD_DEB_STUBS.items():
        (bin_dir / name).write_text("#!/bin/bash\n" + body)
        (bin_dir / name).chmod(0o755)
    for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            target = Path(folder) / name
            if (name in BUILD_DEB_TOOLS or name in CROSS_TOOLS or (bin_dir / name).exists()
                    or not os.access(target, os.X_OK)):
                continue
            (bin_dir / name).symlink_to(target)
    build = tmp / "build"
    env = {"PATH": str(bin_dir), "HOME": str(tmp), "STUB_MISSING": missing}
    done = run(["bash", str(source / "tools/build-deb.sh"), *arguments, str(build)], env, cwd=tmp)
    assert not build.exists(), "a build folder was made"
    return done


INSTALL = "apt-get install -y --no-install-recommends"
MISSING_TOOLS = [
    # Hidden tools, and the packages of the install line in their order.
    ({"dpkg-parsechangelog"}, ["dpkg-dev"]),
    ({"dpkg-parsechangelog", "dpkg-buildflags", "dpkg-shlibdeps"}, ["dpkg-dev"]),
    ({"file"}, ["file"]),
    ({"ninja"}, ["ninja-build"]),
    ({"cmake", "cpack"}, ["cmake"]),
    ({"dpkg-buildflags", "file", "ninja", "g++"}, ["dpkg-dev", "ninja-build", "file", "g++"]),
    (set(BUILD_DEB_TOOLS), ["dpkg-dev", "cmake", "ninja-build", "binutils", "file", "gzip",
                            "g++"]),
]


class TestBuildDebChecks:
    """build-deb.sh with tools taken off PATH: each is named with its package, nothing built."""

    @pytest.mark.parametrize("hidden, install", MISSING_TOOLS, ids=[
        "every tool" if hidden == set(BUILD_DEB_TOOLS) else " ".join(sorted(hidden))
        for hidden, _ in MISSING_TOOLS])
    def test_missing_tools_are_named_with_their_packages(self, tmp_path, source, hidden, install):
        done = run_without(tmp_path, source, hidden)
        assert done.returncode == 2, done.stderr
        assert done.stdout == ""
        lines = done.stderr.splitlines()
        named = [line for line in lines if line.endswith(")")]
        assert sorted(named) == sorted(
            f"build-deb.sh: {tool} is missing (package {BUILD_DEB_TOOLS[tool]})" for tool in hidden)
        assert lines[len(named):] == [
            "build-deb.sh: nothing built; install them as root (or through sudo) with:",
            f"  apt-get update && {INSTALL} " + " ".join(install)]

    @pytest.mark.parametrize("arguments, hidden, missing, lines", [
        # Arguments, hidden tools, libraries not installed, and the lines on standard error.
        (["--arch", "arm64"], {"aarch64-linux-gnu-g++", "g++"}, "", [
            "build-deb.sh: aarch64-linux-gnu-g++ is missing (package g++-aarch64-linux-gnu)",
            "build-deb.sh: nothing built; install them as root (or through sudo) with:",
            f"  apt-get update && {INSTALL} g++-aarch64-linux-gnu"]),
        (["--arch", "arm64"], {"file"}, "libc6:arm64 libgcc-s1:arm64", [
            "build-deb.sh: file is missing (package file)",
            "build-deb.sh: libc6:arm64 is not installed: dpkg-shlibdeps needs it",
            "build-deb.sh: libgcc-s1:arm64 is not installed: dpkg-shlibdeps needs it",
            "build-deb.sh: nothing built; install them as root (or through sudo) with:",
            f"  dpkg --add-architecture arm64 && apt-get update && {INSTALL} file "
            "libc6:arm64 libgcc-s1:arm64"]),
        # The system's own architecture is the native build, which needs g++.
        (["--arch", "amd64"], {"g++", "aarch64-linux-gnu-g++"}, "", [
            "build-deb.sh: g++ is missing (package g++)",
            "build-deb.sh: nothing built; install them as root (or through sudo) with:",
            f"  apt-get update && {INSTALL} g++"]),
        (["--arch", "mips64el"], set(), "", [
            "build-deb.sh: no cross toolchain for the architecture mips64el (arm64, armhf, "
            "s390x)"]),
    ], ids=["arm64 without its g++", "arm64 without file and two libraries",
            "amd64 without g++", "mips64el"])
    def test_a_cross_build_names_the_cross_tools_and_the_target_libraries(
            self, tmp_path, source, arguments, hidden, missing, lines):
        done = run_without(tmp_path, source, hidden, arguments, missing)
        assert done.returncode == 2, done.stderr
        assert done.stdout == ""
        assert done.stderr.splitlines() == lines


def cpack_like_zip(path, entries, uid, local_times=True):
    """A zip as CPack's ZIP generator writes it: each entry (name, mode, seconds, data) with its
    DOS time in the local time zone, the extended time stamp (when local_times) and the user and
    group ids of uid."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, mode, seconds, data in entries:
            info = zipfile.ZipInfo(name, time.localtime(seconds)[:6])
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            extra = struct.pack("<HHBIII", 0x5455, 13, 7, seconds, seconds, seconds)
            info.extra = (extra if local_times else b"") + struct.pack(
                "<HHBBIBI", 0x7875, 11, 1, 4, uid, 4, uid)
            archive.writestr(info, data, compresslevel=1)


class TestRewriteZip:
    """packaging/rewrite_zip.py, which CPack runs on every zip it makes."""

    EPOCH = 1798848947  # odd: the DOS time has two-second steps
    ENTRIES = [("colorpatch-0.1.0-win64/README.md", 0o100644, EPOCH, b"# colorpatch\n" * 50),
               ("colorpatch-0.1.0-win64/LICENSE", 0o100644, EPOCH - 86400, b"licence\n"),
               ("colorpatch-0.1.0-win64/colorpatch.exe", 0o100755, EPOCH, bytes(range(256)) * 9),
               ("colorpatch-0.1.0-win64/empty.txt", 0o100600, EPOCH, b"")]

    def rewritten(self, folder, source, uid, zone, local_times=True):
        """The bytes of a CPack-like zip made for uid in zone, rewritten in that zone."""
        folder.mkdir()
        path = folder / "package.zip"
        with mock.patch.dict(os.environ, {"TZ": zone}):
            time.tzset()
            cpack_like_zip(path, self.ENTRIES, uid, local_times)
        time.tzset()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(folder), "TZ": zone}
        done = run([sys.executable, str(source / "packaging/rewrite_zip.py"), str(path)], env)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
        assert sorted(p.name for p in folder.iterdir()) == ["package.zip"]
        return path.read_bytes()

    @pytest.mark.parametrize("uid, zone", [(1000, "UTC0"), (0, "ACST-9:30"), (65534, "EST5EDT")],
                             ids=lambda value: str(value))
    def test_the_same_bytes_for_every_user_and_time_zone(self, tmp_path, source, uid, zone):
        first = self.rewritten(tmp_path / "first", source, 0, "UTC0")
        assert self.rewritten(tmp_path / "other", source, uid, zone) == first

    @pytest.mark.parametrize("local_times, zone", [
        # Without the extended time stamp the DOS time is read as local time, as it was written.
        (True, "ACST-9:30"), (False, "ACST-9:30"), (False, "UTC0")],
        ids=["extended time stamp, ACST-9:30", "DOS time alone, ACST-9:30",
             "DOS time alone, UTC0"])
    def test_entries_keep_name_order_contents_mode_and_time_but_no_ids(self, tmp_path, source,
                                                                        local_times, zone):
        data = self.rewritten(tmp_path / "zip", source, 1000, zone, local_times)
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            infos = archive.infolist()
            got = [(i.filename, i.external_attr >> 16, archive.read(i)) for i in infos]
        assert got == [(name, mode, body) for name, mode, _, body in self.ENTRIES]
        for info, (_, _, seconds, _) in zip(infos, self.ENTRIES):
            # A DOS time alone has two-second steps.
            kept = seconds if local_times else seconds - seconds % 2
            assert info.extra == struct.pack("<HHBI", 0x5455, 5, 1, kept)
            assert info.date_time == time.gmtime(seconds - seconds % 2)[:6]
            assert info.create_system == 3


class TestUnicodeTablesGenerator:
    """generate_unicode_tables.js where npm ci has not installed its package."""

    def test_a_missing_package_names_the_command_to_run(self, tmp_path, source):
        node = shutil.which("node")
        if node is None:
            # Only a developer who regenerates the tables installs node (in no install group).
            raise NotApplicable("node is missing (apt-get install nodejs)")
        tools = tmp_path / "tools"
        tools.mkdir()
        for name in ("generate_unicode_tables.js", "package.json"):
            shutil.copy(source / "tools" / name, tools)
        (tmp_path / "src" / "text").mkdir(parents=True)
        done = run([node, str(tools / "generate_unicode_tables.js")],
                   {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path)},
                   cwd=tmp_path)
        assert done.returncode == 1, done.stderr
        assert done.stdout == ""
        assert done.stderr == (
            "generate_unicode_tables.js: the package @unicode/unicode-13.0.0 is missing: run "
            f"`npm ci` in {tools} (it fetches the package from the npm registry)\n")
        assert list((tmp_path / "src" / "text").iterdir()) == [], "a table was written"
