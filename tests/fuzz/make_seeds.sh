#!/usr/bin/env bash
# Writes the seeds of the fuzz corpora that the shipped program makes: the
# bundled example calculated and fitted by build/bin/pelk (its tables,
# parameter files, block files, levels, predictions, project, fit statistics,
# the fit's copy of the observed lines and the profile the fit leaves), each
# in the corpus of its reader as "seed-example-*", after the byte that
# chooses the group C3v (0x00; fuzz_support.h) and any byte of the target's
# own. Text files are cut to their first lines so that inputs stay small.
# The example's parameter files go to neighbours/project_file.
#   tests/fuzz/make_seeds.sh BIN_DIR [WORK_DIR]
set -euo pipefail
bin=$(cd "$1" && pwd)
fuzz=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$fuzz/../.." && pwd)
work=${2:-$(mktemp -d)}
corpus=$fuzz/corpus

bash "$source/examples/calculate.sh" "$bin" "$work" > /dev/null
bash "$source/examples/fit.sh" "$bin" "$work" > /dev/null
cd "$work"

# seed TARGET NAME PREFIX FILE [LINES]: PREFIX (bytes as printf escapes), then
# FILE (its first LINES lines when given).
seed() {
  local target=$1 name=$2 prefix=$3 file=$4 lines=${5:-}
  {
    printf "$prefix"
    if [ -n "$lines" ]; then head -n "$lines" "$file"; else cat "$file"; fi
  } > "$corpus/$target/seed-example-$name"
}

seed parameter_file dyad.par '\x00' Dyad.par
seed parameter_file dipole.par '\x00' Ground_Dyad.par
seed parameter_file fitted.par '\x00' current.par
seed project_file ch3d.plk '\x00' ch3d.plk
seed level_file ground.elv '\x00' Ground.elv
seed observed_lines fit-copy.exp '\x00\x00' Ground_Dyad.cur.exp 80
seed coefficient_tables G6_C3v.tbl '\x00\x00' tables/G6_C3v.tbl
seed coefficient_tables X_C3v.tbl '\x00\x02' tables/X_C3v.tbl
seed coefficient_tables Y_C3v.tbl '\x00\x03' tables/Y_C3v.tbl
seed block_files ground.egn '\x00\x00' Ground.egn
seed block_files band.tir '\x00\x01' Ground_Dyad.tir
seed block_files ground.mte '\x00\x02' Ground.mte
seed fit_statistics statist.fit '\x00' statist.fit
seed observed_copies positions.exp '\x00\x00' Ground_Dyad.cur.exp 80
seed observed_copies intensities.exp '\x00\x01' Ground_Dyad.cur.exp 80
seed profile PELK.ini '\x00' config/Pelk/PELK.ini
# The search of the dyad: the predictions and the observed lines of the
# band between 1290 and 1310 cm-1, joined by a NUL byte. The search reads
# an assignment from column 53, one further than the fits: the observed
# lines get a blank before theirs.
awk '$1 >= 1290 && $1 <= 1310' Ground_Dyad.prd > band.prd
awk '/^\*/ { print; next } $2 + 0 >= 1290 && $2 + 0 <= 1310 { print substr($0, 1, 52) " " substr($0, 53) }' \
  Ground_Dyad.cur.exp > band.exp
{ printf '\x00'; cat band.prd; printf '\x00'; cat band.exp; } > "$corpus/combination_differences/seed-example-band"
# The vibrational pattern, in the form the pattern dialog saves it in
# ("%s %lf %lf %lf %s %s %s"), from the project's summary.
"$bin/pelk" --check ch3d.plk | awk '
  /^Point group:/ { group = $3 }
  /^Vibrational pattern:/ { split($0, w, "wavenumbers "); split(w[2], r, ","); low = r[1]; sub(/ to .*/, "", low); high = r[1]; sub(/.* to /, "", high); sep = $NF }
  /^  wavenumbers/ { numbers = $2; sub(/,$/, "", numbers); irreps = $4 }
  END { printf "%s %f %f %f %s %s %s", group, low, high, sep, numbers, irreps, "1|1|1" }' > ch3d.mod
seed model_file ch3d.mod '\x00' ch3d.mod
# The parameter files beside the project, read when it is opened.
cp Dyad.par Ground_Dyad.par "$fuzz/neighbours/project_file/"
echo "seeds written from $work"
