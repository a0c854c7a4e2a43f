#!/usr/bin/env bash
# The series of regressions of "Advanced Fit (Scan)", "(Add)" and "(Del)"
# through the shipped program's console fit of the example: a series whose
# runs did not all converge names those runs and exits with 3, though its
# last run converged; a series removes the parameter set files
# ("XXXX<n>.cur.par") of an earlier fit that it did not write, which would
# otherwise pass for its own beside its report.
#   fit_series.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# Scan of the fixed rotational constant 2 from 0.66 to 0.67, the others
# freed from a poor start, one iteration a step: the first step ends 26
# standard errors from its minimum, each later step starts from the one
# before and its one iteration reaches its minimum: the limit stops it
# there, converged.
copy_example "$work/scan"
set_values "$POOR_START" Dyad.par 2
sed -i '/^ *2  0 R/s/[0-9] \+[-+0-9.E]\+ *$/1   6.6000000000E-01  6.7000000000E-01/' Dyad.par
edited Dyad.par
run_fit scan.log --task scan --jmax 10 --iterations 1 --convergence 1e-10 --report fit.out
expect_status scan.log 3
expect_text scan.log "Regressions: 40" -x
expect_text scan.log "The fit did not converge in step 1 of 40: the regression reached its limit of 1 iteration, and the values it reached are no minimum yet: one more iteration would move them by "
expect_text scan.log " standard errors, where the minimum is reached within 0.1. That run ended with the values of its last iteration, not converged values;"
# The last step ended at the limit, at its minimum.
expect_text scan.log "Ended by the limit of 1 iteration" -x
grep -Eqx "The values it reached lie within [0-9.e+-]+ standard errors of the minimum" scan.log ||
  fail "scan.log: the last step at its minimum"
[ "$(grep '^The fit did not converge' scan.log | grep -o 'step [0-9]* of 40' | sort -u)" = "step 1 of 40" ] ||
  fail "scan.log names other steps as not converged"
expect_no_text scan.log "The fit converged"
expect_text fit.out "The fit did not converge in step 1 of 40:"

# Add: candidate 3 (a ground-state constant at 1e-6, tried with either
# sign) with the others from the poor start and one iteration, which ends
# each candidate 26 standard errors from its minimum.
# An earlier fit left set file 7, which goes; the two candidates' own stay.
copy_example "$work/add"
set_values "$POOR_START" Dyad.par 2
set_values "3=1e-6" Dyad.par 4
cp Ground_Dyad.par XXXX7.cur.par
run_fit add.log --task add --jmax 10 --iterations 1 --convergence 1e-10 --report fit.out
expect_status add.log 3
grep -Eq "^The fit did not converge in candidate 1 of 2 \(parameter 3, its value\) and candidate 2 of 2 \(parameter 3, its value with the opposite sign\): the regression reached its limit of 1 iteration, and the values they reached are no minimum yet: one more iteration would move them by [0-9]+ and [0-9]+ standard errors respectively, where the minimum is reached within 0\.1\." add.log ||
  { cat add.log; fail "add.log: the candidates that did not converge, and how far"; }
[ "$(ls XXXX*.cur.par | tr '\n' ' ')" = "XXXX1.cur.par XXXX2.cur.par " ] || fail "add: the set files are $(ls XXXX*.cur.par)"

# Del after an earlier fit that left set files 1 to 40 (a scan): the
# deletion writes set 1 only, and the earlier 2 to 40 go.
copy_example "$work/earlier"
set_values "$FIT_START" Dyad.par 2
for n in $(seq 1 40); do cp Ground_Dyad.par "XXXX$n.cur.par"; done
run_fit del.log --task delete --jmax 10 --iterations 20 --convergence 1e-10 --report fit.out
expect_status del.log 0
[ "$(ls XXXX*.cur.par)" = XXXX1.cur.par ] || fail "set files of the earlier fit remain: $(ls XXXX*.cur.par | tr '\n' ' ')"
expect_text XXXX1.cur.par ">HAMILTONIAN" -x
for n in 2 40; do expect_text fit.out "Removed the parameter set file of an earlier fit: $PWD/XXXX$n.cur.par" -x; done
[ "$(grep -c '^Removed the parameter set file of an earlier fit' fit.out)" -eq 39 ] || fail "fit.out: removed files"
echo "series: the runs that did not converge named, the earlier set files removed"
