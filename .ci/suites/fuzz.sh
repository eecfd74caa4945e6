#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each for 30 seconds from its seed corpus; any crash or broken property fails the suite.
# New inputs go to a scratch folder, so the committed seeds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."

CXX=clang++-16 cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p build/fuzz/artifacts
status=0
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  mkdir "$scratch/$target"
  max_len=4096
  [ "$target" = line_buffer ] && max_len=16384
  log="$scratch/$target.log"
  if timeout 300 "build/fuzz/fuzz_$target" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$scratch/$target" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions, no crash"
  else
    status=1
    echo "fuzz $target: FAILED"
    tail -n 40 "$log"
  fi
done
exit "$status"
