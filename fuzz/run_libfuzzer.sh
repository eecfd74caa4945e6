#!/usr/bin/env bash
# The libFuzzer runs, as CTest tests (fuzz/libfuzzer_tests.cmake):
#
#   run_libfuzzer.sh build DIR            builds the targets in DIR with clang 16 (AddressSanitizer
#                                         and UndefinedBehaviorSanitizer on)
#   run_libfuzzer.sh run DIR TARGET SECS  runs fuzz_TARGET for SECS seconds from its seed corpus
#
# Any crash or broken property fails the run. New inputs go to a scratch folder, so the committed
# seeds stay as they are; a crashing input is kept in DIR/artifacts. Exits 77 (skipped) when clang
# 16 is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=clang++-16
if ! command -v "$compiler" >/dev/null; then
  echo "skipped: $compiler is missing (tools/install-deps.sh fuzz)"
  exit 77
fi

case ${1-} in
  build)
    [ $# -eq 2 ] || { echo "usage: ${0##*/} build DIR" >&2; exit 2; }
    echo "fuzz: building the targets in $2 with $compiler"
    CXX=$compiler cmake -S fuzz -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$2"
    ;;
  run)
    [ $# -eq 4 ] || { echo "usage: ${0##*/} run DIR TARGET SECONDS" >&2; exit 2; }
    dir=$2 target=$3 seconds=$4
    fuzzer=$dir/fuzz_$target
    [ -x "$fuzzer" ] ||
      { echo "$fuzzer is not built (the libfuzzer_build test builds it)" >&2; exit 1; }
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$dir/artifacts"
    max_len=4096
    [ "$target" = line_buffer ] && max_len=16384
    log=$scratch/log
    echo "fuzz $target: running for $seconds s from fuzz/corpus/$target"
    if timeout $((seconds + 270)) "$fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$target-" "$scratch" "fuzz/corpus/$target" \
        >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "fuzz $target: ${runs:-?} executions, no crash"
    else
      tail -n 40 "$log"
      echo "fuzz $target: FAILED"
      exit 1
    fi
    ;;
  *)
    echo "usage: ${0##*/} build DIR | run DIR TARGET SECONDS" >&2
    exit 2
    ;;
esac
