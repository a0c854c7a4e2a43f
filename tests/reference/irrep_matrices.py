#!/usr/bin/env python3
"""Writes fixtures/irrep_matrices.txt: the matrices of every irreducible
representation of every group, in the component conventions of the table
generator (tools/tablegen/pointgroups.py), for the invariance test of the
point-group coupling coefficients.

Format: per group a line "group NAME ELEMENTS IRREPS DIM1 DIM2 ...", then one
line per element with the matrices of irreps 1..n, each row-major,
D[b][a] being the coefficient of component b in the image of component a.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "tablegen"))

import pointgroups  # noqa: E402


def main():
    lines = []
    for group in pointgroups.all_groups():
        dims = [r.dim for r in group.irreps]
        lines.append("group %s %d %d %s" % (group.name, group.order, len(dims), " ".join(map(str, dims))))
        for g in group.elements:
            values = []
            for irrep in group.irreps:
                for row in irrep.matrix(g):
                    values += ["%.17g" % (x + 0.0) for x in row]
            lines.append(" ".join(values))
    with open(os.path.join(here, "fixtures", "irrep_matrices.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
