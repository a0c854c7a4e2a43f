#!/usr/bin/env bash
# How the example's fits end, through the shipped program's console fit:
# the summary and the report name the test that ended the regression with
# its criterion and count iterations as the iteration limit does; a fit
# stopped by a loose Convergence Criterion while its last iteration still
# lowered the standard deviation by more than one per cent at values that
# one more iteration would move by more than a tenth of their standard
# errors, and one whose values are not finite numbers, exit with 3 and
# present no converged result; one whose large last step reached the
# minimum converged; Statistical Estimates converge nothing; the options
# take what the dialogs take; the summary says how many lines had their
# position weight raised.
#   fit_endings.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# The number of standard errors by which one more iteration would move the
# values, as the fit's texts in log $1 give it.
remaining_step() {
  sed -n 's/.*\(would move them by\|the values it reached lie within\) \([0-9.e+-]*\) standard errors.*/\2/p' "$1" |
    head -n 1
}
# True when a step of $1 standard errors is at most a tenth of one, or more.
within_a_tenth() { awk -v s="$1" 'BEGIN { exit !(s != "" && s + 0 <= 0.1) }'; }
beyond_a_tenth() { awk -v s="$1" 'BEGIN { exit !(s != "" && s + 0 > 0.1) }'; }
# The standard deviation of the last pass over the data in log $1, to all
# its digits.
last_deviation() { sed -n 's/^StDev= *\([0-9.]*\).*/\1/p' "$1" | tail -n 1; }
# The degrees of freedom of the summary in log $1.
degrees_of_freedom() { sed -n 's/^Standard deviation: .*degrees of freedom \([0-9]*\))$/\1/p' "$1"; }

# The dialogs' defaults, Convergence Criterion 1 and 3 iterations, from the
# example's own start and from 0.0004 cm-1 off the stated values: one
# iteration reaches the minimum of the tight fit below, within a tenth of a
# standard error, so the fit converged.
for start in "$FIT_START" "1=3.2804,2=0.6604,14=1300.0004,20=1161.0004"; do
  copy_example "$work/default"
  set_values "$start" Dyad.par 2
  run_fit default.log --task simple --report default.out
  expect_status default.log 0
  expect_text default.log "Iterations: 1 of at most 3" -x
  expect_text default.log "Ended by the relative and the step test: the relative reduction of the sum of squares and the trust region fell to the Convergence Criterion 1" -x
  grep -Eqx "Its last iteration lowered the standard deviation by [0-9.]+% \(from [0-9.]+ to 0\.871331\) and reached the minimum: the values it reached lie within [0-9.e+-]+ standard errors of it" default.log ||
    { cat default.log; fail "default.log: the large last step at the minimum"; }
  within_a_tenth "$(remaining_step default.log)" || { cat default.log; fail "default.log: the step left"; }
  expect_text default.log "Standard deviation: 0.871331 "
  expect_text default.log "The fit converged" -x
  expect_no_text default.log "did not converge"
  grep -Eq "^The fit converged after 1 iteration, ended by the relative and the step test: .*; its last iteration lowered the standard deviation by .* and reached the minimum" default.out ||
    fail "default.out: how it converged"
done

# The default Convergence Criterion of 1 from a poor start: one iteration,
# which took the standard deviation from about 20000 to 1060.88.
copy_example "$work/loose"
set_values "$POOR_START" Dyad.par 2
run_fit loose.log --task simple --jmax 10 --iterations 20 --report loose.out
expect_status loose.log 3
expect_text loose.log "Iterations: 1 of at most 20" -x
expect_text loose.log "Ended by the relative and the step test: the relative reduction of the sum of squares and the trust region fell to the Convergence Criterion 1" -x
expect_text loose.log "The fit did not converge: the regression stopped by its relative and step tests at the loose Convergence Criterion 1 while its last iteration still lowered the standard deviation by"
expect_text loose.log "and the values it reached are no minimum yet: one more iteration would move them by"
expect_text loose.log "standard errors, where the minimum is reached within 0.1."
beyond_a_tenth "$(remaining_step loose.log)" || { cat loose.log; fail "loose.log: the step left"; }
expect_text loose.log "lower the Convergence Criterion (--convergence on the command line) and fit again."
expect_no_text loose.log "The fit converged"
expect_text loose.out "Convergence=1 Number Fit Iterations=20" -x
expect_text loose.out "The fit did not converge: the regression stopped by its relative and step tests"

# A tight criterion from the same start converges, by the gradient test at
# the library's tolerance; the report reads the criterion back.
run_fit tight.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report tight.out
expect_status tight.log 0
grep -Eqx "Iterations: [2-9] of at most 20" tight.log || { cat tight.log; fail "tight.log: iterations"; }
expect_text tight.log "Ended by the gradient test: the residuals are orthogonal to the derivatives of every fitted parameter within 6.05545e-06" -x
expect_text tight.log "Standard deviation: 0.871331 " 
expect_text tight.log "The fit converged" -x
expect_text tight.out "Convergence=1e-10 Number Fit Iterations=20" -x
grep -Eq "^The fit converged after [2-9] iterations, ended by the gradient test" tight.out || fail "tight.out: how it converged"
# Each iteration of this fit, a nearly linear one, is one pass over the
# data: the report's pass lines count them.
iterations=$(sed -n 's/^Iterations: \([0-9]*\) of at most 20$/\1/p' tight.log)
[ "$(grep -c '^ITERATION=' tight.out)" -eq "$iterations" ] || fail "tight.out: passes and iterations differ"

# The iteration limit counts as the summary does.
run_fit limit.log --task simple --jmax 10 --iterations 1 --convergence 1e-10 --report limit.out
expect_status limit.log 3
expect_text limit.log "Iterations: 1 of at most 1" -x
expect_text limit.log "Ended by the limit of 1 iteration" -x
expect_text limit.log "The fit did not converge: the regression reached its limit of 1 iteration."

# The lines whose upper level has symmetry A1 or A2 and a position weight
# of at most 1 have that weight multiplied by 1.5: counted in the observed
# lines' file itself.
read -r raised lines < <(awk '/^ *[0-9]+ +[0-9.]+\+/ && $NF > 0 && $(NF-4) <= 10 {
    n++; if (($(NF-1) == "A1" || $(NF-1) == "A2") && $4 + 0 <= 1) r++ } END { print r + 0, n + 0 }' Ground_Dyad.exp)
[ "$raised" -gt 0 ] && [ "$raised" -lt "$lines" ] || fail "the count of raised weights in Ground_Dyad.exp"
expect_text tight.log "Position weights multiplied by 1.5: $raised of the $lines lines (those of an upper level of symmetry A1 or A2), whose residuals then count less in the standard deviation" -x

# Every value of the dyad's parameters at 1e300: the sum of squares
# overflows. The fit ends without a result, keeps the starting values and
# presents neither a standard deviation nor a converged result.
copy_example "$work/infinite"
all=$(seq -s, 1 25 | sed 's/\([0-9]*\)/\1=1e300/g')
set_values "$all" Dyad.par 2
run_fit infinite.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report infinite.out
expect_status infinite.log 3
expect_text infinite.log "The fit ended without a result: the sum of squares or a derivative is not a finite number. The parameters keep their starting values"
for text in "Standard deviation" "Fitted parameters" "converged"; do expect_no_text infinite.log "$text"; done
if grep -Eiwq "inf|nan" infinite.log; then fail "infinite.log presents values that are not finite"; fi
[ "$(grep -c '1.0000000000E+300$' current.par)" -eq 25 ] || fail "current.par does not hold the starting values"
expect_text infinite.out "Fit ended: the sum of squares or a derivative is not a finite number" -x

# The intensity fit: a loose criterion from the perturbed dipole values,
# then the project's own.
copy_example "$work/intensities"
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
run_fit int-loose.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1 --report int.out
expect_status int-loose.log 3
expect_text int-loose.log "Iterations: 1 of at most 20" -x
expect_text int-loose.log "at the loose Convergence Criterion 1 while its last iteration still lowered the standard deviation by"
expect_no_text int-loose.log "The fit converged"
run_fit int.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report int.out
expect_status int.log 0
grep -Eqx "Ended by the (relative|step|relative and the step|gradient) test: .*" int.log || fail "int.log: the test"
expect_text int.log "The fit converged" -x
expect_no_text int.log "Position weights"
deviation=$(last_deviation int.log)
# The dipole-moment values a little off: one iteration at the Convergence
# Criterion 1 lowers the standard deviation by between 1 and 50 per cent,
# to values that one more iteration moves by more than a tenth of their
# standard errors: the fit did not converge. That one more iteration, run
# from current.par, lowers the sum of squares by the square of the step the
# text gives times the variance there: DFE (d^2 - d'^2) / d^2 = step^2 with
# d and d' the standard deviations before and after it.
copy_example "$work/near"
set_values "1=0.0975,2=0.05" Ground_Dyad.par 2
run_fit near.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1 --report near.out
expect_status near.log 3
expect_text near.log "Iterations: 1 of at most 20" -x
drop=$(sed -n 's/.* at the loose Convergence Criterion 1 while its last iteration still lowered the standard deviation by \([0-9.]*\)% .*no minimum yet.*/\1/p' near.log | head -n 1)
[ -n "$drop" ] && awk -v d="$drop" 'BEGIN { exit !(d > 1 && d < 50) }' || { cat near.log; fail "near.log: a loose end lowering the deviation by 1 to 50 per cent"; }
expect_no_text near.log "The fit converged"
step=$(remaining_step near.log)
beyond_a_tenth "$step" || { cat near.log; fail "near.log: the step left"; }
cp current.par Ground_Dyad.par
edited Ground_Dyad.par
run_fit next.log --intensities --task simple --jmax 10 --iterations 1 --convergence 1
awk -v s="$step" -v from="$(last_deviation near.log)" -v to="$(last_deviation next.log)" -v dfe="$(degrees_of_freedom near.log)" \
  'BEGIN { moved = sqrt(dfe * (from * from - to * to)) / from; exit !(moved > 0.95 * s && moved < 1.05 * s) }' ||
  { cat near.log next.log; fail "next.log: one more iteration does not take the step near.log gives"; }
# From nearer still the one iteration lowers the standard deviation by a
# few per cent to the tight fit's, within a tenth of a standard error of
# the minimum: the fit converged.
copy_example "$work/nearer"
set_values "1=0.0995,2=0.0502" Ground_Dyad.par 2
run_fit nearer.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1 --report nearer.out
expect_status nearer.log 0
expect_text nearer.log "Iterations: 1 of at most 20" -x
grep -Eqx "Its last iteration lowered the standard deviation by [0-9.]+% \(from [0-9.]+ to [0-9.]+\) and reached the minimum: the values it reached lie within [0-9.e+-]+ standard errors of it" nearer.log ||
  { cat nearer.log; fail "nearer.log: the large last step at the minimum"; }
step=$(remaining_step nearer.log)
within_a_tenth "$step" || { cat nearer.log; fail "nearer.log: the step left"; }
awk -v a="$(last_deviation nearer.log)" -v b="$deviation" 'BEGIN { exit !(sprintf("%.6g", a) == sprintf("%.6g", b)) }' ||
  { cat nearer.log; fail "nearer.log: not the standard deviation of the tight fit, $deviation"; }
expect_text nearer.log "The fit converged" -x

# Statistical Estimates run no regression: nothing converged or stopped.
copy_example "$work/estimates"
for fit in "" --intensities; do
  run_fit estimates.log $fit --task estimates --report estimates.out
  expect_status estimates.log 0
  expect_text estimates.log "No regression was run (Statistical Estimates); the statistics are in the report" -x
  expect_no_text estimates.log "converge"
  expect_no_text estimates.out "converge"
done

# The options take what the dialogs take: 0 iterations or less is 3, a
# negative criterion the library's own tolerances, which take the poor
# start to the minimum in 3 iterations; so for the intensity fit.
copy_example "$work/options"
set_values "$POOR_START" Dyad.par 2
run_fit options.log --task simple --iterations 0 --convergence -1 --report options.out
expect_status options.log 0
expect_text options.log "Iterations: 3 of at most 3" -x
expect_text options.log "Standard deviation: 0.871331 "
expect_text options.out "Convergence=-1 Number Fit Iterations=3" -x
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
run_fit int-options.log --intensities --task simple --iterations -4 --convergence -1 --report int-options.out
expect_status int-options.log 3
expect_text int-options.log "Iterations: 3 of at most 3" -x
expect_text int-options.log "Ended by the limit of 3 iterations" -x
echo "fit endings: the test and its criterion named, iterations counted as the limit, loose and infinite ends exit 3"
