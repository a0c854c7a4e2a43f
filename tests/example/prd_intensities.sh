#!/usr/bin/env bash
# The intensity column of the calculated example's predictions, as the
# file-formats help page describes it: for a line whose upper level has an
# A1/A2 partner (a level of the other symmetry of the same polyad and J
# within 0.001 cm-1) the calculated intensity is compared with half the
# observed one. The example's observed lines carry the pair's intensity on
# such lines and 2 % noise on every line, so every comparison lies within
# 10 %, where the whole pair's intensity would give about 50 %.
#   tests/example/prd_intensities.sh SOURCE_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
source=$(absolute "$1")
calculated=$(absolute "$2")

grep -q 'is <b>half</b> the observed' "$source/help/html1/file_formats.htm" ||
  fail "the help page does not say that half the observed intensity is compared"
python3 - "$calculated/Dyad.elv" "$calculated/Ground_Dyad.prd" <<'PYTHON'
import sys
levels = {}
for line in open(sys.argv[1]):
    if line.startswith('#'):
        continue
    f = line.split()
    levels[(int(f[1]), int(f[2]), f[3], int(f[4]))] = float(f[5])


def has_partner(P, J, C, N):
    other = {'A1': 'A2', 'A2': 'A1'}.get(C)
    return other is not None and any(
        abs(levels[(P, J, C, N)] - e) < 0.001 for (p, j, c, n), e in levels.items() if (p, j, c) == (P, J, other))


compared = {True: [], False: []}
for line in open(sys.argv[2]):
    f = line.split()
    # position intensity, lower P J C N, upper P J C N, K k k, V v v, then the
    # position flag and difference and the intensity flag and per cent.
    v = f.index('V')
    if len(f) < v + 7 or f[v + 5] not in '+*' or not f[v + 6].lstrip('-').replace('.', '').isdigit():
        continue
    upper = (int(f[6]), int(f[7]), f[8], int(f[9]))
    compared[has_partner(*upper)].append((abs(float(f[v + 6])), line.rstrip()))
pairs, single = compared[True], compared[False]
print(f"{len(pairs)} lines to a level with an A1/A2 partner, {len(single)} others")
if len(pairs) < 20 or len(single) < 20:
    sys.exit("FAILED: too few compared lines")
worst = max(pairs + single)
print(f"largest difference {worst[0]} %: {worst[1]}")
if worst[0] > 10:
    sys.exit("FAILED: a line is compared with more than its own share of the observed intensity")
print("predictions: half the observed intensity of an A1/A2 pair")
PYTHON
