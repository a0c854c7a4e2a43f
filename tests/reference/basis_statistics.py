#!/usr/bin/python3
"""Reference statistics by vibrational basis for a small polyad.

Polyad 1 of a two-mode model of the group Td: four bases (trees 1 to 4, three
nodes per tree), basis 4 used by no block. Blocks (P J C: functions -> bases):
  1 1 F2 (C 5): functions 0 1 2 -> bases 1 2 3
  1 2 A1 (C 1): functions 3 4   -> bases 1 3
Eigenvectors are orthonormal (numpy QR of a seeded random matrix).

Writes fixtures/basis_statistics.txt:
  function <tree>                           basis functions in order
  block P J C first end / values ... / vectors ...   (vector k at k dim)
  level P J C N calc obs weight             the level array in order
  line position weight posflag intflag Iobs Icalc wI upper lower   ('_' = blank)
  observed <indices into the level array>
  case <name> kind modes NPARM jlimit extra sumWeighted
  ... expected report lines ... / end
The expected statistics are sums with numpy over the same data, written
with the report's layout by Python's own formatting.
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
NODES = 3
BASES = 4

rng = np.random.default_rng(11)


def orthonormal(n):
    q, _ = np.linalg.qr(rng.normal(size=(n, n)))
    return q.T  # rows are eigenvectors


FUNCTIONS = [1, 2, 3, 1, 3]  # basis of each function; tree = basis x NODES
BLOCKS = {(1, 1, 5): (0, 3), (1, 2, 1): (3, 5)}
VECTORS = {key: orthonormal(end - first) for key, (first, end) in BLOCKS.items()}
VALUES = {(1, 1, 5): [3000.1, 3010.2, 3020.3], (1, 2, 1): [3050.4, 3060.5]}

# Level array: lower levels of polyad 0, then the upper levels of polyad 1.
LEVELS = [
    (0, 0, 1, 1, 0.0, -1.0, -1.0),
    (0, 1, 5, 1, 10.0, -1.0, -1.0),
    (0, 2, 1, 1, 30.0, -1.0, -1.0),
    (1, 1, 5, 1, 3000.1, 3000.1003, 0.002),   # observed level
    (1, 1, 5, 2, 3010.2, -1.0, -1.0),
    (1, 1, 5, 3, 3020.3, 3020.2991, 0.001),   # observed level
    (1, 2, 1, 1, 3050.4, 3050.4012, 0.003),   # observed level, J 2
    (1, 2, 1, 2, 3060.5, -1.0, -1.0),
]
OBSERVED = [3, 5, 6, 0]  # level 0 is in polyad 0: never counted

# position weight posflag intflag Iobs Icalc wI upper lower
LINES = [
    (3000.1004, 0.001, "+", "+", 2.0e-20, 1.9e-20, 0.05, 3, 0),
    (2990.0996, 0.002, "a", "_", 1.0e-20, 1.2e-20, 0.10, 3, 1),
    (3000.2013, 0.001, "+", "+", 4.0e-21, 4.1e-21, 0.02, 4, 1),
    (3010.3002, 0.004, "%", "%", 3.0e-21, 2.8e-21, 0.05, 5, 1),   # extra flag character
    (3020.3010, 0.001, "-", "+", 5.0e-21, 5.5e-21, 0.05, 5, 0),   # position unmarked
    (3020.4005, 0.002, "+", "+", 6.0e-21, 6.1e-21, 0.04, 6, 2),   # J 2
    (3030.4990, 0.001, "B", "_", 1.0e-21, 1.0e-21, 0.10, 7, 2),   # J 2
    (10.0003, 0.001, "+", "+", 1.0e-22, 1.1e-22, 0.10, 1, 0),     # upper level in polyad 0
]


def marked(flag, extra):
    return flag == "+" or flag.isalpha() or (flag != "_" and flag in extra)


def observations(kind, jlimit, extra):
    """(label, h, l) in the program's order: lines, then observed levels."""
    out = []
    for pos, w, pflag, iflag, iobs, icalc, wi, up, lo in LINES:
        label = LEVELS[up][:4]
        if label[0] != 1 or (jlimit > 0 and label[1] > jlimit):
            continue
        if kind == 1:
            if not marked(pflag, extra):
                continue
            h = pos - (LEVELS[up][4] - LEVELS[lo][4])
            l = h / w
        else:
            if not marked(iflag, extra):
                continue
            iobs32, icalc32, wi32 = np.float32(iobs), np.float32(icalc), np.float32(wi)
            rel = np.float32((iobs32 - icalc32) / iobs32)
            h = float(rel)
            l = float(np.float32(rel / wi32))
        out.append((label, h, l))
    for i in OBSERVED:
        p, j, c, n, calc, obs, weight = LEVELS[i]
        if p != 1 or (jlimit > 0 and j > jlimit) or weight <= 0:
            continue
        h = obs - calc
        out.append(((p, j, c, n), h, h / weight))
    return out


def case(name, kind, modes, nparm, jlimit, extra):
    obs = observations(kind, jlimit, extra)
    hs = np.array([h for _, h, _ in obs])
    ls = np.array([l for _, _, l in obs])
    count = len(obs)
    lines = []
    if modes >= 2:
        w = np.zeros(BASES + 1)
        u = np.zeros(BASES + 1)
        r = np.zeros(BASES + 1)
        for (p, j, c, n), h, l in obs:
            first, _ = BLOCKS[(p, j, c)]
            vec = VECTORS[(p, j, c)][n - 1]
            for k, comp in enumerate(vec):
                b = FUNCTIONS[first + k]
                w[b] += comp * comp
                u[b] += comp * comp * l * l
                r[b] += comp * comp * h * h
        # Sum rules of normalised eigenvectors.
        assert abs(w.sum() - count) < 1e-9 and abs(r.sum() - (hs ** 2).sum()) < 1e-12
        lines.append("Statistic for %4d Vibrational Bases:" % BASES)
        lines.append("Vibr __#Lines_ ____RMS____ ____StDev___")
        for b in range(1, BASES + 1):
            text = "%4d %9.2f" % (b, w[b])
            if w[b] > 1e-6 and u[b] > 0:
                text += " %10.4e %12.5f" % (math.sqrt(r[b] / w[b]), math.sqrt(u[b] / w[b]))
            lines.append(text)
    if count <= nparm:
        lines.append("#Transitions+#Levels=%d <= NumberVarParm=%d" % (count, nparm))
    else:
        lines.append("RMS=%10.4e StDev=%10.4e StDev'=%10.4e" % (
            math.sqrt((hs ** 2).sum() / count), math.sqrt((ls ** 2).sum() / count),
            math.sqrt((ls ** 2).sum() / (count - nparm))))
        lines.append("#Transitions+#Levels=%6d #VarParm=%6d JUp=%3d" % (count, nparm, jlimit))
    return [f"case {name} {kind} {modes} {nparm} {jlimit} {extra or '-'} {float((ls ** 2).sum())!r}"] + lines + ["end"]


def main():
    out = ["function %d" % (b * NODES) for b in FUNCTIONS]
    for key, (first, end) in BLOCKS.items():
        out.append("block %d %d %d %d %d" % (*key, first, end))
        out.append("values " + " ".join(repr(v) for v in VALUES[key]))
        out.append("vectors " + " ".join(repr(float(x)) for x in VECTORS[key].reshape(-1)))
    for level in LEVELS:
        out.append("level %d %d %d %d %r %r %r" % level)
    for pos, w, pf, inf, iobs, icalc, wi, up, lo in LINES:
        out.append("line %r %r %s %s %r %r %r %d %d" % (pos, w, pf, inf, iobs, icalc, wi, up, lo))
    out.append("observed " + " ".join(str(i) for i in OBSERVED))
    out += case("positions", 1, 2, 2, 0, "%")
    out += case("positions_j1", 1, 2, 2, 1, "")
    out += case("intensities", 0, 2, 3, 0, "%")
    out += case("one_mode", 1, 1, 1, 0, "%")
    out += case("too_few", 1, 2, 9, 0, "%")   # 9 observations
    out += case("one_more", 1, 1, 8, 0, "%")  # StDev' divides by 1
    with open(os.path.join(FIXTURES, "basis_statistics.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
