"""The one harness of the Python suites: a registry of cases, the checks they share, and the runner
that selects, runs and counts them and sets the suite's exit status.

A suite makes one Suite, adds its own arguments to suite.parser, registers its cases and ends with
sys.exit(SUITE.main()):

    SUITE = Suite("blackbox", __doc__)
    SUITE.parser.add_argument("--binary", required=True)

    @SUITE.setup                      # only when cases run (never for --list); may raise Skip
    def tool(options):
        return Tool(options.binary)   # or yield it, to clean up after the last case

    @SUITE.fixture                    # around each case: what the case is called with
    def per_case(tool):
        with tempfile.TemporaryDirectory() as tmp:
            yield tool, tmp

    @SUITE.case(platforms=("linux",))
    def input_from_a_pipe(tool, tmp):
        expect(..., "what must hold")

    SUITE.add("row name", lambda tool, tmp: ...)   # generated rows; in a @SUITE.generator(options)
                                                   # where they depend on the arguments

A case passes by returning (a text it returns is shown after its name with -v), fails by raising
Failure (a check that did not hold) or any other exception (a broken case, shown with its
traceback), skips by raising Skip(reason, group) where a tool or resource it needs is missing,
and is not applicable where its platforms leave out this run's or it raises NotApplicable (a case
about another platform or build). Options of every suite: -k PATTERN (the cases whose name holds
PATTERN; repeatable), -v (each case's name and outcome as it runs), --list (the names, one a line,
nothing run, no argument required), and --jobs N where the suite was made with jobs=. The last
line is

    NAME: N passed, M failed, K skipped, J not applicable

and the status 1 if a case failed or none ran, else 77 (CTest's SKIP_RETURN_CODE) if one skipped,
else 0. Each skip prints a line "skip NAME: REASON (tools/install-deps.sh GROUP)", the form that
tests/readme/skipped_tests.py reads.
"""

import argparse
import concurrent.futures
import contextlib
import inspect
import re
import sys
import traceback
import unittest

# The status of a suite in which a case skipped: CTest's SKIP_RETURN_CODE.
SKIPPED = 77


class Failure(Exception):
    """A check that did not hold; its text says which and what was found."""


class Skip(Exception):
    """Raised where a tool or resource that the case needs is missing here. `group` is the
    tools/install-deps.sh group that brings it, or None where no group does (a resource)."""

    def __init__(self, reason, group):
        super().__init__(reason)
        self.reason = str(reason)
        self.group = group

    def line(self, name=None):
        """The line printed for the skip, in the form that skipped_tests.py reads."""
        where = f"tools/install-deps.sh {self.group}" if self.group else "nothing to install"
        return f"skip{' ' + name if name else ''}: {self.reason} ({where})"


class NotApplicable(Exception):
    """Raised by a case that is not about this run: another platform, another build, or an
    argument that only another platform's run passes."""


# --------------------------------------------------------------------------- checks


def expect(condition, message, got=None):
    """Fails with `message` (and what was got, where given) unless condition holds."""
    if not condition:
        raise Failure(message + (f"\n    got: {got!r}" if got is not None else ""))


def expect_equal(got, want, message):
    expect(got == want, f"{message}: {want!r} expected", got)


def expect_result(result, status, stdout=b"", stderr=b""):
    """Checks a run's status and both streams (anything with .status, .stdout and .stderr); a
    stream given as a compiled regular expression must match in full."""
    expect(result.status == status, f"status {status} expected", result)
    for name, want, got in (("stdout", stdout, result.stdout), ("stderr", stderr, result.stderr)):
        if isinstance(want, re.Pattern):
            expect(want.fullmatch(got) is not None, f"{name} should match {want.pattern!r}", result)
        else:
            expect(got == want, f"{name} should be {want!r}", result)


def expect_no_problems(problems, *details):
    """Fails with each of `problems` (a list of texts) on a line of its own, then the details."""
    if problems:
        raise Failure("\n".join([*problems, *(str(detail) for detail in details)]))


# --------------------------------------------------------------------------- the registry


class Case:
    def __init__(self, name, function, platforms):
        self.name = name
        self.function = function
        self.platforms = tuple(platforms) if platforms is not None else None


class Outcome:
    PASSED, FAILED, SKIPPED, NOT_APPLICABLE = "ok", "FAIL", "skip", "n/a"

    def __init__(self, kind, text="", trace=None):
        self.kind = kind
        self.text = text
        self.trace = trace


def host_platform():
    return "windows" if sys.platform in ("win32", "cygwin") else "linux"


class Suite:
    """A suite's cases, in the order they were registered, and its runner."""

    def __init__(self, name, description=None, *, jobs=None, platform=None):
        """`jobs`: the default of --jobs, where the cases may run on threads. `platform`: the run's
        platform from the parsed options, as the cases' platforms name it (by default this
        host's, "linux" or "windows")."""
        self.name = name
        self.cases = []
        self.parser = argparse.ArgumentParser(
            description=(description or name).strip().splitlines()[0])
        self.parser.add_argument("-k", dest="patterns", action="append", default=[],
                                 metavar="PATTERN",
                                 help="run the cases whose name holds PATTERN (repeatable)")
        self.parser.add_argument("-v", dest="verbose", action="store_true",
                                 help="each case's name and outcome as it runs")
        self.parser.add_argument("--list", action="store_true",
                                 help="the cases' names, one a line; nothing is run")
        if jobs is not None:
            self.parser.add_argument("--jobs", type=int, default=jobs,
                                     help=f"cases run at once (default {jobs})")
        self._platform = platform or (lambda options: host_platform())
        self._setup = None
        self._fixture = None
        self._generators = []

    # Registration.

    def case(self, function=None, *, platforms=None, name=None):
        """Decorator: the function is a case, named after it unless `name` is given. `platforms`:
        those it applies to (all by default)."""
        def register(function):
            self.add(name or function.__name__, function, platforms=platforms)
            return function
        return register(function) if function is not None else register

    def add(self, name, function, *, platforms=None):
        """Adds a case: `function` is called with what the fixture gives."""
        self.cases.append(Case(name, function, platforms))

    def add_unittest(self, test_case, *, platforms=None):
        """Adds each test method of a unittest.TestCase class as the case "Class.method". Its
        assertions, subtests, setUp and cleanups work as under unittest; a method may raise Skip
        or NotApplicable, and skipTest(reason) is a Skip without a group."""
        for method in unittest.defaultTestLoader.getTestCaseNames(test_case):
            self.add(f"{test_case.__name__}.{method}",
                     lambda *_, method=method: _run_unittest(test_case(method)),
                     platforms=platforms)

    def setup(self, function):
        """Decorator: function(options) gives what the cases share (the fixture's argument),
        where cases are to run; a generator function yields it and cleans up after the last case.
        It may raise Skip: the suite's every selected case is then skipped."""
        self._setup = function
        return function

    def fixture(self, function):
        """Decorator: a generator function of the setup's value that yields, for each case, the
        tuple of arguments the case is called with, and cleans up after it (in a with or a
        finally: a failed case's exception is raised at the yield). Without one a case gets the
        setup's value, or no argument where there is no setup."""
        self._fixture = contextlib.contextmanager(function)
        return function

    def generator(self, function):
        """Decorator: function(options) adds cases that depend on the arguments (suite.add); it
        runs for --list too, so it must not need the tool."""
        self._generators.append(function)
        return function

    # The run.

    def main(self, argv=None):
        """Parses the arguments, lists or runs the selected cases, prints the last line and gives
        the exit status."""
        argv = sys.argv[1:] if argv is None else list(argv)
        if "--list" in argv:
            # Listing needs none of what a run needs: no argument is required for it.
            for action in self.parser._actions:
                action.required = False
        options = self.parser.parse_args(argv)
        for generate in self._generators:
            generate(options)
        selected = [case for case in self.cases
                    if not options.patterns or any(p in case.name for p in options.patterns)]
        if options.list:
            for case in selected:
                print(case.name)
            return 0
        platform = self._platform(options)
        counts = {kind: 0 for kind in (Outcome.PASSED, Outcome.FAILED, Outcome.SKIPPED,
                                       Outcome.NOT_APPLICABLE)}
        failed = []
        try:
            with self._entered_setup(options) as context:
                for case, outcome in self._outcomes(selected, context, platform, options):
                    counts[outcome.kind] += 1
                    if outcome.kind == Outcome.FAILED:
                        failed.append(case.name)
                    self._show(case.name, outcome, options.verbose)
        except Skip as skip:
            print(skip.line(), flush=True)
            counts[Outcome.SKIPPED] += len(selected) - sum(counts.values())
        except Exception as error:  # a broken setup fails every case it would have run
            print(f"FAIL (setup): {error}", flush=True)
            if not isinstance(error, Failure):
                traceback.print_exc(file=sys.stdout)
            counts[Outcome.FAILED] += len(selected) - sum(counts.values())
        if failed:
            print("failed: " + ", ".join(failed))
        passed, failures, skips, not_applicable = counts.values()
        print(f"{self.name}: {passed} passed, {failures} failed, {skips} skipped, "
              f"{not_applicable} not applicable", flush=True)
        if failures or not (passed or skips):
            return 1
        return SKIPPED if skips else 0

    @contextlib.contextmanager
    def _entered_setup(self, options):
        if self._setup is None:
            yield None
        elif inspect.isgeneratorfunction(self._setup):
            with contextlib.contextmanager(self._setup)(options) as context:
                yield context
        else:
            yield self._setup(options)

    def _outcomes(self, cases, context, platform, options):
        """(case, outcome) of each case in order, on --jobs threads where the suite has them."""
        run = lambda case: self._run_one(case, context, platform)
        jobs = getattr(options, "jobs", 1) or 1
        if jobs <= 1:
            for case in cases:
                yield case, run(case)
            return
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [(case, pool.submit(run, case)) for case in cases]
            for case, future in futures:
                yield case, future.result()

    def _run_one(self, case, context, platform):
        if case.platforms is not None and platform not in case.platforms:
            return Outcome(Outcome.NOT_APPLICABLE, f"only on {', '.join(case.platforms)}")
        try:
            if self._fixture is not None:
                with self._fixture(context) as arguments:
                    note = case.function(*arguments)
            else:
                note = case.function(*(() if self._setup is None else (context,)))
        except Failure as failure:
            return Outcome(Outcome.FAILED, str(failure))
        except Skip as skip:
            return Outcome(Outcome.SKIPPED, skip)
        except NotApplicable as reason:
            return Outcome(Outcome.NOT_APPLICABLE, str(reason))
        except Exception as error:  # a broken case fails as a failed check does
            return Outcome(Outcome.FAILED, f"{type(error).__name__}: {error}",
                           traceback.format_exc())
        return Outcome(Outcome.PASSED, note if isinstance(note, str) else "")

    @staticmethod
    def _show(name, outcome, verbose):
        if outcome.kind == Outcome.SKIPPED:
            print(outcome.text.line(name), flush=True)
            return
        if outcome.kind != Outcome.FAILED and not verbose:
            return
        print(f"{outcome.kind:<4} {name}" + (f": {outcome.text}" if outcome.text else ""),
              flush=True)
        if outcome.trace:
            print(outcome.trace, end="", flush=True)


# --------------------------------------------------------------------------- unittest cases


class _Result(unittest.TestResult):
    """Collects a unittest run's outcome, keeping the harness's own exceptions as they are."""

    def __init__(self):
        super().__init__()
        self.raised = None
        self.problems = []

    def _record(self, test, err):
        if isinstance(err[1], (Skip, NotApplicable)):
            self.raised = self.raised or err[1]
        else:
            self.problems.append(f"{test}:\n{self._exc_info_to_string(err, test)}")

    def addError(self, test, err):
        self._record(test, err)

    def addFailure(self, test, err):
        self._record(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            self._record(subtest, err)

    def addSkip(self, test, reason):
        self.raised = self.raised or Skip(reason, None)

    def addUnexpectedSuccess(self, test):
        self.problems.append(f"{test}: passed, but was expected to fail")


def _run_unittest(test):
    result = _Result()
    test.run(result)
    if result.problems:
        raise Failure("\n".join(result.problems))
    if result.raised is not None:
        raise result.raised
