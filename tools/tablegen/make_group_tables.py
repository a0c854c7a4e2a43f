#!/usr/bin/env python3
"""Writes the point-group table files Group<name>.tbl into a directory.

Usage: make_group_tables.py OUTPUT_DIRECTORY [GROUP ...]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import group_tables  # noqa: E402
import pointgroups  # noqa: E402


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1]
    wanted = set(argv[2:])
    os.makedirs(out_dir, exist_ok=True)
    for group in pointgroups.all_groups():
        if wanted and group.name not in wanted:
            continue
        path = os.path.join(out_dir, group_tables.file_name(group))
        data = group_tables.table_bytes(group)
        temporary = path + ".tmp"
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
        print("%s: %d bytes" % (path, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
