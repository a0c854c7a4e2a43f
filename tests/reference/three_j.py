#!/usr/bin/env python3
"""Reference Clebsch-Gordan coefficients and 3j symbols from sympy, in the
program's phase convention:

    3j_program(j1 j2 j3; m1 m2 m3) = (-1)^(j1 + j2 + j3) * wigner_3j(...)
                                   = (-1)^(j3 + m3) C(j1 m1 j2 m2 | j3 -m3) / sqrt(2 j3 + 1)

Writes fixtures/three_j_values.txt, one case a line:
    J1 J2 J3 M1 M2 M3 THREEJ CG LARGEST
THREEJ is the program's 3j symbol, CG = C(j1 m1 j2 m2 | j3 -m3), LARGEST the
magnitude of the largest term of the Racah sum of that coefficient (with its
square-root prefactor), which bounds the floating form's accuracy.
"""
import math
import os
import random
from fractions import Fraction

from sympy import N, Rational
from sympy.physics.wigner import clebsch_gordan, wigner_3j


def largest_term(j1, j2, j, m1, m2, m):
    f = math.factorial
    pre = Fraction((2 * j + 1) * f(j1 + j2 - j) * f(j1 - j2 + j) * f(-j1 + j2 + j), f(j1 + j2 + j + 1))
    pre *= f(j1 + m1) * f(j1 - m1) * f(j2 + m2) * f(j2 - m2) * f(j + m) * f(j - m)
    kmin = max(0, j2 - j - m1, j1 + m2 - j)
    kmax = min(j1 - m1, j1 + j2 - j, j2 + m2)
    best = Fraction(0)
    for k in range(kmin, kmax + 1):
        d = f(k) * f(j1 + j2 - j - k) * f(j1 - m1 - k) * f(j2 + m2 - k) * f(j - j2 + m1 + k) * f(j - j1 - m2 + k)
        best = max(best, Fraction(1, d))
    # sqrt(pre) * best, to 20 digits
    return N(Rational(pre.numerator, pre.denominator) ** Rational(1, 2) * Rational(best.numerator, best.denominator), 20)


def case(j1, j2, j3, m1, m2, m3):
    w = wigner_3j(j1, j2, j3, m1, m2, m3)
    program = (-1) ** (j1 + j2 + j3) * w
    cg = clebsch_gordan(j1, j2, j3, m1, m2, -m3)
    big = largest_term(j1, j2, j3, m1, m2, -m3) if m1 + m2 == -m3 else 0
    return "%d %d %d %d %d %d %s %s %s" % (j1, j2, j3, m1, m2, m3, N(program, 20), N(cg, 20), N(big, 6))


def main():
    rng = random.Random(20240613)
    cases = []
    # every symbol with momenta up to 2
    for j1 in range(3):
        for j2 in range(3):
            for j3 in range(abs(j1 - j2), j1 + j2 + 1):
                for m1 in range(-j1, j1 + 1):
                    for m2 in range(-j2, j2 + 1):
                        m3 = -m1 - m2
                        if abs(m3) <= j3:
                            cases.append((j1, j2, j3, m1, m2, m3))

    def random_case(lo, hi, small=None):
        while True:
            j1 = rng.randint(lo, hi)
            j2 = rng.randint(lo, hi) if small is None else rng.randint(0, small)
            j3 = rng.randint(abs(j1 - j2), j1 + j2)
            m1 = rng.randint(-j1, j1)
            m2 = rng.randint(-j2, j2)
            m3 = -m1 - m2
            if abs(m3) <= j3:
                return (j1, j2, j3, m1, m2, m3)

    # momenta of 10 to 30, where the factorials are scaled
    cases += [random_case(10, 30) for _ in range(40)]
    # hundreds with one small momentum (the K symbols' case)
    cases += [random_case(100, 450, small=12) for _ in range(12)]
    # three large momenta: strong cancellation in the Racah sum
    cases += [(100, 100, 100, 10, -20, 10), (200, 150, 300, 17, -33, 16), (332, 332, 332, 0, 0, 0)]
    # the largest sums the two forms accept
    cases += [(33, 33, 32, 5, -7, 2), (499, 499, 0, 7, -7, 0), (300, 300, 398, 0, 0, 0)]
    # zeros: (j1 j2 j3; 0 0 0) with odd sum, a selection-rule zero
    cases += [(3, 2, 2, 0, 0, 0), (1, 1, 1, 0, 0, 0)]

    lines = [case(*c) for c in cases]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fixtures", "three_j_values.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
