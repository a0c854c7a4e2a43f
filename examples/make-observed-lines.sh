#!/usr/bin/env bash
# Makes the example's observed lines once, from its own model:
#   examples/make-observed-lines.sh BIN_DIR
# calculates the example with the values stated in ch3d-values.sh, adds
# Gaussian noise of the stated deviation to every predicted line position
# and writes them, with that deviation as position weight, in the layout of
# observed-line files to examples/Ground_Dyad.exp (committed).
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
python3 - "$work/calc/Ground_Dyad.prd" "$examples/Ground_Dyad.exp" "$LINE_NOISE" "$LINE_NOISE_SEED" \
  "$HAMILTONIAN_VALUES" <<'PY'
import random
import sys

prd, exp, sigma, seed, values = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
noise = random.Random(seed)
out = [
    "* CH3D ground state - nu3/nu6 dyad: observed lines made from the example's own model",
    "* Hamiltonian values (operator=value): %s" % values,
    "* positions: predictions + Gaussian noise, standard deviation %g cm-1, seed %d" % (sigma, seed),
    "*    #   position(cm-1)F  intensity  F  weight(cm-1) w(I) lower P J C N  upper P J C N",
]
count = 0
with open(prd) as listing:
    for text in listing:
        fields = text[23:].split()
        if len(text) < 62 or len(fields) < 8:
            continue
        position = float(text[0:11]) + noise.gauss(0.0, sigma)
        intensity = float(text[11:22])
        count += 1
        out.append("%5d%14.6f+%12.3E %10.6f%8.3f %s" % (count, position, intensity, sigma, 1.0, " ".join(fields[:8])))
with open(exp, "w") as f:
    f.write("\n".join(out) + "\n")
print("%d observed lines written to %s" % (count, exp))
PY
