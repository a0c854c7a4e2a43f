#!/usr/bin/env python3
"""Checks compound files with olefile, a reader independent of the program.

  olefile_check.py MANIFEST

The manifest is UTF-8 text, one record a line, fields separated by tabs:
  file    PATH    CLASSID      (32 hex digits, the bytes as stored)
  stream  NAME    DATAPATH     (a root-level stream of the last file and the
                                file that holds its expected bytes)
Each file must open without any defect, have exactly the listed root-level
streams with the expected bytes and the expected root class identifier, and
its root's children must form a valid red-black tree in directory order.
Prints one line per problem, then a count of good and bad files; exit status 1 on a
failure.
"""
import sys
import uuid

import olefile

RED, BLACK = 0, 1


def sort_key(name):
    return (len(name.encode("utf-16-le")) // 2, name.upper())


def tree_problems(ole, top):
    """Problems of the sibling tree under directory entry `top`."""
    problems = []

    def walk(sid, parent_red, seen):
        # Returns the black height of the subtree, and its names in order.
        if sid == olefile.NOSTREAM:
            return 1, []
        if sid in seen:
            problems.append("directory tree loops at %d" % sid)
            return 1, []
        seen.add(sid)
        entry = ole.direntries[sid]
        if parent_red and entry.color == RED:
            problems.append("red entry %r under a red one" % entry.name)
        left_height, left_names = walk(entry.sid_left, entry.color == RED, seen)
        right_height, right_names = walk(entry.sid_right, entry.color == RED, seen)
        if left_height != right_height:
            problems.append("black heights differ under %r" % entry.name)
        return left_height + (entry.color == BLACK), left_names + [entry.name] + right_names

    child = ole.direntries[top].sid_child
    if child != olefile.NOSTREAM and ole.direntries[child].color != BLACK:
        problems.append("tree root is red")
    _, names = walk(child, False, set())
    keys = [sort_key(n) for n in names]
    if any(a >= b for a, b in zip(keys, keys[1:])):
        problems.append("siblings out of order: %s" % names)
    return problems


def check_file(path, clsid, streams):
    problems = []
    try:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    except Exception as error:  # any refusal is a failure of the file
        return ["cannot open: %s" % error]
    problems += ["parsing issue %s" % (issue,) for issue in ole.parsing_issues]
    expected_clsid = str(uuid.UUID(bytes_le=clsid)).upper() if any(clsid) else ""
    if ole.root.clsid != expected_clsid:
        problems.append("class identifier %r, expected %r" % (ole.root.clsid, expected_clsid))
    found = sorted(p[0] for p in ole.listdir(streams=True, storages=False) if len(p) == 1)
    if found != sorted(streams):
        problems.append("streams %s, expected %s" % (found, sorted(streams)))
    for name, data in streams.items():
        if name in found:
            got = ole.openstream(name).read()
            if got != data:
                problems.append("stream %r: %d bytes read, %d expected, or contents differ" % (name, len(got), len(data)))
            if ole.get_size(name) != len(data):
                problems.append("stream %r: size %d" % (name, ole.get_size(name)))
    problems += tree_problems(ole, 0)
    ole.close()
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    files = []
    with open(argv[1], encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "file":
                files.append((fields[1], bytes.fromhex(fields[2]), {}))
            elif fields[0] == "stream":
                with open(fields[2], "rb") as data:
                    files[-1][2][fields[1]] = data.read()
    passed = failed = 0
    for path, clsid, streams in files:
        problems = check_file(path, clsid, streams)
        for problem in problems:
            print("%s: %s" % (path, problem))
        passed += not problems
        failed += bool(problems)
    print("%d files good, %d bad" % (passed, failed))
    return 1 if failed or not files else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
