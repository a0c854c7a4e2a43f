#!/usr/bin/env python3
"""Checks of the committed point-group tables.

  check_group_tables.py regenerate GENERATOR_DIR TABLES_DIR
      the generator reproduces every committed file byte for byte.
  check_group_tables.py theory GENERATOR_DIR TABLES_DIR
      the committed files agree with textbook character tables: irrep
      names and dimensions, products, parities (antisymmetric squares),
      PowerCodes against the characters of symmetric powers, dipole fields.

The files are parsed here independently of the generator; the generator's
matrices serve only after they are shown to carry the textbook characters.
"""

import os
import struct
import sys

GROUPS = ["C3v", "Td", "Oh", "D3h", "C2v", "A1g"]

# Textbook character tables (Mulliken labels, in the order of the table
# files): classes as (size, trace of the 3x3 matrix, determinant), then one
# row of characters per irrep.
CHARACTER_TABLES = {
    "C3v": {
        "classes": [(1, 3, 1), (2, 0, 1), (3, 1, -1)],
        "irreps": [("A1", [1, 1, 1]), ("A2", [1, 1, -1]), ("E", [2, -1, 0])],
        "pseudoscalar": "A2",
    },
    "Td": {
        "classes": [(1, 3, 1), (8, 0, 1), (3, -1, 1), (6, -1, -1), (6, 1, -1)],
        "irreps": [
            ("A1", [1, 1, 1, 1, 1]),
            ("A2", [1, 1, 1, -1, -1]),
            ("E", [2, -1, 2, 0, 0]),
            ("F1", [3, 0, -1, 1, -1]),
            ("F2", [3, 0, -1, -1, 1]),
        ],
        "pseudoscalar": "A2",
    },
    "Oh": {
        # E, 8C3, 6C2, 6C4, 3C4^2, i, 6S4, 8S6, 3sigma_h, 6sigma_d
        "classes": [(1, 3, 1), (8, 0, 1), (6, -1, 1), (6, 1, 1), (3, -1, 1),
                    (1, -3, -1), (6, -1, -1), (8, 0, -1), (3, 1, -1), (6, 1, -1)],
        "irreps": [
            ("A1g", [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]),
            ("A2g", [1, 1, -1, -1, 1, 1, -1, 1, 1, -1]),
            ("Eg", [2, -1, 0, 0, 2, 2, 0, -1, 2, 0]),
            ("F1g", [3, 0, -1, 1, -1, 3, 1, 0, -1, -1]),
            ("F2g", [3, 0, 1, -1, -1, 3, -1, 0, -1, 1]),
            ("A1u", [1, 1, 1, 1, 1, -1, -1, -1, -1, -1]),
            ("A2u", [1, 1, -1, -1, 1, -1, 1, -1, -1, 1]),
            ("Eu", [2, -1, 0, 0, 2, -2, 0, 1, -2, 0]),
            ("F1u", [3, 0, -1, 1, -1, -3, -1, 0, 1, 1]),
            ("F2u", [3, 0, 1, -1, -1, -3, 1, 0, 1, -1]),
        ],
        "pseudoscalar": "A1u",
    },
    "D3h": {
        # E, 2C3, 3C2', sigma_h, 2S3, 3sigma_v
        "classes": [(1, 3, 1), (2, 0, 1), (3, -1, 1), (1, 1, -1), (2, -2, -1), (3, 1, -1)],
        "irreps": [
            ("A1'", [1, 1, 1, 1, 1, 1]),
            ("A2'", [1, 1, -1, 1, 1, -1]),
            ("E'", [2, -1, 0, 2, -1, 0]),
            ('A1"', [1, 1, 1, -1, -1, -1]),
            ('A2"', [1, 1, -1, -1, -1, 1]),
            ('E"', [2, -1, 0, -2, 1, 0]),
        ],
        "pseudoscalar": 'A1"',
    },
    "C2v": {
        # E, C2, sigma(xz), sigma(yz)
        "classes": [(1, 3, 1), (1, -1, 1), (1, 1, -1), (1, 1, -1)],
        "irreps": [("A1", [1, 1, 1, 1]), ("A2", [1, 1, -1, -1]), ("B1", [1, -1, 1, -1]), ("B2", [1, -1, -1, 1])],
        "pseudoscalar": "A2",
    },
    "A1g": {"classes": [(1, 3, 1)], "irreps": [("A1g", [1])], "pseudoscalar": "A1g"},
}

# Group codes and variant values the program relies on.
EXPECTED_HEADER = {"C3v": 2, "Td": 0, "Oh": 0, "D3h": 3, "C2v": 2, "A1g": 2}

MAX_POWER = 20


class Table:
    def __init__(self, data):
        self.name = data[0:4].rstrip(b"\0").decode()
        self.number_of_group, self.n, self.m, self.lab = struct.unpack_from("<4i", data, 4)
        self.irreps = []
        for i in range(self.n):
            o = 20 + 64 * i
            sqrt_space, number, space, parity = struct.unpack_from("<d3i", data, o)
            name = data[o + 20:o + 24]
            codes = struct.unpack_from("<10I", data, o + 24)
            self.irreps.append(dict(sqrt=sqrt_space, number=number, space=space, parity=parity,
                                    name_bytes=name, codes=codes))
        o = 20 + 64 * self.n
        self.dip_words = struct.unpack_from("<%dI" % self.m, data, o)
        self.dip_irreps = struct.unpack_from("<%di" % self.m, data, o + 4 * self.m)
        self.product = struct.unpack_from("<%di" % (self.n * self.n), data, o + 8 * self.m)
        self.size = len(data)

    def prod(self, a, b):
        return self.product[(a - 1) * self.n + b - 1]


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, condition, message):
        if not condition:
            self.count += 1
            print("FAIL: " + message)


def decompose(table, chars):
    """Multiplicities of the textbook irreps in a class function."""
    classes = table["classes"]
    order = sum(c[0] for c in classes)
    out = []
    for _, row in table["irreps"]:
        total = sum(size * complex(x) * r for (size, _, _), x, r in zip(classes, chars, row))
        m = total / order
        if abs(m - round(m.real)) > 1e-8:
            raise ValueError("not a character: %r" % chars)
        out.append(round(m.real))
    return out


def check_file(name, t, fail):
    """Header, names, products against the textbook table."""
    ct = CHARACTER_TABLES[name]
    classes, irreps = ct["classes"], ct["irreps"]
    n = len(irreps)
    fail.check(t.name == name, "%s: name %r" % (name, t.name))
    fail.check(t.n == n, "%s: %d irreps" % (name, t.n))
    fail.check(t.number_of_group == EXPECTED_HEADER[name], "%s: NumberOfGroup %d" % (name, t.number_of_group))
    fail.check(t.size == 20 + 64 * t.n + 8 * t.m + 4 * t.n * t.n, "%s: size" % name)
    order = sum(c[0] for c in classes)
    fail.check(sum(row[0] ** 2 for _, row in irreps) == order, "%s: sum of squared dimensions" % name)
    width = len(irreps[0][0])
    for i, (label, row) in enumerate(irreps):
        rec = t.irreps[i]
        text = label.ljust(width).encode().ljust(4, b"\0")
        fail.check(rec["name_bytes"] == text, "%s: name of irrep %d %r" % (name, i + 1, rec["name_bytes"]))
        fail.check(rec["space"] == row[0], "%s: dimension of %s" % (name, label))
        fail.check(rec["sqrt"] == row[0] ** 0.5, "%s: SqrtSpace of %s" % (name, label))
        fail.check(rec["number"] == i + 1, "%s: Number of %s" % (name, label))
        fail.check(rec["parity"] in (0, 1), "%s: parity of %s" % (name, label))
    for a in range(n):
        for b in range(n):
            chars = [x * y for x, y in zip(irreps[a][1], irreps[b][1])]
            mult = decompose(ct, chars)
            mask = sum(1 << c for c, m in enumerate(mult) if m)
            fail.check(t.prod(a + 1, b + 1) == mask, "%s: product %d x %d" % (name, a + 1, b + 1))
            fail.check(all(m <= 1 for m in mult), "%s: product %d x %d not multiplicity-free" % (name, a + 1, b + 1))
    # The lab-frame dipole irrep is the pseudoscalar (character det g).
    dets = [c[2] for c in classes]
    fail.check(irreps[t.lab - 1][0] == ct["pseudoscalar"] and irreps[t.lab - 1][1] == dets,
               "%s: lab-frame dipole irrep %d" % (name, t.lab))


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def trace(a):
    return sum(a[i][i] for i in range(len(a)))


def class_of_elements(name, group, fail):
    """The textbook class of each generator element, after checking that the
    generator's matrices form representations with the textbook characters."""
    import pointgroups

    ct = CHARACTER_TABLES[name]
    columns = [[row[k] for _, row in ct["irreps"]] for k in range(len(ct["classes"]))]
    result = []
    for g in group.elements:
        chars = [round(irrep.character(g), 9) for irrep in group.irreps]
        matches = [k for k, col in enumerate(columns)
                   if col == chars and ct["classes"][k][1] == round(trace(g)) and ct["classes"][k][2] == round(pointgroups.mat_det3(g))]
        fail.check(len(matches) >= 1, "%s: element with characters %r in no class" % (name, chars))
        result.append(matches[0] if matches else -1)
    for k, (size, _, _) in enumerate(ct["classes"]):
        # classes with equal columns (C2v's two planes differ only by name)
        same = [j for j, col in enumerate(columns) if col == columns[k] and ct["classes"][j][1:] == ct["classes"][k][1:]]
        count = sum(1 for c in result if c in same)
        fail.check(count == sum(ct["classes"][j][0] for j in same), "%s: class %d has %d elements" % (name, k, count))
    # homomorphism
    keys = {pointgroups.mat_key(g): i for i, g in enumerate(group.elements)}
    for irrep in group.irreps:
        for g in group.elements:
            for h in group.elements:
                gh = mat_mul(g, h)
                fail.check(pointgroups.mat_key(gh) in keys, "%s: not closed" % name)
                fail.check(pointgroups.mat_close(mat_mul(irrep.matrix(g), irrep.matrix(h)), irrep.matrix(gh)),
                           "%s: %s is not a representation" % (name, irrep.name))
    return result


def partitions(power):
    out = []
    for x in range(power, -1, -1):
        for y in range(min(power - x, x), -1, -1):
            z = power - x - y
            if z <= y:
                out.append((x, y, z))
    return out


def power_class(dim, x, y, z):
    if dim == 1:
        return x % 2 if y == 0 and z == 0 else None
    if dim == 2:
        if z:
            return None
        return 0 if x == y else (x - y) % 6 + 1
    e = (x == y) + (y == z) + (z == x)
    o = x % 2 + y % 2 + z % 2
    return {0: 6, 1: 7, 2: 8, 3: 9, 10: 2, 11: 3, 12: 4, 13: 5, 30: 0, 33: 1}[10 * e + o]


def word_irreps(code):
    """Irreps of the components of one PowerCodes word (decoded unsigned)."""
    out = [(code >> 4) & 0xF]
    for i in range(1, 4):
        irrep = (code >> (8 * i + 4)) & 0xF
        if irrep == 0:
            break
        out.append(irrep)
    return out


def check_theory(name, t, group, fail):
    ct = CHARACTER_TABLES[name]
    classes = ct["classes"]
    n = t.n
    element_class = class_of_elements(name, group, fail)
    dims = [row[0] for _, row in ct["irreps"]]

    def class_function(values_per_element):
        sums = [0] * len(classes)
        counts = [0] * len(classes)
        for k, v in zip(element_class, values_per_element):
            sums[k] += v
            counts[k] += 1
        return [s / c if c else 0 for s, c in zip(sums, counts)]

    for a in range(1, n + 1):
        mats = [group.irreps[a - 1].matrix(g) for g in group.elements]
        # power sums p_k(g) = tr D(g)^k and complete symmetric functions h_P
        powers = [[None] * (MAX_POWER + 1) for _ in mats]
        for e, m in enumerate(mats):
            cur = m
            for k in range(1, MAX_POWER + 1):
                powers[e][k] = trace(cur)
                cur = mat_mul(cur, m)
        h = [[1.0] + [0.0] * MAX_POWER for _ in mats]
        for e in range(len(mats)):
            for p in range(1, MAX_POWER + 1):
                h[e][p] = sum(powers[e][k] * h[e][p - k] for k in range(1, p + 1)) / p
        codes = t.irreps[a - 1]["codes"]
        for p in range(MAX_POWER + 1):
            expected = decompose(ct, class_function([h[e][p] for e in range(len(mats))]))
            got = [0] * n
            for x, y, z in partitions(p):
                d = power_class(dims[a - 1], x, y, z)
                if d is None:
                    continue
                # every component word of this partition spans the
                # distinct permutations of its quanta
                for irrep in word_irreps(codes[d]):
                    got[irrep - 1] += 1
            # multiplicities of the words: each word holds one copy of its
            # irrep; Sym^P is the sum over partitions of the permutation
            # spaces
            fail.check(got == expected, "%s: PowerCodes of %s at power %d: %r != %r"
                       % (name, ct["irreps"][a - 1][0], p, got, expected))
        # Antisymmetric squares fix the parity bit.
        sq = class_function([trace(m) ** 2 for m in mats])
        sq2 = class_function([trace(mat_mul(m, m)) for m in mats])
        sym = decompose(ct, [(x + y) / 2 for x, y in zip(sq, sq2)])
        alt = decompose(ct, [(x - y) / 2 for x, y in zip(sq, sq2)])
        for c in range(n):
            if sym[c]:
                fail.check(t.irreps[c]["parity"] == 0, "%s: parity of irrep %d (symmetric square)" % (name, c + 1))
            if alt[c]:
                fail.check(t.irreps[c]["parity"] == 1, "%s: parity of irrep %d (antisymmetric square)" % (name, c + 1))

    # Dipole: rank-1 rotational words paired with the translations.
    total = 0
    for w, s in zip(t.dip_words, t.dip_irreps):
        j, k, gr, idx = w & 0x3FF, (w >> 10) & 0x3FF, (w >> 20) & 0xF, w >> 24
        fail.check(j == 1 and k == 1, "%s: dipole word %08X is not of degree and rank 1" % (name, w))
        fail.check(t.prod(s, gr) >> (t.lab - 1) & 1, "%s: dipole %d x GR %d lacks the lab irrep" % (name, s, gr))
        total += dims[s - 1]
    if name != "A1g":
        vector = decompose(ct, [c[1] for c in classes])
        rotations = decompose(ct, [c[1] * c[2] for c in classes])
        fail.check(sorted(t.dip_irreps) == [i + 1 for i, m in enumerate(vector) for _ in range(m)],
                   "%s: dipole irreps are not the translations" % name)
        grs = sorted((w >> 20) & 0xF for w in t.dip_words)
        fail.check(grs == [i + 1 for i, m in enumerate(rotations) for _ in range(m)],
                   "%s: rotational words are not the rotations" % name)
        fail.check(total == 3, "%s: dipole components %d" % (name, total))


def main(argv):
    mode, generator_dir, tables_dir = argv[1], argv[2], argv[3]
    sys.path.insert(0, generator_dir)
    import group_tables
    import pointgroups

    fail = Failures()
    for name in GROUPS:
        path = os.path.join(tables_dir, "Group%s.tbl" % name)
        with open(path, "rb") as f:
            data = f.read()
        group = pointgroups.group_by_name(name)
        if mode == "regenerate":
            fail.check(group_tables.table_bytes(group) == data, "%s differs from the generator's output" % path)
        else:
            t = Table(data)
            check_file(name, t, fail)
            check_theory(name, t, group, fail)
    print("%d failures" % fail.count)
    return 1 if fail.count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
