#!/usr/bin/env python3
"""Applies a case of damaged_observations.cases to an observed file.

  damage_observations.py CASES --names lines|levels
      the names of the cases of that file, one a line
  damage_observations.py CASES NAME FILE
      damages FILE (observed lines or levels, as the case says) in place and
      prints, separated by '|': the number of the damaged line (the first of
      a range), the reason the message must give (empty: the line is read as
      meant), the commands that read the line without naming it, what the
      fits make of it, "file" when the whole file was replaced, and what the
      commands must say of the lines they leave out (empty: nothing but the
      lines passed over)

In a replacement, <TAB> stands for a tab, <NUL> for a NUL byte, <0xHH> for
the byte HH, and <C*N> or <NUL*N> for N times the character C or the byte;
\\g<1> and the like are the pattern's groups.
"""
import re
import sys

ESCAPE = re.compile(r"<(?:(TAB|NUL|0x[0-9A-Fa-f]{2})(?:\*([0-9]+))?|([^<>*\\])\*([0-9]+))>")


def expand(text):
    def byte(match):
        if match.group(3) is not None:
            return match.group(3) * int(match.group(4))
        what, count = match.group(1), int(match.group(2) or 1)
        if what == "TAB":
            character = "\t"
        elif what == "NUL":
            character = "\0"
        else:
            character = chr(int(what[2:], 16))
        return character * count

    return ESCAPE.sub(byte, text)


def cases(path):
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("|")
        fields += [""] * (9 - len(fields))
        yield tuple(fields[:9])


def main():
    table = list(cases(sys.argv[1]))
    if sys.argv[2] == "--names":
        for case in table:
            if case[1] == sys.argv[3]:
                print(case[0])
        return
    name, path = sys.argv[2], sys.argv[3]
    case = next(c for c in table if c[0] == name)
    _, _, number, pattern, replacement, reason, quiet, fits, census = case
    if number == "file":
        with open(path, "wb") as file:
            file.write(expand(replacement).encode("latin-1"))
        print("1|%s|%s|%s|file|%s" % (reason, quiet, fits, census))
        return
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
        damaged = re.sub(pattern, expand(replacement), lines[index])
        if damaged == lines[index]:
            raise SystemExit("case %s changes nothing in line %d of %s" % (name, index + 1, path))
        lines[index] = damaged
    text = "\n".join(lines) + ("" if number == "last" else "\n")
    with open(path, "wb") as file:
        file.write(text.encode("latin-1"))
    print("%d|%s|%s|%s||%s" % (first + 1, reason, quiet, fits, census))


if __name__ == "__main__":
    main()
