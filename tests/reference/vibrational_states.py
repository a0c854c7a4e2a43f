#!/usr/bin/env python3
"""Brute-force enumeration of the vibrational states of two patterns, written
independently of the C++ code: every quanta vector whose harmonic energy lies
in the window (all vectors of the box up to the maximum are tried), sorted by
energy (the larger quantum first at equal energy), grouped into polyads by
gaps larger than the criterion, with the sizes of the pair lists, and the
archive bytes of each pattern.

Output: fixtures/vibrational_states.txt. Run: python3 tests/reference/vibrational_states.py
"""
import itertools
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

PATTERNS = [
    # name, wavenumbers, irreps, min, max, criterion
    ("td_xy4", [2917.0, 1534.0, 3019.0, 1306.0], [1, 3, 5, 5], 0.0, 6200.0, 300.0),
    ("c3v_ch3f", [2930.0, 1464.0, 1049.0, 3006.0, 1467.0, 1182.0], [1, 1, 1, 3, 3, 3], 0.0, 4300.0, 100.0),
]


def energy(quanta, wavenumbers):
    # The harmonic energy accumulated in mode order as v x w + partial.
    e = 0.0
    for v, w in zip(quanta, wavenumbers):
        e = v * w + e
    return e


def enumerate_states(wavenumbers, low, high, criterion):
    ranges = [range(int(math.floor(high / w)) + 1) for w in wavenumbers]
    states = []
    for quanta in itertools.product(*ranges):
        e = energy(quanta, wavenumbers)
        if low <= e <= high:
            states.append((e, quanta))
    states.sort(key=lambda s: (s[0], tuple(-q for q in s[1])))
    polyads = []
    p = 0
    for i, (e, _) in enumerate(states):
        if i > 0 and e - states[i - 1][0] > criterion:
            p += 1
        polyads.append(p)
    return states, polyads


def main():
    lines = []
    for name, wavenumbers, irreps, low, high, criterion in PATTERNS:
        states, polyads = enumerate_states(wavenumbers, low, high, criterion)
        count = polyads[-1] + 1
        lines.append("pattern %s %d %r %r %r %s %s" % (
            name, len(wavenumbers), low, high, criterion, "|".join(repr(w) for w in wavenumbers),
            "|".join(str(g) for g in irreps)))
        lines.append("states %d polyads %d" % (len(states), count))
        for (e, quanta), p in zip(states, polyads):
            lines.append("%d %s %s" % (p, e.hex(), " ".join(str(q) for q in quanta)))
        members = [[i for i, q in enumerate(polyads) if q == p] for p in range(count)]
        for p in range(count):
            resonant = sum(1 for a in members[p] for b in members[p] if b >= a and criterion > states[b][0] - states[a][0])
            lines.append("resonant %d %d" % (p, resonant))
            for p2 in (p, p + 1):
                if p2 < count:
                    c1, c2 = len(members[p]), len(members[p2])
                    lines.append("pairs %d %d %d" % (p, p2, c1 * (c1 + 1) // 2 if p == p2 else c1 * c2))
        archive = struct.pack("<dddi", low, high, criterion, len(wavenumbers))
        archive += b"".join(struct.pack("<d", w) for w in wavenumbers)
        archive += b"".join(struct.pack("<i", g) for g in irreps)
        lines.append("archive %s" % archive.hex())
        lines.append("end")
    with open(os.path.join(HERE, "fixtures", "vibrational_states.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
