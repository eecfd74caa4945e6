#!/usr/bin/env python3
"""Tests of the suites' harness (harness.py): small suites run as the project's suites are run, in
a process of their own, for their exit status and what they print; and the two quoted forms of
colorpatch_testing.py.

    harness_test.py [unittest arguments]
"""

import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "readme"))
from colorpatch_testing import exists_line, os_error_line, quoted_path, quoted_text
from skipped_tests import NAMED_GROUP, SKIP_LINE

HEAD = f"""\
import os, sys, time, unittest
sys.path.insert(0, {str(HERE)!r})
from harness import *
"""


class Run:
    def __init__(self, done):
        self.status = done.returncode
        self.lines = done.stdout.splitlines()
        self.stderr = done.stderr

    @property
    def last(self):
        return self.lines[-1] if self.lines else ""


class Harness(unittest.TestCase):
    def run_suite(self, body, *args):
        """Runs a suite made of HEAD and body with the arguments."""
        with tempfile.TemporaryDirectory() as tmp:
            script = Path(tmp) / "suite.py"
            script.write_text(HEAD + textwrap.dedent(body))
            done = subprocess.run([sys.executable, str(script), *args], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=60, cwd=tmp)
        return Run(done)

    def test_exit_status_and_last_line_by_outcome(self):
        cases = {
            # The cases' bodies, the status and the last line's counts.
            "all pass": (["pass", "return 'a note'"], 0, "2 passed, 0 failed, 0 skipped, 0 n"),
            "a failed check": (["pass", "expect(False, 'no')"], 1, "1 passed, 1 failed, 0 s"),
            "a broken case": (["pass", "{}['missing']"], 1, "1 passed, 1 failed"),
            "a skip": (["pass", "raise Skip('strace is missing', 'check')"], 77,
                       "1 passed, 0 failed, 1 skipped, 0 not"),
            "a skip and a failure": (["raise Skip('x', None)", "raise Failure('f')"], 1,
                                     "0 passed, 1 failed, 1 skipped"),
            "not applicable": (["pass", "raise NotApplicable('64-bit build')"], 0,
                               "1 passed, 0 failed, 0 skipped, 1 not applicable"),
            "only skips": (["raise Skip('x', 'check')"], 77, "0 passed, 0 failed, 1 skipped"),
            "none applies": (["raise NotApplicable('no')"], 1, "0 passed, 0 failed, 0 skipped, 1"),
        }
        for label, (bodies, status, counts) in cases.items():
            with self.subTest(label):
                body = 'S = Suite("demo")\n' + "".join(
                    f"@S.case\ndef case{i}():\n    {text}\n" for i, text in enumerate(bodies))
                run = self.run_suite(body + "sys.exit(S.main())\n")
                self.assertEqual(run.status, status, run.lines)
                self.assertTrue(run.last.startswith(f"demo: {counts}"), run.last)
                self.assertRegex(run.last, r"^demo: \d+ passed, \d+ failed, \d+ skipped, "
                                           r"\d+ not applicable$")

    def test_a_skip_names_why_and_the_group_as_the_list_of_skipped_tests_reads_it(self):
        run = self.run_suite("""\
            S = Suite("demo")
            @S.case
            def needs_strace():
                raise Skip("strace is missing", "check")
            @S.case
            def needs_sparse_files():
                raise Skip("no sparse file can be made here", None)
            @S.case(platforms=("windows",))
            def windows_only():
                raise Failure("never run")
            sys.exit(S.main())
            """)
        self.assertEqual(run.status, 77)
        skips = [line for line in run.lines if SKIP_LINE.match(line)]
        self.assertEqual(skips, [
            "skip needs_strace: strace is missing (tools/install-deps.sh check)",
            "skip needs_sparse_files: no sparse file can be made here "
            "(nothing to install)"])
        self.assertEqual([m.group(1) for line in skips for m in NAMED_GROUP.finditer(line)],
                         ["check"])
        self.assertEqual(run.last, "demo: 0 passed, 0 failed, 2 skipped, 1 not applicable")

    def test_platforms_and_the_platform_of_the_run(self):
        body = """\
            S = Suite("demo", platform=lambda options: options.platform)
            S.parser.add_argument("--platform", default="linux")
            @S.case(platforms=("linux",))
            def linux_only():
                pass
            @S.case(platforms=("windows",))
            def windows_only():
                pass
            @S.case
            def everywhere():
                pass
            sys.exit(S.main())
            """
        for platform in ("linux", "windows"):
            with self.subTest(platform):
                run = self.run_suite(body, "--platform", platform, "-v")
                self.assertEqual(run.status, 0, run.lines)
                other = "windows" if platform == "linux" else "linux"
                self.assertIn(f"ok   {platform}_only", run.lines)
                self.assertIn(f"n/a  {other}_only: only on {other}", run.lines)
                self.assertEqual(run.last, "demo: 2 passed, 0 failed, 0 skipped, 1 not applicable")

    def test_list_names_the_cases_in_order_and_runs_nothing(self):
        body = """\
            S = Suite("demo")
            S.parser.add_argument("--binary", required=True)
            @S.setup
            def setup(options):
                sys.exit("the setup ran")
            @S.generator
            def rows(options):
                for n in range(3):
                    S.add(f"row {n}", lambda context: sys.exit("a row ran"))
            @S.case
            def first_case(context):
                sys.exit("a case ran")
            @S.case(platforms=("windows",))
            def second_case(context):
                pass
            S.add_unittest(type("Methods", (unittest.TestCase,), {
                "test_b": lambda self: None, "test_a": lambda self: None}))
            sys.exit(S.main())
            """
        run = self.run_suite(body, "--binary", "missing", "--list")
        self.assertEqual((run.status, run.lines), (0, [
            "first_case", "second_case", "Methods.test_a", "Methods.test_b", "row 0", "row 1",
            "row 2"]))
        self.assertEqual(self.run_suite(body, "--list").lines, run.lines)
        run = self.run_suite(body, "--list", "-k", "row", "-k", "test_b")
        self.assertEqual((run.status, run.lines),
                         (0, ["Methods.test_b", "row 0", "row 1", "row 2"]))

    def test_k_runs_the_cases_whose_name_holds_the_pattern(self):
        body = """\
            S = Suite("demo")
            for name in ("input_from_a_pipe", "input_from_a_pipe_in_packet_mode", "large_input"):
                S.add(name, lambda name=name: print("ran", name))
            sys.exit(S.main())
            """
        cases = [(["-k", "pipe"], ["input_from_a_pipe", "input_from_a_pipe_in_packet_mode"]),
                 (["-k", "large", "-k", "packet"], ["input_from_a_pipe_in_packet_mode",
                                                    "large_input"]),
                 ([], ["input_from_a_pipe", "input_from_a_pipe_in_packet_mode", "large_input"])]
        for args, ran in cases:
            with self.subTest(args=args):
                run = self.run_suite(body, *args)
                self.assertEqual(run.status, 0)
                self.assertEqual([line[4:] for line in run.lines if line.startswith("ran ")], ran)
        run = self.run_suite(body, "-k", "nothing")
        self.assertEqual((run.status, run.last),
                         (1, "demo: 0 passed, 0 failed, 0 skipped, 0 not applicable"))

    def test_verbose_shows_every_case_and_quiet_only_failures_and_skips(self):
        body = """\
            S = Suite("demo")
            @S.case
            def passes():
                return "a note"
            @S.case
            def fails():
                expect(1 == 2, "one is two", (1, 2))
            @S.case
            def breaks():
                raise KeyError("k")
            @S.case
            def skips():
                raise Skip("why", "check")
            @S.case
            def elsewhere():
                raise NotApplicable("a 32-bit build only")
            sys.exit(S.main())
            """
        quiet = self.run_suite(body)
        verbose = self.run_suite(body, "-v")
        for run in (quiet, verbose):
            self.assertEqual(run.status, 1)
            self.assertIn("FAIL fails: one is two", run.lines)
            self.assertIn("    got: (1, 2)", run.lines)
            self.assertIn("FAIL breaks: KeyError: 'k'", run.lines)
            self.assertIn("Traceback (most recent call last):", run.lines)
            self.assertIn("skip skips: why (tools/install-deps.sh check)", run.lines)
            self.assertEqual(run.lines[-2:], [
                "failed: fails, breaks", "demo: 1 passed, 2 failed, 1 skipped, 1 not applicable"])
        self.assertNotIn("ok   passes: a note", quiet.lines)
        self.assertNotIn("n/a  elsewhere: a 32-bit build only", quiet.lines)
        self.assertIn("ok   passes: a note", verbose.lines)
        self.assertIn("n/a  elsewhere: a 32-bit build only", verbose.lines)

    def test_setup_and_fixture(self):
        body = """\
            S = Suite("demo")
            S.parser.add_argument("--mode", default="run")
            @S.setup
            def setup(options):
                if options.mode == "skip":
                    raise Skip("valgrind is missing", "check")
                if options.mode == "break":
                    raise OSError("no such tool")
                print("setup")
                yield "shared"
                print("teardown")
            @S.fixture
            def per_case(shared):
                print("before")
                try:
                    yield shared, "own"
                finally:
                    print("after")
            @S.case
            def one(shared, own):
                print("case", shared, own)
            @S.case
            def two(shared, own):
                expect(False, "no")
            sys.exit(S.main())
            """
        run = self.run_suite(body)
        self.assertEqual(run.status, 1)
        self.assertEqual(run.lines, ["setup", "before", "case shared own", "after", "before",
                                     "after", "FAIL two: no", "teardown", "failed: two",
                                     "demo: 1 passed, 1 failed, 0 skipped, 0 not applicable"])
        run = self.run_suite(body, "--mode", "skip", "-k", "one")
        self.assertEqual((run.status, run.lines), (77, [
            "skip: valgrind is missing (tools/install-deps.sh check)",
            "demo: 0 passed, 0 failed, 1 skipped, 0 not applicable"]))
        run = self.run_suite(body, "--mode", "break")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.lines[0], "FAIL (setup): no such tool")
        self.assertEqual(run.last, "demo: 0 passed, 2 failed, 0 skipped, 0 not applicable")

    def test_jobs_run_at_once_and_report_in_order(self):
        # Each row waits until all have started: on one thread they could never end.
        body = """\
            import threading
            S = Suite("demo", jobs=1)
            started = threading.Barrier(4, timeout=20)
            for n in range(4):
                S.add(f"row {n}", lambda n=n: (started.wait(), time.sleep((3 - n) / 10),
                                               expect(n != 2, "row 2 fails")) and None)
            sys.exit(S.main())
            """
        run = self.run_suite(body, "--jobs", "4", "-v")
        self.assertEqual(run.status, 1, run.lines)
        self.assertEqual(run.lines, ["ok   row 0", "ok   row 1", "FAIL row 2: row 2 fails",
                                     "ok   row 3", "failed: row 2",
                                     "demo: 3 passed, 1 failed, 0 skipped, 0 not applicable"])
        self.assertIn("--jobs", self.run_suite(body, "--help").lines[0])

    def test_unittest_cases(self):
        body = """\
            S = Suite("demo")
            class Checks(unittest.TestCase):
                def setUp(self):
                    self.addCleanup(print, "cleanup", self._testMethodName)
                def test_passes(self):
                    self.assertEqual(1, 1)
                def test_subtests_fail_and_go_on(self):
                    for n in range(3):
                        with self.subTest(n=n):
                            print("subtest", n)
                            self.assertNotEqual(n, 1, "n is 1")
                def test_skip_test(self):
                    self.skipTest("node is missing")
                def test_harness_skip(self):
                    raise Skip("valgrind is missing", "check")
                def test_not_applicable(self):
                    raise NotApplicable("not here")
            S.add_unittest(Checks)
            sys.exit(S.main())
            """
        run = self.run_suite(body, "-v")
        self.assertEqual(run.status, 1, run.lines)
        self.assertIn("ok   Checks.test_passes", run.lines)
        self.assertIn("skip Checks.test_skip_test: node is missing (nothing to install)",
                      run.lines)
        self.assertIn("skip Checks.test_harness_skip: valgrind is missing "
                      "(tools/install-deps.sh check)", run.lines)
        self.assertIn("n/a  Checks.test_not_applicable: not here", run.lines)
        self.assertIn("subtest 2", run.lines)
        self.assertIn("AssertionError: 1 == 1 : n is 1", run.lines)
        self.assertEqual(sum(line.startswith("cleanup ") for line in run.lines), 5)
        self.assertEqual(run.last, "demo: 1 passed, 1 failed, 2 skipped, 1 not applicable")

    def test_the_quoted_forms_of_a_message_and_of_a_path(self):
        # The single quote is escaped in a path only; both escape the rest alike.
        cases = [("it's", '"it\'s"', '"it\\\'s"'),
                 ('say "hi"\\', '"say \\"hi\\"\\\\"', '"say \\"hi\\"\\\\"'),
                 ("\t\n\r\x1b\x7f", '"\\t\\n\\r\\u{1b}\\u{7f}"', '"\\t\\n\\r\\u{1b}\\u{7f}"')]
        for text, as_text, as_path in cases:
            with self.subTest(text=text):
                self.assertEqual(quoted_text(text), as_text)
                self.assertEqual(quoted_path(text), as_path)
        self.assertEqual(exists_line("a'b.bin"), b'file already exists: "a\\\'b.bin"\n')
        self.assertEqual(os_error_line(13, "PermissionDenied", "can't"),
                         b'Error: Os { code: 13, kind: PermissionDenied, message: "can\'t" }\n')


if __name__ == "__main__":
    unittest.main(verbosity=2)
