#!/usr/bin/env python3
"""Magnitudes of 6G symbols from the irreducible representation matrices,
independently of the C++ coupling coefficients.

For every triad (a b c) whose product contains the totally symmetric irrep,
the coupling coefficient F(a b c; .) is the unit invariant vector of
D_a x D_b x D_c (projection onto the invariants, averaged over the group).
It is unique up to its sign in these multiplicity-free groups, so the 6G
symbol

  {G1 G2 G3; G4 G5 G6} = sum F(G1 G2 G3) F(G1 G5 G6) F(G4 G2 G6) F(G4 G5 G3)

is fixed up to its sign, whatever the component conventions. The coupling
coefficients of the program are normalised to sum F^2 = 1 over all
components of a triad, as here.

Writes fixtures/six_g_magnitudes.txt: one line "GROUP G1 G2 G3 G4 G5 G6 |6G|"
for every sextet of C3v, Td, D3h and C2v whose four triads are allowed.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tablegen"))
import pointgroups  # noqa: E402


def invariant_vectors(group):
    """Unit invariant tensor of every allowed triad, keyed by (a, b, c), 1-based."""
    n = len(group.irreps)
    mats = [[np.array(group.irreps[i].matrix(g), dtype=float) for g in group.elements] for i in range(n)]
    dims = [r.dim for r in group.irreps]
    coupling = {}
    for a in range(n):
        for b in range(n):
            for c in range(n):
                size = dims[a] * dims[b] * dims[c]
                projector = np.zeros((size, size))
                for k in range(len(group.elements)):
                    projector += np.kron(np.kron(mats[a][k], mats[b][k]), mats[c][k])
                projector /= len(group.elements)
                values, vectors = np.linalg.eigh((projector + projector.T) / 2)
                invariant = vectors[:, values > 0.5]
                if invariant.shape[1] == 0:
                    continue
                assert invariant.shape[1] == 1, "multiplicity-free groups only"
                coupling[(a + 1, b + 1, c + 1)] = invariant[:, 0].reshape(dims[a], dims[b], dims[c])
    return coupling


def main():
    lines = []
    for name in ["C3v", "Td", "D3h", "C2v"]:
        group = pointgroups.group_by_name(name)
        n = len(group.irreps)
        F = invariant_vectors(group)
        for s in np.ndindex(*(n,) * 6):
            g1, g2, g3, g4, g5, g6 = (x + 1 for x in s)
            triads = [(g1, g2, g3), (g1, g5, g6), (g4, g2, g6), (g4, g5, g3)]
            if not all(t in F for t in triads):
                continue
            value = np.einsum("abc,aef,dbf,dec->", F[triads[0]], F[triads[1]], F[triads[2]], F[triads[3]])
            lines.append("%s %d %d %d %d %d %d %.15f" % (name, g1, g2, g3, g4, g5, g6, abs(value)))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "six_g_magnitudes.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
