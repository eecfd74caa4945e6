#!/usr/bin/env python3
"""Runs a command and prints its peak resident memory (the largest of the process and every
descendant it waited for) in KiB, as the last line on standard error; exits with its status.

    peak_memory.py COMMAND [ARGUMENT ...]
"""
import resource
import subprocess
import sys

status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"peak_kib {peak}", file=sys.stderr)
sys.exit(status)
