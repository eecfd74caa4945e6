"""The include check on small trees: each broken rule is found and named with its file and line.

    build/test/pytest tools/check_include_graph_test.py [-v]
"""

import pathlib
import subprocess
import sys
import tempfile

import pytest

CHECKER = pathlib.Path(__file__).resolve().parent / "check_include_graph.py"
RULES = """\
main -> low
low ->
test low -> main
fuzz -> low
"""


def check(files: dict) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        tree = pathlib.Path(root)
        (tree / "src").mkdir()
        (tree / "src" / "include_rules.txt").write_text(RULES)
        for name, text in files.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text)
        return subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True,
                              text=True, check=False)


def test_arrows_of_the_table_pass():
    result = check({"src/main/run.cpp": '#include "low/a.h"\n#include <vector>\n',
                    "src/low/a.h": "", "src/low/a_test.cpp": '#include "main/run.h"\n',
                    "src/main/run.h": "", "fuzz/f.cpp": '#include "low/a.h"\n',
                    "src/main/sources.cmake": "  ${CMAKE_CURRENT_LIST_DIR}/run.cpp\n",
                    "src/low/sources.cmake": "  ${CMAKE_CURRENT_LIST_DIR}/a_test.cpp\n"})
    assert result.returncode == 0, result.stderr


BROKEN = {
    "an arrow up": ({"src/low/a.cpp": '\n#include "main/run.h"\n', "src/main/run.h": ""},
                    "src/low/a.cpp:2: includes main/run.h: low -> main is not an arrow"),
    "a folder without a rule": ({"src/other/b.cpp": ""}, "src/other/b.cpp: its folder"),
    "a test-only header in the tool": (
        {"src/main/run.cpp": '#include "low/fake_for_tests.h"\n', "src/low/fake_for_tests.h": ""},
        "src/main/run.cpp:1: includes low/fake_for_tests.h, which is for tests only"),
    "a source that no sources.cmake lists": (
        {"src/low/sources.cmake": "  ${CMAKE_CURRENT_LIST_DIR}/ab.cpp\n"
                                  "  ${CMAKE_CURRENT_LIST_DIR}/c_${COLORPATCH_PLATFORM}.cpp\n",
         "src/low/ab.cpp": "", "src/low/c_posix.cpp": "", "src/low/c_windows.cpp": "",
         "src/low/b.cpp": ""},
        "src/low/b.cpp: no sources.cmake under src/ lists it, so no build compiles it"),
    "a cycle": ({"src/low/a.h": '#include "low/b.h"\n', "src/low/b.h": '#include "low/a.h"\n'},
                "include cycle among units: src/low/a <-> src/low/b"),
}


@pytest.mark.parametrize("files, message", BROKEN.values(), ids=BROKEN.keys())
def test_each_broken_rule_is_named(files, message):
    result = check(files)
    assert result.returncode == 1
    assert message in result.stderr
