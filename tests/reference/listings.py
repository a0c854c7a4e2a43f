#!/usr/bin/env python3
"""A small Td project for the energy-level and prediction listings and the
binary-to-text dumps, with the texts those listings must hold, computed here
from the file layouts and the rules of the listings alone.

Writes to fixtures/listings/:
  p0.egn, p1.egn   eigenvector files of polyad 0 (J <= 1: blocks 0 A1,
                   1 A2, 1 F1) and polyad 1 (J <= 1: blocks 0 A2, 1 F2)
  t10.tir          transition moments from polyad 0 to polyad 1: pairs
                   (0 A1 - 0 A2) and (1 F1 - 1 F2)
  t10.exp          observed lines of that transition (CR LF line ends)
  t00.exp          an observed line within polyad 0
  p1.lev           observed levels of polyad 1
  p1.mte, t10.mte  matrix-element files of polyad 1 (kind 17) and of the
                   transition (kind 20)
  p0.elv, p1.elv   the energy-levels files the project must give
                   (3 principal components, operator-number width 6)
  own.prd          predictions in the program's own layout (units 0)
  hitran.prd       the HITRAN-like layout with intensities in cm-2/atm
  geisa.prd        the GEISA-like layout (units 0)
  t00.prd          the listing within polyad 0
  p0.egn.out, t10.tir.blocks, p1.mte.blocks, t10.mte.blocks,
  hamiltonian_td.par.out
                   the text dumps of the binary files (the .blocks files
                   hold the dump up to the operator sets, which the parameter
                   printer writes)

The minimum intensity is 1e-25 in every run.

Run: python3 tests/reference/listings.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "listings")
PARAMETER_FILES = os.path.join(HERE, "fixtures", "parameter_files")

# Td: irrep names as the table holds them, dimensions, parities.
NAMES = ["A1", "A2", "E ", "F1", "F2"]
DIMENSIONS = [1, 1, 2, 3, 3]
PARITIES = [0, 1, 0, 1, 0]
# The lower irrep of an upper irrep under the dipole selection rule (the
# product of the two holds A2), and the intra-polyad rule (the same).
LOWER_IRREP = {1: 2, 2: 1, 3: 3, 4: 5, 5: 4}

MIN_INTENSITY = 1e-25
TO_ATM = 2.4793474833930256e19


def name(g):
    return NAMES[g - 1]


# ------------------------------------------------------------ binary files

def word(kind, mode_sym, sym, q1):
    return kind | (mode_sym << 2) | (sym << 6) | (q1 << 10)


def rotational(j, k, gr, n):
    return (j & 1023) | ((k & 1023) << 10) | ((gr & 15) << 20) | ((n & 255) << 24)


def info(g, order):
    return (g & 15) | ((order & 31) << 4)


def operator_set(set_type, operators, leaves, values=None, mode=5):
    """One-mode binary operator set. operators: (r, tree, cross, info);
    leaves: words for type 3, else (first, second, sym)."""
    n = len(operators)
    leaf_size = 4 if set_type == 3 else 12
    with_values = 1 if values else 0
    body = struct.pack("<i", mode)
    for r, tree, cross, inf in operators:
        body += struct.pack("<IiiI", r, tree, cross, inf)
    if with_values:
        body += b"".join(struct.pack("<i", f) for f, _ in values)
        body += b"".join(struct.pack("<d", v) for _, v in values)
    for leaf in leaves:
        body += struct.pack("<I", leaf) if leaf_size == 4 else struct.pack("<IIi", *leaf)
    head = [36 + len(body), set_type, 0, n, len(leaves), 0, with_values, 1, 1]
    return struct.pack("<9i", *head) + body


# Leaves of the basis functions: one F2 mode with 0, 1 and 2 quanta.
LEAF_WORDS = [word(1, 5, 1, 0), word(1, 5, 5, 1), word(1, 5, 3, 2)]
LEAF_POWER = ["0", "1", "2"]
LEAF_SYMMETRY = [1, 5, 3]

# Blocks (J, G, [(N, GR, tree)]) in key order, and their eigenvalues and
# eigenvectors (vector k at index k).
POLYADS = {
    0: {
        "jmax": 1,
        "blocks": [(0, 1, [(0, 1, 1)]), (1, 2, [(0, 2, 2)]), (1, 4, [(1, 4, 2), (0, 4, 3)])],
        "eigen": {(0, 1): ([0.0], [[1.0]]), (1, 2): ([12.5], [[-1.0]]),
                  (1, 4): ([10.25, 20.75], [[0.6, -0.8], [0.8, 0.6]])},
    },
    1: {
        "jmax": 1,
        "blocks": [(0, 2, [(0, 2, 2)]), (1, 5, [(1, 5, 2), (0, 5, 3)])],
        "eigen": {(0, 2): ([1000.0], [[1.0]]), (1, 5): ([1010.5, 1025.125], [[-0.28, 0.96], [0.96, 0.28]])},
    },
}

# Intensities I[n][m] and weighted moments of the block pairs, keyed by
# (lower J, lower G, upper J, upper G).
PAIRS = {
    (0, 1, 0, 2): ([[2.0e-19]], [[0.5]]),
    (1, 4, 1, 5): ([[3.2e-20, 1.0e-25], [4.5e-21, 7.0e-22]], [[1.5, -0.25], [0.125, 2.0]]),
}

HAMILTONIAN = operator_set(1, [(rotational(0, 0, 1, 0), 1, -1, info(1, 0))], [(word(1, 5, 1, 0), word(1, 5, 1, 0), 1)],
                           values=[(1, 1.5)])
DIPOLE = operator_set(4, [(rotational(1, 1, 4, 0), 1, -1, info(5, 0))], [(word(1, 5, 5, 1), word(1, 5, 1, 0), 5)],
                      values=[(2, 0.125)])


def function_list(p):
    functions = []
    ranges = {}
    for j, g, funcs in POLYADS[p]["blocks"]:
        first = len(functions)
        for n, gr, tree in funcs:
            functions.append((j, g, n, gr, tree))
        ranges[(j, g)] = (first, len(functions))
    return functions, ranges


def function_set(p):
    functions, _ = function_list(p)
    ops = [(rotational(j, j, gr, n), tree, -1, info(g, p)) for j, g, n, gr, tree in functions]
    return operator_set(3, ops, LEAF_WORDS)


def key_order(record):
    p, j, g, up, uj, ug = record[:6]
    return (up, uj, ug, p, j, g)


def eigen_file(path, header, blocks, sets):
    data = b""
    addresses = []
    total = 0
    for key, ranges, values in blocks:
        data += struct.pack("<%dd" % len(values), *values)
        addresses.append(key + ranges + (total, total + len(values)))
        total += len(values)
    with open(path, "wb") as f:
        f.write(("%4s%15d%15d%4d%4d%4d%4d%4d" % ((header[0], total, len(addresses)) + header[1:])).encode())
        f.write(data)
        for a in sorted(addresses, key=key_order):
            f.write(struct.pack("<10i2q", *a))
        for s in sets:
            f.write(s)


def write_egn(p):
    _, ranges = function_list(p)
    blocks = []
    for j, g, _ in POLYADS[p]["blocks"]:
        energies, vectors = POLYADS[p]["eigen"][(j, g)]
        values = list(energies) + [c for v in vectors for c in v]
        blocks.append(((p, j, g, 0, 0, 0), ranges[(j, g)] + (0, 0), values))
    eigen_file(os.path.join(OUT, "p%d.egn" % p), ("Td", 0, POLYADS[p]["jmax"], 1, 1, 1), blocks,
               [HAMILTONIAN, function_set(p)])


def write_tir():
    _, lower = function_list(0)
    _, upper = function_list(1)
    blocks = []
    for (lj, lg, uj, ug), (intensities, moments) in PAIRS.items():
        values = [x for row in intensities for x in row] + [x for row in moments for x in row]
        blocks.append(((0, lj, lg, 1, uj, ug), lower[(lj, lg)] + upper[(uj, ug)], values))
    eigen_file(os.path.join(OUT, "t10.tir"), ("Td", 0, POLYADS[1]["jmax"], 4, 1, 1), blocks,
               [DIPOLE, function_set(0), function_set(1)])


# Matrix-element blocks: key, then per operator of the parameter set its
# elements (value, row, column).
MTE_POLYAD = [((1, 0, 2, 0, 0, 0), [[(1000.0, 0, 0)]]),
              ((1, 1, 5, 0, 0, 0), [[(1010.75, 0, 0), (-0.5, 0, 1), (1024.875, 1, 1)]])]
MTE_TRANSITION = [((0, 0, 1, 1, 0, 2), [[(0.25, 0, 0)]]), ((0, 1, 4, 1, 1, 5), [[(-1.5e-3, 0, 1), (2.5, 1, 0)]])]


def write_mte(path, kind, blocks, lower_p, upper_p):
    _, lower = function_list(lower_p)
    _, upper = function_list(upper_p)
    body = b""
    refer = b""
    addresses = []
    nbody = nrefer = 0
    for key, per_operator in blocks:
        start = nbody
        relative = 0
        for op, elements in enumerate(per_operator):
            refer += struct.pack("<2q", relative, relative + len(elements))
            for value, row, column in elements:
                body += struct.pack("<diHH", value, op, row, column)
            relative += len(elements)
        nbody += relative
        if kind == 17:
            ranges = upper[key[1:3]] + (0, 0)
        else:
            ranges = lower[key[1:3]] + upper[key[4:6]]
        addresses.append(key + ranges + (nrefer, nrefer + len(per_operator), start, nbody))
        nrefer += len(per_operator)
    parameters = operator_set(kind - 16, [(rotational(0, 0, 1, 0), 1, -1, info(1, 0))],
                              [(word(1, 5, 1, 0), word(1, 5, 1, 0), 1)])
    sets = [parameters, function_set(lower_p)] + ([function_set(upper_p)] if kind == 20 else [])
    with open(path, "wb") as f:
        f.write(("%4s%15d%14d%15d%4d%4d%4d" % ("Td", nbody, len(addresses), nrefer, kind, 1, 1)).encode())
        f.write(body)
        for a in sorted(addresses, key=key_order):
            f.write(struct.pack("<10i4q", *a))
        f.write(refer)
        for s in sets:
            f.write(s)


# ---------------------------------------------------------- observed data

def exp_line(number, position, pflag, intensity, iflag, pweight, iweight, lower, upper):
    line = list(" " * 52)

    def put(column, text):
        while len(line) < column + len(text):
            line.append(" ")
        line[column:column + len(text)] = list(text)

    put(0, "%5d" % number)
    put(7, "%12.4f" % position)
    line[19] = pflag
    put(21, "%10.3E" % intensity)
    line[32] = iflag
    put(35, "%8.4f" % pweight)
    put(44, "%7.3f" % iweight)
    put(52, "%d %d %s %d %d %d %s %d" % (lower + upper))
    return "".join(line)


# (number, position, position flag, intensity, intensity flag, weight,
# intensity weight, lower (P, J, name, N), upper)
T10_LINES = [
    (1, 1000.2377, "+", 3.0e-20, "+", 1.0, 0.05, (0, 1, "F1", 1), (1, 1, "F2", 1)),
    (2, 1000.0, "5", 2.5e-19, "a", 1.0, 0.05, (0, 0, "A1", 1), (1, 0, "A2", 1)),
    (3, 1016.0, "+", 0.0, " ", 2.0, 0.05, (0, 1, "F1", 1), (1, 1, "F2", 2)),
]
T00_LINES = [(1, 12.4991, "+", 0.0, " ", 1.0, 0.05, (0, 0, "A1", 1), (0, 1, "A2", 1))]
# Observed levels of polyad 1: label, energy, weight.
P1_LEVELS = [((1, 0, 2, 1), 999.9, 1.0), ((1, 1, 5, 1), 1010.4901, 1.0)]


def level_line(index, label, energy):
    p, j, g, n = label
    return "%5d %2d %2d %3s %4d %11.5f" % (index, p, j, name(g), n, energy)


def write_observations():
    def write(path, lines):
        with open(path, "w", newline="") as f:
            f.write("* observed lines\r\n")
            for entry in lines:
                f.write(exp_line(*entry) + "\r\n")

    write(os.path.join(OUT, "t10.exp"), T10_LINES)
    write(os.path.join(OUT, "t00.exp"), T00_LINES)
    with open(os.path.join(OUT, "p1.lev"), "w", newline="\n") as f:
        f.write("# observed levels\n")
        for i, (label, energy, weight) in enumerate(P1_LEVELS):
            f.write(level_line(i + 1, label, energy) + " %6.2f %2d %6.3f" % (0.0, 1, weight) +
                    " %6.3f R 0( 0A1) V(     1) \n" % 1.0)


# ---------------------------------------------------------- the listings

def levels_of(p):
    """The calculated levels of a polyad in list order: label, energy,
    dominant (K, V) and components sorted by decreasing magnitude."""
    functions, ranges = function_list(p)
    levels = []
    for j, g, _ in POLYADS[p]["blocks"]:
        energies, vectors = POLYADS[p]["eigen"][(j, g)]
        first = ranges[(j, g)][0]
        for k, vector in enumerate(vectors):
            components = sorted(enumerate(vector), key=lambda c: -abs(c[1]))
            dominant = functions[first + components[0][0]]
            levels.append({"label": (p, j, g, k + 1), "energy": energies[k], "K": dominant[2], "V": dominant[4],
                           "components": components, "first": first, "n": len(vector)})
    return levels


def function_label(function):
    j, g, n, gr, tree = function
    return "R%2d(%2d%s)" % (j, n, name(gr)) + " V(%6d) " % tree


def observed_columns(observed, calculated, count, spread):
    if observed < 0:
        return " ****** **       "
    d = (observed - calculated) * 1000
    if abs(d) > 9999:
        return " ****** %2d       " % count
    if abs(d) <= 99.99:
        return " %6.2f %2d %6.3f" % (d, count, spread)
    if abs(d) <= 999.9:
        return " %6.1f %2d %6.3f" % (d, count, spread)
    return " %6.0f %2d %6.3f" % (d, count, spread)


def experimental_energies():
    """Experimental energy, count and spread of the levels of polyad 1: the
    weighted mean (weights 1 / w) of position + lower energy of its lines
    with a marked position flag, and of its observed energy."""
    lower = {tuple(l["label"]): l["energy"] for l in levels_of(0)}
    index = {n: i + 1 for i, n in enumerate(NAMES)}
    index.update({n.strip(): i + 1 for i, n in enumerate(NAMES)})
    contributions = {}
    for number, position, pflag, _, _, weight, _, low, up in T10_LINES:
        if pflag != "+":
            continue
        low_label = (low[0], low[1], index[low[2]], low[3])
        up_label = (up[0], up[1], index[up[2]], up[3])
        contributions.setdefault(up_label, []).append((position + lower[low_label], weight))
    for label, energy, weight in P1_LEVELS:
        contributions.setdefault(label, []).append((energy, weight))
    result = {}
    for label, values in contributions.items():
        s = sum(e / w for e, w in values)
        total = sum(1 / w for _, w in values)
        mean = s / total
        d = sum((e - mean) ** 2 / w ** 2 for e, w in values)
        n = len(values)
        result[label] = (mean, n, math.sqrt(d / n) if n > 1 and d / n > 0 else 0.0)
    return result


def write_elv():
    experimental = experimental_energies()
    for p in (0, 1):
        functions, _ = function_list(p)
        text = "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__\n"
        for i, level in enumerate(levels_of(p)):
            text += level_line(i + 1, level["label"], level["energy"])
            observed, count, spread = experimental.get(level["label"], (-1.0, 0, 0.0))
            text += observed_columns(observed, level["energy"], count, spread)
            for position, coefficient in level["components"][:min(3, level["n"])]:
                text += " %6.3f " % coefficient + function_label(functions[level["first"] + position])
            text += "\n"
        with open(os.path.join(OUT, "p%d.elv" % p), "w", newline="\n") as f:
            f.write(text)


def observations():
    index = {n.strip(): i + 1 for i, n in enumerate(NAMES)}
    result = {}
    for number, position, pflag, intensity, iflag, weight, iweight, low, up in T10_LINES:
        key = ((up[0], up[1], index[up[2]], up[3]), (low[0], low[1], index[low[2]], low[3]))
        result[key] = (position, pflag, intensity, iflag)
    return result


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def matched(flag):
    return flag == "+" or flag.isalpha()


def global_index(p, v):
    return {1: 1, 2: 4, 3: 17}.get(p, 0) + v


def predictions(layout, factor):
    lower_levels = {l["label"]: l for l in levels_of(0)}
    upper_levels = {l["label"]: l for l in levels_of(1)}
    lower_functions, _ = function_list(0)
    upper_functions, _ = function_list(1)
    observed = observations()

    def dominant(level, functions):
        function = functions[level["first"] + level["components"][0][0]]
        return function[2], function[4], LEAF_POWER[function[4] - 1], name(LEAF_SYMMETRY[function[4] - 1])

    text = ""
    # Pairs in the order of the upper blocks (J, then G).
    for (lj, lg, uj, ug), (intensities, _) in sorted(PAIRS.items(), key=lambda item: (item[0][2], item[0][3])):
        assert LOWER_IRREP[ug] == lg
        for n, row in enumerate(intensities):
            upper = upper_levels[(1, uj, ug, n + 1)]
            uk, uv, uleaves, usym = dominant(upper, upper_functions)
            for m, value in enumerate(row):
                intensity = value * factor
                if not intensity > MIN_INTENSITY:
                    continue
                lower = lower_levels[(0, lj, lg, m + 1)]
                lk, lv, lleaves, lsym = dominant(lower, lower_functions)
                nu = upper["energy"] - lower["energy"]
                match = observed.get(((1, uj, ug, n + 1), (0, lj, lg, m + 1)))
                position_matched = match is not None and matched(match[1])
                position = match[0] if position_matched else nu
                code = "532" if position_matched else "332"
                if layout == "own":
                    line = "%11.5f %9.2e " % (nu, intensity)
                    line += "%2d %2d %3s %3d" % (0, lj, name(lg), m + 1) + " " + "%2d %2d %3s %3d" % (
                        1, uj, name(ug), n + 1)
                    line += " K%2d %2d V%3d %3d" % (lk, uk, lv, uv)
                    if position_matched:
                        d = (nu - match[0]) * 1000
                        line += " %s ********" % match[1] if abs(d) > 999.9 else " %s %8.3f" % (match[1], d)
                    else:
                        line += " " * 11
                    if match is not None and matched(match[3]):
                        io = float32(match[2])
                        o = (io - intensity) * 100 / io if abs(io) > 1e-32 else 0.0
                        line += " %s ******" % match[3] if abs(o) > 999.9 else " %s %6.1f" % (match[3], o)
                    else:
                        line += " " * 9
                    line += " " + lleaves + " %2s " % lsym + uleaves + " %2s" % usym
                    line += " %11.6f\n" % lower["energy"]
                elif layout == "hitran":
                    line = " 63 %11.6f %8.2e" % (position, intensity) + " " * 21 + "%9.4f" % lower["energy"] + " " * 13
                    line += code
                    # NumberOfGroup of Td is 0.
                    line += "%2d %2d %2d%2s%3d  %2d%2s%3d    %3s\n" % (
                        global_index(1, uv), global_index(0, lv), uj, name(ug), n + 1, lj, name(lg), m + 1, str(uj))
                else:
                    line = "%10.6f %10.3e      %10.3f " % (position, intensity, lower["energy"])
                    line += "%2d %2d  %2d%2d%2s%3d  %2d%2d%2s%3d      %3s\n" % (
                        global_index(1, uv), global_index(0, lv), uj, uk, name(ug), n + 1, lj, lk, name(lg), m + 1,
                        code)
                text += line
    return text


def intra_polyad():
    """Pairs of polyad 0 levels with |dJ| = 1, equal K and A2 in the product
    of their symmetries, lower energy first."""
    levels = levels_of(0)
    index = {n.strip(): i + 1 for i, n in enumerate(NAMES)}
    observed = {((up[0], up[1], index[up[2]], up[3]), (low[0], low[1], index[low[2]], low[3])): (position, pflag)
                for _, position, pflag, _, _, _, _, low, up in T00_LINES}
    text = "#   Energy Calc P_ J_ _C_ _N__ EnergyLower K_ V_ P_ J_ _C_ _N__ EnergyUpper K_ V_ \n"
    for i, s in enumerate(levels):
        for v in levels[i + 1:]:
            if abs(v["label"][1] - s["label"][1]) != 1 or v["K"] != s["K"]:
                continue
            if LOWER_IRREP[v["label"][2]] != s["label"][2]:
                continue
            lower, upper = (v, s) if v["energy"] < s["energy"] else (s, v)
            energy = upper["energy"] - lower["energy"]
            line = "%11.5f %9.2e " % (energy, 0.0)
            line += "%2d %2d %3s %3d" % (lower["label"][:2] + (name(lower["label"][2]), lower["label"][3]))
            line += " " + "%2d %2d %3s %3d" % (upper["label"][:2] + (name(upper["label"][2]), upper["label"][3]))
            line += " K%2d %2d V%2d %2d" % (lower["K"], upper["K"], lower["V"], upper["V"])
            match = observed.get((upper["label"], lower["label"]))
            if match and matched(match[1]):
                d = (energy - match[0]) * 1000
                line += (" %s ********" % match[1] if abs(d) > 999.9 else " %s %8.3f" % (match[1], d)) + " " * 9
            else:
                line += " " * 18
            text += line + "\n"
    return text


# ---------------------------------------------------------- text dumps

def egn_dump(p):
    functions, _ = function_list(p)
    text = "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__\n"
    index = 1
    for level in levels_of(p):
        text += level_line(index, level["label"], level["energy"]) + " ****** **       "
        index += 1
        for position, coefficient in level["components"][:min(3, level["n"])]:
            text += " %6.3f " % coefficient + function_label(functions[level["first"] + position])
        text += "\n"
    return text


def tir_dump():
    text = ""
    for (lj, lg, uj, ug), (intensities, moments) in sorted(PAIRS.items(), key=lambda item: (item[0][2], item[0][3])):
        text += "\n Upper P=%2d J=%3d G=%2d   Lower P=%2d J=%3d G=%2d\n" % (1, uj, ug, 0, lj, lg)
        for n, row in enumerate(intensities):
            for m, value in enumerate(row):
                text += "NUpper=%3d NLower=%3d I=%13.5e M=%13.5e\n" % (n + 1, m + 1, value, moments[n][m])
    return text + "Dipole Moment parameters:\n"


def mte_dump(kind, blocks):
    text = " <F|H|F> corresponded numbres <F| and H in the end of file\n"
    refer = 0
    order = sorted(range(len(blocks)), key=lambda i: key_order(blocks[i][0]))
    starts = []
    for key, per_operator in blocks:
        starts.append(refer)
        refer += len(per_operator)
    for i in order:
        key, per_operator = blocks[i]
        p, j, g, up, uj, ug = key
        if kind == 17:
            text += "Polyad=%d J=%2d G=%s  Begin=%7d End=%7d\n" % (p, j, name(g), starts[i], starts[i] + len(per_operator))
            relative = 0
            for op, elements in enumerate(per_operator):
                if elements:
                    text += "References #H=%7d %7d %7d\n" % (op + 1, relative, relative + len(elements))
                relative += len(elements)
        else:
            text += "Lower: Polyad=%d J=%2d G=%s  Upper: Polyad=%d J=%2d G=%s\n" % (p, j, name(g), up, uj, name(ug))
        text += "\n"
        k = 0
        for op, elements in enumerate(per_operator):
            for value, row, column in elements:
                text += "%5d <%8d| H=%8d |%8d>  %25.14E\n" % (k, row + 1, op + 1, column + 1, value)
                k += 1
    return text + "Hamiltonian:\n"


def par_dump():
    """hamiltonian_td.par: its tree lines as the file holds them, then the
    normalisation factor and the phase-convention coefficient of every
    operator. The diagonal operators of rank K = 0 there have trees without
    quanta, whose vibrational symmetry counts as A1."""
    with open(os.path.join(PARAMETER_FILES, "hamiltonian_td.par")) as f:
        lines = f.read().splitlines()
    tree_lines = [l for l in lines if l[6:8] == " V"]
    with open(os.path.join(PARAMETER_FILES, "hamiltonian_td.fields")) as f:
        fields = [l.split() for l in f.read().splitlines()[1:]]
    text = "".join(l + "\n" for l in tree_lines)
    text += "COEFF1=1./Group->r[Ham.pTensors[i1].r.G-1].SqrtSpace\n"
    text += "if(Ham.pTensors[i1].Diag==1) COEFF1/=2.\n"
    text += "__#___ D _______COEFF1____________ _______BETA______________\n"
    for i, row in enumerate(fields):
        j, k, gr, diag = int(row[0]), int(row[1]), int(row[3]), int(row[13])
        coeff1 = 1 / math.sqrt(DIMENSIONS[gr - 1]) / (2 if diag else 1)
        beta = coeff1
        if PARITIES[gr - 1]:
            beta = -beta
        if diag and k == 0:
            beta *= (math.sqrt(3) / 4) ** (j >> 1)
            if j & 2:
                beta = -beta
        text += "%6d %1d %25.15f %25.15f\n" % (i + 1, diag, coeff1, beta)
    return text


def main():
    os.makedirs(OUT, exist_ok=True)
    write_egn(0)
    write_egn(1)
    write_tir()
    write_mte(os.path.join(OUT, "p1.mte"), 17, MTE_POLYAD, 1, 1)
    write_mte(os.path.join(OUT, "t10.mte"), 20, MTE_TRANSITION, 0, 1)
    write_observations()
    write_elv()
    outputs = {
        "own.prd": predictions("own", 1.0),
        "hitran.prd": predictions("hitran", TO_ATM),
        "geisa.prd": predictions("geisa", 1.0),
        "t00.prd": intra_polyad(),
        "p0.egn.out": egn_dump(0),
        "t10.tir.blocks": tir_dump(),
        "p1.mte.blocks": mte_dump(17, MTE_POLYAD),
        "t10.mte.blocks": mte_dump(20, MTE_TRANSITION),
        "hamiltonian_td.par.out": par_dump(),
    }
    for name_, text in outputs.items():
        with open(os.path.join(OUT, name_), "w", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
