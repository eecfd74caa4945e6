"""Tests of what the suites share beyond pytest (conftest.py, support/checks.py): small suites run as
CTest runs the project's, in a process of their own, for their exit status and what they print;
the checks of support/checks.py; and the two quoted forms of support/colorpatch_testing.py.

    build/test/pytest tests/conftest_test.py --noconftest [-k EXPRESSION] [-v]

CTest runs it with --noconftest: its own status is then pytest's, not that of the rule under test
in conftest.py, which each small suite runs under.
"""

import os
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE / "support"), str(HERE / "readme")]
from checks import expect_no_problems, expect_result  # noqa: E402
from colorpatch_testing import Result, exists_line, os_error_line, quoted_path, quoted_text  # noqa: E402,E501
from skipped_tests import NAMED_GROUP, SKIP_LINE  # noqa: E402

HEAD = """\
import os, time
from pathlib import Path
import pytest

from checks import NotApplicable, required, skip
"""
# pytest's last line: the counts, then the time.
LAST_LINE = re.compile(r"^=+ (.*) in [\d.]+s(?: \(.*\))? =+$")


class Run:
    def __init__(self, done, tree):
        self.status = done.returncode
        self.lines = done.stdout.splitlines()
        self.tree = tree

    @property
    def counts(self):
        """The counts of pytest's last line, as it words them."""
        found = [LAST_LINE.match(line) for line in self.lines]
        return next((m.group(1) for m in reversed(found) if m), None)

    def skip_lines(self):
        """The lines that tests/readme/skipped_tests.py reads as the skips' reasons."""
        return [line.strip() for line in self.lines if SKIP_LINE.match(line.strip())]


@pytest.fixture
def suite(tmp_path):
    """suite(body, *args): runs a suite made of HEAD and body as CTest runs one: in the build
    folder, with the suites' settings, no bytecode and a TMPDIR of its own."""
    tree = tmp_path / "tree"
    (tree / "support").mkdir(parents=True)
    for name in ("conftest.py", "pytest.ini", "support/checks.py",
                 "support/colorpatch_testing.py"):
        shutil.copy(HERE / name, tree / name)
    (tree / "suite").mkdir()
    build = tmp_path / "build"
    build.mkdir()
    temporary = tmp_path / "tmp"
    temporary.mkdir()

    def run(body, *args, files=None):
        (tree / "suite" / "demo.py").write_text(HEAD + textwrap.dedent(body))
        for name, text in (files or {}).items():
            (tree / "suite" / name).write_text(textwrap.dedent(text))
        env = {**os.environ, "TMPDIR": str(temporary)}
        done = subprocess.run([sys.executable, "-B", "-m", "pytest", "-c", str(tree / "pytest.ini"),
                               "--rootdir", str(tree), str(tree / "suite" / "demo.py"), *args],
                              cwd=build, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=120)
        return Run(done, tree)

    run.temporary = temporary
    run.build = build
    return run


def cases(*bodies):
    return "".join(f"def test_case{i}():\n    {body}\n" for i, body in enumerate(bodies))


OUTCOMES = {
    # The cases' bodies, the status and the counts of the last line.
    "all pass": (["pass", "print('a line')"], 0, "2 passed"),
    "a failed check": (["pass", "assert False, 'no'"], 1, "1 failed, 1 passed"),
    "a broken case": (["pass", "{}['missing']"], 1, "1 failed, 1 passed"),
    "a skip": (["pass", "skip('strace is missing', 'check')"], 77, "1 passed, 1 skipped"),
    "a skip and a failure": (["skip('x', None)", "raise AssertionError('f')"], 1,
                             "1 failed, 1 skipped"),
    "not applicable": (["pass", "raise NotApplicable('64-bit build')"], 0,
                       "1 passed, 1 not applicable"),
    "only skips": (["skip('x', 'check')"], 77, "1 skipped"),
    "none applies": (["raise NotApplicable('no')"], 1, "1 not applicable"),
}


@pytest.mark.parametrize("bodies, status, counts", OUTCOMES.values(), ids=OUTCOMES.keys())
def test_exit_status_and_last_line_by_outcome(suite, bodies, status, counts):
    run = suite(cases(*bodies))
    assert (run.status, run.counts) == (status, counts), run.lines


def test_nothing_run_fails_and_says_so(suite):
    for args, counts in ((["-k", "nothing"], "1 deselected"),
                         (["--platform", "windows"], "1 deselected")):
        run = suite("""\
            @pytest.mark.only_on("linux")
            def test_linux_only():
                pass
            """, *args)
        assert (run.status, run.counts) == (1, counts), run.lines
        assert "nothing ran: every case selected was not applicable or deselected, or none was " \
               "collected" in run.lines
    run = suite("X = 1\n")
    assert (run.status, run.counts) == (1, "no tests ran"), run.lines


def test_a_skip_names_why_and_the_group_as_the_list_of_skipped_tests_reads_it(suite):
    body = """\
        def test_needs_strace():
            skip("strace is missing", "check")
        def test_needs_sparse_files():
            skip("no sparse file can be made here", None)
        @pytest.mark.only_on("windows")
        def test_windows_only():
            raise AssertionError("never run")
        """
    for args in ([], ["-v"], ["-n", "2"]):
        run = suite(body, *args)
        assert run.status == 77, run.lines
        assert sorted(run.skip_lines()) == [
            "skip test_needs_sparse_files: no sparse file can be made here (nothing to install)",
            "skip test_needs_strace: strace is missing (tools/install-deps.sh check)"]
        assert [m.group(1) for line in run.skip_lines()
                for m in NAMED_GROUP.finditer(line)] == ["check"]
        # xdist's controller collects nothing, so it counts no deselected case.
        assert run.counts == ("2 skipped" if "-n" in args else "2 skipped, 1 deselected")


PLATFORMS_AND_BUILDS = """\
    @pytest.mark.only_on("linux")
    def test_linux_only():
        pass
    @pytest.mark.only_on("windows")
    def test_windows_only():
        pass
    @pytest.mark.only_if(lambda config: config.getoption("runner") == "", "a runner is given")
    def test_without_a_runner():
        pass
    @pytest.mark.only_if(lambda config: None, "the options cannot tell")
    def test_undecided():
        pass
    def test_everywhere():
        pass
    def test_a_64_bit_build():
        raise NotApplicable("a 32-bit build only")
    """


@pytest.mark.parametrize("args, ran, deselected", [
    (["--platform", "linux"], ["linux_only", "without_a_runner"],
     ["test_windows_only: only on windows"]),
    (["--platform", "windows"], ["windows_only", "without_a_runner"],
     ["test_linux_only: only on linux"]),
    (["--platform", "linux", "--runner", "qemu"], ["linux_only"],
     ["test_windows_only: only on windows", "test_without_a_runner: a runner is given"]),
], ids=["linux", "windows", "linux with a runner"])
def test_a_case_of_another_platform_or_build_is_deselected(suite, args, ran, deselected):
    run = suite(PLATFORMS_AND_BUILDS, *args, "-v")
    assert run.status == 0, run.lines
    passed = [line.split("::test_")[1].split(" ")[0] for line in run.lines
              if " PASSED" in line and "::test_" in line and not line.startswith("PASSED")]
    assert passed == [*ran, "undecided", "everywhere"], run.lines
    at = run.lines.index("deselected, about another platform or build:")
    assert run.lines[at + 1:at + 1 + len(deselected)] == [f"  {line}" for line in deselected]
    assert "not applicable test_a_64_bit_build: a 32-bit build only" in run.lines
    assert any("::test_a_64_bit_build NOT APPLICABLE" in line for line in run.lines), run.lines
    assert run.skip_lines() == []
    assert run.counts == f"{len(ran) + 2} passed, {len(deselected)} deselected, 1 not applicable"


def test_collect_only_names_every_case_in_order_and_runs_nothing(suite):
    body = """\
        @pytest.fixture(scope="session")
        def tool(pytestconfig):
            raise SystemExit(f"the setup ran with {required(pytestconfig, 'binary')}")
        def test_first_case(tool):
            raise SystemExit("a case ran")
        @pytest.mark.only_on("windows")
        def test_second_case(tool):
            pass
        @pytest.mark.parametrize("row", range(3), ids=[f"row {n}" for n in range(3)])
        def test_rows(tool, row):
            raise SystemExit("a row ran")
        class TestMethods:
            def test_b(self):
                pass
            def test_a(self):
                pass
        """
    run = suite(body, "--collect-only", "-q", "--platform", "windows")
    names = [line for line in run.lines if "::" in line]
    assert (run.status, names) == (0, [
        "suite/demo.py::test_first_case", "suite/demo.py::test_second_case",
        "suite/demo.py::test_rows[row 0]", "suite/demo.py::test_rows[row 1]",
        "suite/demo.py::test_rows[row 2]", "suite/demo.py::TestMethods::test_b",
        "suite/demo.py::TestMethods::test_a"]), run.lines
    run = suite(body, "--collect-only", "-q", "--platform", "linux", "-k", "row or test_b")
    assert [line for line in run.lines if "::" in line] == [
        "suite/demo.py::test_rows[row 0]", "suite/demo.py::test_rows[row 1]",
        "suite/demo.py::test_rows[row 2]", "suite/demo.py::TestMethods::test_b"], run.lines
    # Without the option the suite cannot run, and says which.
    run = suite(body, "-k", "first")
    assert run.status == 1, run.lines
    assert any("--binary is needed to run these cases" in line for line in run.lines), run.lines


@pytest.mark.parametrize("args, ran", [
    (["-k", "pipe"], ["input_from_a_pipe", "input_from_a_pipe_in_packet_mode"]),
    (["-k", "large or packet"], ["input_from_a_pipe_in_packet_mode", "large_input"]),
    ([], ["input_from_a_pipe", "input_from_a_pipe_in_packet_mode", "large_input"]),
], ids=["-k pipe", "-k large or packet", "every case"])
def test_k_chooses_the_cases_that_run(suite, args, ran):
    body = """\
        @pytest.mark.parametrize("name", ["input_from_a_pipe", "input_from_a_pipe_in_packet_mode",
                                          "large_input"])
        def test_row(name):
            Path(os.environ["TMPDIR"], "ran").open("a").write(name + "\\n")
        """
    run = suite(body, *args)
    assert run.status == 0, run.lines
    assert (suite.temporary / "ran").read_text().splitlines() == ran


def test_x_stops_at_the_first_failure(suite):
    run = suite(cases("assert False, 'the first'", "pass"), "-x")
    assert (run.status, run.counts) == (1, "1 failed"), run.lines


def test_failures_and_printed_lines_as_shown_quiet_and_verbose(suite):
    body = """\
        def test_passes():
            print("a line printed")
        def test_fails():
            assert 1 == 2, "one is two"
        def test_breaks():
            raise KeyError("k")
        def test_skips():
            skip("why", "check")
        def test_elsewhere():
            raise NotApplicable("a 32-bit build only")
        """
    quiet = suite(body)
    verbose = suite(body, "-v")
    for run in (quiet, verbose):
        assert run.status == 1
        assert "E       AssertionError: one is two" in run.lines
        assert "E       assert 1 == 2" in run.lines
        assert "E       KeyError: 'k'" in run.lines
        # A passing case's output, by -rP.
        assert "a line printed" in run.lines
        assert run.skip_lines() == ["skip test_skips: why (tools/install-deps.sh check)"]
        assert any(line.startswith("FAILED ") and
                   line.endswith("::test_fails - AssertionError: one is two")
                   for line in run.lines), run.lines
        assert run.counts == "2 failed, 1 passed, 1 skipped, 1 not applicable"
        assert "not applicable test_elsewhere: a 32-bit build only" in run.lines
    assert any("::test_elsewhere NOT APPLICABLE" in line for line in verbose.lines), verbose.lines


@pytest.mark.parametrize("mode, status, counts, skips", [
    ("run", 1, "1 failed, 1 passed", []),
    ("skip", 77, "2 skipped", ["skip: valgrind is missing (tools/install-deps.sh check)"]),
    ("break", 1, "2 errors", None),
], ids=["runs", "skips", "breaks"])
def test_session_fixture_setup_skip_and_failure(suite, monkeypatch, mode, status, counts, skips):
    body = """\
        @pytest.fixture(scope="session")
        def shared():
            mode = os.environ["MODE"]
            if mode == "skip":
                skip("valgrind is missing", "check")
            if mode == "break":
                raise OSError("no such tool")
            yield "shared"
        def test_one(shared):
            pass
        def test_two(shared):
            assert False, "no"
        """
    monkeypatch.setenv("MODE", mode)
    run = suite(body)
    assert (run.status, run.counts) == (status, counts), run.lines
    if skips is not None:
        assert run.skip_lines() == skips
    else:
        assert any(re.fullmatch(r"E +OSError: no such tool", line) for line in run.lines), run.lines


def test_workers_run_cases_at_once_and_make_once(suite):
    # Each row waits until both have started: one worker at a time could never end them. Two
    # workers, the fewest that show it, so that a run held to two cores holds here too.
    body = """\
        @pytest.fixture(scope="session")
        def made(once, tmp_path_factory):
            def make():
                Path(os.environ["TMPDIR"], "made").open("a").write("made\\n")
                return {"value": 42}
            return once("demo", make)
        @pytest.mark.parametrize("row", range(2))
        def test_row(made, row):
            started = Path(os.environ["TMPDIR"], "started")
            started.open("a").write(f"{row}\\n")
            deadline = time.monotonic() + 30
            while len(started.read_text().split()) < 2:
                assert time.monotonic() < deadline, "the rows never all ran at once"
                time.sleep(0.01)
            assert made == {"value": 42}
            assert row != 1, "row 1 fails"
        """
    run = suite(body, "-n", "2")
    assert (run.status, run.counts) == (1, "1 failed, 1 passed"), run.lines
    assert (suite.temporary / "made").read_text() == "made\n"


@pytest.mark.parametrize("mode", ["skip", "break"])
def test_a_skip_or_a_failure_of_once_is_each_askers(suite, monkeypatch, mode):
    body = """\
        @pytest.fixture(scope="session")
        def made(once):
            def make():
                Path(os.environ["TMPDIR"], "made").open("a").write("made\\n")
                if os.environ["MODE"] == "skip":
                    skip("no strace", "check")
                raise OSError("no such tool")
            return once("demo", make)
        @pytest.mark.parametrize("row", range(4))
        def test_row(made, row):
            pass
        """
    monkeypatch.setenv("MODE", mode)
    run = suite(body, "-n", "2")
    assert (suite.temporary / "made").read_text() == "made\n"
    if mode == "skip":
        assert (run.status, run.counts) == (77, "4 skipped"), run.lines
    else:
        assert (run.status, run.counts) == (1, "4 errors"), run.lines
        assert any("(made by another worker) OSError: no such tool" in line
                   for line in run.lines), run.lines


def test_nothing_left_in_the_tree_or_the_temporary_folder(suite):
    body = """\
        def test_uses_tmp_path(tmp_path, tmp_path_factory):
            (tmp_path / "file").write_text("x")
            assert str(tmp_path).startswith(os.environ["TMPDIR"])
        def test_fails():
            assert False, "a failure, so that pytest would write its cache"
        """
    for args in ([], ["-n", "2"]):
        run = suite(body, *args, files={"helper.py": "X = 1\n"})
        assert run.status == 1, run.lines
        assert sorted(os.listdir(suite.temporary)) == [], "pytest left a temporary folder"
        assert sorted(os.listdir(suite.build)) == [], "pytest wrote into the build folder"
        left = sorted(str(p.relative_to(run.tree)) for p in run.tree.rglob("*")
                      if p.name in ("__pycache__", ".pytest_cache"))
        assert left == []


# ----------------------------------------------------------------------------- the checks


def failure_of(check, *args, **kwargs):
    with pytest.raises(AssertionError) as failure:
        check(*args, **kwargs)
    return str(failure.value)


RUN = Result(1, b"", b"Usage: colorpatch <hexcolor> <input> <output> \n\n",
             ["wine", "colorpatch.exe", "FF8000FF"])


@pytest.mark.parametrize("status, stdout, stderr, said", [
    (0, b"", RUN.stderr, "status 0 expected, got 1"),
    (1, b"all good\n", RUN.stderr, "stdout should be b'all good\\n', got b''"),
    (1, b"", b"Usage: colorpatch", "stderr should be b'Usage: colorpatch', got"),
    # A pattern must match the whole stream, not a prefix of it.
    (1, b"", re.compile(rb"Usage: \S+"), "stderr should match b'Usage: \\\\S+' in full"),
], ids=["status", "stdout", "stderr", "a pattern that matches a prefix"])
def test_expect_result_fails_naming_what_differs_and_the_command(status, stdout, stderr, said):
    text = failure_of(expect_result, RUN, status, stdout, stderr)
    assert said in text
    assert text.endswith("\n    command: wine colorpatch.exe FF8000FF")


def test_expect_result_passes_a_whole_match():
    expect_result(RUN, 1, stderr=re.compile(rb"Usage: \S+ <hexcolor> <input> <output> \n\n"))
    expect_result(RUN, 1, b"", RUN.stderr)


@pytest.mark.parametrize("problems", [["the one problem"], ["a first", "a second"]],
                         ids=["one problem", "two problems"])
def test_expect_no_problems_fails_on_each_problem_and_shows_it(problems):
    text = failure_of(expect_no_problems, problems, "a detail")
    assert text.splitlines() == [*problems, "a detail"]
    expect_no_problems([], "a detail")


QUOTED = [("it's", '"it\'s"', '"it\\\'s"'),
          ('say "hi"\\', '"say \\"hi\\"\\\\"', '"say \\"hi\\"\\\\"'),
          ("\t\n\r\x1b\x7f", '"\\t\\n\\r\\u{1b}\\u{7f}"', '"\\t\\n\\r\\u{1b}\\u{7f}"')]


@pytest.mark.parametrize("text, as_text, as_path", QUOTED,
                         ids=["a single quote", "double quote and backslash", "control characters"])
def test_the_quoted_forms_of_a_message_and_of_a_path(text, as_text, as_path):
    # The single quote is escaped in a path only; both escape the rest alike.
    assert quoted_text(text) == as_text
    assert quoted_path(text) == as_path


def test_the_report_lines():
    assert exists_line("a'b.bin") == b'file already exists: "a\\\'b.bin"\n'
    assert os_error_line(13, "PermissionDenied", "can't") == (
        b'Error: Os { code: 13, kind: PermissionDenied, message: "can\'t" }\n')
