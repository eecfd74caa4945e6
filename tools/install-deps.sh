#!/usr/bin/env bash
# Installs, on Debian 12, every package that building, testing, benchmarking, fuzzing and packaging
# colorpatch use, with apt-get as root or through sudo. Safe to run again: only what is missing is
# installed. Takes no options: -h or --help prints the usage, any other argument is refused with the
# usage on standard error and status 2.
set -euo pipefail

usage="usage: ${0##*/} [--help]
Installs with apt-get (as root, or through sudo) the Debian 12 packages that colorpatch's build,
tests, fuzzing, benchmarks and packages use."
if (($#)); then
  case $1 in
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "${0##*/}: unknown argument: $1" >&2
      echo "$usage" >&2
      exit 2
      ;;
  esac
fi

packages=(
  g++ cmake ninja-build python3 libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine wine64
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
  clang-16 libclang-rt-16-dev
  strace valgrind hyperfine perl mandoc groff-base man-db bsdextrautils dpkg-dev lintian
  file zip unzip git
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
