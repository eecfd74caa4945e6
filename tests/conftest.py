"""What the Python suites share that pytest and pytest-xdist do not give. Each suite is one module,
run on its own (one CTest test each, tests/CMakeLists.txt) with the options registered here.

Kept here, each for a reason of its own:
- the suites' options (pytest_addoption), which only a conftest can register;
- a case about another platform or build is deselected at collection (pytest counts it as
  "deselected", apart from skips): the marker only_on(*platforms) against --platform, and
  only_if(condition, reason), where condition(config) is False for a build or run that the case is
  not about (None: the options do not tell, as under --collect-only, and the case stays);
- a case that only its run can tell is about another setup raises checks.NotApplicable: shown as
  NOT APPLICABLE and counted apart ("N not applicable"), where a plain skip would make the suite
  skipped (status 77) on every run;
- the exit status: 1 if a case failed or nothing ran (every case deselected or not applicable),
  else 77 (CTest's SKIP_RETURN_CODE) if a case skipped, else 0; pytest's own statuses for an
  interruption, an internal error or a usage error stay. pytest has no status for a skip, and
  CTest's SKIP_REGULAR_EXPRESSION would mark a suite with a skip and a failure skipped;
- a line "skip NAME: REASON (tools/install-deps.sh GROUP)" for each skipped case, the form that
  tests/readme/skipped_tests.py and memcheck.py read (one "skip: REASON (...)" where every case
  skipped for one reason): pytest's -rs line names a file and a line, not the case;
- the fixture `once`, xdist's documented recipe for a value made once in a run whatever the number
  of workers (the clean runs that a fault matrix checks its model against);
- pytest's base temporary folder, made in $TMPDIR and removed at the end unless --basetemp names
  one: Debian 12's pytest 7.2 has no retention policy and would keep the last three runs.
What a case prints is pytest's captured output: shown for a failure, and for a pass by -rP
(pytest.ini). xdist's -n auto takes PYTEST_XDIST_AUTO_NUM_WORKERS, else the number of cores.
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
from checks import NOT_APPLICABLE  # noqa: E402
from colorpatch_testing import SKIPPED  # noqa: E402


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


# --------------------------------------------------------------------------- cases of another run


def not_about_this_run(item):
    """Why the case is not about this run's platform or build, or None."""
    config = item.config
    marker = item.get_closest_marker("only_on")
    if marker is not None and config.getoption("platform") not in marker.args:
        return f"only on {', '.join(marker.args)}"
    for marker in item.iter_markers("only_if"):
        condition, reason = marker.args
        if condition(config) is False:
            return reason
    return None


def pytest_collection_modifyitems(config, items):
    kept, deselected = [], []
    config.colorpatch_deselected = []
    for item in items:
        reason = not_about_this_run(item)
        (kept if reason is None else deselected).append(item)
        if reason is not None:
            config.colorpatch_deselected.append(f"  {item.name}: {reason}")
    if deselected:
        config.hook.pytest_deselected(items=deselected)
        items[:] = kept


def pytest_report_collectionfinish(config):
    lines = getattr(config, "colorpatch_deselected", [])
    if not lines or config.option.verbose < 1:
        return []
    return ["deselected, about another platform or build:", *lines]


def skip_reason(report):
    """The reason a skipped report gives."""
    reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
    if NOT_APPLICABLE in reason:
        # After the exception's name, which pytest gives for a subclass of its skip.
        return reason[reason.index(NOT_APPLICABLE):]
    return reason[len("Skipped: "):] if reason.startswith("Skipped: ") else reason


@pytest.hookimpl(tryfirst=True)
def pytest_report_teststatus(report, config):
    if report.skipped and skip_reason(report).startswith(NOT_APPLICABLE):
        return "not applicable", "n", "NOT APPLICABLE"
    return None


# --------------------------------------------------------------------------- the run's end


def skip_lines(stats):
    reports = stats.get("skipped", [])
    reasons = [skip_reason(report) for report in reports]
    ran = {report.nodeid for category in ("passed", "failed", "error", "not applicable")
           for report in stats.get(category, [])}
    if reasons and len(set(reasons)) == 1 and not ran:
        return [f"skip: {reasons[0]}"]
    return [f"skip {report.nodeid.rpartition('::')[2]}: {reason}"
            for report, reason in zip(reports, reasons)]


def nothing_ran(stats):
    return not any(stats.get(category) for category in ("passed", "skipped", "failed", "error"))


@pytest.hookimpl(trylast=True)
def pytest_terminal_summary(terminalreporter, config):
    if config.option.collectonly:
        return
    for report in terminalreporter.stats.get("not applicable", []):
        terminalreporter.write_line(f"not applicable {report.nodeid.rpartition('::')[2]}: "
                                    f"{skip_reason(report)[len(NOT_APPLICABLE):]}")
    for line in skip_lines(terminalreporter.stats):
        terminalreporter.write_line(line)
    if nothing_ran(terminalreporter.stats):
        terminalreporter.write_line("nothing ran: every case selected was not applicable "
                                    "or deselected, or none was collected")


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    config = session.config
    if hasattr(config, "workerinput") or config.option.collectonly or exitstatus in (
            pytest.ExitCode.INTERRUPTED, pytest.ExitCode.INTERNAL_ERROR,
            pytest.ExitCode.USAGE_ERROR):
        return
    # The controller's reporter holds every report, xdist's workers' included.
    stats = config.pluginmanager.get_plugin("terminalreporter").stats
    if exitstatus == pytest.ExitCode.TESTS_FAILED or stats.get("failed") or stats.get("error"):
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
    elif nothing_ran(stats):
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
    elif stats.get("skipped"):
        session.exitstatus = SKIPPED
    else:
        session.exitstatus = pytest.ExitCode.OK
