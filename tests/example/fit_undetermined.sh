#!/usr/bin/env bash
# The example's fit with one more parameter freed that its lines do not
# determine: parameter 17, the nu3/nu6 Coriolis term at value 0, whose
# derivatives vanish there. The fit must recover the other parameters as
# without it, leave 17 at 0, count it out of the rank, and name it.
#   fit_undetermined.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

copy_example "$work/example"
set_values "$FIT_START,17=0" Dyad.par 2
run_fit fit.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report fit.out
expect_status fit.log 0
cat fit.log
grep -q '^The fit converged$' fit.log || fail "the fit did not converge"
grep -Eq '^ +17 +0\.000000000000E\+00 +undetermined$' fit.log || fail "parameter 17 is not kept at 0 as undetermined"
grep -q 'The data do not determine parameter 17:' fit.log || fail "the summary does not name parameter 17"
grep -q 'The data do not determine parameter 17:' fit.out || fail "the report does not name parameter 17"
grep -q '^IRANK = 4 ' fit.out || fail "the rank counts parameter 17"
awk -v stated="$HAMILTONIAN_VALUES" '
  BEGIN { n = split(stated, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); value[kv[1]] = kv[2] } }
  /^Fitted parameters/ { table = 1; next }
  table && $1 ~ /^[0-9]+$/ && ($1 in value) {
    deviation = $2 - value[$1]; if (deviation < 0) deviation = -deviation
    if (!($3 > 0) || deviation > 3 * $3) { print "parameter " $1 " = " $2 " +- " $3 ", stated " value[$1]; bad++ }
    seen++
  }
  END { if (bad || seen != 4) exit 1 }' fit.log || fail "the determined parameters are not recovered"
echo "undetermined parameter: kept, named and counted out; the others recovered"
