#!/usr/bin/python3
"""Writes block-matrix files for the tarvel tests and their eigenvalues by numpy.

Each case gives <name>.bak (int32 N, int32 N, then column i of the lower
triangle from the diagonal down, for i = 0..N-1, little-endian doubles) and
<name>.eig (first line: the zero energy; then every eigenvalue, ascending).
Run from anywhere; the files go to tests/reference/tarvel/.
"""
import os
import struct

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tarvel")


def write_case(name, matrix, zero_energy):
    n = matrix.shape[0]
    with open(os.path.join(OUT, name + ".bak"), "wb") as f:
        f.write(struct.pack("<ii", n, n))
        for i in range(n):
            f.write(struct.pack("<%dd" % (n - i), *matrix[i:, i]))
    values = np.linalg.eigvalsh(matrix)
    with open(os.path.join(OUT, name + ".eig"), "w") as f:
        f.write("%.17g\n" % zero_energy)
        for v in values:
            f.write("%.17g\n" % v)


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20240610)

    # A Hamiltonian-like block: large diagonal, small couplings.
    n = 9
    h = np.diag(np.sort(rng.uniform(1000.0, 3000.0, n)))
    c = rng.normal(0.0, 5.0, (n, n))
    write_case("block9", h + (c + c.T) / 2, 1306.5)

    # A dense random symmetric matrix.
    n = 17
    m = rng.normal(0.0, 1.0, (n, n))
    write_case("dense17", (m + m.T) / 2, -0.25)

    # A degenerate spectrum hidden by a rotation.
    q, _ = np.linalg.qr(rng.normal(0.0, 1.0, (4, 4)))
    write_case("degenerate4", q @ np.diag([2.0, 2.0, -1.0, 7.5]) @ q.T, 0.0)


if __name__ == "__main__":
    main()
