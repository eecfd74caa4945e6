#!/usr/bin/env python3
"""Rewrites zip archives in place so that their bytes depend on what they hold and on nothing of
the builder:

    rewrite_zip.py ZIP...

Every entry keeps its name, its contents, its mode and its modification time. CPack's ZIP
generator also records the builder's user and group ids in each entry, writes the time's DOS form
in the builder's time zone and the entries in the order that the file system lists the staged
files: the rewritten entries carry no ids, the DOS time is in UTC beside the exact time in seconds
(the extended time stamp that unzip reads), and the entries are in the order of their names.
"""

import os
import struct
import sys
import time
import zipfile

EXTENDED_TIME = 0x5455
MODIFICATION_TIME_PRESENT = 0x01


def modification_time(info):
    """The entry's time in seconds since the epoch: its extended time stamp, else its DOS time,
    which is local time."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        field = extra[4:4 + size]
        if tag == EXTENDED_TIME and size >= 5 and field[0] & MODIFICATION_TIME_PRESENT:
            return struct.unpack("<I", field[1:5])[0]
        extra = extra[4 + size:]
    return int(time.mktime(info.date_time + (0, 0, -1)))


def rewrite(path):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info))
                   for info in sorted(source.infolist(), key=lambda info: info.filename)]
    written = f"{path}.rewritten"
    with zipfile.ZipFile(written, "w") as target:
        for info, data in entries:
            seconds = modification_time(info)
            entry = zipfile.ZipInfo(info.filename, time.gmtime(seconds)[:6])
            entry.create_system = 3  # Unix: the high half of external_attr is the mode
            entry.external_attr = info.external_attr
            entry.extra = struct.pack("<HHBI", EXTENDED_TIME, 5, MODIFICATION_TIME_PRESENT, seconds)
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    os.replace(written, path)


def main():
    if len(sys.argv) < 2:
        print("usage: rewrite_zip.py ZIP...", file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        rewrite(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
