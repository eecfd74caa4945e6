#!/usr/bin/env python3
"""Runs the tool under strace and checks its requests on the two files: the input read once from
start to end (the reads' byte counts add up to its size, the last read delivers 0), the output
written in requests that each ask for all that remains, and no other call on either file. Prints
one line; exits 0 when both hold, 1 when not, 2 when strace or the tool failed (a message on
standard error).

    io_requests.py SIZE INPUT OUTPUT COMMAND [ARGUMENT ...]
"""
import os
import re
import subprocess
import sys
import tempfile

# Every call that moves data to or from a file, or moves a file's offset.
CALLS = ("read,write,pread64,pwrite64,readv,writev,preadv,pwritev,preadv2,pwritev2,lseek,"
         "sendfile,copy_file_range,splice")
# strace -f -y: "PID read(4</path/to/input>, ""..., 32) = 32"
LINE = re.compile(r"^(?:\d+ +)?(\w+)\(\d+<(.*?)>, .*?(?:, (\d+))?\)\s+= (-?\d+)")


def main():
    size = int(sys.argv[1])
    input_path, output_path = (os.path.realpath(p) for p in sys.argv[2:4])
    with tempfile.NamedTemporaryFile("r") as trace:
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-e", f"trace={CALLS}",
                               "-o", trace.name, *sys.argv[4:]],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            print(f"strace or the tool failed with status {done.returncode}: "
                  f"{done.stderr.strip()}", file=sys.stderr)
            return 2
        lines = trace.read().splitlines()

    reads, writes, other = [], [], []
    for line in lines:
        match = LINE.match(line)
        if not match or match[2] not in (input_path, output_path):
            continue
        call, path, count, result = match[1], match[2], match[3], int(match[4])
        if call == "read" and path == input_path:
            reads.append(result)
        elif call == "write" and path == output_path and count is not None:
            writes.append((int(count), result))
        else:
            other.append(call)

    remaining = size
    whole_writes = True
    for asked, written in writes:
        whole_writes = whole_writes and asked == remaining and written > 0
        remaining -= max(written, 0)
    read_once = sum(reads) == size and bool(reads) and reads[-1] == 0 and min(reads) >= 0
    met = read_once and whole_writes and remaining == 0 and not other
    print(f"  {'requests on the files':<22} {len(reads)} reads of {sum(reads)} bytes in all, "
          f"{len(writes)} write(s) of {size - remaining} bytes"
          + (f", other calls: {', '.join(sorted(set(other)))}" if other else "")
          + f"  (input read once, each write all that remains: {'met' if met else 'MISSED'})")
    return 0 if met else 1


sys.exit(main())
