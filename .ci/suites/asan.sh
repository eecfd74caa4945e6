#!/usr/bin/env bash
# The whole unit and black-box suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the fault tests over the sanitized binary. Leak checking is off for the fault runs: it cannot
# work under strace's ptrace; the leaks of the returning paths are memcheck's (valgrind.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

timeout 1800 cmake --workflow --preset asan

cmake -S tests/faults -B build/faults -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/faults
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1
args=(--binary build/asan/colorpatch --shim build/faults/fault_shim.so)
timeout 900 python3 tests/faults/fault_matrix.py "${args[@]}"
timeout 300 python3 tests/faults/real_faults.py "${args[@]}" --sanitized
