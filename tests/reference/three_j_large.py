#!/usr/bin/env python3
"""Reference 3j symbols and Clebsch-Gordan coefficients of large momenta, from
sympy's exact wigner_3j and clebsch_gordan, in the program's phase convention:

    3j_program(j1 j2 j3; m1 m2 m3) = (-1)^(j1 + j2 + j3) * wigner_3j(...)
                                   = (-1)^(j3 + m3) C(j1 m1 j2 m2 | j3 -m3) / sqrt(2 j3 + 1)

Writes fixtures/three_j_large.txt, one case a line:
    J1 J2 J3 M1 M2 M3 THREEJ CG
with the values to 20 significant digits (exact zeros as 0). The cases: a
random grid with j1, j2 up to 99 and j3 anywhere in the triangle, weighted
towards large j3 and large projections (where the alternating Racah sum
cancels most); symbols near the edges of the classically allowed region (tiny
values); symbols that vanish although no selection rule forces it; and a few
with momenta in the hundreds up to j1 + j2 + j3 = 998.
"""
import os
import random

from sympy import N
from sympy.physics.wigner import clebsch_gordan, wigner_3j


def line(j1, j2, j3, m1, m2, m3):
    w = wigner_3j(j1, j2, j3, m1, m2, m3)
    program = (-1) ** (j1 + j2 + j3) * w
    cg = clebsch_gordan(j1, j2, j3, m1, m2, -m3)
    text = lambda x: "0" if x == 0 else str(N(x, 20))
    return "%d %d %d %d %d %d %s %s" % (j1, j2, j3, m1, m2, m3, text(program), text(cg))


def random_case(rng, jmax, j3_low_fraction):
    """j1, j2 in [jmax/2, jmax]; j3 in the upper part of its triangle range."""
    while True:
        j1 = rng.randint(jmax // 2, jmax)
        j2 = rng.randint(jmax // 2, jmax)
        lo, hi = abs(j1 - j2), j1 + j2
        j3 = rng.randint(lo + int((hi - lo) * j3_low_fraction), hi)
        m1 = rng.randint(-j1, j1)
        m3 = rng.randint(-j3, j3)
        m2 = -m1 - m3
        if abs(m2) <= j2:
            return (j1, j2, j3, m1, m2, m3)


def vanishing_cases(rng, count):
    """Symbols that are exactly zero with every selection rule met."""
    found = []
    while len(found) < count:
        j1, j2 = rng.randint(5, 60), rng.randint(5, 60)
        j3 = rng.randint(abs(j1 - j2), j1 + j2)
        m1 = rng.randint(-min(j1, 4), min(j1, 4))
        m2 = rng.randint(-min(j2, 4), min(j2, 4))
        m3 = -m1 - m2
        if j1 + j2 + j3 <= 20 or abs(m3) > j3:
            continue
        if wigner_3j(j1, j2, j3, m1, m2, m3) == 0:
            found.append((j1, j2, j3, m1, m2, m3))
    return found


def main():
    rng = random.Random(20240921)
    cases = []
    # The grid: j1, j2 up to 99, j3 over the whole triangle and its upper end.
    for _ in range(120):
        cases.append(random_case(rng, 99, 0.0))
    for _ in range(120):
        cases.append(random_case(rng, 99, 0.6))
    # Small j3 with large j1, j2 (the K tables' range).
    for _ in range(30):
        j1 = rng.randint(60, 99)
        j2 = j1 - rng.randint(0, 2)
        j3 = rng.randint(max(j1 - j2, 0), 10)
        m3 = rng.randint(-j3, j3)
        m1 = rng.randint(-j2 + abs(m3), j2 - abs(m3))
        cases.append((j1, j2, j3, m1, -m1 - m3, m3))
    # Edges of the classically allowed region: stretched and nearly
    # stretched projections give tiny values.
    for j1, j2, j3 in [(99, 99, 198), (99, 98, 197), (99, 99, 190), (80, 99, 100), (99, 60, 150)]:
        for m1 in (j1, j1 - 3, -j1 + 1):
            for m3 in (-j3 + 2, 0, j3 - 5):
                if abs(-m1 - m3) <= j2:
                    cases.append((j1, j2, j3, m1, -m1 - m3, m3))
    cases += vanishing_cases(rng, 10)
    # Momenta in the hundreds, up to the largest accepted sum.
    cases += [
        (200, 150, 300, 17, -33, 16),
        (333, 333, 332, 100, -17, -83),
        (333, 333, 332, 0, 0, 0),
        (499, 499, 0, 123, -123, 0),
        (499, 498, 1, -498, 498, 0),
        (400, 300, 298, 250, -260, 10),
        (300, 400, 298, -7, 3, 4),
        (250, 249, 499, 250, -200, -50),
        (450, 300, 248, 400, -200, -200),
        (330, 334, 334, 1, 1, -2),
        (150, 160, 170, 150, -160, 10),
    ]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "three_j_large.txt")
    with open(path, "w") as out:
        for c in cases:
            out.write(line(*c) + "\n")


if __name__ == "__main__":
    main()
