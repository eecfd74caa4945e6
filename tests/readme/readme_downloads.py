"""Runs the README's install of a static archive, from a release made here, as a plain user and as
root, then colorpatch on the sample from a new shell, as a newcomer would right after.

    build/test/pytest tests/readme/readme_downloads.py [--source DIR] [-k EXPRESSION] [-v]
                      (DIR: the work tree, by default this file's own)

The lines are the sh block of the README's "The release downloads" that unpacks an archive, and
the examples those of the console block that follows it, on the archive's own sample. In a fresh
copy of the files that git tracks, tools/make-release.sh makes a release; where its tools are
missing, every case is skipped with what is missing (tools/install-deps.sh release). Each case has
a folder with the release's files and a fresh HOME holding what Debian gives a new account
(/etc/skel's files for a user, base-files' profile and bashrc for root), both the runner's own:

- the lines run in that folder in one login shell (bash -l, the environment a login gives), in
  order, and each must end with status 0;
- from that shell, a new non-login shell (bash -c) must find colorpatch in ~/.local/bin, run the
  examples in the same folder, each printing what the README shows, with the bytes the patch
  must give, and, where man-db is installed, find the page with man -w in ~/.local/share/man;
- a new login shell finds it there for a user, whose ~/.profile adds ~/.local/bin once it exists,
  and not for root, whose profile never does.

The user is the one who runs this or, run as root, nobody (through setpriv); root's case runs only
as root. Outside a git work tree, or without git, every case is skipped.
"""

import os
import pwd
import re
import shlex
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from checks import NotApplicable, expect_no_problems, skip
from colorpatch_testing import patched
from readme_text import code_blocks, console_examples, copy_work_tree, release_downloads

NOBODY = 65534
# What a new account's HOME holds on Debian: a user's from /etc/skel, root's from base-files.
USER_HOME = {".profile": "/etc/skel/.profile", ".bashrc": "/etc/skel/.bashrc",
             ".bash_logout": "/etc/skel/.bash_logout"}
ROOT_HOME = {".profile": "/usr/share/base-files/dot.profile",
             ".bashrc": "/usr/share/base-files/dot.bashrc"}
# The PATH that login gives before the profiles run (login.defs' ENV_PATH and ENV_SUPATH).
LOGIN_PATH = {"user": "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games",
              "root": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}
# Printed by the login shell between the README's lines and the new shell.
MARK = "--- a new non-login shell"
RELEASE_TIMEOUT = 1200
LINE_TIMEOUT = 300


def archive_lines(readme):
    """The commands of the sh block of "The release downloads" that unpacks an archive, and the
    (command, output) examples of the console block after it."""
    start, end = release_downloads(readme)
    blocks = code_blocks(readme[start:end])
    unpacking = [index for index, (info, lines) in enumerate(blocks)
                 if info == "sh" and any(line.startswith("tar -x") for line in lines)]
    if len(unpacking) != 1:
        raise RuntimeError(f"readme_downloads: The release downloads holds {len(unpacking)} sh "
                           "blocks that unpack an archive, not 1")
    after = [lines for info, lines in blocks[unpacking[0] + 1:] if info == "console"]
    if not after:
        raise RuntimeError("readme_downloads: no console block after the one that unpacks")
    return ([line for line in blocks[unpacking[0]][1] if line.strip()],
            console_examples(after[0]))


def release_wants(said):
    """What make-release.sh --check says is missing: the packages it names, else its lines."""
    lines = [line.removeprefix("make-release.sh: ")
             for line in said.decode(errors="replace").splitlines() if line.strip()]
    packages = []
    for line in lines:
        named = re.search(r"\(package ([^)]+)\)$", line) or re.match(r"(\S+:\S+) is missing", line)
        if named and named.group(1) not in packages:
            packages.append(named.group(1))
    if packages:
        return "missing " + ", ".join(packages)
    return "; ".join(line for line in lines if not line.startswith("nothing built"))


class Release:
    def __init__(self, source, dist, lines, examples):
        self.source, self.dist, self.lines, self.examples = source, dist, lines, examples


@pytest.fixture(scope="session")
def release(pytestconfig):
    """A release made from a copy of the work tree."""
    source = pytestconfig.getoption("source").resolve()
    lines, examples = archive_lines((source / "README.md").read_text(encoding="utf-8"))
    if shutil.which("git") is None:
        skip("git is missing: the files a clone holds are not known", "build")
    epoch = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if epoch.returncode != 0:
        skip(f"{source} is no git work tree: the files a clone holds are not known", None)
    with tempfile.TemporaryDirectory(prefix="colorpatch-downloads-") as temporary:
        top = Path(temporary)
        top.chmod(0o755)
        clone = top / "clone"
        clone.mkdir()
        copy_work_tree(source, clone)
        env = {**os.environ, "SOURCE_DATE_EPOCH": epoch.stdout.decode().strip()}
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "8")
        check = subprocess.run(["bash", "tools/make-release.sh", "--check"], cwd=clone, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=120)
        if check.returncode == 2:
            skip(f"no release can be made here: {release_wants(check.stdout)}", "release")
        dist = top / "dist"
        made = subprocess.run(["bash", "tools/make-release.sh", str(dist)], cwd=clone, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=RELEASE_TIMEOUT)
        if check.returncode != 0 or made.returncode != 0:
            output = (check.stdout + made.stdout).decode(errors="replace").splitlines()
            raise AssertionError("\n".join(output[-30:] + [
                f"readme_downloads: tools/make-release.sh failed (status {made.returncode})"]))
        print(f"readme_downloads: a release made in {dist}")
        yield Release(source, dist, lines, examples)


def owned_folder(path, uid):
    path.mkdir()
    os.chown(path, uid, uid)
    return path


def login_env(who, home, name):
    return {"HOME": str(home), "USER": name, "LOGNAME": name, "SHELL": "/bin/bash",
            "PATH": LOGIN_PATH[who], "LC_ALL": "C"}


def run_as(uid, command, cwd, env):
    prefix = [] if uid == os.getuid() else ["setpriv", f"--reuid={uid}", f"--regid={uid}",
                                            "--clear-groups", "--"]
    done = subprocess.run([*prefix, *command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LINE_TIMEOUT)
    return done.returncode, done.stdout.decode(errors="replace")


def install_as(who, release):
    """The README's lines in a login shell, then colorpatch from a new non-login shell, then a
    new login shell's colorpatch."""
    if who == "root":
        if os.geteuid() != 0:
            raise NotApplicable("root's case runs as root only")
        uid, homes = 0, ROOT_HOME
    else:
        uid, homes = (NOBODY if os.geteuid() == 0 else os.getuid()), USER_HOME
    missing = [origin for origin in homes.values() if not os.path.isfile(origin)]
    if missing:
        skip(f"not Debian's new account: {', '.join(missing)} missing", None)
    if uid == NOBODY and shutil.which("setpriv") is None:
        skip("setpriv (util-linux) is missing: no user to run the lines as", None)
    try:
        name = pwd.getpwuid(uid).pw_name
    except KeyError:
        name = str(uid)
    with tempfile.TemporaryDirectory(prefix="colorpatch-downloads-case-") as temporary:
        top = Path(temporary)
        top.chmod(0o755)
        home, downloads, work = (owned_folder(top / part, uid)
                                 for part in ("home", "downloads", "work"))
        for name_in_home, origin in homes.items():
            shutil.copy(origin, home / name_in_home)
            os.chown(home / name_in_home, uid, uid)
        for artefact in release.dist.iterdir():
            shutil.copy(artefact, downloads / artefact.name)
            os.chown(downloads / artefact.name, uid, uid)
        tool = f"{home}/.local/bin/colorpatch"
        env = login_env(who, home, name)
        # man-db finds the page through PATH, in ../share/man beside ~/.local/bin.
        man = shutil.which("man", path=LOGIN_PATH[who])
        page = [f"{home}/.local/share/man/man1/colorpatch.1"] if man else []

        script = "".join(f"printf '%s\\n' {shlex.quote('$ ' + line)}\n{{ {line}\n}} || exit $?\n"
                         for line in release.lines)
        later = ["command -v colorpatch"] + [f"{{ {command}\n}} || exit $?"
                                             for command, _ in release.examples]
        later += ["man -w colorpatch"] if man else []
        script += (f"echo {shlex.quote(MARK)}\n"
                   f"exec bash -c {shlex.quote(chr(10).join(later))}\n")
        status, said = run_as(uid, ["bash", "-l", "-c", script], downloads, env)
        shown = f"as {name}, in a login shell in {downloads}:\n{said}"
        assert MARK in said, f"a line of the README's failed (status {status}) {shown}"
        after = [line.rstrip() for line in said.split(MARK + "\n", 1)[1].splitlines()]
        wanted = [tool, *(line for _, output in release.examples for line in output), *page]
        assert status == 0 and after == wanted, (
            f"a new non-login shell after the README's lines: status {status}, expected 0 "
            f"with {wanted} {shown}")
        sample = (release.source / "examples" / "sample.bin").read_bytes()
        problems = []
        for command, _ in release.examples:
            words = shlex.split(command)
            if words[0] != "colorpatch":
                continue
            color, source, target = words[1:4]
            if (downloads / source).read_bytes() != sample:
                problems.append(f"{command}: {source} is not the sources' sample")
            if (downloads / target).read_bytes() != patched(sample, color):
                problems.append(f"{command}: {target} is not the sample patched with {color}")
        assert any(shlex.split(command)[0] == "colorpatch" for command, _ in release.examples), (
            "the README's examples after the archive's lines do not run colorpatch")
        expect_no_problems(problems)

        status, found = run_as(uid, ["bash", "-l", "-c", "command -v colorpatch"], work,
                               env)
        found = found.strip()
        problems = []
        if who == "user" and found != tool:
            problems.append(f"a new login shell finds colorpatch at {found or 'no path'}, not "
                            f"{tool}: ~/.profile does not put ~/.local/bin on PATH")
        if who == "root" and found == tool:
            problems.append(f"root's new login shell finds {tool}: the README says that root's "
                            "profile never puts ~/.local/bin on PATH")
        expect_no_problems(problems)
        print(f"as {name}: {tool}, found from a new shell, patched the archive's sample"
              + (f"; man -w found {page[0]}" if page else "; no man-db here"))


@pytest.mark.parametrize("who", ["user", "root"], ids=[
    "as a user: the archive's lines, then colorpatch from a new non-login shell",
    "as root: the archive's lines, then colorpatch from a new non-login shell"])
def test_install(release, who):
    install_as(who, release)
