#!/usr/bin/env bash
# How the example's fits end, through the shipped program's console fit:
# the summary and the report name the test that ended the regression with
# its criterion, count iterations as the iteration limit does and say how
# far the values reached lie from the minimum; whatever ended the
# regression (a test, the iteration limit, no further progress), a fit
# whose values one more iteration would move by at most a tenth of their
# standard errors converged, and one that would move them farther exits
# with 3 and presents no converged result, nor does one whose residuals are
# not finite numbers at its start, which stops there and names the lines
# and the values; a start whose bands cross ends converged at a stationary
# point that is no minimum of the data; Statistical Estimates converge
# nothing; the options take what the dialogs take, and more iterations
# than a regression makes are named; the summary says how many lines had
# their position weight raised.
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

# The iteration limit counts as the summary does; one iteration from the
# poor start leaves the values far from the minimum.
run_fit limit.log --task simple --jmax 10 --iterations 1 --convergence 1e-10 --report limit.out
expect_status limit.log 3
expect_text limit.log "Iterations: 1 of at most 1" -x
expect_text limit.log "Ended by the limit of 1 iteration" -x
expect_text limit.log "The fit did not converge: the regression reached its limit of 1 iteration, and the values it reached are no minimum yet: one more iteration would move them by"
beyond_a_tenth "$(remaining_step limit.log)" || { cat limit.log; fail "limit.log: the step left"; }
expect_no_text limit.log "The fit converged"
expect_text limit.out "The fit did not converge: the regression reached its limit of 1 iteration, and the values it reached are no minimum yet"

# More iterations than a regression makes: 100 apply, and the summary says
# so.
run_fit many.log --task simple --jmax 10 --iterations 150 --convergence 1e-10 --report many.out
expect_status many.log 0
grep -Eqx "Iterations: [2-9] of at most 100 \(150 were asked for: a regression makes at most 100\)" many.log ||
  { cat many.log; fail "many.log: the iterations a regression makes"; }

# The lines whose upper level has symmetry A1 or A2 and a position weight
# of at most 1 have that weight multiplied by 1.5: counted in the observed
# lines' file itself.
read -r raised lines < <(awk '/^ *[0-9]+ +[0-9.]+\+/ && $NF > 0 && $(NF-4) <= 10 {
    n++; if (($(NF-1) == "A1" || $(NF-1) == "A2") && $4 + 0 <= 1) r++ } END { print r + 0, n + 0 }' Ground_Dyad.exp)
[ "$raised" -gt 0 ] && [ "$raised" -lt "$lines" ] || fail "the count of raised weights in Ground_Dyad.exp"
expect_text tight.log "Position weights multiplied by 1.5: $raised of the $lines lines (those of an upper level of symmetry A1 or A2), whose residuals then count less in the standard deviation" -x

# Values whose residuals are not finite numbers at the start (the lines
# would leave the fit in silence, and the others be fitted without them):
# every value of the dyad's parameters at 1e300, a band centre of -1e308,
# a dipole moment of 1e30. Each fit stops at its first pass over the data,
# without a result, says how many of the lines (of the count the report
# gives) did it, names the first and the fitted values, the largest first,
# keeps the starting values and presents neither a standard deviation nor
# a converged result; the report's pass says so.
all=$(seq -s, 1 25 | sed 's/\([0-9]*\)/\1=1e300/g')
while IFS='|' read -r name file values fit observations parameters; do
  copy_example "$work/infinite-$name"
  set_values "$values" "$file" 2
  run_fit infinite.log $fit --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report infinite.out
  expect_status infinite.log 3
  grep -Eq "^The fit ended without a result: the residuals \(observed minus calculated, over the weight\) of [1-9][0-9]* of the 664 $observations are not finite numbers at the values the regression started from: line [0-9]+ [A-Z0-9]+ [0-9]+ - [0-9]+ [A-Z0-9]+ [0-9]+ at [0-9.]+ cm-1; .*; the fitted parameters? there(, the largest first)?: $parameters\. The parameters keep their starting values, and current.par and the report hold them\." infinite.log ||
    { cat infinite.log; fail "$name: the lines and values that stopped the fit"; }
  for text in "Standard deviation" "Fitted parameters" "converged"; do expect_no_text infinite.log "$text"; done
  if grep -Eiwq "inf|nan" infinite.log; then fail "$name: infinite.log presents values that are not finite"; fi
  expect_text infinite.out "StDev= not a finite number"
  expect_text infinite.out "Fit ended: the residuals (observed minus calculated, over the weight) of "
  grep -q '^\(ITERATION=[0-9]* NumberUsedBlock= *[0-9]* \)\?StDev=  *[0-9]' infinite.out &&
    fail "$name: infinite.out has a pass with a standard deviation"
  for value in ${values//,/ }; do
    awk -v n="${value%%=*}" -v v="${value#*=}" '$1 == n && $NF + 0 == v + 0 { found = 1 } END { exit !found }' \
      current.par || fail "$name: current.par does not hold the starting value $value"
  done
done << EOF
parameters|Dyad.par|$all||observations|1 = 1e\+300, 2 = 1e\+300, 3 = 1e\+300, 4 = 1e\+300, 5 = 1e\+300, 6 = 1e\+300 and 19 more
band-centre|Dyad.par|20=-1e308||observations|20 = -1e\+308
dipole|Ground_Dyad.par|1=1e30|--intensities|observed lines|1 = 1e\+30
EOF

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

# Endings short of the tests at the minimum converged: the iteration limit
# of a position fit from afar and of the intensity fit from its perturbed
# start, no further progress at a criterion of 0 from far dipole values
# (of either sign). Each says so and reaches the standard deviation of the
# tight fits above; the position fit's values are those of a tight fit
# from the same start (to ten digits), and a fit from them moves nothing.
copy_example "$work/tight-all"
set_values "1=3.0,2=0.6,14=1310,20=1150" Dyad.par 2
run_fit tight-all.log --task simple --iterations 20 --convergence 1e-10 --report tight-all.out
expect_status tight-all.log 0
# The fitted values of log $1, to ten digits.
fitted_values() { awk '/^Fitted parameters/ { on = 1; next } on && NF == 3 { printf "%s %.10g\n", $1, $2 }' "$1"; }
while IFS='|' read -r name file values fit options endedBy sd; do
  copy_example "$work/end-$name"
  set_values "$values" "$file" 2
  run_fit end.log $fit --task simple $options --report end.out
  expect_status end.log 0
  expect_text end.log "Ended by $endedBy" -x
  grep -Eqx "The values it reached lie within [0-9.e+-]+ standard errors of the minimum" end.log ||
    { cat end.log; fail "$name: where it ended"; }
  within_a_tenth "$(sed -n 's/^The values it reached lie within \([0-9.e+-]*\) standard errors.*/\1/p' end.log)" ||
    { cat end.log; fail "$name: the step left"; }
  grep -Eq "^The fit converged after [0-9]+ iterations?, ended by $endedBy; the values it reached lie within [0-9.e+-]+ standard errors of the minimum\.$" end.out ||
    fail "$name: end.out does not say how it converged"
  expect_text end.log "The fit converged" -x
  expect_no_text end.log "did not converge"
  awk -v a="$(sed -n 's/^Standard deviation: \([0-9.]*\) .*/\1/p' end.log)" -v b="$sd" \
    'BEGIN { exit !(a != "" && sprintf("%.6g", a) == sprintf("%.6g", b)) }' ||
    { cat end.log; fail "$name: not the standard deviation of the tight fit, $sd"; }
  [ -z "$fit" ] || continue
  [ "$(fitted_values end.log)" = "$(fitted_values "$work/tight-all/tight-all.log")" ] ||
    { cat end.log; fail "$name: not the values of the tight fit"; }
  cp current.par Dyad.par
  edited Dyad.par
  run_fit again.log --task simple --iterations 20 --convergence 1e-10
  [ "$(fitted_values again.log)" = "$(fitted_values end.log)" ] || { cat again.log; fail "$name: a fit from it moves"; }
done << EOF
position-limit|Dyad.par|1=3.0,2=0.6,14=1310,20=1150||--iterations 3 --convergence 1e-10|the limit of 3 iterations|0.871331
intensity-limit|Ground_Dyad.par|$INTENSITY_FIT_START|--intensities|--jmax 10 --iterations 3 --convergence 1e-10|the limit of 3 iterations|$deviation
intensity-no-progress|Ground_Dyad.par|1=0.5,2=-0.2|--intensities|--jmax 10 --iterations 20 --convergence 0|no further progress at the Convergence Criterion 0|$deviation
intensity-no-progress-positive|Ground_Dyad.par|1=5,2=3|--intensities|--jmax 10 --iterations 20 --convergence 0|no further progress at the Convergence Criterion 0|$deviation
EOF

# Band centres that start crossed (nu3 at 1165 above nu6 at 1161, where
# the data put it 139 cm-1 above): the fit ends at a stationary point of
# the sum of squares where the bands stay crossed, at a standard deviation
# far above the data's 0.871331. The values there are a minimum within a
# tenth of a standard error, so the fit converged, by the default loose
# criterion as by a tight one, at the same values; a fit from them moves
# nothing.
copy_example "$work/crossing"
set_values "14=1165,20=1161" Dyad.par 2
for criterion in 1 1e-10; do
  run_fit "crossing-$criterion.log" --task simple --jmax 10 --iterations 20 --convergence "$criterion"
  expect_status "crossing-$criterion.log" 0
  expect_text "crossing-$criterion.log" "Standard deviation: 65132.1 "
  within_a_tenth "$(remaining_step "crossing-$criterion.log")" ||
    { cat "crossing-$criterion.log"; fail "crossing, criterion $criterion: the step left"; }
  expect_text "crossing-$criterion.log" "The fit converged" -x
done
[ "$(fitted_values crossing-1.log)" = "$(fitted_values crossing-1e-10.log)" ] ||
  fail "crossing: the criteria end at different values"
cp current.par Dyad.par
edited Dyad.par
run_fit crossing-again.log --task simple --jmax 10 --iterations 20 --convergence 1e-10
[ "$(fitted_values crossing-again.log)" = "$(fitted_values crossing-1.log)" ] ||
  { cat crossing-again.log; fail "crossing: a fit from the stationary point moves"; }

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
expect_status int-options.log 0
expect_text int-options.log "Iterations: 3 of at most 3" -x
expect_text int-options.log "Ended by the limit of 3 iterations" -x
within_a_tenth "$(remaining_step int-options.log)" || { cat int-options.log; fail "int-options.log: the step left"; }
echo "fit endings: the test and its criterion named, iterations counted as the limit, every ending judged by its end point, non-finite starts stopped"
