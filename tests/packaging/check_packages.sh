#!/usr/bin/env bash
# Packages: lints the manual page, builds the .deb with tools/build-deb.sh, checks its contents and
# lintian's verdict, builds it a second time elsewhere and expects the same bytes, runs the tool
# from it on the sample it ships, finds each line it prints whole in the manual page as man and
# mandoc render it (packaging/check_manual.py), and, when root and asked to by
# COLORPATCH_CHECK_DPKG_INSTALL=1 (as CI does), installs it with dpkg, runs /usr/bin/colorpatch and
# removes it again: a test run does not change the system's packages unasked. Builds the Windows
# .zip as well where the mingw-w64 cross compiler is present. Exits 1 on a failed check; 77
# (skipped: CTest's packages test) when a check could not be made here for want of a tool or of
# root, each such check named; else 0.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

CHECK_NAME=package
# shellcheck source=tests/packaging/check_steps.sh
. tests/packaging/check_steps.sh
for tool in dpkg-deb dpkg-parsechangelog dpkg-buildflags mandoc groff; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is missing (tools/install-deps.sh package)"; exit 77; }
done

work=$(mktemp -d)
# The temporary files of the tools run here (lintian leaves some), removed with the work folder.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
installed_by_us=0
ran_wine=0
cleanup() {
  if ((installed_by_us)); then
    timeout 120 dpkg -r colorpatch >/dev/null || echo "package: dpkg -r colorpatch failed" >&2
  fi
  if ((ran_wine)); then
    tools/wine-run --stop || echo "package: tools/wine-run --stop failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the tool must make of examples/sample.bin with FF8000FF, worked out apart from the tool.
python3 tests/support/colorpatch_testing.py patch FF8000FF examples/sample.bin "$work/expected.bin" ||
  fail "no expected patch of examples/sample.bin"

# Runs a colorpatch binary (and an emulator before it, if given) on a copy of the sample and checks
# what it prints, its status and the file it writes.
check_patch_of() {
  local sample=$1 out=$work/out-$RANDOM.bin status=0 printed
  shift
  cmp -s "$sample" "$root/examples/sample.bin" || fail "$sample is not examples/sample.bin"
  printed=$(timeout 300 "$@" FF8000FF "$sample" "$out" 2>"$work/stderr") ||
    status=$?
  [ "$status" -eq 0 ] || fail "$* exited with $status: $(cat "$work/stderr")"
  [ "$printed" = "all good" ] || fail "$* printed '$printed', not 'all good'"
  [ ! -s "$work/stderr" ] || fail "$* wrote on standard error: $(cat "$work/stderr")"
  cmp -s "$out" "$work/expected.bin" || fail "$* wrote a wrong output"
}
check_patch() { check_patch_of "$root/examples/sample.bin" "$@"; }

step "manual page lint"
lint=$(mandoc -Tlint -W warning man/colorpatch.1 2>&1) || fail "mandoc: ${lint:-exit status $?}"
[ -z "$lint" ] || fail "mandoc: $lint"
lint=$(groff -man -ww -z man/colorpatch.1 2>&1) || fail "groff: ${lint:-exit status $?}"
[ -z "$lint" ] || fail "groff: $lint"

step "release build and .deb"
# One time stamp for both builds of the reproducibility check below.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
deb=$(timeout 900 bash tools/build-deb.sh build/package | tail -n 1)
[ -f "$deb" ] || fail "tools/build-deb.sh made no .deb"

step "contents of ${deb##*/}"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = colorpatch ] || fail "package name: $(field Package)"
[ "$(field Section)" = utils ] || fail "section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "architecture: $(field Architecture)"
# The C++ runtime comes from the system's packages, not from a copy inside the tool.
for library in libc6 libstdc++6 libgcc-s1; do
  [[ "$(field Depends)" == *"$library "* ]] || fail "depends lacks $library: $(field Depends)"
done
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Homepage)" ] || fail "no homepage"
version=$(field Version)
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog is at $changelog_version, the package at $version"
grep -q "^\.TH COLORPATCH 1 [^ ]* \"colorpatch $version\" " man/colorpatch.1 ||
  fail "the manual page's .TH line does not name colorpatch $version"
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/colorpatch ./usr/share/man/man1/colorpatch.1.gz \
  ./usr/share/doc/colorpatch/README.md.gz ./usr/share/doc/colorpatch/changelog.gz \
  ./usr/share/doc/colorpatch/copyright ./usr/share/doc/colorpatch/examples/sample.bin; do
  grep -q " $path\$" <<<"$listing" || fail "$deb lacks $path"
done
dpkg-deb -x "$deb" "$work/unpacked"
check_patch_of "$work/unpacked/usr/share/doc/colorpatch/examples/sample.bin" \
  "$work/unpacked/usr/bin/colorpatch"

step "manual page as read: the packaged tool's lines, each whole at 80 and 60 columns"
status=0
python3 packaging/check_manual.py --binary "$work/unpacked/usr/bin/colorpatch" || status=$?
case $status in
  0) ;;
  77) skip "the manual page through man -l: man is missing (tools/install-deps.sh package)" ;;
  *) fail "the manual page shows a line of the tool broken, widened or not at all (above)" ;;
esac

step "lintian --pedantic"
if ! command -v lintian >/dev/null; then
  skip "lintian is missing (tools/install-deps.sh package)"
else
  status=0
  timeout 600 lintian --pedantic --fail-on error,warning "$deb" 2>"$work/stderr" || status=$?
  # As root lintian warns about that on standard error; that is not a finding on the package.
  grep -vxF 'running with root privileges is not recommended!' "$work/stderr" >&2 || true
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings in ${deb##*/} (status $status)"
fi

step "reproducible: a second build elsewhere with the same SOURCE_DATE_EPOCH"
second=$(timeout 900 bash tools/build-deb.sh "$work/second-build" | tail -n 1)
cmp "$deb" "$second" || fail "two builds of the same sources gave different .deb files"

step "install with dpkg"
if [ "${COLORPATCH_CHECK_DPKG_INSTALL:-}" != 1 ]; then
  # Not a skip: unasked, the install is no check of this run.
  echo "the .deb is not installed with dpkg: COLORPATCH_CHECK_DPKG_INSTALL=1 asks for that (as root)"
elif [ "$(id -u)" -ne 0 ]; then
  skip "not root: the .deb is not installed"
elif dpkg-query -W -f='${Status}' colorpatch 2>/dev/null | grep -q "install ok installed"; then
  skip "colorpatch is installed on this machine already: left as it is, not reinstalled"
else
  installed_by_us=1
  timeout 120 dpkg -i "$deb"
  [ -x /usr/bin/colorpatch ] || fail "dpkg -i left no /usr/bin/colorpatch"
  check_patch /usr/bin/colorpatch
  check_patch_of /usr/share/doc/colorpatch/examples/sample.bin /usr/bin/colorpatch
  # The installed tool's failure report: a missing input, an empty output left behind.
  status=0
  /usr/bin/colorpatch FF8000FF "$work/missing.bin" "$work/left.bin" 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "missing input: status $status"
  grep -qxF 'Error: Os { code: 2, kind: NotFound, message: "No such file or directory" }' \
    "$work/stderr" || fail "missing input: $(cat "$work/stderr")"
  [ -f "$work/left.bin" ] && [ ! -s "$work/left.bin" ] || fail "missing input: no empty output"
  if command -v man >/dev/null && man -w colorpatch >/dev/null 2>&1; then
    echo "man -w colorpatch: $(man -w colorpatch)"
  else
    [ -f /usr/share/man/man1/colorpatch.1.gz ] || fail "no manual page installed"
    echo "manual page: /usr/share/man/man1/colorpatch.1.gz"
  fi
  [ -f /usr/share/doc/colorpatch/README.md.gz ] || fail "no README installed"
  timeout 120 dpkg -r colorpatch
  installed_by_us=0
  [ ! -e /usr/bin/colorpatch ] || fail "dpkg -r left /usr/bin/colorpatch"
fi

step "Windows .zip"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  skip "the Windows .zip: x86_64-w64-mingw32-g++-posix is missing (tools/install-deps.sh windows)"
elif [ ! -f cmake/mingw-w64-x86_64.cmake ]; then
  skip "the Windows .zip: no toolchain file cmake/mingw-w64-x86_64.cmake"
else
  timeout 600 cmake -S . -B build/package-windows \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCOLORPATCH_TESTS=OFF -DCOLORPATCH_BENCH=OFF >/dev/null
  timeout 900 cmake --build build/package-windows --parallel
  rm -f build/package-windows/colorpatch-*.zip
  (cd build/package-windows && timeout 300 cpack -G ZIP)
  zips=(build/package-windows/colorpatch-*.zip)
  [ -f "${zips[0]}" ] || fail "cpack made no .zip"
  zip=${zips[0]}
  # Written after the zip is rewritten (packaging/cpack_zip.cmake): the sum of the final bytes.
  (cd "${zip%/*}" && sha256sum --strict --quiet -c "${zip##*/}.sha256") ||
    fail "${zip##*/}.sha256 does not hold the zip's SHA-256"
  listing=$(unzip -Z1 "$zip")
  for name in colorpatch.exe README.md LICENSE colorpatch.txt; do
    grep -qE "(^|/)$name\$" <<<"$listing" || fail "$zip lacks $name"
  done
  unzip -q "$zip" -d "$work/zip"
  # The manual page as plain text: its sections, and no control character but the line feed.
  manual=$(find "$work/zip" -name colorpatch.txt)
  grep -q '^EXIT STATUS$' "$manual" || fail "colorpatch.txt holds no EXIT STATUS section"
  ! LC_ALL=C grep -q '[[:cntrl:]]' "$manual" || fail "colorpatch.txt holds control characters"
  exe=$(find "$work/zip" -name colorpatch.exe)
  file "$exe" | grep -q 'PE32+ executable (console) x86-64' || fail "$(file "$exe")"
  # Statically linked: only DLLs that every Windows has.
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  if grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ntdll)\.dll$' <<<"$dlls"; then
    fail "colorpatch.exe needs DLLs that do not come with Windows"
  fi
  if command -v wine >/dev/null; then
    ran_wine=1
    check_patch tools/wine-run "$exe"
  else
    skip "wine is missing: the .exe is not run (tools/install-deps.sh windows)"
  fi
  echo "zip: $zip"
fi

finish "${deb##*/}"
