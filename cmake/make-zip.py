#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files it holds:
    make-zip.py OUT.zip ARCHIVE_PATH=FILE ...

Entries are sorted by their path in the archive; every entry has the same time (the first a zip
can hold, 1980-01-01 00:00) and the same attributes (a plain file, rw-r--r--), whatever the build
machine's clock, umask or user; no folder entries and no extra fields. Two builds of one commit in
two folders at two times so give the same zip.
"""
import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
PLAIN_FILE_RW_R_R = (0o100644 << 16)


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: make-zip.py OUT.zip ARCHIVE_PATH=FILE ...")
    out, pairs = argv[1], argv[2:]
    entries = {}
    for pair in pairs:
        name, sep, path = pair.partition("=")
        if not sep or not name or not path:
            sys.exit(f"make-zip.py: '{pair}' is not ARCHIVE_PATH=FILE")
        if name in entries:
            sys.exit(f"make-zip.py: '{name}' is named twice")
        entries[name] = path
    # Written aside and moved in place, so that a failed run leaves no half zip behind.
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = PLAIN_FILE_RW_R_R
            info.create_system = 3  # Unix, so that the attributes above are read as such
            info.compress_type = zipfile.ZIP_DEFLATED
            try:
                with open(entries[name], "rb") as source:
                    data = source.read()
            except OSError as error:
                sys.exit(f"make-zip.py: cannot read {entries[name]} for {name}: {error.strerror}")
            archive.writestr(info, data, compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
