#!/usr/bin/env python3
"""Reference products of one-mode vibrational leaves, computed with explicit
boson matrices in a truncated space, independently of the program's 9G
recoupling and of its X and Y tables.

A word is a symmetrised power of one mode (the symmetrisation coefficients
s of the table generator, tools/tablegen/symmetrisation.py, divided by the
root of the quanta factorials); as a creation word it acts as
    Q = sum conj(s) prod_j (a_j^+)^n_j,
as an annihilation word as U = sum s prod_j a_j^n_j. A leaf (f, s, G) is
the coupled normal-ordered product
    V_c = sum_{c1 c2} C(G(f) G(s) G; c1 c2 c) Q_f,c1 U_s,c2,
with C = F sqrt(dim G), F the coupling coefficients of the point-group
tables (written out below in their convention). For two leaves X and Y and
an irrep g in G(X) x G(Y), the coupled product
    T_c = sum_{c1 c2} C(G(X) G(Y) g; c1 c2 c) X_c1 Y_c2
is expanded on the leaves Z of symmetry g whose powers are
(N(x0) + N(y0) - k, N(x1) + N(y1) - k), k = 0 .. min(N(x1), N(y0)): the
coefficients solve T_c = sum_Z coefficient(Z) Z_c for every component c at
once (least squares on the matrix columns the truncation keeps exact; the
residual, the rank and the imaginary parts are checked).

Writes fixtures/leaf_products.txt:
  PRODUCT group mode X Y g          one product (leaves as first second sym,
  Z first second value              words as the hexadecimal packed words),
                                    then every candidate leaf with its
                                    coefficient (zeros included)

Run with the system Python (numpy): /usr/bin/python3 leaf_products.py
"""
import itertools
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "tablegen"))

import pointgroups  # noqa: E402
import symmetrisation  # noqa: E402

# Dimensions and parity flags of the irreps, in table order.
GROUPS = {"C3v": ((1, 1, 2), (0, 1, 0)), "Td": ((1, 1, 2, 3, 3), (0, 1, 0, 1, 0))}

# (group, mode irrep); leaves of total power up to LEAF_POWER on each side.
MODES = [("C3v", 1), ("C3v", 2), ("C3v", 3), ("Td", 3), ("Td", 5)]
LEAF_POWER = 2


def sort3(items, odd):
    """Sorts three items by the exchanges (0 1), (0 2), (1 2) of the
    program's convention; the sign is -1 when an odd number of exchanges
    happened in an odd triad."""
    items = list(items)
    steps = 0
    for a, b in ((0, 1), (0, 2), (1, 2)):
        if items[b] < items[a]:
            items[a], items[b] = items[b], items[a]
            steps += odd
    return items, (-1 if steps % 2 else 1)


def coupling_f(name, G, s):
    """F(G1 G2 G3; s1 s2 s3) in the convention of the point-group tables:
    the (G, s) pairs are sorted, then the ordered triad is read from the
    table of non-zero values."""
    dims, parity = GROUPS[name]
    cubic = name == "Td"
    odd = sum(parity[g - 1] for g in G) % 2
    pairs, sign = sort3(zip(G, s), odd)
    (g1, s1), (g2, s2), (g3, s3) = pairs
    if g1 == 1:
        return sign / math.sqrt(dims[g2 - 1]) if (g2, s2) == (g3, s3) else 0.0
    if g1 == 2:
        if (g2, g3, s2, s3) == (3, 3, 1, 2):
            return sign / math.sqrt(2)
        if cubic and (g2, g3) == (4, 5) and s2 == s3:
            return sign / math.sqrt(3)
        return 0.0
    if g1 == 3:
        if g2 == g3 == 3:
            return sign * {(1, 1, 1): -0.5, (1, 2, 2): 0.5}.get((s1, s2, s3), 0.0)
        if cubic and g2 in (4, 5) and g3 in (4, 5) and s2 == s3:
            if s1 == (2 if odd else 1):
                # the E component of the diagonal: one more exchange when odd
                value = -1 / math.sqrt(3) if s2 == 3 else 1 / (2 * math.sqrt(3))
                return -sign * value if odd else sign * value
            return sign * {1: -0.5, 2: 0.5, 3: 0.0}[s2]
        return 0.0
    if cubic:
        # three triply degenerate irreps: the components are sorted as well
        comps, extra = sort3((s1, s2, s3), odd)
        return -sign * extra / math.sqrt(6) if comps == [1, 2, 3] else 0.0
    return 0.0


class Mode:
    def __init__(self, name, mode):
        self.name = name
        self.group = pointgroups.group_by_name(name)
        self.dims, self.parity = GROUPS[name]
        self.mode = mode
        self.dim = self.dims[mode - 1]
        self.codes = symmetrisation.power_codes(self.group, mode)

    def coupling(self, G, s):
        return coupling_f(self.name, G, s) * math.sqrt(self.dims[G[2] - 1])

    def allowed(self, a, b, c):
        return (self.group.product_mask(a, b) >> (c - 1)) & 1

    def words(self, power):
        """[(partition, sym, l, shift)] in the order of the builder."""
        out = []
        for p in symmetrisation.partitions(power):
            cls = symmetrisation.power_class(self.dim, p)
            if cls is None:
                continue
            d, shift = cls
            for i in range(4):
                comp = (self.codes[d] >> (8 * i)) & 0xFF
                if i > 0 and comp >> 4 == 0:
                    break
                out.append((tuple(p), comp >> 4, comp & 3, shift))
        return out

    def packed(self, w):
        (x, y, z), s, l, _ = w
        word = 1 | self.mode << 2 | s << 6 | x << 10 | y << 16 | z << 22
        return word | (l << 28 if self.dim == 3 else 0)

    def components(self, w):
        """Per component of the word's irrep: {quanta: coefficient}."""
        p, s, l, shift = w
        out = []
        for a in range(1, self.dims[s - 1] + 1):
            poly = {}
            for quanta, m in symmetrisation.records(self.dim, p, shift):
                v = symmetrisation.coefficient(self.dim, self.dims[s - 1], s, p, l, a, m)
                if v:
                    root = math.sqrt(math.prod(math.factorial(n) for n in quanta))
                    poly[quanta] = poly.get(quanta, 0) + complex(v) / root
            out.append(poly)
        return out

    def leaves(self, p1, p2):
        return [(f, s, g) for f in self.words(p1) for s in self.words(p2)
                for g in range(1, len(self.dims) + 1) if self.allowed(f[1], s[1], g)]


class Space:
    """Boson operators of the mode's components, truncated at `cutoff`
    quanta per component; `columns` are the states on which products of
    leaves of the given powers are exact."""

    def __init__(self, mode, cutoff, exact_quanta):
        lower = np.diag(np.sqrt(np.arange(1, cutoff + 1, dtype=float)), k=1)
        eye = np.eye(cutoff + 1)
        self.lower = []
        for j in range(mode.dim):
            m = np.array([[1.0]])
            for c in range(mode.dim):
                m = np.kron(m, lower if c == j else eye)
            self.lower.append(m)
        self.size = self.lower[0].shape[0]
        states = list(itertools.product(range(cutoff + 1), repeat=mode.dim))
        self.columns = [i for i, n in enumerate(states) if max(n) <= exact_quanta]
        self.mode = mode
        self.cache = {}

    def word(self, w, creation):
        key = (w, creation)
        if key not in self.cache:
            comps = []
            for poly in self.mode.components(w):
                m = np.zeros((self.size, self.size), dtype=complex)
                for quanta, v in poly.items():
                    mono = np.eye(self.size)
                    for j, n in enumerate(quanta):
                        op = self.lower[j].T if creation else self.lower[j]
                        mono = mono @ np.linalg.matrix_power(op, n)
                    m += (np.conj(v) if creation else v) * mono
                comps.append(m)
            self.cache[key] = comps
        return self.cache[key]

    def couple(self, left, right, g1, g2, g):
        """Components of sum C(g1 g2 g; c1 c2 c) left_c1 right_c2."""
        out = []
        for c in range(1, self.mode.dims[g - 1] + 1):
            m = 0
            for c1, a in enumerate(left, 1):
                for c2, b in enumerate(right, 1):
                    f = self.mode.coupling((g1, g2, g), (c1, c2, c))
                    if f:
                        m = m + f * (a @ b)
            out.append(m)
        return out

    def leaf(self, x):
        f, s, g = x
        return self.couple(self.word(f, True), self.word(s, False), f[1], s[1], g)

    def flat(self, comps):
        return np.concatenate([np.asarray(m)[:, self.columns].ravel() for m in comps])


def power(w):
    return sum(w[0])


def products(mode, lines):
    p = LEAF_POWER
    space = Space(mode, 4 * p, 2 * p)
    leaves = [x for a in range(p + 1) for b in range(p + 1 - a) for x in mode.leaves(a, b)]
    for X, Y in itertools.product(leaves, leaves):
        for g in range(1, len(mode.dims) + 1):
            if not mode.allowed(X[2], Y[2], g):
                continue
            target = space.couple(space.leaf(X), space.leaf(Y), X[2], Y[2], g)
            candidates = []
            for k in range(min(power(X[1]), power(Y[0])) + 1):
                for Z in mode.leaves(power(X[0]) + power(Y[0]) - k, power(X[1]) + power(Y[1]) - k):
                    if Z[2] == g:
                        candidates.append(Z)
            rhs = space.flat(target)
            if not candidates:
                assert np.linalg.norm(rhs) <= 1e-10, (mode.name, X, Y, g)
                continue
            basis = np.array([space.flat(space.leaf(Z)) for Z in candidates]).T
            assert np.linalg.matrix_rank(basis) == len(candidates), (mode.name, X, Y, g)
            values, *_ = np.linalg.lstsq(basis, rhs, rcond=None)
            residual = np.linalg.norm(basis @ values - rhs)
            assert residual <= 1e-9 * max(1.0, np.linalg.norm(rhs)), (mode.name, X, Y, g, residual)
            assert np.max(np.abs(values.imag), initial=0.0) <= 1e-10, (mode.name, X, Y, g)
            lines.append("PRODUCT %s %d %s %s %d" % (mode.name, mode.mode, text(mode, X), text(mode, Y), g))
            for Z, v in zip(candidates, values.real):
                lines.append("Z %08x %08x %.15f" % (mode.packed(Z[0]), mode.packed(Z[1]), 0.0 if abs(v) < 1e-12 else v))


def text(mode, leaf):
    return "%08x %08x %d" % (mode.packed(leaf[0]), mode.packed(leaf[1]), leaf[2])


def main():
    lines = []
    for name, irrep in MODES:
        products(Mode(name, irrep), lines)
    with open(os.path.join(HERE, "fixtures", "leaf_products.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
