#!/usr/bin/env python3
"""Levels of the cubic rotor term Jx^4 + Jy^4 + Jz^4 with their symmetries,
computed in the |J m> basis, independently of the program's K symbols.

For every J the operator is diagonalised; each degenerate level is
labelled by its dimension and by the character of the rotation by pi/2
about z (the S4 axis of Td): A1 (1, +1), A2 (1, -1), E (2), F1 (3, +1),
F2 (3, -1). The values are shifted so that their sum over the 2J+1 states
is zero (the rank-4 tensor has no scalar part).

Writes fixtures/cubic_rotor.txt: one line "J irrep value" per level
(irreps 1 A1, 2 A2, 3 E, 4 F1, 5 F2).

Run with the system Python (numpy): /usr/bin/python3 cubic_rotor.py
"""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
J_MAX = 8


def angular_momentum(J):
    m = np.arange(J, -J - 1, -1, dtype=float)
    jz = np.diag(m)
    jp = np.zeros((len(m), len(m)))
    for i in range(1, len(m)):
        jp[i - 1, i] = np.sqrt(J * (J + 1) - m[i] * (m[i] + 1))
    jx = (jp + jp.T) / 2
    jy = (jp - jp.T) / 2j
    return jx, jy, jz, m


def levels(J):
    jx, jy, jz, m = angular_momentum(J)
    o4 = np.linalg.matrix_power(jx, 4) + np.linalg.matrix_power(jy, 4) + np.linalg.matrix_power(jz, 4)
    o4 = (o4 + o4.conj().T) / 2
    values, vectors = np.linalg.eigh(o4)
    values = values - values.mean()
    c4 = np.diag(np.exp(-1j * m * np.pi / 2))
    out = []
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and abs(values[j] - values[i]) < 1e-8 * max(1.0, abs(values[i])):
            j += 1
        v = vectors[:, i:j]
        character = np.trace(v.conj().T @ c4 @ v).real
        dim = j - i
        assert abs(character - round(character)) < 1e-8
        character = round(character)
        irrep = {(1, 1): 1, (1, -1): 2, (2, 0): 3, (3, 1): 4, (3, -1): 5}[(dim, character)]
        out.append((irrep, values[i]))
        i = j
    return out


def main():
    lines = []
    for J in range(J_MAX + 1):
        for irrep, value in levels(J):
            lines.append("%d %d %.15e" % (J, irrep, value))
    path = os.path.join(HERE, "fixtures", "cubic_rotor.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
