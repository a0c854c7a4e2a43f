#!/usr/bin/env python3
"""Reference values for level labels and energy-level files.

Writes, from a model of the bit layout and of the file columns written here
independently of the program:
  fixtures/level_labels.txt   one line per label: P J C N word (decimal),
                              then a line "sorted" and the indices of the
                              labels in (P, J, C, N) order
  fixtures/levels_td.elv      an observed-levels file of the group Td with
                              CR LF line ends
  fixtures/levels_td_kept.txt the levels the array reader keeps from it with
                              J max 20, sorted: P J C N energy weight quantumA index
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def pack(p, j, c, n):
    return (p & 31) | ((j & 2047) << 5) | ((c & 15) << 16) | ((n & 4095) << 20)


def label_fixture():
    labels = [(3, 25, 2, 7), (15, 1023, 15, 4095), (-16, -1024, 0, 0), (0, 0, 1, 1), (-1, -1, 15, 1),
              (15, 0, 1, 4095), (0, 1023, 10, 2048), (7, 512, 5, 100)]
    rng = random.Random(14)
    for _ in range(40):
        labels.append((rng.randint(-16, 15), rng.randint(-1024, 1023), rng.randint(0, 15), rng.randint(0, 4095)))
    # Near-ties: the same block with several N, and blocks that differ in one field.
    for n in (9, 1, 5):
        labels.append((2, 10, 3, n))
    labels += [(2, 10, 4, 1), (2, 11, 1, 1), (1, 10, 3, 1)]
    rng.shuffle(labels)
    order = sorted(range(len(labels)), key=lambda i: labels[i])
    with open(os.path.join(FIXTURES, "level_labels.txt"), "w") as f:
        f.write("# P J C N word\n")
        for p, j, c, n in labels:
            f.write(f"{p} {j} {c} {n} {pack(p, j, c, n)}\n")
        f.write("sorted " + " ".join(str(i) for i in order) + "\n")


TD = ["A1", "A2", "E", "F1", "F2"]


def level_line(index, p, j, sym, n, energy, weight, components):
    """A line in the layout of the energy-levels writer: columns 0-4 index,
    6-19 label, 21-31 energy, 33-38 O-C, 40-41 count, 43-48 weight, then
    components from column 49."""
    line = f"{index:5d} {p:2d} {j:2d} {sym:>3s} {n:4d} {energy:11.5f}"
    assert len(line) == 32
    line += f" {0.0:6.2f} {1:2d} {weight:6.3f}"
    assert len(line) == 49
    for coefficient, label in components:
        line += f" {coefficient:6.3f} {label}"
    return line


def levels_file():
    rows = [
        # (p, j, sym, n, energy, weight, first label, quantumA)
        (0, 3, "F2", 1, 57.12345, 1.0, "R 3( 2F2) V(     1) A1", 2),
        (1, 2, "A1", 1, 1310.5, 0.5, "R 2(0, 1A1) V+(     2) A1", 0),
        (0, 0, "A1", 1, 0.0, 2.0, "R 0( 0A1) V(     1) A1", 0),
        (0, 5, "a", 2, 104.875, 1.5, "R 5(12A2) V(     3) A2", 12),   # "a" is A2: the later match
        (0, 4, "f1", 3, 95.0, 0.0, "R 4( 1F1) V(     1) A1", 1),      # weight 0: not kept
        (0, 21, "E", 1, 800.0, 1.0, "R21( 7E ) V(     1) A1", 7),     # J above 20: not kept
        (1, 12, "E", 4, 1402.25, 3.0, "R12(100E ) V(     5) E", 100),  # width 2, three digits
        (1, 20, "F1", 12, 1999.99999, 0.25, "R101( 9F1) V(     5) E", 9),  # width 3
    ]
    lines = ["#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__",
             "* a second comment line"]
    kept = []
    for k, (p, j, sym, n, energy, weight, label, qa) in enumerate(rows, start=1):
        lines.append(level_line(k, p, j, sym, n, energy, weight, [(0.987, label)]))
        if j <= 20 and weight > 0:
            matches = [i + 1 for i, name in enumerate(TD) if name.lower().startswith(sym.lower())]
            kept.append([p, j, matches[-1], n, energy, weight, qa, len(kept) + 1])
    kept.sort(key=lambda r: (r[0], r[1], r[2], r[3]))
    with open(os.path.join(FIXTURES, "levels_td.elv"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    with open(os.path.join(FIXTURES, "levels_td_kept.txt"), "w") as f:
        f.write("# P J C N energy weight quantumA index\n")
        for r in kept:
            f.write(f"{r[0]} {r[1]} {r[2]} {r[3]} {r[4]:.5f} {r[5]:.3f} {r[6]} {r[7]}\n")


if __name__ == "__main__":
    label_fixture()
    levels_file()
