#!/usr/bin/env bash
# The README's console examples, run in order in a fresh copy of the work tree after its quick start,
# each checked against the output and status it shows (tests/readme/readme_examples.py).
set -euo pipefail
cd "$(dirname "$0")/../.."

timeout 2400 python3 tests/readme/readme_examples.py
