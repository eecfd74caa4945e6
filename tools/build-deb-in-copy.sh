#!/usr/bin/env bash
# Builds the Debian package from a copy of this source tree:
#
#   tools/build-deb-in-copy.sh FOLDER [DPKG-BUILDPACKAGE ARGUMENTS...]
#
# copies the tree into FOLDER/colorpatch, without what builds leave in it (build/, .git,
# tools/node_modules, and dpkg-buildpackage's own obj-*/ and debian/ work folders), and runs
# dpkg-buildpackage -b -us -uc there with the arguments given and CMAKE_BUILD_PARALLEL_LEVEL jobs
# (by default the number of processors); the .deb and .changes land in FOLDER. Debian's tools have
# no such step: dpkg-buildpackage works inside the tree it is given and writes its packages beside
# it, so a build that must leave the work tree and its parent as they were, or several at once,
# each needs a copy of its own. Exits with dpkg-buildpackage's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
folder=$1
shift
mkdir -p "$folder/colorpatch"
tar -C "$root" --exclude=./build --exclude=./.git --exclude=./tools/node_modules \
  --exclude='./obj-*' --exclude=./debian/colorpatch --exclude=./debian/.debhelper \
  --exclude=./debian/tmp -cf - . | tar -C "$folder/colorpatch" -xf -
cd "$folder/colorpatch"
exec dpkg-buildpackage -b -us -uc -J"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "$@"
