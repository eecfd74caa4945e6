#!/usr/bin/env bash
# Installs, on Debian 12, every package that building, testing, benchmarking and packaging
# colorpatch use. Safe to run again: only what is missing is installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build python3 libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine wine64
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
  clang-16 libclang-rt-16-dev
  strace valgrind hyperfine perl mandoc groff-base man-db dpkg-dev file zip unzip
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
