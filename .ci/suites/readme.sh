#!/usr/bin/env bash
# The README's console examples and the manual page's, run in order in a fresh copy of the work tree
# after the README's quick start, each checked against the output and status it shows
# (tests/readme/readme_examples.py).
set -euo pipefail
cd "$(dirname "$0")/../.."

timeout 2400 python3 tests/readme/readme_examples.py
