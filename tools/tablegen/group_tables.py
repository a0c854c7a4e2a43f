"""Contents of the point-group table files Group<name>.tbl, computed from
the group theory of pointgroups.py.

Fields and how each is obtained:
  irreps         order, names and dimensions of pointgroups.py
  SqrtSpace      sqrt(dimension), correctly rounded
  Number         the 1-based index (not interpreted by the program)
  Parity         bit of the coupling coefficients: a 3-Gamma coefficient
                 changes sign under an odd permutation of its columns exactly
                 when the parity sum of the triad is odd, so for c in a x a,
                 Parity(c) = 1 exactly when c lies in the antisymmetric
                 square of a. Irreps that occur in no antisymmetric square
                 take a chosen value (PARITY_CHOICES below).
  PowerCodes     word d lists the components (irrep, l) of the symmetrised
                 powers of class d of a mode of this irrep; found by building
                 each candidate state from the one-mode symmetrisation
                 coefficients and keeping it when it transforms by the
                 matrices of its irrep (symmetrisation.py).
  Product        bit c-1 of entry (a-1)n+(b-1) set when c occurs in a x b,
                 from the characters.
  dipole words   the rank-1 rotational functions (direction cosines) of the
                 group with the molecule-fixed dipole irrep s that each
                 pairs with: s occurs in C x GR(W).
  ReprOperatDipMomLaborat
                 C, the irrep of det(g) (the space-fixed dipole moment:
                 +1 on rotations, -1 on improper operations).
  NumberOfGroup  the group's variant value (NUMBER_OF_GROUP below).
"""

import math
import struct

import pointgroups
import symmetrisation

# The variant value of each group file. Td and Oh: 0 (spherical tops, K
# symbols from the cubic K-symbol library); C3v, C2v and the linear rotor
# A1g: 2 (K symbols from the symmetric-top kernels); D3h: 3, a value that no
# reader gives a special meaning (no K-symbol kernel exists for D3h, so a K
# table build is refused cleanly).
NUMBER_OF_GROUP = {"C3v": 2, "Td": 0, "Oh": 0, "D3h": 3, "C2v": 2, "A1g": 2}

# Parities that group theory leaves free (irreps in no antisymmetric
# square). Every allowed triad holds an even number of u (") irreps, so the
# u irreps of Oh and the " irreps of D3h take the value of their g (')
# partner: every coupling coefficient of Oh (D3h) then equals the one of the
# folded indices. C2v: A2 and B2, the irreps odd under sigma(xz), take 1, as
# A2 does in C3v; then every allowed triad has an even parity sum.
PARITY_CHOICES = {
    "Oh": {"A1u": 0, "A2u": 1, "Eu": 0, "F1u": 1, "F2u": 0},
    "D3h": {'A1"': 0, 'A2"': 1, 'E"': 0},
    "C2v": {"A2": 1, "B1": 0, "B2": 1},
}

# Group codes: offset of the name in this text.
GROUP_CODE_TEXT = "A1gC3vTd Oh D3hC2vD4h"


def parities(group):
    """Parity of each irrep (list, index 0 = irrep 1)."""
    n = len(group.irreps)
    pinned = [None] * n
    for a in range(1, n + 1):
        chars = group.characters(a)
        squares = [group.irreps[a - 1].character(pointgroups.mat_mul(g, g)) for g in group.elements]
        sym = [(x * x + y) / 2 for x, y in zip(chars, squares)]
        alt = [(x * x - y) / 2 for x, y in zip(chars, squares)]
        for c, (ms, ma) in enumerate(zip(group.decompose(sym), group.decompose(alt))):
            if ms and ma:
                raise ValueError("%s: irrep %d in both squares of %d" % (group.name, c + 1, a))
            if ms or ma:
                value = 1 if ma else 0
                if pinned[c] is not None and pinned[c] != value:
                    raise ValueError("%s: no consistent parity for irrep %d" % (group.name, c + 1))
                pinned[c] = value
    choices = PARITY_CHOICES.get(group.name, {})
    result = []
    for i, p in enumerate(pinned):
        name = group.irreps[i].name.strip()
        if p is None:
            if name not in choices:
                raise ValueError("%s: no parity for %s" % (group.name, name))
            p = choices[name]
        elif name in choices and choices[name] != p:
            raise ValueError("%s: chosen parity of %s contradicts group theory" % (group.name, name))
        result.append(p)
    return result


def product_table(group):
    n = len(group.irreps)
    return [group.product_mask(a, b) for a in range(1, n + 1) for b in range(1, n + 1)]


def rotational_word(j, k, gr, n):
    return j | (k << 10) | (gr << 20) | (n << 24)


def rank_one_rotational_irreps(group):
    """(GR, N) of the rotational words of degree 1 and rank 1, in the order
    in which the operator-set builder enumerates them."""
    name = group.name
    if name == "A1g":
        return [(1, 0)]
    if name in ("C3v", "C2v"):
        # j = 0: A2 (K odd); j = 1: irrep 3
        return [(2, 0), (3, 1)]
    if name == "D3h":
        # j = 0: A2' ; j = 1 (odd): E"
        return [(2, 0), (6, 1)]
    if name in ("Td", "Oh"):
        # rank 1 of SO(3) restricted to the octahedral rotations: F1 once
        return [(4, 0)]
    raise KeyError(name)


def dipole_fields(group):
    """(words W, irreps s, C): the molecule-fixed dipole components paired
    with the rank-1 rotational functions, and the lab-frame dipole irrep."""
    c = group.pseudoscalar_index()
    n = len(group.irreps)
    rotational = rank_one_rotational_irreps(group)
    if group.name == "C2v":
        # The C2v rotations are A2 + B1 + B2; the rotational functions of
        # the symmetric-top rule give no B2 word, so the y rotation is
        # added with the index of the other |k| = 1 function.
        rotational = rotational + [(4, 1)]
    words, irreps = [], []
    for gr, index in rotational:
        mask = group.product_mask(c, gr)
        s = [i + 1 for i in range(n) if mask >> i & 1]
        assert len(s) == 1
        words.append(rotational_word(1, 1, gr, index))
        irreps.append(s[0])
    if group.name != "A1g":
        translations = group.decompose(group.vector_characters())
        assert sorted(irreps) == sorted(i + 1 for i, m in enumerate(translations) for _ in range(m))
    return words, irreps, c


def group_code(name):
    return GROUP_CODE_TEXT.find(name)


def irrep_name_bytes(name, width):
    text = name.ljust(width)
    assert len(text) <= 3
    return text.encode("ascii").ljust(4, b"\0")


def table_bytes(group):
    """The file image of the group's table."""
    n = len(group.irreps)
    words, dip_irreps, lab = dipole_fields(group)
    width = len(group.irreps[0].name)
    out = bytearray()
    out += group.name.encode("ascii").ljust(4, b"\0")
    out += struct.pack("<4i", NUMBER_OF_GROUP[group.name], n, len(words), lab)
    parity = parities(group)
    for i, irrep in enumerate(group.irreps):
        codes = symmetrisation.power_codes(group, i + 1)
        out += struct.pack("<d3i", math.sqrt(irrep.dim), i + 1, irrep.dim, parity[i])
        out += irrep_name_bytes(irrep.name, width)
        out += struct.pack("<10I", *codes)
    out += struct.pack("<%dI" % len(words), *words)
    out += struct.pack("<%di" % len(dip_irreps), *dip_irreps)
    out += struct.pack("<%di" % (n * n), *product_table(group))
    assert len(out) == 20 + 64 * n + 8 * len(words) + 4 * n * n
    return bytes(out)


def file_name(group):
    return "Group%s.tbl" % group.name
