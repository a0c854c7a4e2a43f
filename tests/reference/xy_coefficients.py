#!/usr/bin/env python3
"""Reference X and Y coefficients of the one-mode words of C3v and Td,
found as the unique solutions of operator identities, independently of the
program's contraction and coupling sums.

Words: the symmetrised states of one mode (the symmetrisation coefficients
s of the table generator, tools/tablegen/symmetrisation.py, divided by the
root of the quanta factorials), listed per power as the operator-set builder
lists them (partitions, then the components of the group table's power
codes). The coupling coefficients F are those of the point-group tables,
written here from their table; C = F sqrt(dim) couples into a component.

X: in a truncated boson space of the mode's components (operators a_c with
[a_c, a_c^+] = 1), the word u acts as U = sum s m(a) and the word q of the
other kind as Q = sum conj(s) m(a^+). For every pair (u, q) and coupling
irrep g the identity
    sum_{c1 c2} C(u q g; c1 c2 c3) U_c1 Q_c2
        = sum_k sum_t X(u, q, g, k; t) sum_{d1 d2} C(q' u' g; d1 d2 c3) Q'_d1 U'_d2
must hold for every component c3 of g with the same X, on the states that
the truncation leaves exact; X is its least-squares solution, and the
residual, the rank and the imaginary parts are checked.

Y: with the words as polynomials in commuting variables,
    sum_{c1 c2} C(f g b; c1 c2 c3) W_f,c1 W_g,c2 = sum_c Y(f, g, c) W_c,c3
for every component c3 of b, c over the words of power P1 + P2 and symmetry b.

Writes fixtures/xy_coefficients.txt:
  RANGE X group mode PowerL Max_k       a range the fixture covers in full
  RANGE Y group mode PowerL PowerR
  X group u q g k q' u' value           non-zero values, u not below q
  Y group f g c value                   non-zero values, f not below g
Words are written as the table stores them (hexadecimal 32-bit words).

Run with the system Python (numpy): /usr/bin/python3 xy_coefficients.py
"""
import itertools
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "tablegen"))

import pointgroups  # noqa: E402
import symmetrisation as sym  # noqa: E402

GROUPS = {"C3v": ([1, 1, 2], [0, 1, 0]), "Td": ([1, 1, 2, 3, 3], [0, 1, 0, 1, 0])}

# (group, mode irrep, X PowerL = Max_k, Y PowerL, Y PowerR)
RANGES = [
    ("C3v", 1, 3, 3, 6),
    ("C3v", 2, 3, 3, 6),
    ("C3v", 3, 3, 3, 6),
    ("Td", 2, 2, 2, 4),
    ("Td", 3, 3, 3, 6),
    ("Td", 4, 2, 2, 4),
    ("Td", 5, 3, 3, 5),
]

ZERO = 1e-10


def three_gamma(dims, parity, g, s):
    """F(G1 G2 G3; s1 s2 s3) of the cubic and trigonal tables (irreps 1..5)."""
    pairs = list(zip(g, s))
    odd = sum(parity[x - 1] for x in g) % 2
    steps = 0
    for a, b in ((0, 1), (0, 2), (1, 2)):
        if pairs[b] < pairs[a]:
            pairs[a], pairs[b] = pairs[b], pairs[a]
            steps += odd
    (g1, s1), (g2, s2), (g3, s3) = pairs
    value = 0.0
    if g1 == 1:
        if g2 == g3 and s2 == s3:
            value = 1 / math.sqrt(dims[g2 - 1])
    elif g1 == 2:
        if g2 == g3 == 3 and (s2, s3) == (1, 2):
            value = 1 / math.sqrt(2)
        elif (g2, g3) == (4, 5) and s2 == s3:
            value = 1 / math.sqrt(3)
    elif g1 == 3:
        if g2 == g3 == 3:
            if s1 == 1 and s2 == s3:
                value = -0.5 if s2 == 1 else 0.5
        elif g2 in (4, 5) and g3 in (4, 5) and s2 == s3:
            if s1 == (2 if odd else 1):
                value = 1 / (2 * math.sqrt(3)) if s2 in (1, 2) else -1 / math.sqrt(3)
                steps += odd
            else:
                value = {1: -0.5, 2: 0.5, 3: 0.0}[s2]
    else:
        ss = [s1, s2, s3]
        for a, b in ((0, 1), (0, 2), (1, 2)):
            if ss[b] < ss[a]:
                ss[a], ss[b] = ss[b], ss[a]
                steps += odd
        if ss == [1, 2, 3] and g2 <= 5 and g3 <= 5:
            value = -1 / math.sqrt(6)
    return -value if steps % 2 else value


class Context:
    def __init__(self, name, mode):
        self.name = name
        self.group = pointgroups.group_by_name(name)
        self.dims, self.parity = GROUPS[name]
        self.mode = mode
        self.mode_dim = self.dims[mode - 1]
        self.codes = sym.power_codes(self.group, mode)
        self._words = {}

    def coupling(self, g, s):
        return three_gamma(self.dims, self.parity, g, s) * math.sqrt(self.dims[g[2] - 1])

    def in_product(self, a, b, c):
        return (self.group.product_mask(a, b) >> (c - 1)) & 1

    def words(self, power):
        """[(partition, sym, l, shift)] in builder order."""
        if power not in self._words:
            out = []
            for p in sym.partitions(power):
                cls = sym.power_class(self.mode_dim, p)
                if cls is None:
                    continue
                d, shift = cls
                code = self.codes[d]
                for i in range(4):
                    comp = (code >> (8 * i)) & 0xFF
                    if i > 0 and comp >> 4 == 0:
                        break
                    out.append((tuple(p), comp >> 4, comp & 3, shift))
            self._words[power] = out
        return self._words[power]

    def packed(self, w):
        (x, y, z), s, l, _ = w
        word = 1 | self.mode << 2 | s << 6 | x << 10 | y << 16 | z << 22
        if self.mode_dim == 3:
            word |= l << 28
        return word

    def key(self, w):
        """The order of the program's word comparison."""
        (x, y, z), s, l, _ = w
        return (x, y, z, s, l if self.mode_dim == 3 else 0)

    def components(self, w):
        """Per component of the word's irrep: {quanta: coefficient}, the
        coefficients divided by the root of the quanta factorials."""
        p, s, l, shift = w
        out = []
        for a in range(1, self.dims[s - 1] + 1):
            vec = {}
            for quanta, m in sym.records(self.mode_dim, p, shift):
                v = sym.coefficient(self.mode_dim, self.dims[s - 1], s, p, l, a, m)
                if v is None or v == 0:
                    continue
                root = math.sqrt(math.prod(math.factorial(n) for n in quanta))
                vec[quanta] = vec.get(quanta, 0) + complex(v) / root
            out.append(vec)
        return out


# --- X: truncated boson space ---------------------------------------------


class Bosons:
    def __init__(self, dim, cutoff):
        one = np.diag(np.sqrt(np.arange(1, cutoff + 1, dtype=float)), k=1)
        eye = np.eye(cutoff + 1)
        self.lower = []
        for j in range(dim):
            m = np.array([[1.0]])
            for c in range(dim):
                m = np.kron(m, one if c == j else eye)
            self.lower.append(m)
        self.size = self.lower[0].shape[0]
        self.cache = {}

    def monomial(self, quanta, raising):
        key = (quanta, raising)
        if key not in self.cache:
            m = np.eye(self.size)
            for j, n in enumerate(quanta):
                op = self.lower[j].T if raising else self.lower[j]
                m = m @ np.linalg.matrix_power(op, n)
            self.cache[key] = m
        return self.cache[key]

    def word(self, comp, raising):
        m = np.zeros((self.size, self.size), dtype=complex)
        for quanta, v in comp.items():
            m += (np.conj(v) if raising else v) * self.monomial(quanta, raising)
        return m


def coupled(ctx, bosons, left, left_raising, right, right_raising, g, c3):
    cl, cr = ctx.components(left), ctx.components(right)
    m = 0
    for c1 in range(1, len(cl) + 1):
        for c2 in range(1, len(cr) + 1):
            f = ctx.coupling((left[1], right[1], g), (c1, c2, c3))
            if f:
                m = m + f * bosons.word(cl[c1 - 1], left_raising) @ bosons.word(cr[c2 - 1], right_raising)
    return m


def x_values(ctx, power, lines):
    cutoff = 2 * power
    bosons = Bosons(ctx.mode_dim, cutoff)
    occupations = list(itertools.product(range(cutoff + 1), repeat=ctx.mode_dim))
    columns = [i for i, occ in enumerate(occupations) if max(occ) <= power]
    for p1 in range(power + 1):
        for p2 in range(power + 1):
            for u in ctx.words(p1):
                for q in ctx.words(p2):
                    if ctx.key(u) < ctx.key(q):
                        continue
                    for g in range(1, len(ctx.dims) + 1):
                        if not ctx.in_product(u[1], q[1], g):
                            continue
                        solve_x(ctx, bosons, columns, u, q, g, lines)


def solve_x(ctx, bosons, columns, u, q, g, lines):
    p1, p2 = sum(u[0]), sum(q[0])
    dg = ctx.dims[g - 1]
    terms = []
    for k in range(min(p1, p2) + 1):
        for qp in ctx.words(p2 - k):
            for up in ctx.words(p1 - k):
                if ctx.in_product(qp[1], up[1], g):
                    terms.append((k, qp, up))

    def flat(ops):
        return np.concatenate([np.asarray(op)[:, columns].ravel() if not np.isscalar(op)
                               else np.zeros(bosons.size * len(columns)) for op in ops])

    target = flat([coupled(ctx, bosons, u, False, q, True, g, c3) for c3 in range(1, dg + 1)])
    basis = np.array([flat([coupled(ctx, bosons, qp, True, up, False, g, c3) for c3 in range(1, dg + 1)])
                      for _, qp, up in terms]).T
    assert np.linalg.matrix_rank(basis) == len(terms), "dependent reordered products"
    x, *_ = np.linalg.lstsq(basis, target, rcond=None)
    residual = np.linalg.norm(basis @ x - target)
    assert residual <= 1e-10 * max(1.0, np.linalg.norm(target)), (ctx.name, u, q, g, residual)
    assert np.max(np.abs(x.imag), initial=0) <= 1e-10, (ctx.name, u, q, g)
    for (k, qp, up), value in zip(terms, x.real):
        if abs(value) > ZERO:
            lines.append("X %s %08x %08x %d %d %08x %08x %.15f" % (
                ctx.name, ctx.packed(u), ctx.packed(q), g, k, ctx.packed(qp), ctx.packed(up), value))


# --- Y: polynomials in commuting variables --------------------------------


def poly_product(a, b):
    out = {}
    for ka, va in a.items():
        for kb, vb in b.items():
            k = tuple(x + y for x, y in zip(ka, kb))
            out[k] = out.get(k, 0) + va * vb
    return out


def y_values(ctx, power_l, power_r, lines):
    for p1 in range(power_l + 1):
        for p2 in range(power_l + 1):
            if p1 + p2 > power_r:
                continue
            joined = ctx.words(p1 + p2)
            for f in ctx.words(p1):
                for g in ctx.words(p2):
                    if ctx.key(f) < ctx.key(g):
                        continue
                    for b in range(1, len(ctx.dims) + 1):
                        if not ctx.in_product(f[1], g[1], b):
                            continue
                        targets = [c for c in joined if c[1] == b]
                        solve_y(ctx, f, g, b, targets, lines)


def solve_y(ctx, f, g, b, targets, lines):
    db = ctx.dims[b - 1]
    cf, cg = ctx.components(f), ctx.components(g)
    lhs = []
    for c3 in range(1, db + 1):
        total = {}
        for c1 in range(1, len(cf) + 1):
            for c2 in range(1, len(cg) + 1):
                w = ctx.coupling((f[1], g[1], b), (c1, c2, c3))
                if w:
                    for k, v in poly_product(cf[c1 - 1], cg[c2 - 1]).items():
                        total[k] = total.get(k, 0) + w * v
        lhs.append(total)
    monomials = sorted({k for t in lhs for k in t} | {k for c in targets for comp in ctx.components(c) for k in comp})
    index = {k: i for i, k in enumerate(monomials)}

    def flat(polys):
        v = np.zeros(len(polys) * len(monomials), dtype=complex)
        for i, p in enumerate(polys):
            for k, x in p.items():
                v[i * len(monomials) + index[k]] += x
        return v

    target = flat(lhs)
    if not targets:
        assert np.linalg.norm(target) <= 1e-12
        return
    basis = np.array([flat(ctx.components(c)) for c in targets]).T
    assert np.linalg.matrix_rank(basis) == len(targets)
    y, *_ = np.linalg.lstsq(basis, target, rcond=None)
    residual = np.linalg.norm(basis @ y - target)
    assert residual <= 1e-10 * max(1.0, np.linalg.norm(target)), (ctx.name, f, g, b, residual)
    assert np.max(np.abs(y.imag), initial=0) <= 1e-10
    for c, value in zip(targets, y.real):
        if abs(value) > ZERO:
            lines.append("Y %s %08x %08x %08x %.15f" % (ctx.name, ctx.packed(f), ctx.packed(g), ctx.packed(c), value))


def main():
    lines = []
    for name, mode, x_power, y_power_l, y_power_r in RANGES:
        ctx = Context(name, mode)
        lines.append("RANGE X %s %d %d %d" % (name, mode, x_power, x_power))
        lines.append("RANGE Y %s %d %d %d" % (name, mode, y_power_l, y_power_r))
        x_values(ctx, x_power, lines)
        y_values(ctx, y_power_l, y_power_r, lines)
    with open(os.path.join(HERE, "fixtures", "xy_coefficients.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
