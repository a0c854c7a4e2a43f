#!/usr/bin/python3
"""Reference values for the parameter errors of a regression.

From an upper-triangular factor R of the Jacobian of a least-squares fit, the
covariance of the parameters is (SSE / DFE) (R^T R)^-1 (numpy, by a general
inverse of R^T R, not by a triangular inverse). A diagonal element of R below
1e-12 in magnitude first gets its row and column zeroed and 1e-10 on the
diagonal.

Writes fixtures/parameter_errors.txt with two cases, each:
  case <name> N SSE DFE
  values v1 .. vN
  numbers k1 .. kN            (0-based operator positions)
  R r11 r21 .. rNN            (column by column, as given to the program)
  covariance c11 c12 .. cNN   (row by row)
  report                      the report's lines up to a line "end"
The report's lines are written from the layout with Python's own formatting
and an own implementation of the compact value(error) form.
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def compact(value, error):
    """The value cut at the error's second significant digit, the error's two
    digits in parentheses, the value's exponent; None when |e| > |v|."""
    if abs(error) > abs(value) or not math.isfinite(value) or not math.isfinite(error):
        return None
    a = "%20.10e" % value
    b = "%20.10e" % error
    mantissa_a, exponent_a = a.split("e")
    _, exponent_b = b.split("e")
    digits_b = b.strip().replace("-", "")
    two = digits_b[0] + digits_b[2]
    keep = a.index(".") + int(exponent_a) - int(exponent_b) + 2
    return a[:max(keep, 0)] + "(" + two + ")" + "e" + exponent_a


def condition(r):
    r = r.copy()
    lines = []
    n = r.shape[0]
    smallest, index = math.inf, 0
    for i in range(n):
        d = abs(r[i, i])
        if d < smallest:
            smallest, index = d, i
        if d < 1e-12:
            lines.append(" Little diagonal element = %25.15f N=%5d Reference=%5d" % (d, i, NUMBERS[i] + 1))
            r[i, :] = 0.0
            r[:, i] = 0.0
            r[i, i] = 1e-10
    lines.append("Minimum diagonal element = %25.15f N=%5d Reference=%5d" % (smallest, index, NUMBERS[index] + 1))
    return r, lines


NUMBERS = []


def case(name, r, values, numbers, sse, dfe):
    global NUMBERS
    NUMBERS = numbers
    n = len(values)
    conditioned, lines = condition(r)
    cov = (sse / dfe) * np.linalg.inv(conditioned.T @ conditioned)
    lines.append(" NumberVarParm=%d St.Dev.=%f #lines=%d DFE=%f" % (n, math.sqrt(sse / dfe), n + int(dfe), dfe))
    lines.append("")
    lines.append(" RT_R Matrix ")
    for i in range(n):
        lines.append("i=%3d " % (i + 1) + "".join("%e " % cov[i, j] for j in range(n)))
    lines.append("")
    lines.append(" Num  Num    Parameter Value      Parameter Error      Special Form Parameter&Error")
    for i in range(n):
        err = math.sqrt(cov[i, i])
        form = compact(values[i], err)
        if form is None:
            form = " can't print this form  "
        tail = " Undefined" if 5 * err > abs(values[i]) else ""
        lines.append("%4d %4d %20.10e %20.10e" % (i + 1, numbers[i] + 1, values[i], err) + "%25s" % form + tail)
    out = [f"case {name} {n} {sse!r} {dfe!r}",
           "values " + " ".join(repr(v) for v in values),
           "numbers " + " ".join(str(k) for k in numbers),
           "R " + " ".join(repr(float(x)) for x in r.T.reshape(-1)),
           "covariance " + " ".join(repr(float(x)) for x in cov.reshape(-1)),
           "report"]
    return out + lines + ["end"]


def main():
    rng = np.random.default_rng(7)
    n = 4
    r = np.triu(rng.uniform(-2.0, 2.0, (n, n)))
    for i in range(n):
        r[i, i] = (1.0 + i) * (1 if i % 2 == 0 else -1)
    well = case("full", r, [1234.5678901, -0.25, 3.0e-5, 42.0], [0, 3, 7, 12], 0.0125, 17.0)

    r2 = np.triu(rng.uniform(-1.0, 1.0, (3, 3)))
    r2[0, 0] = 2.5
    r2[1, 1] = 5e-13
    r2[2, 2] = 0.75
    tiny = case("tiny", r2, [0.5, 7.0, -2.0e3], [4, 5, 9], 2.0, 5.0)

    with open(os.path.join(FIXTURES, "parameter_errors.txt"), "w") as f:
        f.write("\n".join(well + tiny) + "\n")


if __name__ == "__main__":
    main()
