"""What the Python suites share beyond pytest. Each suite is one module, run on its own (one CTest
test each, tests/CMakeLists.txt) with the options registered here:

- a skip (checks.skip) names the tools/install-deps.sh group that brings what is missing, and the
  run shows a line "skip NAME: REASON (tools/install-deps.sh GROUP)" for each skipped case, the
  form that tests/readme/skipped_tests.py and memcheck.py read; where every case skipped for one
  reason (a session fixture's skip), one line "skip: REASON (...)";
- a case about another platform or build is not applicable (checks.NotApplicable, or the marker
  only_on): counted apart and shown with its reason, never a skip;
- the exit status is 1 if a case failed or nothing ran (every case not applicable or deselected),
  else 77 (CTest's SKIP_RETURN_CODE) if a case skipped, else 0; pytest's own statuses for an
  interruption, an internal error or a usage error stay;
- the lines that cases and fixtures say (checks.say) are shown after their case's report, notes
  (checks.note) with -v, and each tally (checks.tally) is added up over the run, xdist's workers
  included, and shown at the end;
- the fixture `once` makes a value once in a run, whatever the number of workers (the clean runs
  that a fault matrix checks its model against);
- pytest's base temporary folder is made in $TMPDIR and removed at the end, unless --basetemp
  names one; pytest.ini turns its cache off.
"""

import fcntl
import json
import os
import shutil
import sys
import tempfile
import traceback
from pathlib import Path

import pytest

# No bytecode in the source tree: CTest starts pytest with -B, but xdist's workers and the
# programs that cases start are new interpreters, which take the setting from the environment.
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
sys.dont_write_bytecode = True

sys.path.insert(0, str(Path(__file__).resolve().parent / "support"))
from checks import NotApplicable, take_said  # noqa: E402
from colorpatch_testing import SKIPPED  # noqa: E402

NOT_APPLICABLE = "not applicable"


def pytest_addoption(parser):
    tool = parser.getgroup("colorpatch", "the suites' own options")
    tool.addoption("--binary", help="the tool under test (blackbox, fault matrices, real faults, "
                                    "memcheck, the manual's check)")
    tool.addoption("--runner", default="",
                   help="a prefix that runs the tool, such as an emulator or tools/wine-run")
    tool.addoption("--platform", choices=("linux", "windows"), default=host_platform(),
                   help="the platform of the tool under test, as the only_on marker names it "
                        "(default: this host's)")
    tool.addoption("--pipe-server", help="blackbox: the Windows test-only pipe server")
    tool.addoption("--shim", help="fault matrix, real faults: the fault shim to preload")
    tool.addoption("--injector", choices=("auto", "strace", "shim"), default="auto",
                   help="fault matrix: what makes the failures; auto: strace where it can trace")
    tool.addoption("--sanitized", action="store_true",
                   help="real faults: the binary reserves sanitizer shadow memory, so no address "
                        "space limit applies to it")
    tool.addoption("--shipped", help="Windows fault matrix: the shipped colorpatch.exe")
    tool.addoption("--nm", help="Windows fault matrix: the target's nm")
    tool.addoption("--objdump", help="Windows fault matrix: the target's objdump")
    tool.addoption("--blackbox", default=str(Path(__file__).parent / "blackbox" / "blackbox.py"),
                   help="memcheck: the black-box suite to run under valgrind")
    tool.addoption("--source", type=Path, default=Path(__file__).resolve().parent.parent,
                   help="the work tree whose files are checked (this file's by default)")
    tool.addoption("--build", type=Path, help="label filters: a test build's folder")
    tool.addoption("--page", help="the manual's check: the page (man/colorpatch.1 by default)")
    tool.addoption("--sample", help="the manual's check: the sample (examples/sample.bin)")
    tool.addoption("--download", action="append",
                   help="the downloads' check: a release zip or archive (repeated for each)")


def host_platform():
    return "windows" if sys.platform in ("win32", "cygwin") else "linux"


def required(config, name):
    """The value of the option --NAME, which the suite cannot run without."""
    value = config.getoption(name)
    if value is None:
        raise pytest.UsageError(f"--{name.replace('_', '-')} is needed to run these cases")
    return value


@pytest.fixture(scope="session")
def options(request):
    """The run's options: options.binary, options.runner and the others of pytest_addoption, and
    options.required(NAME) for one the suite cannot run without."""

    class Options:
        def __getattr__(self, name):
            return request.config.getoption(name)

        @staticmethod
        def required(name):
            return required(request.config, name)

    return Options()


# --------------------------------------------------------------------------- the temporary folder


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    if hasattr(config, "workerinput") or config.option.basetemp:
        return
    # Before the tmpdir plugin reads it. xdist's workers get folders inside it.
    config.option.basetemp = tempfile.mkdtemp(prefix="colorpatch-pytest-")
    config.colorpatch_made_basetemp = config.option.basetemp


def pytest_unconfigure(config):
    made = getattr(config, "colorpatch_made_basetemp", None)
    if made is not None:
        shutil.rmtree(made, ignore_errors=True)


@pytest.hookimpl(optionalhook=True)
def pytest_xdist_auto_num_workers(config):
    # -n auto: as many workers as cores, up to eight.
    return min(8, os.cpu_count() or 1)


@pytest.fixture(scope="session")
def once(request, tmp_path_factory):
    """once(key, make): the value of make(), a JSON value, made by the first process of the run
    that asks for it and read by the others (xdist's workers); a skip or a failure of make() is
    each asker's too."""
    base = tmp_path_factory.getbasetemp()
    # A worker's folder is inside the run's.
    shared = base.parent if hasattr(request.config, "workerinput") else base

    def made_once(key, make):
        path = shared / f"once-{key}.json"
        with open(shared / f"once-{key}.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not path.exists():
                try:
                    value = make()
                except pytest.skip.Exception as skipped:
                    path.write_text(json.dumps({"skip": skipped.msg}))
                    raise
                except Exception as error:
                    text = "".join(traceback.format_exception_only(type(error), error)).strip()
                    path.write_text(json.dumps({"error": f"(made by another worker) {text}"}))
                    raise
                path.write_text(json.dumps({"value": value}))
                return value
            outcome = json.loads(path.read_text())
        if "skip" in outcome:
            pytest.skip(outcome["skip"])
        if "error" in outcome:
            pytest.fail(outcome["error"], pytrace=False)
        return outcome["value"]

    return made_once


# --------------------------------------------------------------------------- the outcomes


def pytest_runtest_setup(item):
    marker = item.get_closest_marker("only_on")
    if marker is not None and item.config.getoption("platform") not in marker.args:
        raise NotApplicable(f"only on {', '.join(marker.args)}")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if call.excinfo is not None and call.excinfo.errisinstance(NotApplicable):
        report.not_applicable = str(call.excinfo.value.msg)
        if isinstance(report.longrepr, tuple):
            # The reason as pytest shows a skip's, without the exception's name.
            report.longrepr = (*report.longrepr[:2], report.not_applicable)
    said = take_said()
    report.said_lines = said["lines"]
    report.said_notes = said["notes"]
    report.said_tallies = said["tallies"]


@pytest.hookimpl(tryfirst=True)
def pytest_report_teststatus(report, config):
    if getattr(report, "not_applicable", None) is not None:
        return NOT_APPLICABLE, "n", "NOT APPLICABLE"
    return None


class Run:
    """The run's cases by outcome, the skips' reasons and the tallies, from the reports (those of
    xdist's workers come to the controller)."""

    def __init__(self, config):
        self.config = config
        self.outcomes = {}  # node id: "failed", "skipped", NOT_APPLICABLE or "passed"
        self.skips = {}  # node id: reason
        self.not_applicable = {}  # node id: reason
        self.tallies = {}
        self.lines = []  # said, to be shown at the end
        self.reporter = None

    @pytest.hookimpl(trylast=True)
    def pytest_runtest_logreport(self, report):
        # After the terminal reporter's line for the report.
        if self.reporter is None:
            self.reporter = self.config.pluginmanager.get_plugin("terminalreporter")
        lines = list(getattr(report, "said_lines", ()))
        if self.config.option.verbose > 0:
            # Each after its case's line; quiet, they would break the line of outcomes, and wait
            # for the end.
            lines += [f"    {note}" for note in getattr(report, "said_notes", ())]
            if lines and self.reporter is not None:
                self.reporter.ensure_newline()
                for line in lines:
                    self.reporter.write_line(line)
        else:
            self.lines += lines
        for line, count in getattr(report, "said_tallies", {}).items():
            self.tallies[line] = self.tallies.get(line, 0) + count

        before = self.outcomes.get(report.nodeid)
        if report.failed:
            now = "failed"
        elif getattr(report, "not_applicable", None) is not None:
            now = NOT_APPLICABLE
            self.not_applicable[report.nodeid] = report.not_applicable
        elif report.skipped:
            now = "skipped"
            self.skips[report.nodeid] = skip_reason(report)
        elif report.when == "call":
            now = "passed"
        else:
            return
        if before != "failed":
            self.outcomes[report.nodeid] = now

    def count(self, outcome):
        return sum(1 for each in self.outcomes.values() if each == outcome)

    def skip_lines(self):
        reasons = [self.skips[node] for node, outcome in self.outcomes.items()
                   if outcome == "skipped"]
        if reasons and len(set(reasons)) == 1 and len(reasons) == len(self.outcomes):
            return [f"skip: {reasons[0]}"]
        return [f"skip {node.rpartition('::')[2]}: {self.skips[node]}"
                for node, outcome in self.outcomes.items() if outcome == "skipped"]

    @pytest.hookimpl(trylast=True)
    def pytest_terminal_summary(self, terminalreporter):
        for line in self.lines:
            terminalreporter.write_line(line)
        for node, outcome in self.outcomes.items():
            if outcome == NOT_APPLICABLE:
                terminalreporter.write_line(f"not applicable {node.rpartition('::')[2]}: "
                                            f"{self.not_applicable[node]}")
        for line in self.skip_lines():
            terminalreporter.write_line(line)
        for line, total in self.tallies.items():
            terminalreporter.write_line(line.format(total))
        if self.nothing_ran():
            terminalreporter.write_line("nothing ran: every case selected was not applicable "
                                        "or deselected, or none was collected")

    def nothing_ran(self):
        return not self.config.option.collectonly and not (self.count("passed") or
                                                           self.count("skipped"))

    @pytest.hookimpl(trylast=True)
    def pytest_sessionfinish(self, session, exitstatus):
        if exitstatus in (pytest.ExitCode.INTERRUPTED, pytest.ExitCode.INTERNAL_ERROR,
                          pytest.ExitCode.USAGE_ERROR) or self.config.option.collectonly:
            return
        if exitstatus == pytest.ExitCode.TESTS_FAILED or self.count("failed"):
            session.exitstatus = pytest.ExitCode.TESTS_FAILED
        elif self.nothing_ran():
            session.exitstatus = pytest.ExitCode.TESTS_FAILED
        elif self.count("skipped"):
            session.exitstatus = SKIPPED
        else:
            session.exitstatus = pytest.ExitCode.OK


def skip_reason(report):
    """The reason a skipped report gives."""
    if isinstance(report.longrepr, tuple):
        reason = report.longrepr[2]
        return reason[len("Skipped: "):] if reason.startswith("Skipped: ") else reason
    return str(report.longrepr)


def pytest_sessionstart(session):
    # The controller's view of the run: on an xdist worker, the controller's plugin counts.
    if not hasattr(session.config, "workerinput"):
        session.config.pluginmanager.register(Run(session.config), "colorpatch-run")
