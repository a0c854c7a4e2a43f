#!/usr/bin/env python3
"""Block files of the group Td written from the file layouts alone.

Writes to fixtures/:
  blocks_td.egn  an eigenvector file of polyad 1: four blocks (one of them
                 empty) written out of key order, a HAMILTONIAN set with
                 values and a FUNCTION set
  blocks_td.tir  a transition-moment file from polyad 0 to polyad 1: four
                 block pairs (one empty), a TRANSITION_IR set with values and
                 both FUNCTION sets
  blocks_td.mte  a matrix-element file of polyad 1 (kind 17): three blocks
                 (one without elements), the HAMILTONIAN set and the FUNCTION
                 set without values

Block contents are simple formulas of the block key, so that a reader can
check every double:
  eigenvector block (P, J, G) of N functions: eigenvalue k = 100 J + 10 G + k
      + 0.5; component m of vector k = 1 / (1 + 3 |m - k|) (-1)^m
  transition block: intensity (n, m) = 1e-3 (n + 1) + 1e-5 (m + 1) + J;
      moment (n, m) = -(n + 1) - 0.25 (m + 1) - upper J
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def word(kind, mode_sym, sym, q1):
    return kind | (mode_sym << 2) | (sym << 6) | (q1 << 10)


def rotational(j, k, gr, n):
    return (j & 1023) | ((k & 1023) << 10) | ((gr & 15) << 20) | ((n & 255) << 24)


def info(g, order):
    return (g & 15) | ((order & 31) << 4)


def operator_set(set_type, operators, leaves, values=None, with_values=0):
    """One-mode binary operator set. operators: (r, tree, cross, info);
    leaves: 4-byte words for types 3 and 6, else (first, second, sym)."""
    n = len(operators)
    leaf_size = 4 if set_type in (3, 6) else 12
    body = struct.pack("<i", 1)  # mode irreps: one mode of A1
    for r, tree, cross, inf in operators:
        body += struct.pack("<IiiI", r, tree, cross, inf)
    if with_values:
        body += b"".join(struct.pack("<i", f) for f, _ in values)
        body += b"".join(struct.pack("<d", v) for _, v in values)
    for leaf in leaves:
        body += struct.pack("<I", leaf) if leaf_size == 4 else struct.pack("<IIi", *leaf)
    # total, type, phase, nTensors, nLeaves, nTrees, values flag, nodesPerTree, modes
    head = [36 + len(body), set_type, 0, n, len(leaves), 0, with_values, 1, 1]
    assert head[0] == 36 + 4 + 16 * n + 12 * n * with_values + leaf_size * len(leaves)
    return struct.pack("<9i", *head) + body


def functions(polyad, blocks):
    """FUNCTION set: per block (J, G, list of (N, GR, tree)) in key order."""
    ops = []
    ranges = {}
    for j, g, funcs in blocks:
        first = len(ops)
        for n, gr, tree in funcs:
            ops.append((rotational(j, 0, gr, n), tree, -1, info(g, polyad)))
        ranges[(j, g)] = (first, len(ops))
    leaves = [word(1, 1, 1, 1), word(1, 1, 1, 2)]
    return operator_set(3, ops, leaves), ranges


HAMILTONIAN_OPERATORS = [(rotational(0, 0, 1, 0), 1, -1, info(1, 0)), (rotational(2, 2, 3, 0), 1, -1, info(1, 2)),
                         (rotational(1, 1, 4, 0), 2, -1, info(4, 1))]
HAMILTONIAN_LEAVES = [(word(1, 1, 1, 0), word(1, 1, 1, 0), 1), (word(1, 1, 1, 1), word(1, 1, 1, 1), 1)]
HAMILTONIAN = operator_set(1, HAMILTONIAN_OPERATORS, HAMILTONIAN_LEAVES, values=[(1, 1.5), (2, -2.25e-3), (0, 0.0)],
                           with_values=1)
HAMILTONIAN_WITHOUT_VALUES = operator_set(1, HAMILTONIAN_OPERATORS, HAMILTONIAN_LEAVES)

DIPOLE = operator_set(
    4, [(rotational(1, 1, 4, 0), 1, -1, info(5, 0) | (3 << 16)), (rotational(1, 1, 4, 0), 2, -1, info(5, 1))],
    [(word(1, 1, 1, 1), word(1, 1, 1, 0), 1), (word(1, 1, 1, 2), word(1, 1, 1, 1), 1)],
    values=[(2, 0.125), (1, -7.5e-2)], with_values=1)

UPPER_BLOCKS = [(0, 1, [(0, 1, 1)]), (1, 5, [(1, 4, 1), (0, 4, 2)]), (2, 1, []), (2, 3, [(2, 3, 2)])]
LOWER_BLOCKS = [(0, 1, [(0, 1, 1)]), (1, 5, [(1, 4, 1), (0, 4, 2)]), (2, 1, [])]


def ranges_of(ranges, j, g):
    first, end = ranges[(j, g)]
    return (first, end) if end > first else (-1, -1)


def eigen_block(j, g, n):
    values = [100 * j + 10 * g + k + 0.5 for k in range(n)]
    for k in range(n):
        values += [(1.0 / (1 + 3 * abs(m - k))) * (-1) ** m for m in range(n)]
    return values


def transition_block(lj, uj, nl, nu):
    intensities = [1e-3 * (n + 1) + 1e-5 * (m + 1) + lj for n in range(nu) for m in range(nl)]
    moments = [-(n + 1) - 0.25 * (m + 1) - uj for n in range(nu) for m in range(nl)]
    return intensities + moments


def key_order(record):
    p, j, g, up, uj, ug = record[:6]
    return (up, uj, ug, p, j, g)


def block_file(path, header_format, header_values, data, addresses, sets, address_format):
    header = header_format % header_values
    with open(path, "wb") as f:
        f.write(header.encode())
        f.write(data)
        for a in sorted(addresses, key=key_order):
            f.write(struct.pack(address_format, *a))
        for s in sets:
            f.write(s)


def egn():
    fun, ranges = functions(1, UPPER_BLOCKS)
    written = [(2, 3), (0, 1), (2, 1), (1, 5)]
    data = b""
    addresses = []
    total = 0
    for j, g in written:
        first, end = ranges_of(ranges, j, g)
        values = eigen_block(j, g, end - first)
        data += struct.pack("<%dd" % len(values), *values)
        addresses.append((1, j, g, 0, 0, 0, first, end, 0, 0, total, total + len(values)))
        total += len(values)
    assert len(eigen_block(1, 5, 2)) == 6
    block_file(os.path.join(FIXTURES, "blocks_td.egn"), "%4s%15d%15d%4d%4d%4d%4d%4d",
               ("Td", total, len(addresses), 0, 2, 1, 1, 1), data, addresses, [HAMILTONIAN, fun],
               "<10i2q")


def tir():
    lower, lranges = functions(0, LOWER_BLOCKS)
    upper, uranges = functions(1, UPPER_BLOCKS)
    pairs = [((1, 5), (0, 1)), ((0, 1), (0, 1)), ((0, 1), (1, 5)), ((2, 1), (2, 1))]  # (lower, upper)
    data = b""
    addresses = []
    total = 0
    for (lj, lg), (uj, ug) in pairs:
        lf, le = ranges_of(lranges, lj, lg)
        uf, ue = ranges_of(uranges, uj, ug)
        values = transition_block(lj, uj, le - lf, ue - uf)
        data += struct.pack("<%dd" % len(values), *values)
        addresses.append((0, lj, lg, 1, uj, ug, lf, le, uf, ue, total, total + len(values)))
        total += len(values)
    block_file(os.path.join(FIXTURES, "blocks_td.tir"), "%4s%15d%15d%4d%4d%4d%4d%4d",
               ("Td", total, len(addresses), 0, 2, 4, 1, 1), data, addresses, [DIPOLE, lower, upper],
               "<10i2q")


def mte():
    fun, ranges = functions(1, UPPER_BLOCKS)
    # Blocks in writing order: key, then per operator its (value, row, column) elements.
    blocks = [
        ((1, 1, 5), [[(0.5, 0, 0), (0.25, 0, 1), (0.75, 1, 1)], [(-1e-3, 0, 1)], []]),
        ((1, 0, 1), [[(1.0, 0, 0)], [], [(2.5, 0, 0)]]),
        ((1, 2, 1), [[], [], []]),
    ]
    body = b""
    refer = b""
    addresses = []
    nbody = nrefer = 0
    for (p, j, g), per_operator in blocks:
        first, end = ranges_of(ranges, j, g)
        start = nbody
        relative = 0
        for op, elements in enumerate(per_operator):
            refer += struct.pack("<2q", relative, relative + len(elements))
            for value, row, column in elements:
                body += struct.pack("<diHH", value, op, row, column)
            relative += len(elements)
        nbody += relative
        addresses.append((p, j, g, 0, 0, 0, first, end, 0, 0, nrefer, nrefer + 3, start, nbody))
        nrefer += 3
    header = "%4s%15d%14d%15d%4d%4d%4d" % ("Td", nbody, len(addresses), nrefer, 17, 1, 1)
    assert len(header) == 60
    with open(os.path.join(FIXTURES, "blocks_td.mte"), "wb") as f:
        f.write(header.encode())
        f.write(body)
        for a in sorted(addresses, key=key_order):
            f.write(struct.pack("<10i4q", *a))
        f.write(refer)
        f.write(HAMILTONIAN_WITHOUT_VALUES)
        f.write(fun)


if __name__ == "__main__":
    egn()
    tir()
    mte()
