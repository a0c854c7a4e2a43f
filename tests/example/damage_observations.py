#!/usr/bin/env python3
"""Applies a case of damaged_observations.cases to an observed file.

  damage_observations.py CASES --names lines|levels
      the names of the cases of that file, one a line
  damage_observations.py CASES NAME FILE
      damages FILE (observed lines or levels, as the case says) in place and
      prints the number of the damaged line (the first of a range), a tab,
      the reason the message must give (empty: the line is read as meant), a
      tab and what the commands must say of the lines they leave out (empty:
      nothing but the lines passed over)
"""
import re
import sys


def cases(path):
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        name, kind, number, pattern, replacement, reason, *census = line.split("|")
        yield name, kind, number, pattern, replacement.replace("<TAB>", "\t"), reason, "".join(census)


def main():
    table = list(cases(sys.argv[1]))
    if sys.argv[2] == "--names":
        for case in table:
            if case[1] == sys.argv[3]:
                print(case[0])
        return
    name, path = sys.argv[2], sys.argv[3]
    case = next(c for c in table if c[0] == name)
    _, _, number, pattern, replacement, reason, census = case
    with open(path, "rb") as file:
        lines = file.read().decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if number == "last":
        first = last = len(lines) - 1
    else:
        first, _, to = number.partition("-")
        first = int(first) - 1
        last = int(to) - 1 if to else first
    for index in range(first, last + 1):
        damaged = re.sub(pattern, replacement, lines[index])
        if damaged == lines[index]:
            raise SystemExit("case %s changes nothing in line %d of %s" % (name, index + 1, path))
        lines[index] = damaged
    text = "\n".join(lines) + ("" if number == "last" else "\n")
    with open(path, "wb") as file:
        file.write(text.encode("latin-1"))
    print("%d\t%s\t%s" % (first + 1, reason, census))


if __name__ == "__main__":
    main()
