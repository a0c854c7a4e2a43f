#!/usr/bin/env bash
# The bundled example's fit, without a window, after examples/calculate.sh:
#   examples/fit.sh BIN_DIR WORK_DIR
# frees the parameters named in FIT_START (ch3d-values.sh) from their
# perturbed starting values, runs Fit > Positions ("Simple Fit") on the
# example's observed lines with "pelk --fit", and prints each recovered
# value beside its stated one with its standard error. Fails unless the fit
# converged and every recovered value lies within three standard errors of
# its stated value.
set -euo pipefail
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
. "$examples/ch3d-values.sh"
cd "$2"

sleep 1  # modification times count whole seconds
awk -v values="$FIT_START" -v freedom=2 -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
mv Dyad.par.new Dyad.par
echo
echo "Fit of the stated values from perturbed starts ($FIT_START)"
# The example runs with the dialog's default settings and keeps the user's
# own Position Fit settings out of it (and untouched).
status=0
XDG_CONFIG_HOME="$PWD/config" "$bin/pelk" --fit ch3d.plk --task simple --jmax 10 --iterations 20 \
  --convergence 1e-10 --report ch3d-fit.out | tee fit.log || status=$?
if [ "$status" -ne 0 ]; then
  echo "pelk --fit failed (exit code $status)" >&2
  exit "$status"
fi
echo
awk -v stated="$HAMILTONIAN_VALUES" -v start="$FIT_START" '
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
    printf "%9d %14.6f %14.6f %18.10f %12.3E %8.2f\n", number, value[number], first[number], fitted, error, ratio
    seen[number] = 1
    if (ratio > 3) bad++
  }
  /^[^ ]/ && !/^Fitted parameters/ { table = 0 }
  END {
    for (number in first) if (!(number in seen)) { print "parameter " number " is missing from the fit"; bad++ }
    if (bad) { print bad " recovered value(s) off by more than three standard errors"; exit 1 }
    print "Every recovered value lies within three standard errors of its stated value"
  }' fit.log
