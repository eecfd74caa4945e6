#!/usr/bin/env bash
# Installs, on Debian 12, the packages that the named groups need, with apt-get as root or through
# sudo; with no group, every group (what CI needs). Safe to run again: only what is missing is
# installed. -h or --help lists the groups; an unknown group is refused with status 2 before
# anything is installed.
set -euo pipefail

# Every group holds the build group, so that each is enough on its own for what it names. The
# sizes are what apt-get fetches for the group alone on a minimal Debian 12 (mmdebstrap
# --variant=minbase bookworm), recommended packages left out.
names=(build windows cross fuzz bench package check fresh release)
declare -A purpose size own
purpose[build]="the tool and its tests (presets release, test, asan)"
size[build]="110 MB"
own[build]="g++ cmake ninja-build libgtest-dev python3 python3-pytest python3-pytest-xdist git ca-certificates"
purpose[windows]="the Windows build, tested under wine (preset windows, the .zip)"
size[windows]="305 MB"
# mandoc and col (bsdextrautils) make the manual page's plain text, which configuring requires.
own[windows]="g++-mingw-w64-x86-64-posix wine wine64 mandoc bsdextrautils"
purpose[cross]="the Linux arm64, armhf and s390x builds, tested under qemu-user"
size[cross]="274 MB"
own[cross]="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user"
purpose[fuzz]="the libFuzzer targets, built with clang 16 (ctest label libfuzzer)"
size[fuzz]="168 MB"
own[fuzz]="clang-16 libclang-rt-16-dev"
purpose[bench]="the benchmarks (preset bench, bench/run_benchmarks.sh)"
size[bench]="110 MB"
own[bench]="libbenchmark-dev hyperfine perl"
purpose[package]="the .deb (dpkg-buildpackage, debhelper) and its checks; the .zip needs windows too"
size[package]="133 MB"
# dpkg-buildpackage requires build-essential (make runs debian/rules).
own[package]="build-essential dpkg-dev debhelper file lintian mandoc groff-base man-db unzip"
purpose[check]="the fault and valgrind suites and the format check (ctest labels faults, memcheck; clang_format)"
size[check]="133 MB"
own[check]="strace valgrind clang-format"
purpose[fresh]="CI's run of the first steps on a new minimal Debian 12 (.ci/fresh-system.py)"
size[fresh]="110 MB"
own[fresh]="mmdebstrap"
purpose[release]="every artefact of a release (tools/make-release.sh) and its check"
size[release]="372 MB"
# The cross and Windows compilers, the .deb's tools, and the arm64 and armhf C and C++ libraries
# as multiarch packages: dpkg-shlibdeps (through dh_shlibdeps) reads the cross .debs' dependencies
# off them. Not s390x's:
# Debian 12's security archive has no s390x, so its libc6 falls behind the system's, and dpkg
# keeps every architecture's libc6 at one version.
own[release]="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user
  g++-mingw-w64-x86-64-posix mandoc bsdextrautils build-essential dpkg-dev debhelper file lintian
  unzip
  libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64 libc6:armhf libstdc++6:armhf libgcc-s1:armhf"
size_all="573 MB"

program=${0##*/}
usage="usage: $program [GROUP...]"
help() {
  echo "$usage"
  echo "Installs with apt-get (as root, or through sudo) the Debian 12 packages that each GROUP needs;"
  echo "with no GROUP, those of every group, as CI needs. Packages already installed are left alone."
  echo
  echo "Groups, each with the build group's packages too (size to fetch for the group alone on a"
  echo "minimal Debian 12):"
  local name
  for name in "${names[@]}"; do
    printf '  %-8s %7s  %s\n' "$name" "${size[$name]}" "${purpose[$name]}"
  done
  printf '  %-8s %7s  %s\n' "(none)" "$size_all" "every group"
}

wanted=()
for argument in "$@"; do
  case $argument in
    -h | --help)
      help
      exit 0
      ;;
  esac
done
known() {
  local name
  for name in "${names[@]}"; do
    [ "$1" = "$name" ] && return 0
  done
  return 1
}
for argument in "$@"; do
  if ! known "$argument"; then
    echo "$program: unknown group: $argument (groups: ${names[*]})" >&2
    echo "$usage" >&2
    exit 2
  fi
  wanted+=("$argument")
done
((${#wanted[@]})) || wanted=("${names[@]}")

declare -A seen
packages=() groups=()
for name in build "${wanted[@]}"; do
  [ -n "${seen[group:$name]+set}" ] && continue
  seen[group:$name]=1
  groups+=("$name")
  for package in ${own[$name]}; do
    [ -n "${seen[$package]+set}" ] && continue
    seen[$package]=1
    packages+=("$package")
  done
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # A package of another architecture (NAME:ARCH) needs that architecture added to dpkg first.
  known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    arch=${package##*:}
    [[ $known == *" $arch "* ]] && continue
    "${sudo[@]}" dpkg --add-architecture "$arch"
    known+="$arch "
  done
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  which="every group"
  (($#)) && which="the groups ${groups[*]}"
  echo "$program: nothing to install: the ${#packages[@]} packages of $which are installed"
fi
