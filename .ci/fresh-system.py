#!/usr/bin/env python3
"""CI's fresh-system step: the README's first steps as a newcomer runs them, on a minimal Debian 12.

    .ci/fresh-system.py             (as root; needs mmdebstrap and the Debian mirror)

It makes a minimal Debian 12 (mmdebstrap --variant=minbase bookworm) in a temporary folder, with
/proc, /dev and /dev/pts mounted as a container has them and its root bind-mounted onto itself, so
that the tests can make private mounts. In it, with no standard input, a fresh HOME and CI=true,
it runs the lines of the README's "First steps", taken from README.md of the commit under test
(HEAD) so that they cannot drift:

1. as root, the first sh block: the tools line as written, then the clone line. Its address is a
   placeholder, so that line alone is not run as written: it becomes a clone of the commit under
   test (a bundle of HEAD), into the folder the line names, which the later lines run in;
2. the release workflow block, then the sample patch, the first console block, which must print
   what the README shows (all good) with status 0;
3. the test workflow block. With only the first line installed, the tests it skips must be exactly
   those the README's "Tests" lists for root (SUITES below says which tests each item names; an
   item in backquotes names a test; an item it does not know fails the step);
4. as a plain user (a new account, made with useradd), the clone line in his HOME, then 2 and 3:
   the tests skipped must be those the README lists for a plain user with only the first line;
5. as root, tools/install-deps.sh with every group, then the test workflow again through
   .ci/ctest.py (with COLORPATCH_CHECK_DPKG_INSTALL=1, as CI runs it): no test may be skipped;
6. as root, the README's lines of the Debian package (apt-get build-dep, dpkg-buildpackage, apt
   install), the installed tool on its sample, then dpkg -r.

/tmp is a tmpfs there, as on many systems.

Everything it mounts is unmounted, every process left in the system ended and the folder removed,
on every exit (SIGTERM, SIGINT and SIGHUP too). Exits 0 when every step passed, else 1.
"""

import importlib.util
import json
import os
import re
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
HOME = "/root"
# The plain user, and the PATH and HOME that a login gives him.
USER = "newcomer"
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
USER_HOME = f"/home/{USER}"
BUNDLE = "/var/tmp/colorpatch.bundle"          # in the new system
TEST_BUILD = "build/test"                      # the test preset's folder
TEST_RESULTS = "build/ctest-results/test.xml"  # and its results (JUnit)

# What each item of the README's lists of skipped suites names: a CTest label or tests. An item
# that begins with a number names that many tests of its label, "the" or nothing all of them; an
# item in backquotes is the name of a test.
SUITES = {
    "fault tests": ("label", "faults"),
    "valgrind's": ("label", "memcheck"),
    "packages": ("tests", ("packages", "release")),
    "release downloads' install lines": ("tests", ("readme_downloads",)),
    "libFuzzer runs": ("label", "libfuzzer"),
    "corpus replays": ("label", "fuzz"),
}
NUMBERS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8}
CLONE_LINE = re.compile(r"git clone (?P<address>\S+) (?P<folder>[\w.-]+) && cd (?P=folder)")

# The nodes of a container's /dev (a tmpfs): name, major, minor.
DEVICES = [("null", 1, 3), ("zero", 1, 5), ("full", 1, 7), ("random", 1, 8), ("urandom", 1, 9),
           ("tty", 5, 0)]
DEV_LINKS = {"fd": "/proc/self/fd", "stdin": "/proc/self/fd/0", "stdout": "/proc/self/fd/1",
             "stderr": "/proc/self/fd/2", "ptmx": "pts/ptmx"}


class StepFailed(Exception):
    pass


def module(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    loaded = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(loaded)
    return loaded


# The README suites' reader of fenced and console blocks, and CI's reader of skipped tests.
readme_text = module("readme_text", ROOT / "tests" / "readme" / "readme_text.py")
ci_ctest = module("ci_ctest", ROOT / ".ci" / "ctest.py")


class FirstSteps:
    """The lines of the README's "First steps" that this step runs, and its list of skips."""

    def __init__(self, readme, commit):
        section = re.search(r"^## First steps\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
        if not section:
            raise StepFailed("README.md: no \"## First steps\" section")
        text = section.group(1)
        blocks = readme_text.code_blocks(text)
        sh = [lines for info, lines in blocks if info == "sh"]
        console = [lines for info, lines in blocks if info == "console"]
        if not sh or not console:
            raise StepFailed("README.md: First steps holds no sh block or no console block")

        clones = [line for line in sh[0] if line.startswith("git clone ")]
        if len(clones) != 1 or not CLONE_LINE.fullmatch(clones[0]):
            raise StepFailed("README.md: the first sh block of First steps holds no clone line "
                             f"of the form 'git clone ADDRESS DIR && cd DIR': {sh[0]}")
        self.folder = CLONE_LINE.fullmatch(clones[0]).group("folder")
        # The one line not run as written: the README's address is a placeholder.
        clone = (f"git clone {BUNDLE} {self.folder} && cd {self.folder} && "
                 f"git checkout -q --detach {commit}")
        self.tools = [clone if line == clones[0] else line for line in sh[0]]
        self.clone = [clone]

        self.release = self.block(sh, "--preset release")
        self.test = self.block(sh, "--preset test")
        examples = readme_text.console_examples(console[0])
        if len(examples) != 1:
            raise StepFailed(f"README.md: the first console block holds {len(examples)} commands")
        self.patch, self.patch_output = examples[0]

        tests = re.search(r"^## Tests\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
        if not tests:
            raise StepFailed("README.md: no \"## Tests\" section, which says what is skipped")
        flat = " ".join(re.sub(r"\([^()]*\)", "", tests.group(1)).split())
        self.skipped = self.listed(flat, "Run as root with only the first line installed, the "
                                         "test workflow skips ")
        self.user_skipped = self.skipped + self.listed(
            flat, "Run as a plain user with only the first line installed, it skips the same and ")

        # The Debian package's lines, from the first sh block after its heading.
        package = re.search(r"^\*\*The Debian package\.\*\*(.*?)^```sh\n(.*?)^```", readme,
                            re.M | re.S)
        if not package or "dpkg-buildpackage" not in package.group(2):
            raise StepFailed("README.md: no sh block with dpkg-buildpackage after \"The Debian "
                             "package.\"")
        self.package = [line for line in package.group(2).splitlines() if line.strip()]

    @staticmethod
    def listed(flat, opening):
        """The items of the list that follows the opening, up to a semicolon or a full stop."""
        found = re.search(re.escape(opening) + r"(.*?)[;.](?:\s|$)", flat)
        if not found:
            raise StepFailed(f"README.md: Tests does not say what is skipped: no \"{opening}...\"")
        return [item.strip() for item in re.split(r",\s*|\s+and\s+", found.group(1))]

    @staticmethod
    def block(blocks, mark):
        found = [lines for lines in blocks if mark in "\n".join(lines)]
        if len(found) != 1:
            raise StepFailed(f"README.md: {len(found)} sh blocks of First steps run {mark}")
        return found[0]


def expected_skips(items, tests):
    """The tests that the README's items name, and the count of tests of each label item."""
    names, counts = set(), []
    for item in items:
        words = item.split()
        count = None
        if words and words[0] in NUMBERS:
            count, words = NUMBERS[words[0]], words[1:]
        elif words and words[0] == "the":
            words = words[1:]
        named = re.fullmatch(r"`([\w.-]+)`", " ".join(words))
        kind, value = (("tests", (named.group(1),)) if named
                       else SUITES.get(" ".join(words), (None, None)))
        if kind is None:
            raise StepFailed(f"README.md lists {item!r} as skipped, which .ci/fresh-system.py "
                             f"does not know: add it to SUITES")
        chosen = {name for name, labels in tests.items()
                  if (value in labels if kind == "label" else name in value)}
        if not chosen:
            raise StepFailed(f"README.md lists {item!r} as skipped: no test is {kind} {value}")
        if count is None:
            names |= chosen
        else:
            counts.append((item, chosen, count))
    return names, counts


class System:
    """A minimal Debian 12 in a temporary folder, mounted as a container, and run in."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="colorpatch-fresh-")

    def path(self, inner):
        return Path(self.root + inner)

    def make(self):
        step("mmdebstrap --variant=minbase bookworm", run,
             ["mmdebstrap", "--variant=minbase", "bookworm", self.root], timeout=1200)
        root = self.root
        run(["mount", "--bind", root, root])
        run(["mount", "--make-private", root])
        run(["mount", "-t", "proc", "-o", "nosuid,nodev,noexec", "proc", f"{root}/proc"])
        run(["mount", "-t", "tmpfs", "-o", "nosuid,mode=755,size=65536k", "tmpfs", f"{root}/dev"])
        for name, major, minor in DEVICES:
            node = f"{root}/dev/{name}"
            os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(major, minor))
            os.chmod(node, 0o666)
        for name, target in DEV_LINKS.items():
            os.symlink(target, f"{root}/dev/{name}")
        for name in ("pts", "shm"):
            os.mkdir(f"{root}/dev/{name}")
        run(["mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid",
             "devpts", f"{root}/dev/pts"])
        run(["mount", "-t", "tmpfs", "-o", "nosuid,nodev,mode=1777", "shm", f"{root}/dev/shm"])
        # /tmp a tmpfs, as on many systems: the tests' second builds must give the same bytes
        # there as in the clone.
        run(["mount", "-t", "tmpfs", "-o", "nosuid,nodev,mode=1777", "tmpfs", f"{root}/tmp"])

    def run(self, lines, cwd, timeout, env=(), capture=False, user=False):
        """Runs shell lines inside in one bash, as root or as the plain user, with the HOME and
        PATH of each; the first line that fails ends it."""
        script = "".join(f"{{ {line}\n}} || exit $?\n" for line in lines)
        who = (["setpriv", f"--reuid={USER}", f"--regid={USER}", "--init-groups",
                "env", "-i", f"HOME={USER_HOME}", f"PATH={USER_PATH}"] if user
               else ["env", "-i", f"HOME={HOME}", f"PATH={PATH}"])
        command = ["chroot", self.root, *who, "CI=true", *env, "bash", "-o", "pipefail", "-c",
                   f"cd {shlex.quote(cwd)} || exit\n{script}"]
        return run(command, timeout=timeout, capture=capture,
                   name=" && ".join(lines) + (f" (as {USER})" if user else ""))

    def mounts(self):
        """The mount points in the folder, the deepest last."""
        points = []
        with open("/proc/self/mountinfo", encoding="utf-8") as table:
            for line in table:
                point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
                if point == self.root or point.startswith(self.root + "/"):
                    points.append(point)
        return points

    def processes(self):
        found = []
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    inner = os.readlink(entry / "root")
                except OSError:
                    continue
                if inner == self.root or inner.startswith(self.root + "/"):
                    found.append(int(entry.name))
        return found

    def remove(self):
        """Ends what still runs inside, unmounts everything and removes the folder."""
        for _ in range(50):
            left = self.processes()
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.2)
        for point in reversed(self.mounts()):
            if subprocess.run(["umount", point]).returncode != 0:
                subprocess.run(["umount", "--lazy", point])
        left = self.mounts()
        if left:
            print(f"fresh-system: still mounted, {self.root} left in place: {left}",
                  file=sys.stderr)
            return False
        subprocess.run(["rm", "-rf", "--one-file-system", self.root])
        return True


def run(command, timeout=120, capture=False, name=None):
    """Runs a command, its output to this one's or captured; raises StepFailed, naming the command
    or name, if it failed."""
    name = name or shlex.join(command)
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if capture else None, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
    except BaseException:
        # The whole group: a timeout or a signal leaves nothing of the command running.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        if sys.exc_info()[0] is subprocess.TimeoutExpired:
            raise StepFailed(f"timed out after {timeout} s: {name}") from None
        raise
    output = output.decode(errors="replace") if capture else None
    if process.returncode != 0:
        raise StepFailed(f"status {process.returncode}: {name}"
                         + (f"\n{output}" if output else ""))
    return output


def step(title, function, *args, **kwargs):
    print(f"=== fresh-system: {title}", flush=True)
    start = time.monotonic()
    result = function(*args, **kwargs)
    seconds = time.monotonic() - start
    print(f"=== fresh-system: {title.splitlines()[0]}: {seconds:.0f} s", flush=True)
    return result


def shown(lines):
    return "\n".join(f"  $ {line}" for line in lines)


def check_first_line_skips(system, clone, items, who):
    """The tests that the run in clone skipped must be those that the README's items name."""
    listed = json.loads(system.run([f"ctest --test-dir {TEST_BUILD} --show-only=json-v1"], clone,
                                   timeout=120, capture=True))
    tests = {}
    for test in listed["tests"]:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
        tests[test["name"]] = set(labels)
    skipped = {name for name, _ in ci_ctest.skipped_tests(system.path(f"{clone}/{TEST_RESULTS}"))}
    names, counts = expected_skips(items, tests)
    problems = []
    for item, chosen, count in counts:
        if len(chosen & skipped) != count:
            problems.append(f"{item!r}: {len(chosen & skipped)} skipped "
                            f"({', '.join(sorted(chosen & skipped)) or 'none'}), not {count}")
        names |= chosen & skipped
    for what, tests in (("skipped, but not in the README's list", skipped - names),
                        ("in the README's list, but not skipped", names - skipped)):
        if tests:
            problems.append(f"{what}: {', '.join(sorted(tests))}")
    print(f"fresh-system: skipped as {who} with only the first line: {', '.join(sorted(skipped))}")
    if problems:
        raise StepFailed(f"as {who} with only the first line installed, the skipped tests are not "
                         "those the README lists (" + "; ".join(items) + "):\n  "
                         + "\n  ".join(problems))


def first_steps(system, steps, clone, who, user=False):
    """The release workflow, the sample patch and the test workflow, in the clone."""
    step(f"as {who}: the release workflow\n" + shown(steps.release), system.run, steps.release,
         clone, timeout=900, user=user)
    print(f"=== fresh-system: as {who}: the sample patch\n  $ {steps.patch}", flush=True)
    output = system.run([f"{steps.patch} 2>&1"], clone, timeout=60, capture=True, user=user)
    print(output, end="")
    if output.splitlines() != steps.patch_output:
        raise StepFailed(f"as {who}, the sample patch printed {output!r}, the README shows "
                         f"{steps.patch_output!r}")
    step(f"as {who}: the test workflow with only the first line installed\n" + shown(steps.test),
         system.run, steps.test, clone, timeout=2400, user=user)


def fresh_system(system):
    commit = run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], timeout=60, capture=True).strip()
    readme = run(["git", "-C", str(ROOT), "show", f"{commit}:README.md"], timeout=60, capture=True)
    steps = FirstSteps(readme, commit)
    print(f"=== fresh-system: commit {commit}, in {system.root}", flush=True)

    system.make()
    bundle = system.path(BUNDLE)
    run(["git", "-C", str(ROOT), "bundle", "create", "-q", str(bundle), "HEAD"], timeout=300)
    bundle.chmod(0o644)
    clone = f"{HOME}/{steps.folder}"

    step("as root: the tools line and the clone (of the commit under test)\n" + shown(steps.tools),
         system.run, steps.tools, HOME, timeout=1200)
    first_steps(system, steps, clone, "root")
    check_first_line_skips(system, clone, steps.skipped, "root")

    system.run([f"useradd --create-home --shell /bin/bash {USER}"], HOME, timeout=60)
    user_clone = f"{USER_HOME}/{steps.folder}"
    step(f"as {USER}: the clone\n" + shown(steps.clone), system.run, steps.clone, USER_HOME,
         timeout=300, user=True)
    first_steps(system, steps, user_clone, USER, user=True)
    check_first_line_skips(system, user_clone, steps.user_skipped, USER)

    step("as root, every group: tools/install-deps.sh", system.run, ["tools/install-deps.sh"],
         clone, timeout=1800)
    step("as root: the test workflow with every group, no test skipped (.ci/ctest.py)\n"
         + shown(steps.test), system.run, [f"python3 .ci/ctest.py {line}" for line in steps.test],
         clone, timeout=2400, env=["COLORPATCH_CHECK_DPKG_INSTALL=1"])
    step("as root: the Debian package as the README builds and installs it, then dpkg -r\n"
         + shown(steps.package), system.run,
         [*steps.package, "colorpatch FF8000FF /usr/share/doc/colorpatch/examples/sample.bin "
          "/tmp/patched.bin", "rm /tmp/patched.bin", "dpkg -r colorpatch",
          "[ ! -e /usr/bin/colorpatch ]"],
         clone, timeout=1200)


def stop(number, _frame):
    raise SystemExit(128 + number)


def main():
    if os.geteuid() != 0:
        os.execvp("sudo", ["sudo", sys.executable, *sys.argv])
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop)
    start = time.monotonic()
    system = System()
    status = 1
    try:
        fresh_system(system)
        status = 0
    except StepFailed as failure:
        print(f"fresh-system: {failure}", file=sys.stderr)
    except SystemExit as stopped:
        status = stopped.code
        print(f"fresh-system: stopped by signal {status - 128}", file=sys.stderr)
    finally:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        if not system.remove():
            status = 1
    print(f"=== fresh-system: {'passed' if status == 0 else 'FAILED'} in "
          f"{(time.monotonic() - start) / 60:.1f} min", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
