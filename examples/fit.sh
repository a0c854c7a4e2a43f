#!/usr/bin/env bash
# The bundled example's fits, without a window, after examples/calculate.sh:
#   examples/fit.sh BIN_DIR WORK_DIR
# frees the Hamiltonian parameters named in FIT_START (ch3d-values.sh) from
# their perturbed starting values and runs Fit > Positions ("Simple Fit") on
# the example's observed lines with "pelk --fit"; then, with the Hamiltonian
# back at its stated values, frees the dipole-moment parameters named in
# INTENSITY_FIT_START and runs Fit > Intensities ("Simple Fit") with "pelk
# --fit --intensities". Each fit prints its recovered values beside the
# stated ones with their standard errors. Fails unless both fits converged
# and every recovered value lies within three standard errors of its stated
# value.
set -euo pipefail
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
. "$examples/ch3d-values.sh"
cd "$2"

# Prints each recovered value of a fit's output (LOG) beside its stated
# (STATED) and starting (START) value; fails when one is missing or lies
# more than three standard errors from its stated value.
check_fit() {
  awk -v stated="$1" -v start="$2" '
    BEGIN {
      n = split(stated, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); value[kv[1]] = kv[2] }
      n = split(start, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); first[kv[1]] = kv[2] }
      printf "%9s %14s %14s %18s %12s %8s\n", "parameter", "stated", "start", "recovered", "std. error", "|dev|/err"
    }
    /^Fitted parameters/ { table = 1; next }
    table && $1 ~ /^[0-9]+$/ && NF == 3 {
      number = $1; fitted = $2 + 0; error = $3 + 0
      if (!(number in value)) next
      deviation = fitted - value[number]; if (deviation < 0) deviation = -deviation
      ratio = error > 0 ? deviation / error : 1e9
      printf "%9d %14.6g %14.6g %18.10g %12.3E %8.2f\n", number, value[number], first[number], fitted, error, ratio
      seen[number] = 1
      if (ratio > 3) bad++
    }
    /^[^ ]/ && !/^Fitted parameters/ { table = 0 }
    END {
      for (number in first) if (!(number in seen)) { print "parameter " number " is missing from the fit"; bad++ }
      if (bad) { print bad " recovered value(s) off by more than three standard errors"; exit 1 }
      print "Every recovered value lies within three standard errors of its stated value"
    }' "$3"
}

# Runs "pelk --fit ch3d.plk" with the options given, its output in LOG; the
# example runs with the dialogs' default settings and keeps the user's own
# Position Fit settings out of it (and untouched).
run_fit() {
  local log=$1
  shift
  local status=0
  XDG_CONFIG_HOME="$PWD/config" "$bin/pelk" --fit ch3d.plk "$@" | tee "$log" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "pelk --fit $* failed (exit code $status)" >&2
    exit "$status"
  fi
  echo
}

sleep 1  # modification times count whole seconds
awk -v values="$FIT_START" -v freedom=2 -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
mv Dyad.par.new Dyad.par
echo
echo "Fit of the stated values from perturbed starts ($FIT_START)"
run_fit fit.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report ch3d-fit.out
check_fit "$HAMILTONIAN_VALUES" "$FIT_START" fit.log

sleep 1
awk -v values="$HAMILTONIAN_VALUES" -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
mv Dyad.par.new Dyad.par
awk -v values="$INTENSITY_FIT_START" -v freedom=2 -f "$examples/set_parameters.awk" Ground_Dyad.par \
  > Ground_Dyad.par.new
mv Ground_Dyad.par.new Ground_Dyad.par
echo
echo "Fit of the stated dipole-moment values from perturbed starts ($INTENSITY_FIT_START)"
run_fit intensity-fit.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1e-10 \
  --report ch3d-intensity-fit.out
check_fit "$DIPOLE_VALUES" "$INTENSITY_FIT_START" intensity-fit.log
