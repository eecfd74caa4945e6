#!/usr/bin/env bash
# The Windows x86-64 build: cross-built with mingw-w64 and tested under wine, in a throw-away wine
# prefix with its own server. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "windows suite: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

# The prefix that tools/wine-run, the tests' emulator, uses: made afresh for this run.
export COLORPATCH_WINEPREFIX="$PWD/build/wine-prefix"
export WINEPREFIX="$COLORPATCH_WINEPREFIX"
export WINEDEBUG=-all
export LC_ALL=C.UTF-8                       # wine's file names beyond ASCII
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
unset DISPLAY

server_pid=""
stop_server() {
  # The programs of this prefix first, while its server still runs, then the server.
  timeout 30 wineserver -k 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

# A new prefix, set up once before any test, so that parallel first starts do not race.
rm -rf "$WINEPREFIX"
echo "windows suite: setting up the wine prefix"
tools/wine-run --prepare

# One server for the whole run keeps each start of a program fast. Its service processes are
# started here, away from the tests' pipes: one started by a test would hold that test's output
# open until it ends, and so keep the test from ending.
wineserver -f -p </dev/null >/dev/null 2>&1 &
server_pid=$!
timeout 120 wine wineboot </dev/null >/dev/null 2>&1

timeout 1800 cmake --workflow --preset windows </dev/null
