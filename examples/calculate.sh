#!/usr/bin/env bash
# The bundled example's whole calculation, without a window:
#   examples/calculate.sh BIN_DIR WORK_DIR
# builds the default coefficient tables in WORK_DIR/tables, runs Calculus >
# Build on the CH3D project (which writes its parameter files with zero
# values), gives the leading parameters their values as a user would, and
# runs Build again: energy levels (*.elv) and line predictions (*.prd). The
# values are those stated in ch3d-values.sh.
set -euo pipefail
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
tables=$(cd "$examples/../tables" && pwd)
work=$2
. "$examples/ch3d-values.sh"

rm -rf "$work"
mkdir -p "$work/tables"
for entry in "$tables"/*; do ln -s "$entry" "$work/tables/"; done
cp "$examples/ch3d.plk" "$work/"
# The observed lines of the transition (made by make-observed-lines.sh).
if [ -f "$examples/Ground_Dyad.exp" ]; then cp "$examples/Ground_Dyad.exp" "$work/"; fi
cd "$work"

"$bin/pelk" --build-tables > tables.log
echo "Coefficient tables built in $work/tables"
"$bin/pelk" --build ch3d.plk > first-build.log

# The project notices edited parameter files by their modification time,
# which counts whole seconds.
sleep 1
# Rotational constants of the ground state, band centres of nu3 and nu6, and
# two dipole-moment parameters.
awk -v values="$HAMILTONIAN_VALUES" -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
mv Dyad.par.new Dyad.par
awk -v values="$DIPOLE_VALUES" -f "$examples/set_parameters.awk" Ground_Dyad.par > Ground_Dyad.par.new
mv Ground_Dyad.par.new Ground_Dyad.par

"$bin/pelk" --build ch3d.plk
echo
echo "Energy levels of the dyad ($work/Dyad.elv), first lines:"
head -n 8 Dyad.elv
echo
echo "Line predictions ($work/Ground_Dyad.prd): $(wc -l < Ground_Dyad.prd) lines, first lines:"
head -n 5 Ground_Dyad.prd
