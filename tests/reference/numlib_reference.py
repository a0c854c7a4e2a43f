#!/usr/bin/python3
"""Independent reference values for the numerical library's tests.

Exact inverses and determinants come from sympy, eigenvalues from numpy,
Gamma from mpmath, splines from scipy.interpolate, and the nonlinear fit from
scipy.optimize.least_squares with its covariance s^2 (J^T W J)^-1 from numpy.
Writes numlib/numlib_reference.txt beside this script: blocks of "@name"
followed by numbers (matrices column-major).

Run with the system python: /usr/bin/python3 tests/reference/numlib_reference.py
"""
import os

import mpmath
import numpy as np
import sympy as sp
from scipy.interpolate import BSpline, CubicSpline, make_interp_spline, make_lsq_spline
from scipy.optimize import least_squares

blocks = []


def put(name, values):
    flat = np.asarray(values, dtype=float).ravel(order="F")
    blocks.append((name, flat))


def exact_matrix(rows):
    return sp.Matrix(rows)


def as_float(matrix):
    return np.array(matrix.tolist(), dtype=float)


def det_mantissa_exponent(det):
    """det = mantissa * 10^exponent with 1 <= |mantissa| < 10, from the exact value."""
    if det == 0:
        return 0.0, 0.0
    exponent = int(sp.floor(sp.log(abs(det), 10)))
    mantissa = det / sp.Integer(10) ** exponent
    if abs(mantissa) >= 10:
        exponent += 1
        mantissa /= 10
    if abs(mantissa) < 1:
        exponent -= 1
        mantissa *= 10
    return float(mantissa), float(exponent)


# ---- Linear algebra (exact rational references) ----
general = exact_matrix([[4, -2, 1, 3], [3, 6, -4, 2], [2, 1, 8, -5], [-1, 3, 2, 7]])
put("general_matrix", as_float(general))
put("general_inverse", as_float(general.inv()))
mantissa, exponent = det_mantissa_exponent(general.det())
put("general_det", [mantissa, exponent])
one_norm = max(sum(abs(v) for v in general.col(j)) for j in range(4))
inverse_norm = max(sum(abs(v) for v in general.inv().col(j)) for j in range(4))
put("general_rcond", [float(1 / (one_norm * inverse_norm))])

# A large determinant to exercise the exponent: 1e3 * general.
scaled = general * 1000
mantissa, exponent = det_mantissa_exponent(scaled.det())
put("scaled_det", [mantissa, exponent])

upper = exact_matrix([[2, -1, 3, 5], [0, 4, 1, -2], [0, 0, -3, 7], [0, 0, 0, 0.5]])
upper = upper.applyfunc(sp.nsimplify)
put("upper_matrix", as_float(upper))
put("upper_inverse", as_float(upper.inv()))
lower = upper.T
put("lower_inverse", as_float(lower.inv()))

symmetric = np.array([[4.0, 1, -2, 0.5, 3], [1, -3, 2, 1, 0], [-2, 2, 5, -1, 2], [0.5, 1, -1, 2, -4],
                      [3, 0, 2, -4, 1]])
values, vectors = np.linalg.eigh(symmetric)
put("symmetric_matrix", symmetric)
put("symmetric_eigenvalues", values)

# ---- Gamma (mpmath, 30 digits) ----
gamma_points = [0.5, 1.0, 5.0, 10.3, -2.5, 1e-5, 3.7, 170.5, -0.3]
mpmath.mp.dps = 30
put("gamma_points", gamma_points)
put("gamma_values", [float(mpmath.gamma(mpmath.mpf(x))) for x in gamma_points])

# ---- Splines (scipy) ----
x = np.array([0.0, 0.3, 0.7, 1.2, 1.5, 2.1, 2.6, 3.0, 3.8, 4.5])
f = np.sin(x) + 0.1 * x ** 2
order_data = [3, 0, 7, 1, 9, 5, 2, 8, 4, 6]  # the data are handed over unsorted
put("spline_x", x[order_data])
put("spline_f", f[order_data])
evaluation = np.array([-0.4, 0.0, 0.45, 1.2, 2.0, 2.95, 4.5, 5.0])
put("spline_points", evaluation)


def not_a_knot(k, data):
    n = len(data)
    interior = []
    for i in range(n - k):
        if k % 2 == 0:
            interior.append(data[i + k // 2])
        else:
            interior.append(0.5 * (data[i + (k - 1) // 2] + data[i + (k + 1) // 2]))
    return np.r_[[data[0]] * k, interior, [data[-1]] * k]


for k in (2, 3, 4, 5):
    knots = not_a_knot(k, x)
    spline = make_interp_spline(x, f, k=k - 1, t=knots)
    put(f"bsint{k}_knots", knots)
    put(f"bsint{k}_coefficients", spline.c)
    put(f"bsint{k}_values", BSpline(knots, spline.c, k - 1, extrapolate=True)(evaluation))
    for derivative in (1, 2):
        if derivative < k:
            put(f"bsint{k}_derivative{derivative}", spline.derivative(derivative)(evaluation))
        else:
            put(f"bsint{k}_derivative{derivative}", np.zeros_like(evaluation))

cubic = CubicSpline(x, f, bc_type="not-a-knot")
put("csiez_values", cubic(evaluation))
put("csiez_derivative1", cubic(evaluation, 1))

# Weighted least squares: sum w (f - s)^2, so scipy's residual weights are sqrt(w).
lsq_x = np.linspace(0.0, 4.0, 25)
lsq_f = np.cos(1.3 * lsq_x) + 0.05 * np.sin(17 * lsq_x)
lsq_w = 1.0 + (np.arange(25) % 4)
lsq_knots = np.r_[[0.0] * 4, [0.9, 2.0, 2.7], [4.0] * 4]
lsq = make_lsq_spline(lsq_x, lsq_f, lsq_knots, k=3, w=np.sqrt(lsq_w))
put("bslsq_x", lsq_x)
put("bslsq_f", lsq_f)
put("bslsq_w", lsq_w)
put("bslsq_knots", lsq_knots)
put("bslsq_coefficients", lsq.c)

# ---- Nonlinear regression: y = a exp(-b x) + c with noise, weights w ----
rng = np.random.default_rng(20240611)
truth = np.array([2.5, 1.3, 0.5])
fit_x = np.linspace(0.0, 4.0, 40)
fit_w = 1.0 + (np.arange(40) % 3)
sigma = 0.01 / np.sqrt(fit_w)
fit_y = truth[0] * np.exp(-truth[1] * fit_x) + truth[2] + sigma * rng.standard_normal(40)


def residuals(theta):
    return np.sqrt(fit_w) * (theta[0] * np.exp(-theta[1] * fit_x) + theta[2] - fit_y)


solution = least_squares(residuals, [1.0, 0.5, 0.0], method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
theta = solution.x
jacobian = np.sqrt(fit_w)[:, None] * np.column_stack(
    [np.exp(-theta[1] * fit_x), -theta[0] * fit_x * np.exp(-theta[1] * fit_x), np.ones_like(fit_x)])
sse = float(np.sum(residuals(theta) ** 2))
covariance = sse / (40 - 3) * np.linalg.inv(jacobian.T @ jacobian)
put("fit_truth", truth)
put("fit_x", fit_x)
put("fit_y", fit_y)
put("fit_w", fit_w)
put("fit_theta", theta)
put("fit_sse", [sse])
put("fit_covariance", covariance)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "numlib", "numlib_reference.txt")
with open(path, "w") as out:
    out.write("# Written by numlib_reference.py; do not edit.\n")
    for name, values in blocks:
        out.write(f"@{name} {len(values)}\n")
        out.write("\n".join(repr(float(v)) for v in values) + "\n")
print("wrote", path)
