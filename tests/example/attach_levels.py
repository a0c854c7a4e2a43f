#!/usr/bin/env python3
"""Gives a polyad of a project file its file of observed levels, as Model >
Polyad Properties does ("Use file with observed energy levels").

  attach_levels.py PROJECT POLYAD LEVELS_FILE

PROJECT is rewritten in place: its stream "Contents" is read from the
compound file, the polyad's record (found by its name) gets the use flag 1
and the file name, and the file is written anew by the independent
compound-file writer of tests/reference. Version 3 files (512-byte sectors)
of the size the program writes are read.
"""
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "reference"))
from cfb_write import ROOT, STREAM, Node, build  # noqa: E402

ENDOFCHAIN = 0xFFFFFFFE


def chain(table, start):
    while start != ENDOFCHAIN:
        yield start
        start = table[start]


def read_contents(data):
    sector = 1 << struct.unpack_from("<H", data, 30)[0]
    mini = 1 << struct.unpack_from("<H", data, 32)[0]
    cutoff = struct.unpack_from("<I", data, 56)[0]
    at = lambda s: data[(s + 1) * sector:(s + 2) * sector]  # noqa: E731
    fat_sectors = [s for s in struct.unpack_from("<109I", data, 76) if s < ENDOFCHAIN - 2]
    fat = []
    for s in fat_sectors:
        fat += struct.unpack("<%dI" % (sector // 4), at(s))
    directory = b"".join(at(s) for s in chain(fat, struct.unpack_from("<I", data, 48)[0]))
    minifat = []
    for s in chain(fat, struct.unpack_from("<I", data, 60)[0]):
        minifat += struct.unpack("<%dI" % (sector // 4), at(s))
    entries = [directory[k:k + 128] for k in range(0, len(directory), 128)]
    root = entries[0]
    ministream = b"".join(at(s) for s in chain(fat, struct.unpack_from("<I", root, 116)[0]))
    for entry in entries:
        length = struct.unpack_from("<H", entry, 64)[0]
        if entry[:length].decode("utf-16-le").rstrip("\0") != "Contents":
            continue
        start, size = struct.unpack_from("<II", entry, 116)
        if size < cutoff:
            body = b"".join(ministream[s * mini:(s + 1) * mini] for s in chain(minifat, start))
        else:
            body = b"".join(at(s) for s in chain(fat, start))
        return body[:size]
    raise SystemExit("no stream Contents")


def string_end(data, at):
    length = data[at]
    if length < 255:
        return at + 1 + length
    return at + 3 + struct.unpack_from("<H", data, at + 1)[0]


def main():
    project, polyad, levels = sys.argv[1], sys.argv[2].encode("latin-1"), sys.argv[3].encode("latin-1")
    contents = bytearray(read_contents(Path(project).read_bytes()))
    # The record: ..., name, then the files .fun .par .mte .egn .elv, the
    # use flag, the observed-levels file.
    at = contents.index(bytes([len(polyad)]) + polyad)
    for _ in range(6):
        at = string_end(contents, at)
    contents[at:at + 4] = struct.pack("<i", 1)
    at += 4
    contents[at:string_end(contents, at)] = bytes([len(levels)]) + levels
    root = Node("Root Entry", ROOT, children=[Node("Contents", STREAM, bytes(contents))])
    Path(project).write_bytes(build(root, 3, 1))


if __name__ == "__main__":
    main()
