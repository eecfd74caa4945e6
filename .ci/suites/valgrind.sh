#!/usr/bin/env bash
# The Linux tool under valgrind's memcheck: every black-box case with no memory error and no lost
# block, and the returning paths with every heap block freed and every file closed.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x build/test/colorpatch ]; then
  cmake --preset test >/dev/null
  cmake --build --preset test --target colorpatch
fi
timeout 2400 python3 tests/faults/memcheck.py --binary build/test/colorpatch
