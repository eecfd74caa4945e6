#!/usr/bin/env bash
# Makes every artefact of a release into one folder, build/dist by default, and prints the path of
# each on a line of its own, SHA256SUMS last:
#
#   colorpatch-VERSION-linux-ARCH.tar.gz  for ARCH amd64 (x86-64), arm64, armhf and s390x: a folder
#                                         of the same name with the tool linked statically
#                                         (COLORPATCH_STATIC), its manual page as roff
#                                         (colorpatch.1) and as plain text (colorpatch.txt),
#                                         README.md, LICENSE and the sample, sample.bin
#   colorpatch_VERSION_ARCH.deb           the Debian package for amd64, arm64 and armhf, from
#                                         tools/build-deb.sh
#   colorpatch-VERSION-win64.zip          the Windows zip
#   SHA256SUMS                            the SHA-256 of each, in the form sha256sum -c reads
#
#   make-release.sh [--check] [OUTPUT_DIR]
#
# VERSION is the project's (CMakeLists.txt). No s390x package: its dependencies would be read off
# libc6:s390x installed beside the system's libc6, and Debian 12's security archive has no s390x,
# so the two versions part, which dpkg does not allow.
#
# Every time stamp is SOURCE_DATE_EPOCH, by default the time of the last commit; the artefacts are
# made from the work tree as it is, and two runs on the same sources give the same bytes, in
# whatever folder, by whatever user, under whatever umask and in whatever time zone. The builds
# run side by side in build/make-release/, each from scratch; CMAKE_BUILD_PARALLEL_LEVEL, if set,
# is the number of jobs for all of them together (by default the number of processors). First
# every tool is checked: a missing one is named with its package, and the run ends with status 2,
# nothing built (tools/install-deps.sh release installs them all); --check ends after that check.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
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

# The tools of every build, with the Debian package of each; tools/build-deb.sh checks its own too.
tools=(cmake:cmake ninja:ninja-build g++:g++ strip:binutils git:git tar:tar gzip:gzip
       sha256sum:coreutils mandoc:mandoc col:bsdextrautils
       x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix dpkg-parsechangelog:dpkg-dev
       dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev file:file python3:python3)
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
# The cross packages' dependencies are read off the target's own libraries, known to dpkg.
for arch in "${debian[@]:1}"; do
  for package in libc6 libstdc++6 libgcc-s1; do
    dpkg-query -W -f='${Status}' "$package:$arch" 2>/dev/null | grep -q "install ok installed" &&
      continue
    echo "$program: $package:$arch is missing (the $arch package's dependencies)" >&2
    missing+=("$package:$arch")
  done
done
if ((${#missing[@]})); then
  echo "$program: nothing built; tools/install-deps.sh release installs what is missing" >&2
  exit 2
fi
((check_only)) && exit 0

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "$program: no commit to take the time from: set SOURCE_DATE_EPOCH" >&2
    exit 2
  }
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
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

# Eight builds at once, each with a third of the jobs: much of each is configuring, linking and
# packing, on one processor.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$((jobs >= 6 ? jobs / 3 : 2))

# The tool linked statically, its folder installed from the component "archive", and the folder
# packed with fixed owners, modes, times and order: the modes are those of the packages' staged
# trees (packaging/cpack_staged_modes.cmake), whatever the umask and the folders above.
configure_static() {
  local arch=$1 toolchain=$2
  local build=$work/static-$arch
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORPATCH_TESTS=OFF \
    -DCOLORPATCH_BENCH=OFF -DCOLORPATCH_STATIC=ON \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake"} \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=. -ffile-prefix-map=$build=build"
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
debian_package() {
  local arch=$1 deb
  deb=$(bash tools/build-deb.sh --arch "$arch" "$work/deb-$arch" | tail -n 1)
  cp "$deb" "$out/"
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

names=() pids=() artefacts=()
start() {
  local name=$1
  shift
  "$@" >>"$work/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}
for entry in "${linux[@]}"; do
  IFS=: read -r arch toolchain _ <<<"$entry"
  start "static-$arch" static_archive "$arch" "$toolchain"
  artefacts+=("colorpatch-$version-linux-$arch.tar.gz")
done
for arch in "${debian[@]}"; do
  start "deb-$arch" debian_package "$arch"
  artefacts+=("colorpatch_${version}_$arch.deb")
done
start windows windows_zip
artefacts+=("colorpatch-$version-win64.zip")

failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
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
