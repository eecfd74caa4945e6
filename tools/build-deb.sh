#!/usr/bin/env bash
# Builds the Debian package on Debian 12 into BUILD_DIR (default build/package) and prints its path
# on the last line. Checks first that every tool it calls is there: a missing one is named with
# the package that brings it and the line that installs them, with status 2 and nothing built
# (tools/install-deps.sh package installs them all).
#
#   build-deb.sh [--arch ARCH] [BUILD_DIR] [CMAKE_ARGUMENTS...]
#
# --arch arm64, armhf or s390x cross-builds the package for that Debian architecture (default
# folder build/package-ARCH) with the cross toolchain of cmake/, as dpkg-buildpackage --host-arch
# would: DEB_HOST_ARCH set for dpkg-buildflags and dpkg-shlibdeps. The dependencies are worked out
# from the target's own libc6, libstdc++6 and libgcc-s1, which dpkg must know (installed as
# multiarch packages: tools/install-deps.sh release); --arch amd64 on amd64 is the native build.
#
# The package is built as Debian builds its own: the compiler and linker flags of dpkg-buildflags
# with every hardening feature on, the C++ runtime taken from the system (Debian allows no embedded
# copies of libraries), and every time stamp set to SOURCE_DATE_EPOCH, by default the time of the
# newest entry in packaging/debian/changelog. Two builds of the same sources with the same
# SOURCE_DATE_EPOCH give the same bytes, in whatever folder, by whatever user and under whatever
# umask they are built. Further arguments go to the configure step (for instance
# -DCOLORPATCH_MAINTAINER=... -DCOLORPATCH_HOMEPAGE=...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

arch=
if [ "${1:-}" = --arch ]; then
  [ $# -ge 2 ] || {
    echo "build-deb.sh: --arch needs an architecture (arm64, armhf, s390x)" >&2
    exit 2
  }
  arch=$2
  shift 2
  command -v dpkg >/dev/null && [ "$arch" = "$(dpkg --print-architecture)" ] && arch=
fi
# A cross build: the GNU triplet of the target and the toolchain file of cmake/.
case $arch in
  '') ;;
  arm64) triplet=aarch64-linux-gnu toolchain=linux-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf toolchain=linux-armhf ;;
  s390x) triplet=s390x-linux-gnu toolchain=linux-s390x ;;
  *)
    echo "build-deb.sh: no cross toolchain for the architecture $arch (arm64, armhf, s390x)" >&2
    exit 2
    ;;
esac

# The tools called here and by CMake and CPack, with the Debian package of each.
tools=(
  dpkg-parsechangelog:dpkg-dev dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev
  cmake:cmake cpack:cmake ninja:ninja-build strip:binutils objdump:binutils file:file gzip:gzip
)
if [ -n "$arch" ]; then
  tools+=("$triplet-g++:g++-$triplet" "$triplet-strip:binutils-$triplet"
          "$triplet-objdump:binutils-$triplet")
elif [ -z "${CXX:-}" ]; then
  tools+=(g++:g++)
fi
missing=()
for entry in "${tools[@]}"; do
  tool=${entry%%:*} package=${entry#*:}
  command -v "$tool" >/dev/null && continue
  echo "build-deb.sh: $tool is missing (package $package)" >&2
  [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done
# dpkg-shlibdeps reads the dependencies off the symbols files of the target's own packages.
foreign=0
if [ -n "$arch" ]; then
  for package in libc6 libstdc++6 libgcc-s1; do
    dpkg-query -W -f='${Status}' "$package:$arch" 2>/dev/null | grep -q "install ok installed" &&
      continue
    echo "build-deb.sh: $package:$arch is not installed: dpkg-shlibdeps needs it" >&2
    missing+=("$package:$arch")
    foreign=1
  done
fi
if ((${#missing[@]})); then
  echo "build-deb.sh: nothing built; install them as root (or through sudo) with:" >&2
  if ((foreign)); then
    echo "  dpkg --add-architecture $arch && apt-get update &&" \
      "apt-get install -y --no-install-recommends ${missing[*]}" >&2
  else
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  fi
  exit 2
fi

build=${1:-build/package${arch:+-$arch}}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cross=()
if [ -n "$arch" ]; then
  export DEB_HOST_ARCH=$arch
  cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake"
         -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch")
fi
# CMake reads no CPPFLAGS: the preprocessor's flags (-D_FORTIFY_SOURCE=2) go with the compiler's.
# dpkg-buildflags maps the source folder to "."; the build folder is mapped too.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags+=" -ffile-prefix-map=$build=build"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The staged tree's modes are set before it is packed (packaging/cpack_staged_modes.cmake), but
# CPack writes the members of the .deb's ar archive with the modes that the umask gives its files.
umask 022
rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/_CPack_Packages" "$build"/colorpatch_*.deb
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORPATCH_TESTS=OFF \
  -DCOLORPATCH_BENCH=OFF -DCOLORPATCH_STATIC_CXX_RUNTIME=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "${cross[@]}" "$@" \
  >/dev/null
# Ninja builds in parallel; CMAKE_BUILD_PARALLEL_LEVEL, if set, is the number of jobs.
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/colorpatch_*.deb)
[ -f "${debs[0]}" ] || {
  echo "build-deb.sh: cpack made no .deb" >&2
  exit 1
}
echo "${debs[0]}"
