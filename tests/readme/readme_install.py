"""Runs the README's install from source and its uninstall, line by line as written, as root and
as a user with sudo, and checks what each leaves.

    build/test/pytest tests/readme/readme_install.py [--source DIR] [-v]
                      (as root; DIR: the work tree, by default this file's)

The lines are the two sh blocks of the README's "From source": the install, then the uninstall.
In a fresh copy of the files that git tracks, they run twice, each line in a bash of its own with
a fresh HOME, the C locale and standard input empty:

- as a user (nobody, through setpriv), the copy and HOME his: the lines that end in "# sudo" run as
  root, as sudo runs them (HOME and the folder unchanged), the others as the user;
- then as root, every line as root, in the same copy with a HOME of root's.

/usr/local is not touched: in every line "/usr/local" is rewritten to the same path inside a
throw-away folder that holds what a new Debian 12 has in /usr/local (base-files' folders), and a
cmake --install without --prefix, whose prefix is /usr/local, is given --prefix of that path. After the install the files of both lists must exist, the installed tools must
patch the sample, and no list may stay in build/release; after the uninstall that folder must be
as it was and HOME empty. Each run's install and its uninstall are a case, in this order; not as
root, every case is skipped (status 77).
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from checks import expect_no_problems, skip
from readme_text import code_blocks, copy_work_tree

SUDO = re.compile(r"\s+# sudo$")
# What base-files makes of /usr/local on a new Debian 12, and its one link.
FRESH_USR_LOCAL = ["bin", "etc", "games", "include", "lib", "sbin", "share", "share/man", "src"]
FRESH_LINKS = {"man": "share/man"}
NOBODY = 65534
LINE_TIMEOUT = 1200


def commands(lines):
    """The block's commands, a line ending in a backslash joined to the next."""
    joined, current = [], ""
    for line in lines:
        if line.endswith("\\"):
            current += line[:-1] + " "
        else:
            joined.append(current + line)
            current = ""
    if current:
        joined.append(current)
    return [command for command in joined if command.strip()]


def from_source_blocks(readme):
    """The install and the uninstall commands of "From source"."""
    start = readme.find("**From source**")
    end = readme.find("\n**", start + 1)
    if start < 0:
        raise RuntimeError("readme_install: README.md has no **From source** paragraph")
    blocks = [lines for info, lines in code_blocks(readme[start:end if end > 0 else None])
              if info == "sh"]
    if len(blocks) != 2:
        raise RuntimeError(f"readme_install: From source holds {len(blocks)} sh blocks, not 2 "
                           "(the install, the uninstall)")
    install, uninstall = (commands(lines) for lines in blocks)
    for command in install + uninstall:
        if SUDO.search(command) and re.search(r"&&|\|\||;|\|", SUDO.sub("", command)):
            raise RuntimeError(f"readme_install: a line marked '# sudo' must be one command: "
                               f"{command}")
    return install, uninstall


def tree(folder):
    """Every path under folder, relative, with a / after folders and -> after links."""
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = Path(root) / name
            relative = str(path.relative_to(folder))
            if path.is_symlink():
                found.add(f"{relative} -> {os.readlink(path)}")
            elif path.is_dir():
                found.add(relative + "/")
            else:
                found.add(relative)
    return found


def fresh_usr_local(system):
    usr_local = system / "usr" / "local"
    for name in FRESH_USR_LOCAL:
        (usr_local / name).mkdir(parents=True, exist_ok=True)
    for name, target in FRESH_LINKS.items():
        (usr_local / name).symlink_to(target)
    for path in [system, system / "usr", *(p for p in usr_local.rglob("*") if not p.is_symlink()),
                 usr_local]:
        path.chmod(0o755)
    return usr_local


class Run:
    """One of the two runs of the lines: as a user with sudo, or as root."""

    def __init__(self, name, clone, home, system, uid):
        self.name, self.clone, self.home, self.system, self.uid = name, clone, home, system, uid
        self.usr_local = fresh_usr_local(system)
        self.fresh = tree(self.usr_local)
        self.installed = False

    def line(self, command):
        """Runs one line as written (but for /usr/local); fails with its output if it fails."""
        as_root = self.uid == 0 or SUDO.search(command)
        written = command
        command = SUDO.sub("", command).replace("/usr/local", f"{self.system}/usr/local")
        if command.startswith("cmake --install ") and "--prefix" not in command:
            command += f" --prefix {self.system}/usr/local"
        env = {"HOME": str(self.home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "LC_ALL": "C"}
        prefix = [] if as_root else ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}",
                                     "--clear-groups", "--"]
        done = subprocess.run([*prefix, "bash", "-c", command], cwd=self.clone, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=LINE_TIMEOUT)
        who = "root" if as_root else "user"
        if done.returncode != 0:
            output = done.stdout.decode(errors="replace").strip().splitlines()
            raise AssertionError(f"({self.name}) $ {written}  (as {who}): status "
                                 f"{done.returncode}\n    " + "\n    ".join(output[-15:]))
        print(f"  ok ({self.name}, as {who}): $ {written}")

    def check(self, what, problems):
        expect_no_problems([f"({self.name}) {what}:"] + problems if problems else [])
        print(f"  ok ({self.name}): {what}")


def after_install(run):
    lists = sorted(run.home.glob("*.txt"))
    problems = [] if len(lists) == 2 else [f"HOME holds {[p.name for p in lists]}, not two lists"]
    manifest = run.clone / "build" / "release" / "install_manifest.txt"
    if manifest.exists():
        problems.append(f"{manifest} is left (owned by uid {manifest.stat().st_uid})")
    places = {"system": run.usr_local, "home": run.home / ".local"}
    for listed in lists:
        files = [Path(line) for line in listed.read_text().splitlines() if line]
        place = next((name for name, root in places.items()
                      if files and all(root in f.parents for f in files)), None)
        if place is None:
            problems.append(f"{listed.name}: its files are not all under one prefix: {files}")
            continue
        places.pop(place)
        problems += [f"{listed.name}: {f} is missing" for f in files if not f.is_file()]
        tool = next((f for f in files if f.name == "colorpatch"), None)
        if tool is None:
            problems.append(f"{listed.name}: no bin/colorpatch")
            continue
        output = run.home.parent / f"patched-{place}.bin"
        done = subprocess.run([str(tool), "FF8000FF", str(run.clone / "examples" / "sample.bin"),
                               str(output)], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        output.unlink(missing_ok=True)
        if done.returncode != 0 or done.stdout != b"all good\n":
            problems.append(f"{tool} FF8000FF examples/sample.bin: status {done.returncode}, "
                            f"{done.stdout + done.stderr!r}")
    if places:
        problems.append(f"no list of the files under {', '.join(map(str, places.values()))}")
    run.check(AFTER_INSTALL, problems)


def after_uninstall(run):
    usr_local, fresh = run.usr_local, run.fresh
    problems = [f"{usr_local}: left: {path}" for path in sorted(tree(usr_local) - fresh)]
    problems += [f"{usr_local}: removed: {path}" for path in sorted(fresh - tree(usr_local))]
    problems += [f"HOME: left: {path}" for path in sorted(tree(run.home))]
    manifest = run.clone / "build" / "release" / "install_manifest.txt"
    if manifest.exists():
        problems.append(f"{manifest} is left")
    run.check(AFTER_UNINSTALL, problems)


# The install's and the uninstall's check, each the name of its case after the run's.
AFTER_INSTALL = ("after the install: both lists, their files, the tools patch, no list left in "
                 "build/release")
AFTER_UNINSTALL = "after the uninstall: /usr/local as on a fresh system, HOME empty"


class Lines:
    """The README's lines and the two runs over one clone of the work tree."""

    def __init__(self, install, uninstall, runs):
        self.install, self.uninstall, self.runs = install, uninstall, runs


@pytest.fixture(scope="session")
def lines(pytestconfig):
    source = pytestconfig.getoption("source").resolve()
    if os.geteuid() != 0:
        skip("not root: the lines marked '# sudo' need root, and a user to run the others as (run "
             "it as root, as CI does)", None)
    for tool, group in (("git", "build"), ("setpriv", None)):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing", group)
    install, uninstall = from_source_blocks((source / "README.md").read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory(prefix="colorpatch-install-") as temporary:
        top = Path(temporary)
        top.chmod(0o755)
        clone = top / "clone"
        clone.mkdir()
        copy_work_tree(source, clone)
        # The user's clone; root then runs the lines in it as well.
        for path in [clone, *clone.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)
        runs = {}
        for name, uid in (("user with sudo", NOBODY), ("root", 0)):
            home = top / f"home-{uid}"
            home.mkdir()
            os.chown(home, uid, uid)
            runs[name] = Run(name, clone, home, top / f"system-{uid}", uid)
        yield Lines(install, uninstall, runs)


CASES = [(name, stage) for name in ("user with sudo", "root") for stage in ("install", "uninstall")]


@pytest.mark.parametrize("name, stage", CASES, ids=[
    f"({name}) {AFTER_INSTALL if stage == 'install' else AFTER_UNINSTALL}"
    for name, stage in CASES])
def test_from_source(lines, name, stage):
    run = lines.runs[name]
    if stage == "install":
        print(f"readme_install: as {run.name}, HOME {run.home}, /usr/local as {run.usr_local}")
        for command in lines.install:
            run.line(command)
        # The uninstall runs after a failed check too, as it would for the user.
        run.installed = True
        after_install(run)
    else:
        assert run.installed, f"({run.name}) a line of the install failed: nothing to uninstall"
        for command in lines.uninstall:
            run.line(command)
        after_uninstall(run)
