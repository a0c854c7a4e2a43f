#!/usr/bin/python3
"""Writes the point-group tables GroupTd.tbl and GroupC3v.tbl that the
console-tool tests read from their own tables folder (tests/tools/tables/).

Layout, little-endian: name (4 bytes), group number, number of
representations n, number of dipole operators m, laboratory dipole
representation (int32 each); n records of 64 bytes (sqrt of the dimension as
a double, index, dimension, parity, name in 4 bytes, ten symmetric-power
words); m rotational words of the dipole operators; m dipole
representations; the n x n product table of bit masks.

The products are computed here from the character tables, not typed in.
"""
import hashlib
import math
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "tables")

# Characters on the classes, and the class sizes.
TD = {
    "classes": [1, 8, 3, 6, 6],  # E, 8C3, 3C2, 6S4, 6sd
    "irreps": [  # name, characters, parity, symmetric-power words
        ("A1", [1, 1, 1, 1, 1], 0, [0x10, 0x10]),
        ("A2", [1, 1, 1, -1, -1], 1, [0x10, 0x20]),
        ("E ", [2, -1, 2, 0, 0], 0, [0x10, 0x2110, 0x30, 0x30, 0x2110, 0x30, 0x30]),
        ("F1", [3, 0, -1, 1, -1], 1,
         [0x10, 0x20, 0x3010, 0x40, 0x50, 0x3120, 0x31302110, 0x5140, 0x5041, 0x33322011]),
        ("F2", [3, 0, -1, -1, 1], 0,
         [0x10, 0x10, 0x3010, 0x50, 0x50, 0x3010, 0x31302110, 0x5041, 0x5041, 0x31302110]),
    ],
    "number": 0,
    "dipole": [(0x00400401, 5)],
    "laboratory": 2,
}
C3V = {
    "classes": [1, 2, 3],  # E, 2C3, 3sv
    "irreps": [
        ("A1", [1, 1, 1], 0, [0x10, 0x10]),
        ("A2", [1, 1, -1], 1, [0x10, 0x20]),
        ("E ", [2, -1, 0], 0, [0x10, 0x2110, 0x30, 0x30, 0x2110, 0x30, 0x30]),
    ],
    "number": 2,
    "dipole": [(0x00200401, 1), (0x01300401, 3)],
    "laboratory": 2,
}

# SHA-256 of the same tables as derived in the project's group-table notes.
EXPECTED = {
    "Td": "a3c10a994ede3f737edaa1b454eff8d232e64c5c516c97d18116a805fbe9b828",
    "C3v": "e8c92de9393db1cca674db8dbcedd74f9f28fb447aac1ec730b5e0514c7f5c49",
}


def product_mask(group, a, b):
    order = sum(group["classes"])
    chi_a, chi_b = group["irreps"][a][1], group["irreps"][b][1]
    mask = 0
    for c, (_, chi_c, _, _) in enumerate(group["irreps"]):
        mult = sum(s * x * y * z for s, x, y, z in zip(group["classes"], chi_a, chi_b, chi_c)) // order
        if mult:
            mask |= 1 << c
    return mask


def table_bytes(name, group):
    irreps = group["irreps"]
    n, m = len(irreps), len(group["dipole"])
    data = name.encode().ljust(4, b"\0")
    data += struct.pack("<4i", group["number"], n, m, group["laboratory"])
    for i, (rname, chars, parity, powers) in enumerate(irreps):
        dim = chars[0]
        words = (powers + [0] * 10)[:10]
        data += struct.pack("<d3i", math.sqrt(dim), i + 1, dim, parity)
        data += rname.encode().ljust(4, b"\0")
        data += struct.pack("<10I", *words)
    data += struct.pack("<%dI" % m, *[w for w, _ in group["dipole"]])
    data += struct.pack("<%di" % m, *[r for _, r in group["dipole"]])
    for a in range(n):
        for b in range(n):
            data += struct.pack("<i", product_mask(group, a, b))
    return data


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, group in (("Td", TD), ("C3v", C3V)):
        data = table_bytes(name, group)
        digest = hashlib.sha256(data).hexdigest()
        if digest != EXPECTED[name]:
            raise SystemExit("Group%s.tbl differs from the derived table: %s" % (name, digest))
        with open(os.path.join(OUT, "Group%s.tbl" % name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
