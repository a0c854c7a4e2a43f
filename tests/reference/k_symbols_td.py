#!/usr/bin/env python3
"""Reference K symbols of the cubic group from the committed data of the
K-symbol library (tables/GTD/nbg199, tables/GTD/gjc199.bd), computed here
independently of the library: exact 3j symbols (Racah's formula in
integers), the cubic coupling coefficients written from their table, and
the definition K = S / F with S the sum over projections of the first
component triple whose F is not zero.

Writes fixtures/k_symbols_td.txt, one symbol a line:
  J1 J2 J3 G1 G2 G3 N1 N2 N3 VALUE IM
Samples: small fixed cases, and seeded random ones up to J = 99 with the
third momentum up to 99.
"""
import math
import os
import random
import struct
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(ROOT, "tables", "GTD")

DIM = [1, 1, 2, 3, 3]
PARITY = [0, 1, 0, 1, 0]
# Product table of Td: bit c-1 of PRODUCT[a-1][b-1] when c is in a x b.
PRODUCT = [[1, 2, 4, 8, 16], [2, 1, 4, 16, 8], [4, 4, 7, 24, 24], [8, 16, 24, 29, 30], [16, 8, 24, 30, 29]]


def three_j_system(j1, j2, j3, m1, m2, m3):
    """The program's 3j symbol: the standard one times (-1)^(j1+j2+j3)."""
    if m1 + m2 + m3 != 0 or abs(m1) > j1 or abs(m2) > j2 or abs(m3) > j3:
        return 0.0
    if j3 < abs(j1 - j2) or j3 > j1 + j2:
        return 0.0
    f = math.factorial
    pre = Fraction(f(j1 + j2 - j3) * f(j1 - j2 + j3) * f(-j1 + j2 + j3), f(j1 + j2 + j3 + 1))
    pre *= f(j1 + m1) * f(j1 - m1) * f(j2 + m2) * f(j2 - m2) * f(j3 + m3) * f(j3 - m3)
    total = Fraction(0)
    for k in range(max(0, j2 - j3 - m1, j1 - j3 + m2), min(j1 + j2 - j3, j1 - m1, j2 + m2) + 1):
        d = f(k) * f(j3 - j2 + k + m1) * f(j3 - j1 + k - m2) * f(j1 + j2 - j3 - k) * f(j1 - k - m1) * f(j2 - k + m2)
        total += Fraction(-1 if k % 2 else 1, d)
    if total == 0:
        return 0.0
    sign = 1 if total > 0 else -1
    if (j1 - j2 - m3 + j1 + j2 + j3) % 2:
        sign = -sign
    return sign * math.sqrt(pre * total * total)


def three_gamma(g, s):
    """Cubic coupling coefficient F(G1 G2 G3; s1 s2 s3) (irreps 1..5)."""
    pairs = list(zip(g, s))
    odd = sum(PARITY[x - 1] for x in g) % 2
    steps = 0
    for a, b in ((0, 1), (0, 2), (1, 2)):
        if pairs[b] < pairs[a]:
            pairs[a], pairs[b] = pairs[b], pairs[a]
            steps += odd
    (g1, s1), (g2, s2), (g3, s3) = pairs
    value = 0.0
    if g1 == 1:
        if g2 == g3 and s2 == s3:
            value = 1 / math.sqrt(DIM[g2 - 1])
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


def load_functions():
    """{(J, C, n, s): (p, {m: r})} with every m of the function."""
    with open(os.path.join(DATA, "nbg199")) as f:
        lines = [int(x) for x in f.read().split()]
    jmax = lines[1]
    offsets = lines[3 + 5 * (jmax + 1):]
    start = [0, 1, 2, 4, 7]
    with open(os.path.join(DATA, "gjc199.bd"), "rb") as f:
        data = f.read()
    functions = {}
    for i in range(len(data) // 12):
        key, value = struct.unpack_from("<id", data, 12 * i)
        j, c, n, s, m = key >> 20, (key >> 17) & 7, (key >> 11) & 63, (key >> 9) & 3, key & 511
        p = (j + offsets[start[c - 1] + s - 1]) % 2
        entry = functions.setdefault((j, c, n, s), (p, {}))[1]
        entry[m] = value
        if m:
            entry[-m] = value if (m + p) % 2 == 0 else -value
    multiplicities = {(j, c): lines[3 + 5 * j + c - 1] for j in range(jmax + 1) for c in range(1, 6)}
    return functions, multiplicities


def k_symbol(functions, j, g, n):
    for s1 in range(1, DIM[g[0] - 1] + 1):
        for s2 in range(1, DIM[g[1] - 1] + 1):
            for s3 in range(1, DIM[g[2] - 1] + 1):
                f = three_gamma(g, (s1, s2, s3))
                if f != 0.0:
                    return inner(functions, j, g, n, (s1, s2, s3), f)
    return 0.0, 0


def inner(functions, j, g, n, s, f):
    p1, r1 = functions[(j[0], g[0], n[0], s[0])]
    p2, r2 = functions[(j[1], g[1], n[1], s[1])]
    p3, r3 = functions[(j[2], g[2], n[2], s[2])]
    terms = []
    for m3, c3 in r3.items():
        for m1, c1 in r1.items():
            c2 = r2.get(-m1 - m3)
            if c2 is not None:
                terms.append(c1 * c2 * c3 * three_j_system(j[0], j[1], j[2], m1, -m1 - m3, m3))
    total = math.fsum(terms)
    phase = p1 + p2 + p3
    if phase >= 2:
        total = -total
    return total / f, phase & 1


FIXED = [
    # the closed values and small cases
    ((0, 0, 0), (1, 1, 1), (0, 0, 0)),
    ((1, 1, 0), (4, 4, 1), (0, 0, 0)),
    ((2, 1, 1), (3, 4, 4), (0, 0, 0)),
    ((2, 1, 1), (5, 4, 4), (0, 0, 0)),
    ((3, 2, 1), (2, 5, 4), (0, 0, 0)),
    ((4, 4, 4), (1, 1, 1), (0, 0, 0)),
    ((5, 5, 4), (4, 4, 1), (1, 1, 0)),
    ((5, 4, 1), (4, 5, 4), (1, 0, 0)),
    ((6, 5, 2), (5, 4, 3), (1, 1, 0)),
    ((9, 8, 5), (5, 5, 5), (0, 1, 0)),
    ((10, 9, 4), (3, 2, 3), (1, 0, 0)),
    ((11, 10, 4), (5, 4, 3), (2, 0, 0)),
    ((99, 99, 4), (5, 5, 1), (7, 7, 0)),
    ((99, 98, 1), (4, 5, 4), (3, 2, 0)),
]


def random_samples(multiplicities, rng, count, j3_range):
    out = []
    while len(out) < count:
        j1 = rng.randint(max(j3_range[0], 1), 99)
        j2 = rng.randint(max(j1 - 2, 0), j1) if rng.random() < 0.7 else rng.randint(0, j1)
        j3 = rng.randint(*j3_range)
        if not (j1 >= j2 >= j3 and abs(j1 - j2) <= j3 <= j1 + j2):
            continue
        g = tuple(rng.randint(1, 5) for _ in range(3))
        if not PRODUCT[g[0] - 1][g[1] - 1] >> (g[2] - 1) & 1:
            continue
        mult = [multiplicities[(j, c)] for j, c in zip((j1, j2, j3), g)]
        if min(mult) == 0:
            continue
        n = tuple(rng.randrange(m) for m in mult)
        out.append(((j1, j2, j3), g, n))
    return out


def main():
    functions, multiplicities = load_functions()
    rng = random.Random(20261213)
    samples = list(FIXED)
    samples += random_samples(multiplicities, rng, 16, (0, 10))
    samples += random_samples(multiplicities, rng, 10, (11, 40))
    samples += random_samples(multiplicities, rng, 8, (41, 99))
    lines = []
    for j, g, n in samples:
        value, im = k_symbol(functions, j, g, n)
        lines.append("%d %d %d %d %d %d %d %d %d %.17g %d" % (j + g + n + (value, im)))
        print(lines[-1], flush=True)
    out = os.path.join(HERE, "fixtures", "k_symbols_td.txt")
    with open(out, "w") as f:
        f.write("# Generated by tests/reference/k_symbols_td.py; do not edit.\n")
        f.write("# J1 J2 J3 G1 G2 G3 N1 N2 N3 VALUE IM\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
