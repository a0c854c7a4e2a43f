#!/usr/bin/env python3
"""Reference values for exact numbers (sign x sqrt(rational)), computed with
Python fractions and sympy's factorisation, independently of the C++ code.

Writes fixtures/exact_numbers.txt. Each line is one case:
  set  NUM DEN RAD                  [TEXT] DOUBLE
  mul  N1 D1 R1 N2 D2 R2            [TEXT] DOUBLE     x * y
  div  N1 D1 R1 N2 D2 R2            [TEXT] DOUBLE     x / y
  add  N1 D1 R1 N2 D2 R2            [TEXT] DOUBLE     x + y (equal radicands)
  split NUM DEN RAD                 N D R             |x| = N / D * sqrt(R)
  factor N                          P^E ...           prime factorisation
  archive NUM DEN RAD               HEX               stored bytes
where x = NUM * sqrt(RAD) / DEN and TEXT is the printed normal form: " + " or
" - " then "prime{power} " per factor in ascending prime order, power in
halves ("1" for no factor), or " 0 " for zero.
"""
import os
import random
import struct
from fractions import Fraction
from math import isqrt

import mpmath
from sympy import factorint, nextprime, prevprime, randprime

mpmath.mp.dps = 40
INT64_MAX = 2**63 - 1


def value(num, den, rad):
    """(sign, square) of num * sqrt(rad) / den."""
    if num == 0:
        return (0, Fraction(0))
    return (1 if num > 0 else -1, Fraction(num * num * rad, den * den))


def powers(square):
    f = {}
    for p, e in factorint(square.numerator).items():
        f[p] = f.get(p, 0) + e
    for p, e in factorint(square.denominator).items():
        f[p] = f.get(p, 0) - e
    return sorted((p, e) for p, e in f.items() if e)


def text(x):
    sign, square = x
    if sign == 0:
        return " 0 "
    items = powers(square)
    body = "".join(f"{p}{{{e}}} " for p, e in items) if items else "1"
    return (" + " if sign > 0 else " - ") + body


def to_double(x):
    sign, square = x
    if sign == 0:
        return "0"
    v = mpmath.sqrt(mpmath.mpf(square.numerator) / square.denominator)
    return mpmath.nstr(sign * v, 17, strip_zeros=False, min_fixed=-1, max_fixed=-1)


def mul(x, y):
    s = x[0] * y[0]
    return (s, x[1] * y[1] if s else Fraction(0))


def div(x, y):
    s = x[0] * y[0]
    return (s, x[1] / y[1] if s else Fraction(0))


def squarefree_split(square):
    """|x| = n / d * sqrt(r) with r square-free and n/d in lowest terms."""
    pq = square.numerator * square.denominator
    r = 1
    for p, e in factorint(pq).items():
        if e % 2:
            r *= p
    s = isqrt(pq // r)
    q = Fraction(s, square.denominator)
    return q.numerator, q.denominator, r


def add_on_radicand(a, b):
    """Sum of two numbers given as (q, r): q * sqrt(r), same r."""
    (q1, r), (q2, _) = a, b
    q = q1 + q2
    if q == 0:
        return (0, Fraction(0))
    return (1 if q > 0 else -1, q * q * r)


def as_q(t):
    """num * sqrt(rad) / den as (q, r): q rational, r square-free."""
    n, d, rr = t
    n0, d0, r0 = squarefree_split(Fraction(n * n * rr, d * d))
    return (Fraction(n0, d0) * (1 if n > 0 else -1), r0)


def numerators_fit(t1, t2):
    """The addends of q1 + q2 over the common denominator, freed of their
    common factor, fit in 64 bits (otherwise the sum is an overflow)."""
    from math import gcd
    q1, q2 = as_q(t1)[0], as_q(t2)[0]
    a, b = abs(q1.numerator) * q2.denominator, abs(q2.numerator) * q1.denominator
    g = gcd(a, b)
    return a // g <= INT64_MAX and b // g <= INT64_MAX


def main():
    rng = random.Random(20240611)
    lines = []

    def rand_int(limit):
        return rng.randint(1, limit)

    def rand_triple(big=False):
        limit = 10**12 if big else 5000
        num = rand_int(limit) * rng.choice([1, -1])
        return num, rand_int(limit), rand_int(limit if big else 200)

    # Set: the documented examples, small and large values, the 64-bit extremes.
    sets = [(3, 2, 5), (6, 2, 1), (4, 1, 2), (-1, 2, 1), (-3, 1, 1), (1, 1, 1), (0, 5, 7),
            (-(2**63), 1, 1), (INT64_MAX, 1, 1), (1, INT64_MAX, INT64_MAX), (2**62, 3**39, 2),
            (1009 * 1013, 2003, 4001 * 4001 * 7), (3037000493, 1, 1)]
    sets += [rand_triple() for _ in range(20)] + [rand_triple(True) for _ in range(20)]
    for t in sets:
        x = value(*t)
        lines.append(f"set {t[0]} {t[1]} {t[2]} [{text(x)}] {to_double(x)}")

    # Products and quotients.
    for i in range(30):
        t1, t2 = rand_triple(i % 2 == 1), rand_triple(i % 3 == 0)
        x, y = value(*t1), value(*t2)
        args = f"{t1[0]} {t1[1]} {t1[2]} {t2[0]} {t2[1]} {t2[2]}"
        lines.append(f"mul {args} [{text(mul(x, y))}] {to_double(mul(x, y))}")
        lines.append(f"div {args} [{text(div(x, y))}] {to_double(div(x, y))}")

    # Sums on a common square-free radicand, written with different square
    # parts; denominators up to 1e9 give 64-bit numerators with large primes.
    add_cases = [((1, 2, 1), (1, 3, 1)), ((1, 1, 2), (-1, 1, 2)), ((1, 1, 2), (1, 1, 8)),
                 ((3**39, 1, 1), (5**27, 1, 1)),            # sum beyond 2^63
                 ((-(3**39), 1, 1), (-(5**27), 1, 1)),
                 ((2**31, 1, 3), (2**31, 1, 3 * 49)),       # beyond the 32-bit range
                 ((1, 2**31 - 1, 1), (1, 2**31 - 19, 1))]
    while len(add_cases) < 60:
        r = rng.choice([1, 1, 2, 3, 5, 6, 7, 10, 15, 30, 105])
        big = len(add_cases) % 2 == 0
        limit = 10**9 if big else 1000
        n1, d1 = rand_int(limit) * rng.choice([1, -1]), rand_int(limit)
        n2, d2 = rand_int(limit) * rng.choice([1, -1]), rand_int(limit)
        a1, a2 = rand_int(30), rand_int(30)
        t1, t2 = (n1, d1, r * a1 * a1), (n2, d2, r * a2 * a2)
        if numerators_fit(t1, t2):
            add_cases.append((t1, t2))
    for t1, t2 in add_cases:
        assert numerators_fit(t1, t2)
        q1, q2 = as_q(t1), as_q(t2)
        assert q1[1] == q2[1]
        s = add_on_radicand(q1, q2)
        args = f"{t1[0]} {t1[1]} {t1[2]} {t2[0]} {t2[1]} {t2[2]}"
        lines.append(f"add {args} [{text(s)}] {to_double(s)}")

    # Numerator, denominator and radicand parts.
    for t in [(3, 2, 5), (1, 1, 2), (1, 3, 3), (-5, 7, 98), (12, 18, 50)] + [rand_triple() for _ in range(15)]:
        n, d, r = squarefree_split(value(*t)[1])
        lines.append(f"split {t[0]} {t[1]} {t[2]} {n} {d} {r}")

    # Factorisation of 64-bit integers: large primes and semiprimes, prime
    # squares above 2^31, strong pseudoprimes to many bases.
    factor_cases = [2, 997, 1009, 1999, 2003, 2**62, INT64_MAX, prevprime(2**63), 3037000493**2,
                    2147483647 * 2147483629, 561, 41041, 3215031751, 3825123056546413051,
                    1000000007 * 998244353, prevprime(isqrt(INT64_MAX)) * prevprime(prevprime(isqrt(INT64_MAX))), 2**32 + 1, 600851475143]
    for _ in range(25):
        n = 1
        while True:
            p = randprime(2, rng.choice([100, 10**4, 10**6, 10**9]))
            if n * p > INT64_MAX:
                break
            n *= p
            if rng.random() < 0.25:
                break
        factor_cases.append(n)
    for n in factor_cases:
        body = " ".join(f"{p}^{e}" for p, e in sorted(factorint(n).items()))
        lines.append(f"factor {n} {body}")

    # Archive bytes: int32 sign, int32 count, then int32 prime, int32 power.
    for t in [(3, 2, 5), (-1, 2, 3), (0, 1, 1), (1, 1, 1)]:
        sign, square = value(*t)
        items = powers(square) if sign else []
        data = struct.pack("<ii", sign, len(items))
        for p, e in items:
            data += struct.pack("<ii", p, e)
        lines.append(f"archive {t[0]} {t[1]} {t[2]} {data.hex()}")

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "exact_numbers.txt")
    with open(out, "w") as f:
        f.write("# Generated by tests/reference/exact_numbers.py; do not edit.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
