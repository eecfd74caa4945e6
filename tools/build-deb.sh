#!/usr/bin/env bash
# Builds the Debian package on Debian 12 into BUILD_DIR (default build/package) and prints its path
# on the last line. Checks first that every tool it calls is there: a missing one is named with
# the package that brings it and the line that installs them, with status 2 and nothing built
# (tools/install-deps.sh package installs them all).
#
# The package is built as Debian builds its own: the compiler and linker flags of dpkg-buildflags
# with every hardening feature on, the C++ runtime taken from the system (Debian allows no embedded
# copies of libraries), and every time stamp set to SOURCE_DATE_EPOCH, by default the time of the
# newest entry in packaging/debian/changelog. Two builds of the same sources with the same
# SOURCE_DATE_EPOCH give the same bytes, in whatever folder they are built. Further arguments go to
# the configure step (for instance -DCOLORPATCH_MAINTAINER=... -DCOLORPATCH_HOMEPAGE=...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The tools called here and by CMake and CPack, with the Debian package of each.
tools=(
  dpkg-parsechangelog:dpkg-dev dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev
  cmake:cmake cpack:cmake ninja:ninja-build strip:binutils objdump:binutils file:file gzip:gzip
)
[ -n "${CXX:-}" ] || tools+=(g++:g++)
missing=()
for entry in "${tools[@]}"; do
  tool=${entry%%:*} package=${entry#*:}
  command -v "$tool" >/dev/null && continue
  echo "build-deb.sh: $tool is missing (package $package)" >&2
  [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "build-deb.sh: nothing built; install them as root (or through sudo) with:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 2
fi

build=${1:-build/package}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the preprocessor's flags (-D_FORTIFY_SOURCE=2) go with the compiler's.
# dpkg-buildflags maps the source folder to "."; the build folder is mapped too.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags+=" -ffile-prefix-map=$build=build"
ldflags=$(dpkg-buildflags --get LDFLAGS)

rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/_CPack_Packages" "$build"/colorpatch_*.deb
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORPATCH_TESTS=OFF \
  -DCOLORPATCH_BENCH=OFF -DCOLORPATCH_STATIC_CXX_RUNTIME=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$build" --parallel
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/colorpatch_*.deb)
[ -f "${debs[0]}" ] || {
  echo "build-deb.sh: cpack made no .deb" >&2
  exit 1
}
echo "${debs[0]}"
