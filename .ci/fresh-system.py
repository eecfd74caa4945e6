#!/usr/bin/env python3
"""CI's fresh-system step: the README's first steps as a newcomer runs them, on a minimal Debian 12.

    .ci/fresh-system.py             (as root; needs mmdebstrap and the Debian mirror)

It makes a minimal Debian 12 (mmdebstrap --variant=minbase bookworm) in a temporary folder, with
/proc, /dev and /dev/pts mounted as a container has them and its root bind-mounted onto itself, so
that the tests can make private mounts. In it, as root, with no standard input, a fresh HOME and
CI=true, it runs the lines of the README's "First steps", taken from README.md of the commit under
test (HEAD) so that they cannot drift:

1. the first sh block: the tools line as written, then the clone line. Its address is a
   placeholder, so that line alone is not run as written: it becomes a clone of the commit under
   test (a bundle of HEAD), into the folder the line names, which the later lines run in;
2. the release workflow block, then the sample patch, the first console block, which must print
   what the README shows (all good) with status 0;
3. the test workflow block. With only the first line installed, the tests it skips must be exactly
   those the README lists after "with only the first line installed," (SUITES below says which
   tests each item names; an item it does not know fails the step);
4. tools/install-deps.sh with every group, then the test workflow again through .ci/ctest.py (with
   COLORPATCH_CHECK_DPKG_INSTALL=1, as CI runs it): no test may be skipped.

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
BUNDLE = "/var/tmp/colorpatch.bundle"          # in the new system
TEST_BUILD = "build/test"                      # the test preset's folder
TEST_RESULTS = "build/ctest-results/test.xml"  # and its results (JUnit)

# What each item of the README's list of skipped suites names: a CTest label or tests. An item
# that begins with a number names that many tests of its label, "the" or nothing all of them.
SUITES = {
    "fault tests": ("label", "faults"),
    "valgrind's": ("label", "memcheck"),
    "packages": ("tests", ("packages", "release")),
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


# The readme suite's parser of fenced and console blocks, and CI's reader of skipped tests.
readme_examples = module("readme_examples", ROOT / "tests" / "readme" / "readme_examples.py")
ci_ctest = module("ci_ctest", ROOT / ".ci" / "ctest.py")


class FirstSteps:
    """The lines of the README's "First steps" that this step runs, and its list of skips."""

    def __init__(self, readme, commit):
        section = re.search(r"^## First steps\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
        if not section:
            raise StepFailed("README.md: no \"## First steps\" section")
        text = section.group(1)
        blocks = readme_examples.code_blocks(text)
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

        self.release = self.block(sh, "--preset release")
        self.test = self.block(sh, "--preset test")
        examples = readme_examples.console_examples(console[0])
        if len(examples) != 1:
            raise StepFailed(f"README.md: the first console block holds {len(examples)} commands")
        self.patch, self.patch_output = examples[0]

        flat = " ".join(re.sub(r"\([^()]*\)", "", text).split())
        listed = re.search(r"with only the first line installed, (.*?)\.(?:\s|$)", flat)
        if not listed:
            raise StepFailed("README.md: First steps does not say what is skipped \"with only the "
                             "first line installed\"")
        self.skipped = [item.strip() for item in re.split(r",\s*|\s+and\s+", listed.group(1))]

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
        kind, value = SUITES.get(" ".join(words), (None, None))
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

    def run(self, lines, cwd, timeout, env=(), capture=False):
        """Runs shell lines inside in one bash, as root; the first line that fails ends it."""
        script = "".join(f"{{ {line}\n}} || exit $?\n" for line in lines)
        command = ["chroot", self.root, "env", "-i", f"HOME={HOME}", f"PATH={PATH}", "CI=true",
                   *env, "bash", "-o", "pipefail", "-c", f"cd {shlex.quote(cwd)} || exit\n{script}"]
        return run(command, timeout=timeout, capture=capture, name=" && ".join(lines))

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


def check_first_line_skips(system, clone, steps):
    listed = json.loads(system.run([f"ctest --test-dir {TEST_BUILD} --show-only=json-v1"], clone,
                                   timeout=120, capture=True))
    tests = {}
    for test in listed["tests"]:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
        tests[test["name"]] = set(labels)
    skipped = {name for name, _ in ci_ctest.skipped_tests(system.path(f"{clone}/{TEST_RESULTS}"))}
    names, counts = expected_skips(steps.skipped, tests)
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
    print(f"fresh-system: skipped with only the first line: {', '.join(sorted(skipped))}")
    if problems:
        raise StepFailed("with only the first line installed, the skipped tests are not those "
                         "the README lists (" + "; ".join(steps.skipped) + "):\n  "
                         + "\n  ".join(problems))


def fresh_system(system):
    commit = run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], timeout=60, capture=True).strip()
    readme = run(["git", "-C", str(ROOT), "show", f"{commit}:README.md"], timeout=60, capture=True)
    steps = FirstSteps(readme, commit)
    print(f"=== fresh-system: commit {commit}, in {system.root}", flush=True)

    system.make()
    run(["git", "-C", str(ROOT), "bundle", "create", "-q", str(system.path(BUNDLE)), "HEAD"],
        timeout=300)
    clone = f"{HOME}/{steps.folder}"

    step("the tools line and the clone (of the commit under test)\n" + shown(steps.tools),
         system.run, steps.tools, HOME, timeout=1200)
    step("the release workflow\n" + shown(steps.release), system.run, steps.release, clone,
         timeout=900)
    print(f"=== fresh-system: the sample patch\n  $ {steps.patch}", flush=True)
    output = system.run([f"{steps.patch} 2>&1"], clone, timeout=60, capture=True)
    print(output, end="")
    if output.splitlines() != steps.patch_output:
        raise StepFailed(f"the sample patch printed {output!r}, the README shows "
                         f"{steps.patch_output!r}")
    step("the test workflow with only the first line installed\n" + shown(steps.test), system.run,
         steps.test, clone, timeout=2400)
    check_first_line_skips(system, clone, steps)

    step("every group: tools/install-deps.sh", system.run, ["tools/install-deps.sh"], clone,
         timeout=1800)
    step("the test workflow with every group, no test skipped (.ci/ctest.py)\n" + shown(steps.test),
         system.run, [f"python3 .ci/ctest.py {line}" for line in steps.test], clone, timeout=2400,
         env=["COLORPATCH_CHECK_DPKG_INSTALL=1"])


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
