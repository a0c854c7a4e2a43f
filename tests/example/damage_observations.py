#!/usr/bin/env python3
"""Applies a case of damaged_observations.cases to an observed file.

  damage_observations.py CASES --names lines|levels
      the names of the cases of that file, one a line
  damage_observations.py CASES NAME FILE
      damages FILE (observed lines or levels, as the case says) in place and
      prints the number of the damaged line, a tab and the reason the
      message must give (nothing after the tab: the line is read as meant)
"""
import re
import sys


def cases(path):
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        name, kind, number, pattern, replacement, reason = line.split("|")
        yield name, kind, number, pattern, replacement.replace("<TAB>", "\t"), reason


def main():
    table = list(cases(sys.argv[1]))
    if sys.argv[2] == "--names":
        for case in table:
            if case[1] == sys.argv[3]:
                print(case[0])
        return
    name, path = sys.argv[2], sys.argv[3]
    case = next(c for c in table if c[0] == name)
    _, _, number, pattern, replacement, reason = case
    with open(path, "rb") as file:
        lines = file.read().decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    index = len(lines) - 1 if number == "last" else int(number) - 1
    damaged = re.sub(pattern, replacement, lines[index])
    if damaged == lines[index]:
        raise SystemExit("case %s changes nothing in line %d of %s" % (name, index + 1, path))
    lines[index] = damaged
    text = "\n".join(lines) + ("" if number == "last" else "\n")
    with open(path, "wb") as file:
        file.write(text.encode("latin-1"))
    print("%d\t%s" % (index + 1, reason))


if __name__ == "__main__":
    main()
