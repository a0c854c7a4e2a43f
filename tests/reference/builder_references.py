#!/usr/bin/env python3
"""Character-theory references for the operator-set builder.

Writes two fixtures:
  builder_rank_branching.txt  "group K m1 ... mn": how often each irrep occurs
      in the rotational tensors of rank K. A symmetry operation g acts on
      rotational functions as the proper rotation det(g) g, so the character
      of rank K is sum_{m=-K..K} cos(m theta) of that rotation.
  builder_symmetric_powers.txt  "group mode P m1 ... mn": the decomposition
      of the P-th symmetric power of the mode irrep (the states of P quanta
      of that mode), from the characters h_P of the irrep matrices, built
      by the power sums p_k = tr(D(g)^k): P h_P = sum_k p_k h_{P-k}.

Only the group elements and the irreducible-representation matrices are
taken from the table generator's group definitions; the decompositions are
computed here with numpy.

Usage: builder_references.py OUTPUT_DIRECTORY
"""

import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "tablegen"))

import pointgroups  # noqa: E402

GROUPS = ["C3v", "Td", "Oh", "D3h", "C2v"]
MAX_RANK = 30
MAX_POWER = 16


def decompose(group, characters):
    out = []
    for i in range(len(group.irreps)):
        irrep_chars = [np.trace(np.array(group.irreps[i].matrix(g), dtype=float)) for g in group.elements]
        m = sum(c * x for c, x in zip(characters, irrep_chars)) / group.order
        value = round(m)
        assert abs(m - value) < 1e-8, (group.name, m)
        out.append(value)
    return out


def rotation_angle(g):
    r = np.linalg.det(g) * np.array(g, dtype=float)
    return math.acos(max(-1.0, min(1.0, (np.trace(r) - 1.0) / 2.0)))


def rank_characters(group, rank):
    return [sum(math.cos(m * rotation_angle(g)) for m in range(-rank, rank + 1)) for g in group.elements]


def symmetric_power_characters(group, mode, power):
    chars = []
    for g in group.elements:
        d = np.array(group.irreps[mode - 1].matrix(g), dtype=float)
        p = [0.0] + [np.trace(np.linalg.matrix_power(d, k)) for k in range(1, power + 1)]
        h = [1.0]
        for n in range(1, power + 1):
            h.append(sum(p[k] * h[n - k] for k in range(1, n + 1)) / n)
        chars.append(h[power])
    return chars


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    groups = [pointgroups.group_by_name(name) for name in GROUPS]
    with open(os.path.join(out_dir, "builder_rank_branching.txt"), "w", newline="\n") as f:
        f.write("# group rank multiplicities of irreps 1..n\n")
        for group in groups:
            for rank in range(MAX_RANK + 1):
                m = decompose(group, rank_characters(group, rank))
                f.write("%s %d %s\n" % (group.name, rank, " ".join(map(str, m))))
    with open(os.path.join(out_dir, "builder_symmetric_powers.txt"), "w", newline="\n") as f:
        f.write("# group mode power multiplicities of irreps 1..n\n")
        for group in groups:
            for mode in range(1, len(group.irreps) + 1):
                for power in range(MAX_POWER + 1):
                    m = decompose(group, symmetric_power_characters(group, mode, power))
                    f.write("%s %d %d %s\n" % (group.name, mode, power, " ".join(map(str, m))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
