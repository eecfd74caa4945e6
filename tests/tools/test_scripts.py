"""Tests of tools/install-deps.sh, the checks of tools/make-release.sh before it builds,
packaging/rewrite_zip.py and the Unicode tables' generator that need no network and install
nothing.

install-deps.sh runs with apt-get, sudo, dpkg, dpkg-query and id replaced by stubs that record
their calls; make-release.sh runs with a PATH from which chosen tools are missing, in a tree of its
own (a git repository, one inside another repository, or none); the generator runs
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
    "package": {"build-essential", "dpkg-dev", "debhelper", "file", "lintian"},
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
        assert (done.stdout, done.stderr) == (
            f"install-deps.sh: nothing to install: the {len(MARKERS['build'] | MARKERS['windows'])}"
            " packages of the groups build windows are installed\n", "")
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


# The tools that make-release.sh checks for, with the package of each; git only when
# SOURCE_DATE_EPOCH is not set.
RELEASE_TOOLS = {
    "cmake": "cmake", "ninja": "ninja-build", "g++": "g++", "strip": "binutils", "tar": "tar",
    "gzip": "gzip", "sha256sum": "coreutils", "mandoc": "mandoc", "col": "bsdextrautils",
    "x86_64-w64-mingw32-g++-posix": "g++-mingw-w64-x86-64-posix",
    "dpkg-buildpackage": "dpkg-dev", "dh": "debhelper", "file": "file", "python3": "python3",
    "aarch64-linux-gnu-g++": "g++-aarch64-linux-gnu",
    "arm-linux-gnueabihf-g++": "g++-arm-linux-gnueabihf",
    "s390x-linux-gnu-g++": "g++-s390x-linux-gnu", "git": "git",
}
# dpkg gives amd64; dpkg-query the target's libraries as installed unless named in $STUB_MISSING.
RELEASE_STUBS = {
    "dpkg": '[ "$1" = --print-architecture ] && echo amd64\n',
    "dpkg-query": 'for p in $STUB_MISSING; do [ "$p" = "${!#}" ] && exit 1; done\n'
                  'printf "install ok installed"\n',
}
EPOCH = 1766361600


class Release:
    """make-release.sh copied alone into a tree of its own, run with a PATH of the system's
    programs where the tools it checks for are stubs (whether this system has them or not), but
    git the system's own, and those hidden missing."""

    def __init__(self, tmp, source, hidden=(), missing=""):
        self.tree = tmp / "tree"
        (self.tree / "tools").mkdir(parents=True)
        shutil.copy(source / "tools/make-release.sh", self.tree / "tools")
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        for tool in set(RELEASE_TOOLS) - {"git"} - set(hidden):
            (bin_dir / tool).write_text("#!/bin/sh\nexit 99\n")
            (bin_dir / tool).chmod(0o755)
        for name, body in RELEASE_STUBS.items():
            (bin_dir / name).write_text("#!/bin/bash\n" + body)
            (bin_dir / name).chmod(0o755)
        for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                target = Path(folder) / name
                if ((name in RELEASE_TOOLS and not (name == "git" and "git" not in hidden))
                        or (bin_dir / name).exists() or not os.access(target, os.X_OK)):
                    continue
                (bin_dir / name).symlink_to(target)
        self.env = {"PATH": str(bin_dir), "HOME": str(tmp), "STUB_MISSING": missing,
                    "GIT_CONFIG_NOSYSTEM": "1", "GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@a",
                    "GIT_COMMITTER_NAME": "a", "GIT_COMMITTER_EMAIL": "a@a"}

    def git(self, folder, *arguments, **env):
        done = run(["git", "-C", str(folder), *arguments], {**self.env, **env})
        assert done.returncode == 0, done.stderr

    def commit(self, folder, seconds):
        """A repository at folder whose one commit, of every file below it, has that time."""
        self.git(folder, "init", "-q")
        self.git(folder, "add", "-A")
        stamp = f"@{seconds} +0000"
        self.git(folder, "commit", "-q", "-m", "one", GIT_AUTHOR_DATE=stamp,
                 GIT_COMMITTER_DATE=stamp)

    def run(self, *arguments, **env):
        return run(["bash", str(self.tree / "tools/make-release.sh"), *arguments],
                   {**self.env, **env}, cwd=self.tree.parent)


def test_release_names_each_missing_tool_and_library_with_its_package(tmp_path, source):
    release = Release(tmp_path, source, {"dh", "mandoc", "arm-linux-gnueabihf-g++"},
                      "build-essential libc6:arm64 libgcc-s1:armhf")
    done = release.run("--check", SOURCE_DATE_EPOCH=str(EPOCH))
    assert done.returncode == 2, done.stderr
    assert done.stdout == ""
    assert sorted(done.stderr.splitlines()) == sorted([
        "make-release.sh: dh is missing (package debhelper)",
        "make-release.sh: mandoc is missing (package mandoc)",
        "make-release.sh: arm-linux-gnueabihf-g++ is missing (package g++-arm-linux-gnueabihf)",
        "make-release.sh: build-essential is missing (dpkg-buildpackage requires it)",
        "make-release.sh: libc6:arm64 is missing (the arm64 package's dependencies, read by "
        "dpkg-shlibdeps)",
        "make-release.sh: libgcc-s1:armhf is missing (the armhf package's dependencies, read by "
        "dpkg-shlibdeps)",
        "make-release.sh: nothing built; tools/install-deps.sh release installs what is missing"])
    assert not (release.tree / "build").exists()


@pytest.mark.parametrize("case", ["own commit", "inside another repository",
                                  "inside another repository, SOURCE_DATE_EPOCH",
                                  "no git, SOURCE_DATE_EPOCH", "no git"])
def test_the_release_time_comes_from_its_own_commit_or_the_builder(tmp_path, source, case):
    """--check says where the release's time comes from, in one line: the tree's own last commit,
    or SOURCE_DATE_EPOCH, never the commit of a repository around a tree without a .git of its
    own; with SOURCE_DATE_EPOCH, git is not needed."""
    release = Release(tmp_path, source, {"git"} if case.startswith("no git") else ())
    env = {"SOURCE_DATE_EPOCH": str(EPOCH)} if "SOURCE_DATE_EPOCH" in case else {}
    if case == "own commit":
        release.commit(release.tree, EPOCH - 60)
    elif case.startswith("inside"):
        release.commit(tmp_path, EPOCH - 120)
    done = release.run("--check", **env)
    checked = "make-release.sh: every tool and library is here; the release's time: "
    if case == "own commit":
        assert (done.returncode, done.stdout, done.stderr) == (
            0, f"{checked}the last commit's time ({EPOCH - 60})\n", "")
    elif env:
        assert (done.returncode, done.stdout, done.stderr) == (
            0, f"{checked}SOURCE_DATE_EPOCH ({EPOCH})\n", "")
    elif case == "no git":
        assert (done.returncode, done.stdout, done.stderr) == (
            2, "", "make-release.sh: git is missing (package git)\n"
                   "make-release.sh: nothing built; tools/install-deps.sh release installs what "
                   "is missing\n")
    else:
        assert (done.returncode, done.stdout) == (2, ""), done.stderr
        assert done.stderr == (
            f"make-release.sh: {release.tree.resolve()} is not the top of a git work tree of "
            "its own, so it has no commit to take the release's time from: set "
            "SOURCE_DATE_EPOCH (seconds since 1970)\n")
    # Without --check, the same refusal, nothing built.
    if done.returncode == 2:
        again = release.run(**env)
        assert (again.returncode, again.stderr) == (2, done.stderr)
        assert not (release.tree / "build").exists()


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

    def rewritten(self, folder, source, uid, zone, local_times=True, entries=ENTRIES):
        """The bytes of a CPack-like zip of entries made for uid in zone, rewritten in that
        zone."""
        folder.mkdir()
        path = folder / "package.zip"
        with mock.patch.dict(os.environ, {"TZ": zone}):
            time.tzset()
            cpack_like_zip(path, entries, uid, local_times)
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

    def test_the_same_bytes_whatever_order_the_file_system_listed(self, tmp_path, source):
        first = self.rewritten(tmp_path / "first", source, 0, "UTC0")
        reversed_order = self.rewritten(tmp_path / "reversed", source, 0, "UTC0",
                                        entries=self.ENTRIES[::-1])
        assert reversed_order == first

    @pytest.mark.parametrize("local_times, zone", [
        # Without the extended time stamp the DOS time is read as local time, as it was written.
        (True, "ACST-9:30"), (False, "ACST-9:30"), (False, "UTC0")],
        ids=["extended time stamp, ACST-9:30", "DOS time alone, ACST-9:30",
             "DOS time alone, UTC0"])
    def test_entries_keep_name_contents_mode_and_time_but_no_ids(self, tmp_path, source,
                                                                  local_times, zone):
        data = self.rewritten(tmp_path / "zip", source, 1000, zone, local_times)
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            infos = archive.infolist()
            got = [(i.filename, i.external_attr >> 16, archive.read(i)) for i in infos]
        in_name_order = sorted(self.ENTRIES)
        assert got == [(name, mode, body) for name, mode, _, body in in_name_order]
        for info, (_, _, seconds, _) in zip(infos, in_name_order):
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
