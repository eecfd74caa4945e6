"""The list of skipped tests at the end of a test run (skipped_tests.cmake, skipped_tests.py), in a
small CMake project of its own whose tests skip as the project's suites do: with status 77 or a
line that CTest's skip expression matches, one reason line or several (more than the list shows,
too), GoogleTest's form, a group named in the reason or only by the label, or none where nothing
is to install. It is run as users run it, by cmake --workflow and
ctest --preset, and by a plain ctest that writes no results.

    build/test/pytest tests/readme/skipped_tests_test.py [-k EXPRESSION] [-v]
"""

import json
import shutil
import subprocess
import tempfile
import textwrap
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent

PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.25)
    project(skips NONE)
    enable_testing()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    include({module})
    colorpatch_list_skipped_tests(${{PROJECT_SOURCE_DIR}}/results)

    add_test(NAME passes COMMAND sh -c "echo fine")
    add_test(NAME fails COMMAND sh -c "echo broken; exit 1")
    add_test(NAME no_strace COMMAND sh -c
             "echo starting; echo 'skip: strace is missing (tools/install-deps.sh)'; exit 77")
    set_tests_properties(no_strace PROPERTIES LABELS faults SKIP_RETURN_CODE 77)
    add_test(NAME some_cases COMMAND sh -c [[
    echo 'ok   first: fine'
    echo 'skip second: no tmpfs could be mounted: unshare: Invalid argument'
    echo 'skip third: strace cannot trace here'
    echo 'real faults: 1 passed, 0 failed, 2 skipped; skipped: second, third'
    exit 77]])
    set_tests_properties(some_cases PROPERTIES LABELS faults SKIP_RETURN_CODE 77)
    add_test(NAME no_header COMMAND sh -c
             "echo 'skipped: the header is missing (tools/install-deps.sh fuzz)'")
    set_tests_properties(no_header PROPERTIES LABELS layers SKIP_REGULAR_EXPRESSION "^skipped: ")
    add_test(NAME Suite.Case COMMAND sh -c [[
    echo '[ RUN      ] Suite.Case'
    echo 'src/x_test.cpp:12: Skipped'
    echo 'no such error number here'
    echo
    echo '[  SKIPPED ] Suite.Case (0 ms)']])
    set_tests_properties(Suite.Case PROPERTIES LABELS unit SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
    add_test(NAME no_tools COMMAND sh -c [[
    echo 'skipped: it cannot be made here (tools/install-deps.sh release):'
    echo 'make: clang is missing (package clang)'
    echo 'make: qemu-arm is missing (package qemu-user)'
    exit 77]])
    set_tests_properties(no_tools PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME many_tools COMMAND sh -c [[
    echo 'skipped: it cannot be made here (tools/install-deps.sh release):'
    for tool in a b c d e f g h i j; do echo "make: $tool is missing (package $tool)"; done
    exit 77]])
    set_tests_properties(many_tools PROPERTIES LABELS package SKIP_RETURN_CODE 77)
    add_test(NAME not_root COMMAND sh -c
             "echo 'skipped: not root: it needs root (nothing to install)'; exit 77")
    set_tests_properties(not_root PROPERTIES LABELS readme SKIP_RETURN_CODE 77)
    add_test(NAME quiet COMMAND sh -c "exit 77")
    set_tests_properties(quiet PROPERTIES LABELS package SKIP_RETURN_CODE 77)
    """)

PRESETS = {
    "version": 6,
    "configurePresets": [{"name": "all", "generator": "Ninja", "binaryDir": "${sourceDir}/build"}],
    "buildPresets": [{"name": "all", "configurePreset": "all"}],
    "testPresets": [{"name": "all", "configurePreset": "all",
                     "output": {"outputJUnitFile": "${sourceDir}/results/${presetName}.xml"},
                     "filter": {"exclude": {"name": "^fails$"}}, "execution": {"jobs": 4}}],
    "workflowPresets": [{"name": "all", "steps": [{"type": "configure", "name": "all"},
                                                  {"type": "build", "name": "all"},
                                                  {"type": "test", "name": "all"}]}],
}

# What the run lists, in the order the results hold the tests: CTest's own order.
LISTED = [
    "8 tests skipped, each with why and the group of tools/install-deps.sh that brings what it "
    "needs:",
    "  test        group    why",
    "  no_strace   check    skip: strace is missing (tools/install-deps.sh)",
    "  some_cases  check    skip second: no tmpfs could be mounted: unshare: Invalid argument",
    "                       skip third: strace cannot trace here",
    "  no_header   fuzz     skipped: the header is missing (tools/install-deps.sh fuzz)",
    "  Suite.Case  -        no such error number here",
    "  no_tools    release  skipped: it cannot be made here (tools/install-deps.sh release):",
    "                         make: clang is missing (package clang)",
    "                         make: qemu-arm is missing (package qemu-user)",
    "  many_tools  release  skipped: it cannot be made here (tools/install-deps.sh release):",
    *(f"                         make: {tool} is missing (package {tool})" for tool in "abcdefgh"),
    "                         ... and 2 more",
    "  not_root    -        skipped: not root: it needs root (nothing to install)",
    "  quiet       package  SKIP_RETURN_CODE=77",
]


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)


def listed(output):
    """The list's first line and its indented rows."""
    lines = output.splitlines()
    starts = [i for i, line in enumerate(lines) if "skipped, each with why" in line]
    if not starts:
        return []
    rows = lines[starts[0]:starts[0] + 1]
    for line in lines[starts[0] + 1:]:
        if not line.startswith("  "):
            break
        rows.append(line)
    return rows


class Project:
    """The small project, made and run by its workflow once for every case."""

    def __init__(self, folder, workflow):
        self.folder = folder
        self.workflow = workflow


@pytest.fixture(scope="module")
def project():
    folder = Path(tempfile.mkdtemp(prefix="colorpatch-skips-"))
    try:
        (folder / "CMakeLists.txt").write_text(
            PROJECT.format(module=HERE / "skipped_tests.cmake"), encoding="utf-8")
        (folder / "CMakePresets.json").write_text(json.dumps(PRESETS), encoding="utf-8")
        yield Project(folder, run(["cmake", "--workflow", "--preset", "all"], folder))
    finally:
        shutil.rmtree(folder)


def test_the_workflow_ends_with_each_skip_its_reason_and_group(project):
    assert project.workflow.returncode == 0, project.workflow.stdout
    assert listed(project.workflow.stdout) == LISTED, project.workflow.stdout


def test_a_failed_test_is_not_listed_and_keeps_its_status(project):
    done = run(["ctest", "--preset", "all", "-E", "^$", "-R", "^(fails|no_strace)$"],
               project.folder)
    # The preset leaves the failing test out; -E in place of its filter brings it back.
    assert done.returncode == 8, done.stdout
    assert listed(done.stdout) == [
        "1 test skipped, each with why and the group of tools/install-deps.sh that brings what it "
        "needs:",
        "  test       group  why",
        "  no_strace  check  skip: strace is missing (tools/install-deps.sh)"], done.stdout


def test_a_run_without_results_lists_nothing(project):
    # The workflow's results are still there, from an earlier run: they are not this one's.
    assert (project.folder / "results" / "all.xml").exists()
    done = run(["ctest", "--test-dir", "build", "-R", "^no_strace$"], project.folder)
    assert done.returncode == 0, done.stdout
    assert "no_strace (Skipped)" in done.stdout
    assert listed(done.stdout) == [], done.stdout


def test_listing_the_tests_prints_only_the_listing(project):
    done = subprocess.run(["ctest", "--test-dir", "build", "--show-only=json-v1"],
                          cwd=project.folder, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    names = {test["name"] for test in json.loads(done.stdout)["tests"]}
    assert "no_strace" in names
