#!/usr/bin/env bash
# Faults under the Linux tool: every system call on its files made to fail in turn (strace and the
# fault shim), then real faults (full file system, file size and address space limits) and the race
# for the output path. Uses build/test's binary, which the test workflow has built.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x build/test/colorpatch ]; then
  cmake --preset test >/dev/null
  cmake --build --preset test --target colorpatch
fi
cmake -S tests/faults -B build/faults -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/faults

args=(--binary build/test/colorpatch --shim build/faults/fault_shim.so)
timeout 900 python3 tests/faults/fault_matrix.py "${args[@]}"
timeout 300 python3 tests/faults/real_faults.py "${args[@]}"
