#!/usr/bin/env bash
# Makes every artefact of a release into one folder, build/dist by default, and prints the path of
# each on a line of its own, SHA256SUMS last:
#
#   colorpatch-VERSION-linux-ARCH.tar.gz  for ARCH amd64 (x86-64), arm64, armhf and s390x: a folder
#                                         of the same name with the tool linked statically
#                                         (COLORPATCH_STATIC), its manual page as roff
#                                         (colorpatch.1) and as plain text (colorpatch.txt),
#                                         README.md, LICENSE and the sample, sample.bin
#   colorpatch_VERSION_ARCH.deb           the Debian package for amd64, arm64 and armhf, built
#                                         from debian/ by dpkg-buildpackage (cross: --host-arch
#                                         and the cross profile)
#   colorpatch-VERSION-win64.zip          the Windows zip
#   SHA256SUMS                            the SHA-256 of each, in the form sha256sum -c reads
#
#   make-release.sh [--check] [OUTPUT_DIR]
#
# VERSION is the project's (CMakeLists.txt). No s390x package: its dependencies would be read off
# libc6:s390x installed beside the system's libc6, and Debian 12's security archive has no s390x,
# so the two versions part, which dpkg does not allow.
#
# Every time stamp is SOURCE_DATE_EPOCH: the builder's, when set (git is then not needed); else
# the time of the last commit, when this tree is the top of its own git work tree; else the run
# stops, nothing built. The artefacts are made from the work tree as it is, and two runs on the
# same sources with the same time give the same bytes, in whatever folder (blanks in its path
# too), on whatever file system, by whatever user, under whatever umask and in whatever time
# zone. The builds run side by side in build/make-release/, each from scratch, each package build
# in a copy of the tree of its own; a line on standard error tells as each ends.
# CMAKE_BUILD_PARALLEL_LEVEL, if set, is the number of jobs for all of them together (by default
# the number of processors): never more compilers at once. First every tool is checked: a missing
# one is named with its package, and the run ends with status 2, nothing built
# (tools/install-deps.sh release installs them all); --check ends after that check, with one line
# when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# The physical path, as git names a work tree's top.
root=$(pwd -P)
program=${0##*/}

# Each Linux architecture: the Debian name, the toolchain file of cmake/ (none: this machine) and
# the cross compiler's triplet.
linux=(amd64:: arm64:linux-aarch64:aarch64-linux-gnu armhf:linux-armhf:arm-linux-gnueabihf
       s390x:linux-s390x:s390x-linux-gnu)
# The architectures of the Debian packages.
debian=(amd64 arm64 armhf)

check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi

# The tools of every build, with the Debian package of each; git only to read the last commit's
# time.
tools=(cmake:cmake ninja:ninja-build g++:g++ strip:binutils tar:tar gzip:gzip
       sha256sum:coreutils mandoc:mandoc col:bsdextrautils
       x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix dpkg-buildpackage:dpkg-dev
       dh:debhelper file:file python3:python3)
[ -n "${SOURCE_DATE_EPOCH:-}" ] || tools+=(git:git)
for entry in "${linux[@]:1}"; do
  triplet=${entry##*:}
  tools+=("$triplet-g++:g++-$triplet")
done
if [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ]; then
  echo "$program: a release is made on Debian for amd64 (x86-64), which cross-builds the others" >&2
  exit 2
fi
missing=()
for entry in "${tools[@]}"; do
  tool=${entry%%:*} package=${entry#*:}
  command -v "$tool" >/dev/null && continue
  echo "$program: $tool is missing (package $package)" >&2
  missing+=("$package")
done
# dpkg-buildpackage refuses to build without build-essential.
dpkg-query -W -f='${Status}' build-essential 2>/dev/null | grep -q "install ok installed" || {
  echo "$program: build-essential is missing (dpkg-buildpackage requires it)" >&2
  missing+=(build-essential)
}
# The cross packages' dependencies are read off the target's own libraries, known to dpkg.
for arch in "${debian[@]:1}"; do
  for package in libc6 libstdc++6 libgcc-s1; do
    dpkg-query -W -f='${Status}' "$package:$arch" 2>/dev/null | grep -q "install ok installed" &&
      continue
    echo "$program: $package:$arch is missing (the $arch package's dependencies, read by" \
      "dpkg-shlibdeps)" >&2
    missing+=("$package:$arch")
  done
done
if ((${#missing[@]})); then
  echo "$program: nothing built; tools/install-deps.sh release installs what is missing" >&2
  exit 2
fi

# The release's time: the builder's, else this tree's own last commit's. A tree without a .git of
# its own inside another repository must not take that repository's time.
from_commit=0
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  when="SOURCE_DATE_EPOCH ($SOURCE_DATE_EPOCH)"
else
  from_commit=1
  top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) || top=
  if [ "$top" != "$root" ]; then
    echo "$program: $root is not the top of a git work tree of its own, so it has no commit" \
      "to take the release's time from: set SOURCE_DATE_EPOCH (seconds since 1970)" >&2
    exit 2
  fi
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "$program: no commit to take the time from: set SOURCE_DATE_EPOCH" >&2
    exit 2
  }
  when="the last commit's time ($SOURCE_DATE_EPOCH)"
fi
if ((check_only)); then
  echo "$program: every tool and library is here; the release's time: $when"
  exit 0
fi
if ((from_commit)) && [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "$program: the work tree has changes no commit holds; they go into the artefacts" >&2
fi
export SOURCE_DATE_EPOCH

out=${1:-build/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/colorpatch-*.tar.gz "$out"/colorpatch_*.deb "$out"/colorpatch-*.zip "$out/SHA256SUMS"
work=$root/build/make-release
rm -rf "$work"
mkdir -p "$work/logs"

# The jobs for every build together: each build gets a share, and the shares add up to no more.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || {
  echo "$program: CMAKE_BUILD_PARALLEL_LEVEL is not a number of jobs: $jobs" >&2
  exit 2
}

# A word for the shell through which Ninja runs the compiler: a path in a flag may hold blanks.
shell_quote() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote\\$quote$quote}"
}

# The tool linked statically, its folder installed from the component "archive", and the folder
# packed with fixed owners, modes, times and order: the modes are those of the packages' staged
# trees (packaging/cpack_staged_modes.cmake), whatever the umask and the folders above.
configure_static() {
  local arch=$1 toolchain=$2
  local build=$work/static-$arch
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORPATCH_TESTS=OFF \
    -DCOLORPATCH_BENCH=OFF -DCOLORPATCH_STATIC=ON \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake"} \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$(shell_quote "$root")=. -ffile-prefix-map=$(shell_quote "$build")=build"
}
static_archive() {
  local arch=$1 toolchain=$2
  local build=$work/static-$arch name=colorpatch-$version-linux-$arch
  [ -f "$build/CMakeCache.txt" ] || configure_static "$arch" "$toolchain"
  cmake --build "$build"
  cmake --install "$build" --component archive --prefix "$build/stage/$name" --strip
  tar -C "$build/stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX,ug-s -cf - "$name" |
    gzip -9n >"$out/$name.tar.gz"
}
# Each package is built in a copy of its own (tools/build-deb-in-copy.sh), from which the .deb is
# collected. The unit tests are left out (nocheck): the test workflow runs them, and the package's
# bytes are the same without them.
debian_package() {
  local arch=$1 host=(-Pnocheck)
  [ "$arch" = amd64 ] || host=(--host-arch "$arch" -Pcross,nocheck)
  bash "$root/tools/build-deb-in-copy.sh" "$work/deb-$arch" "${host[@]}"
  cp "$work/deb-$arch/colorpatch_${version}_$arch.deb" "$out/"
}
windows_zip() {
  local build=$work/windows
  cmake -G Ninja -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCOLORPATCH_TESTS=OFF -DCOLORPATCH_BENCH=OFF
  cmake --build "$build"
  (cd "$build" && cpack -G ZIP)
  cp "$build"/colorpatch-*-win64.zip "$out/"
}

# The version as the project states it, from the first build's configuration.
configure_static amd64 "" >"$work/logs/static-amd64.log" 2>&1 || {
  cat "$work/logs/static-amd64.log" >&2
  exit 1
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/static-amd64/CMakeCache.txt")
[ -n "$version" ] || {
  echo "$program: no project version in $work/static-amd64/CMakeCache.txt" >&2
  exit 1
}

# The builds, each with its share of the jobs: all at once when there are jobs enough, each with
# one more job than the others for the first ones, else as many at once as there are jobs, each
# with one; a line as each ends.
declare -A toolchain_of
builds=() artefacts=()
for entry in "${linux[@]}"; do
  IFS=: read -r arch toolchain _ <<<"$entry"
  toolchain_of[$arch]=$toolchain
  builds+=("static-$arch")
  artefacts+=("colorpatch-$version-linux-$arch.tar.gz")
done
for arch in "${debian[@]}"; do
  builds+=("deb-$arch")
  artefacts+=("colorpatch_${version}_$arch.deb")
done
builds+=(windows)
artefacts+=("colorpatch-$version-win64.zip")
run_build() {
  case $1 in
    static-*) static_archive "${1#static-}" "${toolchain_of[${1#static-}]}" ;;
    deb-*) debian_package "${1#deb-}" ;;
    windows) windows_zip ;;
  esac
}
at_once=$((jobs < ${#builds[@]} ? jobs : ${#builds[@]}))
declare -A name_of=() started_at=()
failed=()
finish_one() {
  local pid status=0 name
  wait -n -p pid "${!name_of[@]}" || status=$?
  name=${name_of[$pid]}
  unset "name_of[$pid]"
  if ((status == 0)); then
    echo "$program: $name built ($((SECONDS - started_at[$name])) s)" >&2
  else
    echo "$program: $name failed (status $status; its log: $work/logs/$name.log)" >&2
    failed+=("$name")
  fi
}
for i in "${!builds[@]}"; do
  ((${#name_of[@]} < at_once)) || finish_one
  name=${builds[$i]}
  share=$((jobs / at_once + (i < jobs % at_once ? 1 : 0)))
  (export CMAKE_BUILD_PARALLEL_LEVEL=$share && run_build "$name") >>"$work/logs/$name.log" 2>&1 &
  name_of[$!]=$name
  started_at[$name]=$SECONDS
done
while ((${#name_of[@]})); do
  finish_one
done
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "--- $name failed: the end of $work/logs/$name.log" >&2
    tail -n 30 "$work/logs/$name.log" >&2
  done
  echo "$program: failed: ${failed[*]}" >&2
  exit 1
fi
for name in "${artefacts[@]}"; do
  [ -f "$out/$name" ] || {
    echo "$program: $name was not made (the logs are in $work/logs)" >&2
    exit 1
  }
done

(cd "$out" && sha256sum -- "${artefacts[@]}") >"$out/SHA256SUMS"
for name in "${artefacts[@]}" SHA256SUMS; do
  echo "$out/$name"
done
