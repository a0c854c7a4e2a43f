#!/usr/bin/python3
"""A small Td model of two polyads and the transition between them, for the
eigenvector builder, the transition moments and the partition function.

Writes to fixtures/:
  eigvec_lower.mte       matrix elements of polyad 0 (kind 17), J = 0..2
  eigvec_upper.mte       matrix elements of polyad 1 (kind 17), J = 0..2
  eigvec_transition.mte  dipole matrix elements from polyad 0 to polyad 1
                         (kind 20), every pair the Td dipole joins
  eigvec_model.txt       the parameters and the expected results by numpy:
    param H|D <file operator> <freedom> <value>
    conditions <T> <Q> <g A1> .. <g F2>
    ham <P> <J> <G> <i> <j> <H[i][j]>       assembled blocks, lower triangle
    eig <P> <J> <G> <k> <eigenvalue k>
    line <J'> <G'> <J> <G> <n> <m> <intensity> <|weighted moment|>
    pf <P> <T> <g A1> .. <g F2> <partition function>

Blocks are assembled from the records of the parameters with freedom 1 or 2
(Hamiltonian) or 1, 2 and 3 (dipole); a block without such records is a zero
block with unit eigenvectors. Intensities:
  O = (1 - exp(-c2 nu/T)) exp(-c2 EL/T) g[G'-1] 1.2486939304052975e-18 nu/Q
  (0 for nu < 0), M = U^T D^T L (eigenvectors as columns), I = O M^2, and
  the stored moment is O M.
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, HERE)
from block_files import HAMILTONIAN_LEAVES, functions, info, key_order, operator_set, rotational, word  # noqa: E402

C2 = 1.438833
FACTOR = 1.2486939304052975e-18
T, Q = 296.0, 1234.5
WEIGHTS = [5, 1, 2, 3, 4]  # apart, so that a wrong irrep shows
JMAX = 2

# Block sizes by J (rows) and irrep A1 A2 E F1 F2 (columns).
SIZES = {
    0: [[1, 0, 1, 1, 2], [1, 1, 2, 3, 2], [2, 2, 3, 3, 4]],
    1: [[2, 1, 1, 2, 1], [0, 2, 2, 3, 3], [3, 1, 2, 4, 3]],
}
ZERO_BLOCKS = {(0, 2, 2)}  # only operators outside the Hamiltonian

H_OPERATORS = [(rotational(0, 0, 1, 0), 1, -1, info(1, 0)), (rotational(2, 2, 3, 0), 1, -1, info(1, 2)),
               (rotational(2, 0, 1, 0), 2, -1, info(1, 2)), (rotational(4, 4, 1, 0), 1, -1, info(1, 4))]
H_FLAGS = [(1, 1.0), (2, 0.5), (3, 7.0), (5, -3.0)]
D_OPERATORS = [(rotational(1, 1, 4, 0), 1, -1, info(5, 0) | (3 << 16)), (rotational(1, 1, 4, 0), 2, -1, info(5, 1)),
               (rotational(3, 1, 4, 0), 1, -1, info(5, 2))]
D_LEAVES = [(word(1, 1, 1, 1), word(1, 1, 1, 0), 1), (word(1, 1, 1, 2), word(1, 1, 1, 1), 1)]
D_FLAGS = [(1, 0.1), (3, -0.05), (4, 2.0)]


def read_group(path):
    """Irrep names, product table and lab-frame dipole irrep of a group table."""
    data = open(path, "rb").read()
    n, m, c = struct.unpack_from("<3i", data, 8)
    names = [data[20 + 64 * i + 20:20 + 64 * i + 24].split(b"\0")[0].decode().strip() for i in range(n)]
    offset = 20 + 64 * n + 8 * m
    product = struct.unpack_from("<%di" % (n * n), data, offset)
    return names, product, c


def dipole_partners():
    names, product, c = read_group(os.path.join(HERE, "..", "..", "tables", "GroupTd.tbl"))
    n = len(names)
    partner = {}
    for g in range(1, n + 1):
        partner[g] = next((m for m in range(1, n + 1) if product[(g - 1) * n + m - 1] >> (c - 1) & 1), 0)
    # The Td rule of the laboratory-fixed dipole: A1-A2, E-E, F1-F2.
    assert names == ["A1", "A2", "E", "F1", "F2"]
    assert partner == {1: 2, 2: 1, 3: 3, 4: 5, 5: 4}
    return partner


def function_set(polyad):
    blocks = [(j, g, [(k, g, 1 + k % 2) for k in range(SIZES[polyad][j][g - 1])]) for j in range(JMAX + 1)
              for g in range(1, 6)]
    fun, ranges = functions(polyad, blocks)
    return fun, {key: (r if r[1] > r[0] else (-1, -1)) for key, r in ranges.items()}


def elements(rng, pairs, scale, keep=0.8):
    """(value, row, column) of the kept pairs, values never 0."""
    out = []
    for r, c in pairs:
        if rng.uniform() < keep:
            out.append((float(rng.normal(0.0, scale)) or 1.0, r, c))
    return out


def write_mte(path, kind, blocks, parameter_set, function_sets, operators):
    body = b""
    refer = b""
    addresses = []
    nbody = nrefer = 0
    for key, ranges, per_operator in blocks:
        start = nbody
        relative = 0
        for op, items in enumerate(per_operator):
            refer += struct.pack("<2q", relative, relative + len(items))
            for value, row, column in items:
                body += struct.pack("<diHH", value, op, row, column)
            relative += len(items)
        nbody += relative
        addresses.append(key + ranges + (nrefer, nrefer + operators, start, nbody))
        nrefer += operators
    header = "%4s%15d%14d%15d%4d%4d%4d" % ("Td", nbody, len(addresses), nrefer, kind, 1, 1)
    assert len(header) == 60
    with open(path, "wb") as f:
        f.write(header.encode())
        f.write(body)
        for a in sorted(addresses, key=key_order):
            f.write(struct.pack("<10i4q", *a))
        f.write(refer)
        f.write(parameter_set)
        for s in function_sets:
            f.write(s)


def dense(per_operator, flags, allowed, nl, nu, symmetric):
    m = np.zeros((nl, nu))
    for op, items in enumerate(per_operator):
        if flags[op][0] not in allowed:
            continue
        for value, r, c in items:
            m[r, c] += flags[op][1] * value
            if symmetric and r != c:
                m[c, r] += flags[op][1] * value
    return m


def main():
    rng = np.random.default_rng(5104)
    partner = dipole_partners()
    out = []
    for op, (flag, value) in enumerate(H_FLAGS):
        out.append("param H %d %d %.17g" % (op, flag, value))
    for op, (flag, value) in enumerate(D_FLAGS):
        out.append("param D %d %d %.17g" % (op, flag, value))
    out.append("conditions %.17g %.17g %s" % (T, Q, " ".join(map(str, WEIGHTS))))

    hamiltonian = operator_set(1, H_OPERATORS, HAMILTONIAN_LEAVES)
    eigen = {}
    function_sets = {}
    for polyad, name in ((0, "eigvec_lower.mte"), (1, "eigvec_upper.mte")):
        fun, ranges = function_set(polyad)
        function_sets[polyad] = (fun, ranges)
        blocks = []
        base = 0.0 if polyad == 0 else 150.0
        spacing = 37.0 if polyad == 0 else 41.0
        for j in range(JMAX + 1):
            for g in range(1, 6):
                n = SIZES[polyad][j][g - 1]
                upper = [(r, c) for r in range(n) for c in range(r, n)]
                diagonal = [(k, k) for k in range(n)]
                if (polyad, j, g) in ZERO_BLOCKS:
                    per_operator = [[], [], elements(rng, upper, 3.0, 1.0), elements(rng, upper, 3.0, 1.0)]
                else:
                    energies = [(base + 10 * j * (j + 1) + spacing * k + float(rng.uniform(0, 5)), k, k) for k, _ in
                                diagonal]
                    per_operator = [energies, elements(rng, upper, 4.0), elements(rng, upper, 3.0),
                                    elements(rng, upper, 3.0)]
                blocks.append(((polyad, j, g, 0, 0, 0), ranges[(j, g)] + (0, 0), per_operator))
                h = dense(per_operator, H_FLAGS, (1, 2), n, n, True)
                if n == 0:
                    continue
                for a in range(n):
                    for b in range(a + 1):
                        out.append("ham %d %d %d %d %d %.17g" % (polyad, j, g, a, b, h[a, b]))
                if not h.any():
                    values, vectors = np.zeros(n), np.eye(n)
                else:
                    values, vectors = np.linalg.eigh(h)
                    assert n == 1 or np.min(np.diff(values)) > 1e-3  # levels are told apart by their order
                eigen[(polyad, j, g)] = (values, vectors)
                for k in range(n):
                    out.append("eig %d %d %d %d %.17g" % (polyad, j, g, k, values[k]))
        # Blocks written out of key order, as a builder may.
        write_mte(os.path.join(FIXTURES, name), 17, blocks[::-1], hamiltonian, [fun], len(H_OPERATORS))

    dipole = operator_set(4, D_OPERATORS, D_LEAVES)
    lower_fun, lower_ranges = function_sets[0]
    upper_fun, upper_ranges = function_sets[1]
    blocks = []
    for j in range(JMAX + 1):
        for g in range(1, 6):
            nu = SIZES[1][j][g - 1]
            gl = partner[g]
            for jl in (j - 1, j, j + 1):
                if jl < 0 or jl > JMAX:
                    continue
                nl = SIZES[0][jl][gl - 1]
                pairs = [(r, c) for r in range(nl) for c in range(nu)]
                per_operator = [elements(rng, pairs, 1.0) for _ in D_OPERATORS]
                blocks.append(((0, jl, gl, 1, j, g), lower_ranges[(jl, gl)] + upper_ranges[(j, g)], per_operator))
                if nl == 0 or nu == 0:
                    continue
                d = dense(per_operator, D_FLAGS, (1, 2, 3), nl, nu, False)
                el, lv = eigen[(0, jl, gl)]
                eu, uv = eigen[(1, j, g)]
                moments = uv.T @ d.T @ lv
                for n in range(nu):
                    for m in range(nl):
                        nu_ = eu[n] - el[m]
                        o = 0.0
                        if nu_ >= 0:
                            o = ((1 - np.exp(-C2 * nu_ / T)) * np.exp(-C2 * el[m] / T) * WEIGHTS[gl - 1] * FACTOR *
                                 nu_ / Q)
                        out.append("line %d %d %d %d %d %d %.17g %.17g" %
                                   (jl, gl, j, g, n, m, o * moments[n, m] ** 2, abs(o * moments[n, m])))
    write_mte(os.path.join(FIXTURES, "eigvec_transition.mte"), 20, blocks, dipole, [lower_fun, upper_fun],
              len(D_OPERATORS))

    for temperature, weights in ((296.0, WEIGHTS), (150.0, [5, 0, 2, 3, 1])):
        for polyad in (0, 1):
            total = 0.0
            for (p, j, g), (values, _) in eigen.items():
                if p == polyad:
                    total += (2 * j + 1) * weights[g - 1] * np.sum(np.exp(-C2 * values / temperature))
            out.append("pf %d %.17g %s %.17g" % (polyad, temperature, " ".join(map(str, weights)), total))

    with open(os.path.join(FIXTURES, "eigvec_model.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
