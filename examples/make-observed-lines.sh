#!/usr/bin/env bash
# Makes the example's observed lines once, from its own model:
#   examples/make-observed-lines.sh BIN_DIR
# calculates the example with the values stated in ch3d-values.sh and writes
# its predicted lines, with Gaussian noise of the stated deviations on their
# positions and intensities, in the layout of observed-line files to
# examples/Ground_Dyad.exp (committed): both flags marked, the position
# deviation as position weight and the relative intensity deviation as
# intensity weight, the assignment from column 52.
#
# The intensity fit halves the observed intensity of a line whose upper level
# has a degenerate partner of the other symmetry (A1 and A2 within 0.001
# cm-1, the transition's option "Divide by 2 observed intensity for
# unresolved degenerate A1+A2"): such a line is observed as one with its
# partner line, so each member carries the pair's sum (its own intensity and
# that of the partner line at its position, or twice its own when no
# predicted line falls there), and the two members of a pair carry one
# observed position and intensity.
set -euo pipefail
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
. "$examples/ch3d-values.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mv "$examples/Ground_Dyad.exp" "$work/previous.exp" 2>/dev/null || true
if ! bash "$examples/calculate.sh" "$bin" "$work/calc" > "$work/calculate.log"; then
  mv "$work/previous.exp" "$examples/Ground_Dyad.exp" 2>/dev/null || true
  cat "$work/calculate.log" >&2
  exit 1
fi
python3 - "$work/calc" "$examples/Ground_Dyad.exp" "$LINE_NOISE" "$INTENSITY_NOISE" "$LINE_NOISE_SEED" \
  "$HAMILTONIAN_VALUES" "$DIPOLE_VALUES" <<'PY'
import random
import sys

calc, exp, sigma, relative, seed, values, dipole = sys.argv[1:8]
sigma, relative, seed = float(sigma), float(relative), int(seed)
noise = random.Random(seed)
partner = {"A1": "A2", "A2": "A1"}


def energies(path):
    levels = {}
    for text in open(path):
        fields = text.split()
        if text.startswith("#") or len(fields) < 6:
            continue
        levels[(int(fields[1]), int(fields[2]), fields[3], int(fields[4]))] = float(fields[5])
    return levels


levels = {**energies(calc + "/Ground.elv"), **energies(calc + "/Dyad.elv")}
lines = []
for text in open(calc + "/Ground_Dyad.prd"):
    fields = text[23:].split()
    if len(text) < 62 or len(fields) < 8:
        continue
    lower = (int(fields[0]), int(fields[1]), fields[2], int(fields[3]))
    upper = (int(fields[4]), int(fields[5]), fields[6], int(fields[7]))
    lines.append({"position": float(text[0:11]), "intensity": float(text[11:22]), "lower": lower, "upper": upper,
                  "assignment": " ".join(fields[:8])})


def partners(upper):
    if upper[2] not in partner or upper not in levels:
        return []
    return [level for level, energy in levels.items()
            if level[:2] == upper[:2] and level[2] == partner[upper[2]] and abs(energy - levels[upper]) < 0.001]


# The members of each observed line: a line alone, or a line whose upper
# level has a degenerate partner with the partner line at its position.
groups, taken = [], set()
for i, line in enumerate(lines):
    if i in taken:
        continue
    group = [i]
    others = partners(line["upper"])
    for j, other in enumerate(lines):
        if j != i and j not in taken and other["upper"] in others and other["lower"][:2] == line["lower"][:2] \
                and abs(other["position"] - line["position"]) < 0.001:
            group.append(j)
    taken.update(group)
    groups.append(group)

observed = {}
pairs = 0
for group in groups:
    shift, factor = noise.gauss(0.0, sigma), 1.0 + noise.gauss(0.0, relative)
    total = sum(lines[k]["intensity"] for k in group)
    for k in group:
        line = lines[k]
        intensity = line["intensity"]
        if partners(line["upper"]):
            pairs += 1
            intensity = total if len(group) > 1 else 2.0 * intensity
        observed[k] = (line["position"] + shift, intensity * factor)

out = [
    "* CH3D ground state - nu3/nu6 dyad: observed lines made from the example's own model",
    "* Hamiltonian values (operator=value): %s; dipole moment: %s" % (values, dipole),
    "* positions: predictions + Gaussian noise, standard deviation %g cm-1; intensities (cm-1/(molecule cm-2)):"
    " predictions x (1 + Gaussian noise, standard deviation %g); seed %d" % (sigma, relative, seed),
    "* a line whose upper level has a degenerate A1/A2 partner carries the intensity of the pair",
    "*    #   position(cm-1)F  intensity  F  weight(cm-1) w(I) lower P J C N  upper P J C N",
]
for k, line in enumerate(lines):
    position, intensity = observed[k]
    out.append("%5d%14.6f+%12.3E+%10.6f%8.3f %s" % (k + 1, position, intensity, sigma, relative,
                                                    line["assignment"]))
with open(exp, "w") as f:
    f.write("\n".join(out) + "\n")
print("%d observed lines written to %s, %d of them members of a degenerate A1/A2 pair" % (len(lines), exp, pairs))
PY
