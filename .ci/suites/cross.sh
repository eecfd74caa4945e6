#!/usr/bin/env bash
# Linux arm64, 32-bit ARM (armhf) and s390x (big-endian): each cross-built with Debian's compiler,
# then its unit and black-box tests run under qemu-user, with a fresh HOME. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ s390x-linux-gnu-g++ \
  qemu-aarch64 qemu-arm qemu-s390x; do
  command -v "$tool" >/dev/null ||
    { echo "cross suite: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

for preset in linux-arm64 linux-armhf linux-s390x; do
  echo "--- $preset"
  start=$SECONDS
  timeout 1800 cmake --workflow --preset "$preset" </dev/null
  echo "--- $preset: $((SECONDS - start)) s"
done
