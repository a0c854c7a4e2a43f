#!/usr/bin/env bash
# Observed lines that name what the calculation lacks, each added to the
# example's observed lines as line 12, through the shipped program's
# position and intensity fits. A line whose level does not exist (N 0 or
# beyond its block, a negative J, a block without levels) is passed over
# by both fits, and one whose change of J or pair of symmetries the
# transition does not have by the intensity fit, which needs the line's
# transition moment (the position fit needs only the two levels, and fits
# it): each with one message that names the file, the line and what does not
# exist. The fit goes on and comes out as the fit without the line, and the
# summary counts the lines passed over.
#
# A damaged line in a fit whose J max leaves no observation is reported
# once, though the fit reads the file again to count what it left out.
#   passed_over_lines.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# The results of a fit's output: from the standard deviation to the fitted
# parameters.
results() { sed -n '/^Standard deviation/,/^The fitted parameter set/p' "$1" | sed '$d'; }

# Fits (position, then intensity) of a copy whose observed lines have $2
# (the line, or empty) as line 12; outputs in position.log and
# intensity.log there.
fits() {
  copy_example "$work/$1"
  if [ -n "$2" ]; then
    sed -i "11a\\$2" Ground_Dyad.exp
  fi
  set_values "$FIT_START" Dyad.par 2
  run_fit position.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report position.report
  expect_status position.log 0
  set_values "$HAMILTONIAN_VALUES" Dyad.par 1
  set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
  run_fit intensity.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report intensity.report
  expect_status intensity.log 0
}

fits whole ""
position=$(results position.log)
intensity=$(results intensity.log)
[ -n "$position" ] && [ -n "$intensity" ] || fail "no results without the line"

head='   12   1155.424246+   1.026E-20+  0.000500   0.020'
# assignment | what the intensity fit says | what the position fit says ("" fitted)
cases=(
  "0 2 A1 1 1 1 A2 0|polyad 1 has no level J 1 A2 N 0 (its upper level): the levels of that block are N 1 to 2|same"
  "0 2 A1 1 1 1 A2 5|polyad 1 has no level J 1 A2 N 5 (its upper level): the levels of that block are N 1 to 2|same"
  "0 -1 A1 1 1 0 A2 1|its lower level has J -1, and J counts from 0|same"
  "0 0 E 1 1 1 E 1|polyad 0 has no levels J 0 E (its lower level)|same"
  "0 4 A1 1 1 6 A2 1|the transition has no line from J 4 to J 6: J changes by -1, 0 or +1 in its lines|"
  "0 2 A1 1 1 1 A1 1|the transition has no lines from symmetry A1 to symmetry A1|"
)
number=0
for entry in "${cases[@]}"; do
  IFS='|' read -r assignment inIntensity inPosition <<< "$entry"
  [ "$inPosition" = same ] && inPosition=$inIntensity
  number=$((number + 1))
  fits "case-$number" "$head $assignment"
  for fit in position intensity; do
    if [ "$fit" = position ]; then what=$inPosition; else what=$inIntensity; fi
    log=$fit.log
    if [ -n "$what" ]; then
      message="Observed line passed over, line 12 of '$PWD/Ground_Dyad.exp': $what."
      [ "$(grep -cxF -- "$message" "$log")" -eq 1 ] || { cat "$log"; fail "$assignment: $log lacks, or repeats: $message"; }
      [ "$(grep -c 'passed over, line' "$log")" -eq 1 ] || fail "$assignment: $log passes other lines over"
      expect_text "$log" "Observed lines passed over, as they hold no usable observation: 1 (see the messages above and the report)" -x
      expect_text "$fit.report" "$message" -x
      expected=$([ "$fit" = position ] && echo "$position" || echo "$intensity")
      [ "$(results "$log")" = "$expected" ] || fail "$assignment: the $fit fit differs from the fit without the line"
    else
      expect_no_text "$log" "passed over"
    fi
    expect_text "$log" "The fit converged" -x
  done
done

# Every line passed over: nothing is left to fit, and the fits say why.
copy_example "$work/only"
{
  head -n 5 Ground_Dyad.exp
  echo "$head 0 2 A1 1 1 1 A2 5"
} > lines.exp
mv lines.exp Ground_Dyad.exp
set_values "$FIT_START" Dyad.par 2
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
for fit in "" --intensities; do
  run_fit only.log $fit --task simple --jmax 10 --report fit.out
  expect_status only.log 1
  expect_text only.log "Nothing to fit: the 1 observed line of this fit was passed over, as it holds no usable observation (see the messages above). Correct it and run the fit again."
done

# A damaged line and a J max of 0, which leaves none of the example's lines.
copy_example "$work/damaged"
sed -i '11a\   12   115a.424246+   1.026E-20+  0.000500   0.020 0 2 A1 1 1 1 A2 1' Ground_Dyad.exp
set_values "$FIT_START" Dyad.par 2
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
for fit in "" --intensities; do
  run_fit damaged.log $fit --task simple --jmax 0 --report fit.out
  expect_status damaged.log 1
  [ "$(grep -cxF "Observed line passed over, line 12 of '$PWD/Ground_Dyad.exp': the position '115a.424246' is not a number." damaged.log)" -eq 1 ] ||
    { cat damaged.log; fail "the damaged line is not reported once (${fit:-position fit})"; }
  expect_text damaged.log "holds 665 lines: 1 that holds no usable observation (each named); 662 with an upper J above the fit's J Max of 0; 2 with only the lower J above the fit's J Max of 0 (P-branch lines from J 1 to J 0, whose upper J is within it)."
done
echo "passed over lines: each named once, the fits go on as without it"
