#!/usr/bin/env python3
"""Writes the phase files of the tables directory: c3v_e.pha (C3v, E modes),
qrv_e.pha (Td, E modes) and qrv_f2.pha (Td, F2 modes).

A phase file is a parameter file of type FUNCTION_PHASE: five header lines,
the size line, then one line per vibrational word of the mode,
"%6d V", the word in parenthesised form, " " and its phase, "+" or "-".
The words are those the operator-set builder makes for every power 0..8
(partitions in builder order, one word per component of the power code of
the partition's class), read from the committed Group<name>.tbl files so
that the irrep names, l digits and components match them byte for byte.

A phase multiplies every basis function of its word by -1, which changes the
signs of eigenvector components but no energy or intensity. The committed
files give every word the phase "+"; --random-signs SEED writes seeded
random phases instead (for the invariance tests, never committed).

Usage: make_phase_files.py TABLES_DIRECTORY OUTPUT_DIRECTORY [--random-signs SEED]
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import symmetrisation  # noqa: E402

# (file, group, mode irrep) of every phase file.
PHASE_FILES = [("c3v_e.pha", "C3v", 3), ("qrv_e.pha", "Td", 3), ("qrv_f2.pha", "Td", 5)]
MAX_POWER = 8

HEADER_SIZE = 20
IRREP_SIZE = 64
QUANTA_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|"


def read_irreps(tables_dir, group):
    """[(name, dimension, power codes)] of Group<group>.tbl, in table order."""
    with open(os.path.join(tables_dir, "Group%s.tbl" % group), "rb") as f:
        data = f.read()
    name = data[:4].split(b"\0")[0].decode("ascii")
    if name != group:
        raise ValueError("Group%s.tbl holds %s" % (group, name))
    count = struct.unpack_from("<i", data, 8)[0]
    irreps = []
    for i in range(count):
        base = HEADER_SIZE + IRREP_SIZE * i
        space = struct.unpack_from("<i", data, base + 12)[0]
        irrep_name = data[base + 20:base + 24].split(b"\0")[0].decode("ascii")
        codes = struct.unpack_from("<10I", data, base + 24)
        irreps.append((irrep_name, space, codes))
    return irreps


def words(irreps, mode, power):
    """Texts of the words of one power, in builder order."""
    _, dim, codes = irreps[mode - 1]
    out = []
    for partition in symmetrisation.partitions(power):
        cls = symmetrisation.power_class(dim, partition)
        if cls is None:
            continue
        code = codes[cls[0]]
        for i in range(4):
            component = (code >> (8 * i)) & 0xFF
            sym, l_index = component >> 4, component & 0x3
            if i > 0 and sym == 0:
                break
            quanta = "".join(QUANTA_CHARS[q] for q in partition[:dim])
            if dim == 3:
                quanta += str(l_index)
            out.append("(%s)%s" % (quanta, irreps[sym - 1][0]))
    return out


def phase_file_text(tables_dir, group, mode, rng=None):
    irreps = read_irreps(tables_dir, group)
    mode_name = irreps[mode - 1][0].strip()
    entries = [w for p in range(MAX_POWER + 1) for w in words(irreps, mode, p)]
    signs = "all_plus" if rng is None else "random_signs"
    lines = [
        ">FUNCTION_PHASE",
        ">%s" % group,
        ">phase_table",
        ">%d" % mode,
        ">%s_words_P0-%d_%s" % (mode_name, MAX_POWER, signs),
        ">0 1 1 %d" % len(entries),
    ]
    for number, word in enumerate(entries, start=1):
        sign = "+" if rng is None or rng.random() < 0.5 else "-"
        lines.append("%6d V%s %s" % (number, word, sign))
    return "\n".join(lines) + "\n"


def main(argv):
    args = argv[1:]
    seed = None
    if "--random-signs" in args:
        at = args.index("--random-signs")
        if at + 1 >= len(args):
            sys.stderr.write(__doc__)
            return 2
        seed = int(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    tables_dir, out_dir = args
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(seed) if seed is not None else None
    for file_name, group, mode in PHASE_FILES:
        text = phase_file_text(tables_dir, group, mode, rng)
        path = os.path.join(out_dir, file_name)
        temporary = path + ".tmp"
        with open(temporary, "w", newline="\n") as f:
            f.write(text)
        os.replace(temporary, path)
        print("%s: %d words" % (path, text.count("\n") - 6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
