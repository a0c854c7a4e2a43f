#!/usr/bin/env bash
# The bundled example calculated with the nuclear statistical weights
# 0|4|2 (A1, A2, E; a PH3-type molecule, whose A1 levels do not exist) in
# place of its 4|4|4: no predicted line has a level of A1, and the E-E
# lines are those of 4|4|4 at half the intensity (the weight of E halved).
#   tests/example/zero_weights.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated (with 4|4|4) in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
work=$(empty_folder "$2")
calculated=$(absolute "$3")

# The same project with the weights 0|4|2: its transition moments and
# predictions made again.
copy_example "$work/weights042"
python3 - ch3d.plk <<'PYTHON'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
# The weights follow the irreps of the six modes, which come first.
at = data.index(struct.pack('<6i', 1, 1, 1, 3, 3, 3)) + 24
assert struct.unpack('<3i', data[at:at + 12]) == (4, 4, 4)
data[at:at + 12] = struct.pack('<3i', 0, 4, 2)
open(path, 'wb').write(data)
PYTHON
rm Ground_Dyad.tir Ground_Dyad.prd
"$bin/pelk" --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build with the weights 0|4|2"; }

python3 - "$calculated/Ground_Dyad.prd" Ground_Dyad.prd <<'PYTHON' || fail "the predictions with the weights 0|4|2"
import sys

def lines(path):
    # wavenumber, intensity, lower (P J C N), upper (P J C N)
    out = []
    for line in open(path):
        f = line.split()
        out.append((f[0], float(f[1]), tuple(f[2:6]), tuple(f[6:10])))
    return out

full, zero = lines(sys.argv[1]), lines(sys.argv[2])
assert zero, "no line"
a1 = [l for l in zero if l[2][2] == 'A1' or l[3][2] == 'A1']
assert not a1, "lines with a level of A1: %s" % (a1[:3],)
ee = [l for l in full if l[2][2] == 'E' and l[3][2] == 'E']
assert [(l[0], l[2], l[3]) for l in zero] == [(l[0], l[2], l[3]) for l in ee], "not the E-E lines"
for a, b in zip(ee, zero):
    assert abs(b[1] / a[1] - 0.5) < 0.01, "intensity %g against %g" % (b[1], a[1])
print("%d lines, none with a level of A1" % len(zero))
PYTHON
echo "zero weights: no line of a level of weight 0"
