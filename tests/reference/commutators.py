#!/usr/bin/env python3
"""Reference commutators of purely vibrational operators (rotational degree
and rank 0), computed with explicit boson matrices in a
truncated space, independently of the program's tree products, leaf
couplings and recoupling symbols.

An operator is a coupling tree T over the modes (one leaf per mode, words
and leaves as in leaf_products.py; with two modes the leaves of modes 1
and 2 coupled to the tree's irrep G, C = F sqrt(dim)), with a flag V (0
for V+, 1 for V-):
    O = i^V (T + e T'),   e = (-1)^(V + p),
T' the tree of the transposed leaves and p the parity sum of the irreps of
both words and of every leaf. A totally symmetric O is Hermitian. For
operators A and B of total power up to POWER_AB and the operators C of
total power up to POWER_C, the commutator coupled to G_C,
    [O_A, O_B]_c = sum C(G_A G_B G_C; a b c) O_A,a O_B,b
                 - sum C(G_B G_A G_C; b a c) O_B,b O_A,a,
is expanded as sum_k w_k O_k,c over the operators k of symmetry G_C, for
every component c at once (least squares on the columns the truncation
keeps exact; the residual and the rank are checked). Each w_k is either
real or imaginary. Sets marked scalar hold totally symmetric operators
only.

Writes fixtures/commutators.txt:
  SET group modes...                       a set of operators (mode irreps)
  OP index V G leaf [leaf]                 the operators (leaves as
                                           first second sym, words as
                                           hexadecimal packed words; with
                                           two modes G is the node's irrep)
  AB count                                 the first `count` operators are
                                           the A and B operators
  W i j k imaginary value                  w_k = value (times i when
                                           imaginary is 1), non-zero only

Run with the system Python (numpy): /usr/bin/python3 commutators.py
"""
import itertools
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from leaf_products import Mode, Space  # noqa: E402

# (group, mode irreps, POWER_AB, POWER_C, scalar)
SETS = [
    ("C3v", (1,), 3, 4, True),
    ("C3v", (2,), 3, 4, True),
    ("C3v", (3,), 3, 4, True),
    ("C3v", (1, 3), 2, 2, True),
    ("C3v", (2, 3), 2, 2, True),
]


def power(w):
    return sum(w[0])


class Trees:
    """Operators of one set, with their matrices on the product space of
    the modes."""

    def __init__(self, name, irreps, power_ab, power_c, scalar):
        self.scalar = scalar
        self.modes = [Mode(name, irrep) for irrep in irreps]
        cutoff = power_c + 2 * power_ab
        self.spaces = [Space(mode, cutoff, power_c) for mode in self.modes]
        self.name = name
        self.dims = self.modes[0].dims
        self.parity = self.modes[0].parity

    def leaves(self, mode, total):
        return [x for a in range(total + 1) for b in range(total + 1 - a) for x in mode.leaves(a, b)]

    def operators(self, total):
        """(trees, G, V) in a fixed order, skipping zero operators and the
        transposes of operators already listed."""
        out, seen = [], set()
        irreps = [1] if self.scalar else range(1, len(self.dims) + 1)
        trees = []
        if len(self.modes) == 1:
            trees = [((x,), x[2]) for x in self.leaves(self.modes[0], total) if x[2] in irreps]
        else:
            for x in self.leaves(self.modes[0], total):
                for y in self.leaves(self.modes[1], total):
                    if sum(power(w) for w in (x[0], x[1], y[0], y[1])) <= total:
                        trees += [((x, y), g) for g in irreps if self.modes[0].allowed(x[2], y[2], g)]
        for tree, g in trees:
            transposed = tuple((x[1], x[0], x[2]) for x in tree)
            if (transposed, g) in seen:
                continue
            seen.add((tree, g))
            for v in (0, 1):
                if transposed == tree and (v + self.tree_parity(tree)) % 2:
                    continue  # X - X
                out.append((tree, g, v))
        return out

    def tree_parity(self, tree):
        return sum(self.parity[w[1] - 1] for x in tree for w in (x[0], x[1])) + sum(self.parity[x[2] - 1] for x in tree)

    def tree_matrix(self, tree, g):
        """The components of the tree coupled to g."""
        mats = [space.leaf(x) for space, x in zip(self.spaces, tree)]
        if len(mats) == 1:
            return mats[0]
        out = []
        for c in range(1, self.dims[g - 1] + 1):
            total = 0
            for c1, a in enumerate(mats[0], 1):
                for c2, b in enumerate(mats[1], 1):
                    f = self.modes[0].coupling((tree[0][2], tree[1][2], g), (c1, c2, c))
                    if f:
                        total = total + f * np.kron(a, b)
            out.append(total)
        return out

    def operator(self, op):
        """The components of the operator."""
        tree, g, v = op
        transposed = tuple((x[1], x[0], x[2]) for x in tree)
        e = -1 if (v + self.tree_parity(tree)) % 2 else 1
        return [(1j ** v) * (a + e * b) for a, b in zip(self.tree_matrix(tree, g), self.tree_matrix(transposed, g))]

    def commutator(self, a, b, ga, gb, g):
        """The components of the commutator of a and b coupled to g."""
        mode = self.modes[0]
        out = []
        for c in range(1, self.dims[g - 1] + 1):
            total = 0
            for ca, x in enumerate(a, 1):
                for cb, y in enumerate(b, 1):
                    f = mode.coupling((ga, gb, g), (ca, cb, c))
                    h = mode.coupling((gb, ga, g), (cb, ca, c))
                    if f or h:
                        total = total + f * (x @ y) - h * (y @ x)
            out.append(total)
        return out

    def columns(self):
        ranges = [[i for i in space.columns] for space in self.spaces]
        sizes = [space.size for space in self.spaces]
        out = []
        for combo in itertools.product(*ranges):
            index = 0
            for i, size in zip(combo, sizes):
                index = index * size + i
            out.append(index)
        return out


def leaf_text(mode, x):
    return "%08x %08x %d" % (mode.packed(x[0]), mode.packed(x[1]), x[2])


def write_set(name, irreps, power_ab, power_c, scalar, lines):
    trees = Trees(name, irreps, power_ab, power_c, scalar)
    ab = trees.operators(power_ab)
    c_ops = ab + [op for op in trees.operators(power_c) if op not in ab]
    lines.append("SET %s %s" % (name, " ".join(map(str, irreps))))
    for index, (tree, g, v) in enumerate(c_ops):
        leaves = " ".join(leaf_text(mode, x) for mode, x in zip(trees.modes, tree))
        lines.append("OP %d %d %d %s" % (index, v, g, leaves))
    lines.append("AB %d" % len(ab))
    columns = trees.columns()
    mats = [trees.operator(op) for op in c_ops]

    def flat(comps):
        return np.concatenate([np.asarray(m)[:, columns].ravel() for m in comps])

    for i, j in itertools.product(range(len(ab)), repeat=2):
        ga, gb = c_ops[i][1], c_ops[j][1]
        for g in range(1, len(trees.dims) + 1):
            if not trees.modes[0].allowed(ga, gb, g):
                continue
            targets = [k for k, op in enumerate(c_ops) if op[1] == g]
            rhs = flat(trees.commutator(mats[i], mats[j], ga, gb, g))
            basis = np.array([flat(mats[k]) for k in targets]).T
            assert np.linalg.matrix_rank(basis) == len(targets), (name, g)
            w, *_ = np.linalg.lstsq(basis, rhs, rcond=None)
            residual = np.linalg.norm(basis @ w - rhs)
            assert residual <= 1e-9 * max(1.0, np.linalg.norm(rhs)), (name, irreps, i, j, g, residual)
            for k, x in zip(targets, w):
                if abs(x) < 1e-11:
                    continue
                if abs(x.imag) < 1e-11:
                    lines.append("W %d %d %d 0 %.15f" % (i, j, k, x.real))
                else:
                    assert abs(x.real) < 1e-11, (name, i, j, k, x)
                    lines.append("W %d %d %d 1 %.15f" % (i, j, k, x.imag))


def main():
    lines = []
    for name, irreps, power_ab, power_c, scalar in SETS:
        write_set(name, irreps, power_ab, power_c, scalar, lines)
    with open(os.path.join(HERE, "fixtures", "commutators.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
