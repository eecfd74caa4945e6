#!/usr/bin/env bash
# The checks of the packages, one mode a CTest test (label package):
#
#   check_packages.sh packages
#     Lints the manual page, builds the .deb from debian/ with dpkg-buildpackage (its unit tests
#     run) in a copy of the tree under build/package/, checks its contents and lintian's verdict on
#     it and its .changes, builds it a second time (no tests: the nocheck profile) in a copy on a
#     tmpfs of a mount namespace of its own, below a folder whose name holds a blank, and expects
#     the same bytes (without a namespace, that build is made in the work folder, the file system
#     part skipped), runs the
#     tool from it on the sample it ships, finds each line it prints whole in the manual page as
#     man and mandoc render it (tests/packaging/check_manual.py), and, when root and asked to by
#     COLORPATCH_CHECK_DPKG_INSTALL=1 (as CI does), installs it with dpkg, runs /usr/bin/colorpatch
#     and removes it again: a test run does not change the system's packages unasked. Builds the
#     Windows .zip as well where the mingw-w64 cross compiler is present, checks what it holds
#     (tests/packaging/check_downloads.py: under wine, its README.txt's cmd lines too), and stops
#     wine after running the .exe.
#
#   check_packages.sh release
#     Runs tools/make-release.sh twice at once, each on HEAD with the work tree's changes over it,
#     by two builders: root under umask 022 in UTC, in a clone, at the last commit's time; and
#     nobody (through setpriv, the second tree his) under umask 077, nine and a half hours east,
#     in a tree from git archive (no .git) with SOURCE_DATE_EPOCH the last commit's time, below a
#     set-group-ID folder whose name holds a blank, on a tmpfs of a mount namespace of its own
#     (where none can be made, that part is skipped); it expects the same bytes from both, and
#     nothing written beside the clone or in it outside build/. Not as root, both builds are this
#     user's, and the two-user part is skipped. Then, in the second build's
#     output folder: SHA256SUMS passes sha256sum -c and names every artefact; each archive holds
#     its folder and nothing else, with the last commit's time, fixed owners and modes; each static
#     program is linked statically, stripped, for its architecture, and runs with nothing around
#     it, x86-64 in an empty root (a chroot holding only the program and the test's files) and the
#     others under qemu-user with no -L prefix: the sample gives all good and the exact bytes, a
#     missing input the exact Error line, an existing output file already exists. The black-box
#     suite runs on the x86-64 program and, under qemu, on the arm64 one. Each .deb passes lintian,
#     and its program runs on the sample against the libraries of its Depends (the cross ones
#     under qemu, with the target's loader from the multiarch libc6). What the archives and the zip
#     hold for their users is tests/packaging/check_downloads.py's (the zip's cmd lines under wine,
#     where it is installed). Installing the amd64 .deb is the packages mode's.
#
# Each mode exits 1 on a failed check; 77 (skipped) when a check could not be made here, each such
# check named with what it lacks: a tool (and the tools/install-deps.sh group that brings it:
# package and windows for the packages, release for the release), root, or for the release a git
# work tree; else 0. Both work in a folder of their own, the tools' TMPDIR inside it, removed on
# any exit. The Python suites they run take the Python that has pytest from $COLORPATCH_PYTHON (as
# CTest sets it: the build's), else python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
pytest=("${COLORPATCH_PYTHON:-python3}" -B -m pytest -c tests/pytest.ini --rootdir .)

# The steps of both modes; CHECK_NAME, which the mode sets, is the name in front of the verdicts.
#   step TEXT     says which check comes next
#   fail TEXT     the check failed: ends the run with status 1
#   skip TEXT     a check that cannot be made here: the others go on, and the run ends as skipped
#   finish WHAT   ends the run: status 77 naming every skipped check, else 0, all passed (WHAT)
step() { echo "--- $*"; }
fail() {
  echo "$CHECK_NAME: $*" >&2
  exit 1
}
skipped=()
skip() {
  echo "skipped: $*"
  skipped+=("$*")
}
finish() {
  if ((${#skipped[@]})); then
    echo "$CHECK_NAME: the others passed; ${#skipped[@]} skipped, each named above"
    exit 77
  fi
  echo "$CHECK_NAME: all checks passed ($*)"
  exit 0
}

# The work folder, and what is undone with it on any exit: the background runs, the package that
# the packages mode installed, the wine server that its run of the .exe started.
work=
installed_by_us=0
ran_wine=0
# shellcheck disable=SC2317,SC2046 # run by the EXIT trap; each process ID of jobs -p a word
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait
  if ((installed_by_us)); then
    timeout 120 dpkg -r colorpatch >/dev/null || echo "$CHECK_NAME: dpkg -r colorpatch failed" >&2
  fi
  if ((ran_wine)); then
    tools/wine-run --stop || echo "$CHECK_NAME: tools/wine-run --stop failed" >&2
  fi
  rm -rf "$work"
}
make_work() {
  work=$(mktemp -d)
  # The temporary files of the tools run here (lintian leaves some), removed with the work folder.
  export TMPDIR=$work/tmp
  mkdir "$TMPDIR"
  trap cleanup EXIT
}

# What the tool must make of examples/sample.bin with FF8000FF, worked out apart from the tool, into
# $work/expected.bin; and its report of a missing input.
expect_patch() {
  python3 tests/support/colorpatch_testing.py patch FF8000FF examples/sample.bin \
    "$work/expected.bin" || fail "no expected patch of examples/sample.bin"
}
missing_line='Error: Os { code: 2, kind: NotFound, message: "No such file or directory" }'

# lintian --pedantic on a .deb: no error, no warning.
check_lintian() {
  local deb=$1 status=0
  timeout 600 lintian --pedantic --fail-on error,warning "$deb" 2>"$work/stderr" || status=$?
  # As root lintian warns about that on standard error; that is not a finding on the package.
  grep -vxF 'running with root privileges is not recommended!' "$work/stderr" >&2 || true
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings in ${deb##*/} (status $status)"
}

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

# The package from a copy of the tree in FOLDER/colorpatch, written into FOLDER.
build_deb=$root/tools/build-deb-in-copy.sh
export build_deb

check_packages() {
  for tool in dpkg-deb dpkg-parsechangelog dpkg-buildpackage dh make mandoc groff; do
    command -v "$tool" >/dev/null ||
      { echo "skipped: $tool is missing (tools/install-deps.sh package)"; exit 77; }
  done
  dpkg-query -W -f='${Status}' build-essential 2>/dev/null | grep -q "install ok installed" ||
    { echo "skipped: build-essential is missing (tools/install-deps.sh package)"; exit 77; }
  make_work
  expect_patch

  step "manual page lint"
  lint=$(mandoc -Tlint -W warning man/colorpatch.1 2>&1) || fail "mandoc: ${lint:-exit status $?}"
  [ -z "$lint" ] || fail "mandoc: $lint"
  lint=$(groff -man -ww -z man/colorpatch.1 2>&1) || fail "groff: ${lint:-exit status $?}"
  [ -z "$lint" ] || fail "groff: $lint"

  step "the .deb from dpkg-buildpackage, its unit tests run, in a copy under build/package/"
  changelog=debian/changelog
  rm -rf build/package
  timeout 900 bash "$build_deb" "$root/build/package" >"$work/first.log" 2>&1 || {
    tail -n 40 "$work/first.log" >&2
    fail "dpkg-buildpackage failed: see above"
  }
  grep -q '^100% tests passed' "$work/first.log" || fail "the package build ran no unit tests"
  deb=$(echo build/package/colorpatch_*.deb)
  [ -f "$deb" ] || fail "dpkg-buildpackage made no .deb"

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
  changelog_version=$(dpkg-parsechangelog -l "$changelog" -S Version)
  [ "$changelog_version" = "$version" ] ||
    fail "$changelog is at $changelog_version, the package at $version"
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
  "${pytest[@]}" tests/packaging/check_manual.py --binary "$work/unpacked/usr/bin/colorpatch" ||
    status=$?
  case $status in
    0) ;;
    77) skip "the manual page through man -l: man is missing (tools/install-deps.sh package)" ;;
    *) fail "the manual page shows a line of the tool broken, widened or not at all (above)" ;;
  esac

  step "lintian --pedantic"
  if ! command -v lintian >/dev/null; then
    skip "lintian is missing (tools/install-deps.sh package)"
  else
    check_lintian "$deb"
    check_lintian "${deb%.deb}.changes"
  fi

  step "reproducible: a second build, no tests, on a tmpfs, below a folder with a blank"
  # The first build's file system, of another kind, unless the clone is on a tmpfs itself.
  kind=$(stat -f -c %T build/package)
  mkdir "$work/second" "$work/mount"
  namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  status=0
  # The tmpfs lives as long as the namespace: the .deb is copied out before it ends.
  timeout 900 "${namespace[@]}" bash -c '
    mount -t tmpfs -o mode=0755 colorpatch-second "$1" || exit 97
    bash "$build_deb" "$1/with a blank" -Pnocheck && cp "$1/with a blank"/colorpatch_*.deb "$2/"' \
    _ "$work/mount" "$work/second" >"$work/second.log" 2>&1 || status=$?
  if [ "$status" -eq 97 ] || grep -q '^unshare: ' "$work/second.log"; then
    skip "the second .deb on another kind of file system: no tmpfs in a mount namespace of its" \
      "own ($(head -n 1 "$work/second.log")); it needs unshare with mount namespaces (as root, or" \
      "user namespaces allowed)"
    status=0
    { timeout 900 bash "$build_deb" "$work/second/with a blank" -Pnocheck &&
      cp "$work/second/with a blank"/colorpatch_*.deb "$work/second/"; } >"$work/second.log" 2>&1 ||
      status=$?
  elif [ "$kind" = tmpfs ]; then
    skip "the second .deb on another kind of file system: build/package is on a tmpfs too"
  fi
  [ "$status" -eq 0 ] || {
    tail -n 40 "$work/second.log" >&2
    fail "the second dpkg-buildpackage failed: see above"
  }
  cmp "$deb" "$work/second/${deb##*/}" ||
    fail "two builds of the same sources gave different .deb files ($kind, then tmpfs)"

  step "install with dpkg"
  if [ "${COLORPATCH_CHECK_DPKG_INSTALL:-}" != 1 ]; then
    # Not a skip: unasked, the install is no check of this run.
    echo "the .deb is not installed with dpkg: COLORPATCH_CHECK_DPKG_INSTALL=1 asks for that" \
      "(as root)"
  elif [ "$(id -u)" -ne 0 ]; then
    skip "not root: the .deb is not installed (nothing to install: it needs root)"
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
    /usr/bin/colorpatch FF8000FF "$work/missing.bin" "$work/left.bin" 2>"$work/stderr" ||
      status=$?
    [ "$status" -eq 1 ] || fail "missing input: status $status"
    grep -qxF "$missing_line" "$work/stderr" || fail "missing input: $(cat "$work/stderr")"
    [[ -f "$work/left.bin" && ! -s "$work/left.bin" ]] || fail "missing input: no empty output"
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
    for name in colorpatch.exe sample.bin README.txt LICENSE.txt colorpatch.txt; do
      grep -qE "(^|/)$name\$" <<<"$listing" || fail "$zip lacks $name"
    done
    unzip -q "$zip" -d "$work/zip"
    # The manual page as plain text: its sections, and no control character but CR LF.
    manual=$(find "$work/zip" -name colorpatch.txt)
    grep -q $'^EXIT STATUS\r$' "$manual" || fail "colorpatch.txt holds no EXIT STATUS section"
    ! tr -d '\r' <"$manual" | LC_ALL=C grep -q '[[:cntrl:]]' ||
      fail "colorpatch.txt holds control characters"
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
      "${pytest[@]}" tests/packaging/check_downloads.py --download "$zip" \
        --runner tools/wine-run || fail "the zip's contents: see above"
    else
      skip "wine is missing: the .exe is not run (tools/install-deps.sh windows)"
      "${pytest[@]}" tests/packaging/check_downloads.py --download "$zip" ||
        fail "the zip's contents: see above"
    fi
    echo "zip: $zip"
  fi

  finish "${deb##*/}"
}

# A clone of this repository's HEAD into a folder, with the git clone options given, and the work
# tree's tracked files over it: those deleted here deleted there too.
clone() {
  local into=$1
  shift
  git clone -q "$@" "$root" "$into"
  over_work_tree "$into"
}
# The work tree's changes against HEAD over a copy of HEAD's files: those deleted here (or from the
# index) deleted there too, those changed or added to the index copied.
over_work_tree() {
  local into=$1
  git -C "$root" diff -z --name-only --no-renames --diff-filter=D HEAD |
    (cd "$into" && xargs -0 -r rm -f --)
  git -C "$root" diff -z --name-only --no-renames --diff-filter=d HEAD |
    tar -C "$root" --null -T - -cf - | tar -C "$into" -xf -
}

# Runs a command and holds it to its status and to the exact bytes of each stream: TEXT and a line
# feed, or nothing when TEXT is empty.
expect_run() {
  local what=$1 status=$2 stdout=$3 stderr=$4 got=0 stream
  shift 4
  timeout 120 "$@" >"$work/stdout" 2>"$work/stderr" || got=$?
  for stream in stdout stderr; do
    if [ -n "${!stream}" ]; then
      printf '%s\n' "${!stream}" >"$work/want-$stream"
    else
      : >"$work/want-$stream"
    fi
    cmp -s "$work/$stream" "$work/want-$stream" || got="$got, $stream differs"
  done
  [ "$got" = "$status" ] ||
    fail "$what: status $got; expected $status and: ${stdout:-nothing} / ${stderr:-nothing}; got:
$(cat "$work/stdout" "$work/stderr")"
}

# Runs a program in FOLDER, through the command given, as PREFIX/name sees the folder's files: the
# sample patched, a missing input, an existing output.
check_runs() {
  local folder=$1 prefix=$2 what=$3
  shift 3
  cp "$root/examples/sample.bin" "$folder/sample.bin"
  rm -f "$folder/out.bin" "$folder/left.bin"
  expect_run "$what, the sample" 0 "all good" "" \
    "$@" FF8000FF "$prefix/sample.bin" "$prefix/out.bin"
  cmp -s "$folder/out.bin" "$work/expected.bin" || fail "$what wrote a wrong patched copy"
  expect_run "$what, a missing input" 1 "" "$missing_line" \
    "$@" FF8000FF "$prefix/missing.bin" "$prefix/left.bin"
  [[ -f "$folder/left.bin" && ! -s "$folder/left.bin" ]] ||
    fail "$what, a missing input: no empty output left"
  expect_run "$what, an existing output" 1 "" "file already exists: \"$prefix/out.bin\"" \
    "$@" FF8000FF "$prefix/sample.bin" "$prefix/out.bin"
  cmp -s "$folder/out.bin" "$work/expected.bin" || fail "$what changed an existing output"
  echo "$what: all good, the missing input's report, file already exists"
}

check_release() {
  git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "skipped: not a git work tree: the release is made from clones"; exit 77; }
  status=0
  check=$(bash tools/make-release.sh --check 2>&1) || status=$?
  case $status in
    0) ;;
    2) echo "skipped: the release cannot be made here (tools/install-deps.sh release):"
       echo "$check"
       exit 77 ;;
    *) fail "tools/make-release.sh --check: status $status: $check" ;;
  esac
  # The tools of the checks themselves.
  for entry in qemu-aarch64:qemu-user qemu-arm:qemu-user qemu-s390x:qemu-user lintian:lintian \
    readelf:binutils file:file unzip:unzip python3:python3; do
    command -v "${entry%%:*}" >/dev/null ||
      { echo "skipped: ${entry%%:*} is missing (package ${entry#*:}; tools/install-deps.sh release)"
        exit 77; }
  done
  make_work

  step "a clone of HEAD with the work tree's tracked files; the same files from git archive"
  first=$work/first
  clone "$first" --shared
  epoch=$(git -C "$first" log -1 --format=%ct)
  # The second tree has no .git: git archive of HEAD with the work tree's tracked files over it,
  # released at the last commit's time.
  mkdir "$work/source"
  git -C "$root" archive HEAD | tar -C "$work/source" -xf - || fail "git archive failed"
  over_work_tree "$work/source"

  # The second builder: as root, nobody through setpriv, owner of the second tree; else this user
  # again.
  nobody=65534
  builder=()
  if [ "$(id -u)" -ne 0 ]; then
    skip "not root: the second build is not made as another user (nobody, through setpriv;" \
      "nothing to install: it needs root)"
  elif ! command -v setpriv >/dev/null; then
    skip "setpriv is missing (package util-linux): the second build is not made as another user"
  else
    chmod 755 "$work"
    if setpriv --reuid="$nobody" --regid="$nobody" --clear-groups -- test -x "$work"; then
      builder=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups --)
    else
      skip "nobody cannot enter $work: the second build is not made as another user (a TMPDIR" \
        "that every user may enter lifts that)"
    fi
  fi
  # Each build with a HOME and TMPDIR of its own.
  second=$work/second
  for build in "$first" "$second"; do
    mkdir "$build.home" "$build.tmp"
  done
  if ((${#builder[@]})); then
    chown "$nobody:$nobody" "$second.home" "$second.tmp"
  fi
  who=("$(id -un)")
  if ((${#builder[@]})); then who+=(nobody); else who+=("$(id -un)"); fi

  # The second tree on a tmpfs of a mount namespace of its own (of this user's own namespace when
  # not root), where one can be made; below a folder with a blank in its name and the
  # set-group-ID bit, which new folders inherit.
  mount_point=$work/mount
  mkdir "$mount_point" "$work/second-dist"
  namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  if ! probe=$("${namespace[@]}" mount -t tmpfs colorpatch-probe "$mount_point" 2>&1); then
    skip "the second release on another kind of file system: no tmpfs in a mount namespace of" \
      "its own (${probe:-unshare failed}); it needs unshare with mount namespaces (as root, or" \
      "user namespaces allowed)"
    namespace=() mount_point=
  fi
  tree="${mount_point:-$work}/a folder with a blank/colorpatch"

  step "tools/make-release.sh in both at once: ${who[0]}, umask 022, UTC, the last commit's time;" \
    "${who[1]}, umask 077, UTC+9:30, SOURCE_DATE_EPOCH, ${mount_point:+a tmpfs, }a blank in the path"
  # The test's processors, shared by the two runs.
  jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
  ((jobs >= 2)) || jobs=2
  around=$(ls -A "$work")
  start=$SECONDS
  (cd "$first" && umask 022 && unset SOURCE_DATE_EPOCH &&
    timeout 1200 env HOME="$first.home" TMPDIR="$first.tmp" TZ=UTC0 \
      CMAKE_BUILD_PARALLEL_LEVEL=$((jobs / 2)) bash tools/make-release.sh \
      >"$first.out" 2>"$first.err") &
  first_pid=$!
  # The tmpfs lives as long as the namespace: the artefacts are copied out before it ends.
  # shellcheck disable=SC2016 # expanded by the shell in the namespace
  timeout 1200 "${namespace[@]}" bash -c '
    set -e
    mount_point=$1 tree=$2 epoch=$3 jobs=$4 work=$5
    shift 5
    [ -z "$mount_point" ] || mount -t tmpfs -o mode=0755 colorpatch-release "$mount_point"
    mkdir -p "$tree"
    chmod 755 "${tree%/*}"
    chmod g+s "${tree%/*}" "$tree"
    tar -C "$work/source" -cf - . | tar -C "$tree" -xf -
    (($#)) && chown -R 65534:65534 "${tree%/*}"
    cd "$tree"
    umask 077
    "$@" env HOME="$work/second.home" TMPDIR="$work/second.tmp" TZ=ACST-9:30 \
      SOURCE_DATE_EPOCH="$epoch" CMAKE_BUILD_PARALLEL_LEVEL=$((jobs / 2)) \
      bash tools/make-release.sh >"$work/second.out" 2>"$work/second.err"
    cp "$tree"/build/dist/* "$work/second-dist/"' \
    _ "$mount_point" "$tree" "$epoch" "$jobs" "$work" "${builder[@]}" 2>>"$work/second.err" &
  second_pid=$!
  wait "$first_pid" || { cat "$first.err" >&2; fail "tools/make-release.sh failed in $first"; }
  wait "$second_pid" || { cat "$second.err" >&2; fail "tools/make-release.sh failed in $tree"; }
  echo "both runs: $((SECONDS - start)) s"
  cat "$second.err"
  # The package builds work in copies under build/make-release/: nothing is written beside the
  # tree, nor in it outside build/.
  [ "$(ls -A "$work" | grep -vxE '(first|second)\.(out|err)|a folder with a blank')" = "$around" ] ||
    fail "make-release.sh wrote beside the clone: $(ls -A "$work")"
  # The tracked files changed in the work tree show as changed in the clone.
  [ "$(git -C "$first" status --porcelain --ignored | grep -v '^ [MD] ')" = '!! build/' ] ||
    fail "make-release.sh wrote into the clone outside build/: $(git -C "$first" status --short --ignored)"
  # The checks below are made on the second build's artefacts, which must be the other's bytes.
  dist=$work/second-dist
  cat "$second.out"

  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
    "$first/build/make-release/static-amd64/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in the first run's configuration"
  linux=(amd64 arm64 armhf s390x)
  debian=(amd64 arm64 armhf)
  expected=()
  for arch in "${linux[@]}"; do expected+=("colorpatch-$version-linux-$arch.tar.gz"); done
  for arch in "${debian[@]}"; do expected+=("colorpatch_${version}_$arch.deb"); done
  expected+=("colorpatch-$version-win64.zip")
  printed=()
  for name in "${expected[@]}" SHA256SUMS; do printed+=("$tree/build/dist/$name"); done
  [ "$(cat "$second.out")" = "$(printf '%s\n' "${printed[@]}")" ] ||
    fail "make-release.sh printed other paths than its artefacts', SHA256SUMS last"

  step "reproducible: the same files, byte for byte, from both builders"
  [ "$(ls "$dist")" = "$(ls "$first/build/dist")" ] ||
    fail "the two runs made different files: $(ls "$first/build/dist") / $(ls "$dist")"
  differing=()
  for path in "$dist"/*; do
    cmp "$first/build/dist/${path##*/}" "$path" || differing+=("${path##*/}")
  done
  ((${#differing[@]} == 0)) || fail "the two builders' files differ: ${differing[*]}"

  step "SHA256SUMS"
  (cd "$dist" && sha256sum --strict -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS failed"
  [ "$(cut -d' ' -f3- "$dist/SHA256SUMS")" = "$(printf '%s\n' "${expected[@]}")" ] ||
    fail "SHA256SUMS does not name exactly the artefacts: $(cut -d' ' -f3- "$dist/SHA256SUMS")"
  listing=$(cd "$dist" && LC_ALL=C ls -A)
  [ "$listing" = "$(printf '%s\n' "${expected[@]}" SHA256SUMS | LC_ALL=C sort)" ] ||
    fail "the output folder holds other files: $listing"

  expect_patch

  declare -A machine=([amd64]="x86-64" [arm64]="ARM aarch64" [armhf]="ARM, EABI5"
                      [s390x]="IBM S/390")
  declare -A qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm [s390x]=qemu-s390x)
  declare -A loader=([arm64]=/lib/ld-linux-aarch64.so.1 [armhf]=/lib/ld-linux-armhf.so.3)

  step "the archives: one folder each, as made at the last commit's time"
  for arch in "${linux[@]}"; do
    name=colorpatch-$version-linux-$arch
    python3 - "$dist/$name.tar.gz" "$name" "$epoch" <<'EOF' || fail "$name.tar.gz: see above"
import sys, tarfile
path, name, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
want = {name: (tarfile.DIRTYPE, 0o755), f"{name}/colorpatch": (tarfile.REGTYPE, 0o755)}
for doc in ("colorpatch.1", "colorpatch.txt", "README.md", "LICENSE", "sample.bin"):
    want[f"{name}/{doc}"] = (tarfile.REGTYPE, 0o644)
with tarfile.open(path, "r:gz") as archive:
    members = archive.getmembers()
got = {m.name: (m.type, m.mode) for m in members}
problems = [] if got == want else [f"members {sorted(got.items())}, not {sorted(want.items())}"]
problems += [f"{m.name}: owner {m.uid}:{m.gid} {m.uname}:{m.gname}" for m in members
             if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "", "")]
problems += [f"{m.name}: time {m.mtime}, not {epoch}" for m in members if m.mtime != epoch]
for problem in problems:
    print(f"{path}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
    tar -C "$work" -xzf "$dist/$name.tar.gz"
    for doc in README.md LICENSE; do
      cmp -s "$work/$name/$doc" "$first/$doc" || fail "$name.tar.gz: $doc is not the sources' $doc"
    done
    cmp -s "$work/$name/colorpatch.1" "$first/man/colorpatch.1" ||
      fail "$name.tar.gz: colorpatch.1 is not man/colorpatch.1"
    grep -q '^EXIT STATUS$' "$work/$name/colorpatch.txt" ||
      fail "$name: colorpatch.txt has no EXIT STATUS section"
    ! LC_ALL=C grep -q '[[:cntrl:]]' "$work/$name/colorpatch.txt" ||
      fail "$name: colorpatch.txt holds control characters"
  done

  step "the static programs: statically linked, stripped, no loader, no shared library"
  for arch in "${linux[@]}"; do
    program=$work/colorpatch-$version-linux-$arch/colorpatch
    kind=$(file -b "$program")
    echo "$arch: $(stat -c %s "$program") bytes: $kind"
    [[ $kind == *"${machine[$arch]}"* ]] || fail "$arch: not a ${machine[$arch]} program: $kind"
    [[ $kind == *"statically linked"* || $kind == *"static-pie linked"* ]] ||
      fail "$arch: not statically linked: $kind"
    [[ $kind == *", stripped"* ]] || fail "$arch: not stripped: $kind"
    ! readelf -lW "$program" | grep -q 'INTERP' || fail "$arch: the program names a loader"
    ! readelf -dW "$program" | grep -q '(NEEDED)' ||
      fail "$arch: the program needs shared libraries"
  done

  step "the static programs, alone: x86-64 in an empty root, the others under qemu-user without -L"
  program=$work/colorpatch-$version-linux-amd64/colorpatch
  if [ "$(id -u)" -ne 0 ]; then
    skip "not root: the x86-64 program is not run in an empty root (chroot; nothing to" \
      "install: it needs root)"
  else
    empty=$work/empty-root
    mkdir "$empty"
    cp "$program" "$empty/colorpatch"
    check_runs "$empty" "" "amd64 in an empty root" \
      env -i "$(command -v chroot)" "$empty" /colorpatch
    leftover=$(cd "$empty" && ls -A)
    [ "$leftover" = "$(printf '%s\n' colorpatch left.bin out.bin sample.bin)" ] ||
      fail "the empty root holds more than the program and the test's files: $leftover"
  fi
  for arch in "${linux[@]:1}"; do
    folder=$work/run-$arch
    mkdir "$folder"
    check_runs "$folder" "$folder" "$arch under ${qemu[$arch]}" \
      env -i "$(command -v "${qemu[$arch]}")" "$work/colorpatch-$version-linux-$arch/colorpatch"
  done

  step "the black-box suite on the static x86-64 and, under qemu-aarch64, arm64 programs"
  "${pytest[@]}" tests/blackbox/blackbox.py \
    --binary "$work/colorpatch-$version-linux-amd64/colorpatch" >"$work/blackbox-amd64.log" 2>&1 &
  amd64_suite=$!
  "${pytest[@]}" tests/blackbox/blackbox.py \
    --binary "$work/colorpatch-$version-linux-arm64/colorpatch" \
    --runner "$(command -v qemu-aarch64)" >"$work/blackbox-arm64.log" 2>&1 &
  arm64_suite=$!

  step "the .deb files: lintian, fields, the program against the libraries of its Depends"
  for arch in "${debian[@]}"; do
    deb=$dist/colorpatch_${version}_$arch.deb
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
      fail "${deb##*/}: architecture $(dpkg-deb -f "$deb" Architecture)"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "${deb##*/}: Depends: $depends"
    for library in libc6 libstdc++6 libgcc-s1; do
      [[ ", $depends" == *", $library (>= "* ]] ||
        fail "${deb##*/}: no versioned $library: $depends"
    done
    check_lintian "$deb"
    check_lintian "$first/build/make-release/deb-$arch/colorpatch_${version}_$arch.changes"
    dpkg-deb -x "$deb" "$work/deb-$arch"
    program=$work/deb-$arch/usr/bin/colorpatch
    run=("$program")
    if [ "$arch" != amd64 ]; then
      readelf -lW "$program" | grep -qF "[Requesting program interpreter: ${loader[$arch]}]" ||
        fail "${deb##*/}: the program's loader is not ${loader[$arch]}"
      run=(env -i "$(command -v "${qemu[$arch]}")" "$program")
    fi
    mkdir "$work/deb-run-$arch"
    check_runs "$work/deb-run-$arch" "$work/deb-run-$arch" "${deb##*/}'s program" "${run[@]}"
  done

  step "the Windows zip: its files, with fixed modes, the last commit's time and no owner"
  zip=$dist/colorpatch-$version-win64.zip
  listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
  want=$(printf "colorpatch-$version-win64/%s\n" LICENSE.txt README.txt colorpatch.exe \
    colorpatch.txt sample.bin)
  [ "$listing" = "$want" ] || fail "${zip##*/} holds: $listing"
  python3 - "$zip" "$epoch" <<'EOF' || fail "${zip##*/}: see above"
import struct, sys, time, zipfile
path, epoch = sys.argv[1], int(sys.argv[2])
# The extended time stamp alone: the modification time, in seconds.
extra = struct.pack("<HHBI", 0x5455, 5, 1, epoch)
problems = []
with zipfile.ZipFile(path) as archive:
    for info in archive.infolist():
        mode = 0o755 if info.filename.endswith(".exe") else 0o644
        if (info.create_system, info.external_attr >> 16) != (3, 0o100000 | mode):
            problems.append(f"{info.filename}: mode {info.external_attr >> 16:o}, not {mode:o}")
        if info.extra != extra:
            problems.append(f"{info.filename}: extra fields {info.extra.hex()}, not {extra.hex()}"
                            " (the time alone, no user or group)")
        if info.date_time != time.gmtime(epoch - epoch % 2)[:6]:
            problems.append(f"{info.filename}: time {info.date_time}, not {epoch} in UTC")
for problem in problems:
    print(f"{path}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

  step "what each download holds for its user (tests/packaging/check_downloads.py)"
  downloads=()
  for name in "${expected[@]}"; do
    [[ $name == *.deb ]] || downloads+=(--download "$dist/$name")
  done
  # The zip's cmd lines run where wine is; without it the packages mode says that it is missing.
  if command -v wine >/dev/null; then
    ran_wine=1
    downloads+=(--runner tools/wine-run)
  fi
  "${pytest[@]}" tests/packaging/check_downloads.py "${downloads[@]}" ||
    fail "the downloads' contents: see above"

  for suite in amd64 arm64; do
    pid=$amd64_suite
    [ "$suite" = amd64 ] || pid=$arm64_suite
    status=0
    wait "$pid" || status=$?
    tail -n 1 "$work/blackbox-$suite.log"
    [ "$status" -eq 0 ] || {
      grep -v '^ok ' "$work/blackbox-$suite.log" >&2
      fail "the black-box suite failed on the static $suite program"
    }
  done

  finish "${expected[*]}"
}

case ${1:-} in
  packages)
    CHECK_NAME=package
    check_packages
    ;;
  release)
    CHECK_NAME=release
    check_release
    ;;
  *)
    echo "usage: $0 packages|release" >&2
    exit 2
    ;;
esac
