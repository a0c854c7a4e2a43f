#!/usr/bin/env bash
# The example's observed lines as people write them (by scripts, by hand, on
# Windows), through the shipped program's position and intensity fits and
# its build. Line 50 of the file is the observed line 45.
#  - A number that is not one (nan, inf, a position that overflows the fit)
#    or a field that does not read: the line is passed over by both fits,
#    named once with its file, line and field, listed in the report and
#    counted in the summary; each fit comes out as the fit without the
#    line, and no value of a report is NaN.
#  - A byte-order mark, CR or CR LF line ends, tabs in place of blanks: the
#    lines are read as meant, and the fits come out as those of the file as
#    it is; a line whose tab leaves its fields ambiguous is named.
#  - A file of lines whose symmetry labels the point group lacks: one
#    message for the file in the build and in each fit, with the first ten
#    lines and their reason, once; the report, or the build's listing in the
#    project's folder, holds the full list.
#  - Nothing to fit: the fits name what the file holds and why none of it is
#    used, or why the file cannot be read.
#   observed_files.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# The results of a fit's output: from the standard deviation to the fitted
# parameters.
results() { sed -n '/^Standard deviation/,/^The fitted parameter set/p' "$1" | sed '$d'; }

# Fails unless no value of report $1 is NaN or infinite (the lines passed
# over quote what they hold).
expect_finite_report() {
  if grep -v 'passed over' "$1" | grep -Eiq '(^|[ =])-?(nan|inf)([ ,]|$)'; then
    grep -v 'passed over' "$1" | grep -Ei '(^|[ =])-?(nan|inf)([ ,]|$)' | head -5
    fail "$1 holds a value that is not a finite number"
  fi
}

# Both fits of a copy of the example in $1, after the command $2 (empty:
# none) changed its Ground_Dyad.exp: position.log and intensity.log with
# their exit codes in $position_status and $intensity_status, reports
# position.out and intensity.out.
fits() {
  copy_example "$work/$1"
  if [ -n "$2" ]; then
    eval "$2"
    [ -e Ground_Dyad.exp ] && edited Ground_Dyad.exp
  fi
  set_values "$FIT_START" Dyad.par 2
  run_fit position.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report position.out
  position_status=$status
  set_values "$HAMILTONIAN_VALUES" Dyad.par 1
  set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
  run_fit intensity.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1e-10 \
    --report intensity.out
  intensity_status=$status
}

# The fits of the file as it is, and without line 50.
fits whole ""
whole_position=$(results position.log)
whole_intensity=$(results intensity.log)
fits without "sed -i '50d' Ground_Dyad.exp"
without_position=$(results position.log)
without_intensity=$(results intensity.log)
[ -n "$whole_position" ] && [ -n "$whole_intensity" ] && [ -n "$without_position" ] && [ -n "$without_intensity" ] ||
  fail "no results of the reference fits"
[ "$whole_position" != "$without_position" ] || fail "line 50 does not change the position fit"

# name | change to Ground_Dyad.exp | the fits come out as (whole, without) |
# what the message says of line 50 (empty: no message)
tab=$'\t'
cases=(
  "intensity-nan|sed -i '50s/4.721E-19+/      nan+/' Ground_Dyad.exp|without|the intensity 'nan' is not a finite number"
  "intensity-weight-nan|sed -i '50s/0.020 0 4/  nan 0 4/' Ground_Dyad.exp|without|the intensity weight 'nan' is not a finite number"
  "position-nan|sed -i '50s/1282.382349+/        nan+/' Ground_Dyad.exp|without|the position 'nan' is not a finite number"
  "position-inf|sed -i '50s/1282.382349+/        inf+/' Ground_Dyad.exp|without|the position 'inf' is not a finite number"
  "position-overflows|sed -i '50s/1282.382349+/      1e308+/' Ground_Dyad.exp|without|the position 1e+308 is too large for its weight 0.0005: divided by it and squared, it overflows"
  "position-not-a-number|sed -i '50s/1282.382349+/1282.3a2349+/' Ground_Dyad.exp|without|the position '1282.3a2349' is not a number"
  "tab-before-position|sed -i '50s/^   45   /   45$tab/' Ground_Dyad.exp|whole|"
  "tabs-everywhere|sed -i -E 's/^ +([0-9]+) +/\\1$tab/; s/  +/$tab/g' Ground_Dyad.exp|whole|"
  "ambiguous-tab|sed -i '50s/^.*$/   45${tab}1282.382349+              0.000500   0.020 0 4 A1 2 1 3 A2 4/' Ground_Dyad.exp|without|a tab moved its fields off their columns, and they do not read as the position (with its flag, if any), the intensity (with its flag, if any), the two weights and the assignment in that order"
  "byte-order-mark|sed -i '1s/^/\\xEF\\xBB\\xBF/' Ground_Dyad.exp|whole|"
  "byte-order-mark-before-a-line|sed -i '1,5d; 1s/^/\\xEF\\xBB\\xBF/' Ground_Dyad.exp|whole|"
  "cr-lf-line-ends|sed -i 's/\$/\\r/' Ground_Dyad.exp|whole|"
  "cr-line-ends|tr '\\n' '\\r' < Ground_Dyad.exp > cr.exp && mv cr.exp Ground_Dyad.exp|whole|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name change as what <<< "$entry"
  fits "$name" "$change"
  for fit in position intensity; do
    log=$fit.log
    if [ "$fit" = position ]; then fit_status=$position_status; else fit_status=$intensity_status; fi
    [ "$fit_status" -eq 0 ] || { cat "$log"; fail "$name: the $fit fit exits with $fit_status"; }
    expected_name=${as}_$fit
    [ "$(results "$log")" = "${!expected_name}" ] ||
      { cat "$log"; fail "$name: the $fit fit is not that of the file $([ "$as" = whole ] && echo as it is || echo without line 50)"; }
    expect_finite_report "$fit.out"
    if [ -n "$what" ]; then
      message="Observed line passed over, line 50 of '$PWD/Ground_Dyad.exp': $what."
      [ "$(grep -cxF -- "$message" "$log")" -eq 1 ] || { cat "$log"; fail "$name: $log lacks, or repeats: $message"; }
      [ "$(grep -c 'passed over' "$log")" -eq 2 ] || { cat "$log"; fail "$name: $log names other lines"; }
      expect_text "$log" "Observed lines passed over, as they hold no usable observation: 1 (see the messages above and the report)" -x
      expect_text "$fit.out" "$message" -x
    else
      expect_no_text "$log" "passed over"
    fi
    expect_text "$log" "The fit converged" -x
  done
done

# A C3v file whose A1 labels read B1: one message a file in the build and
# in each fit, with the first ten lines and their reason, each once; the
# full list in the reports and, for the build, in the project's listing.
labels="sed -i '6,\$s/ A1 / B1 /g' Ground_Dyad.exp"
fits labels "$labels"
file="$PWD/Ground_Dyad.exp"
count=$(grep -c ' B1 ' Ground_Dyad.exp)
[ "$count" -gt 10 ] || fail "too few B1 lines: $count"
reason="a symmetry label the point group does not have: 'B1' (C3v has A1, A2, E)"
check_labels_message() {
  local log=$1
  [ "$(grep -c "^Observed lines passed over in '$file': $count lines, the first ten:$" "$log")" -eq 1 ] ||
    { cat "$log"; fail "$log: not one message for the file"; }
  [ "$(grep -c 'passed over' "$log")" -le 2 ] || { cat "$log"; fail "$log: more than one message"; }
  # The message's ten lines, once.
  [ "$(grep -c "^  line [0-9]*: $reason$" "$log")" -eq 10 ] ||
    { cat "$log"; fail "$log: the message does not name ten lines, once, with their reason"; }
}
# Every line of the full list in $1, once, in order.
check_full_list() {
  [ "$(grep -c "^Observed line passed over, line [0-9]* of '$file': $reason.$" "$1")" -eq "$count" ] ||
    fail "$1 does not list the $count lines"
  grep "^Observed line passed over, line " "$1" | sed 's/^Observed line passed over, line \([0-9]*\) .*/\1/' > numbers
  sort -n -u numbers | cmp -s - numbers || fail "$1 lists a line twice or out of order"
}
for fit in position intensity; do
  check_labels_message $fit.log
  expect_text $fit.log "The full list: the report '$PWD/$fit.out'." -x
  check_full_list $fit.out
  expect_text $fit.log "Observed lines passed over, as they hold no usable observation: $count (see the messages above and the report)" -x
done
copy_example "$work/labels-build"
eval "$labels"
edited Ground_Dyad.exp
run build.log new_user "$bin/pelk" --build ch3d.plk
expect_status build.log 0
file="$PWD/Ground_Dyad.exp"
check_labels_message build.log
expect_text build.log "The full list: '$PWD/ch3d.passed'." -x
check_full_list ch3d.passed

# Nothing to fit: what the file holds, or why it cannot be read.
above="awk '/^[*#]/ { print; next } NF < 13 { print; next } { line = \$0; \$7 += 12; \$11 += 12; printf \"%s\\n\", substr(line, 1, 52) \" \" \$6 \" \" \$7 \" \" \$8 \" \" \$9 \" \" \$10 \" \" \$11 \" \" \$12 \" \" \$13 }' Ground_Dyad.exp > above.exp && mv above.exp Ground_Dyad.exp"
nothing=(
  "above-j-max|$above|holds 664 lines: all with a J above the J max of their polyads (10 for the upper polyad Dyad, 10 for the lower polyad Ground)."
  "comments-only|sed -i '/^ /d' Ground_Dyad.exp|holds no observed lines: only comments and blank lines, if anything."
  "folder|rm Ground_Dyad.exp && mkdir Ground_Dyad.exp|Can't open file \$PWD/Ground_Dyad.exp: it is a folder, not a file."
  "dangling-link|rm Ground_Dyad.exp && ln -s gone.exp Ground_Dyad.exp|Can't open file \$PWD/Ground_Dyad.exp: the file does not exist."
)
for entry in "${nothing[@]}"; do
  IFS='|' read -r name change what <<< "$entry"
  fits "$name" "$change"
  what=$(eval "echo \"$what\"")
  for fit in position intensity; do
    if [ "$fit" = position ]; then fit_status=$position_status; else fit_status=$intensity_status; fi
    [ "$fit_status" -eq 1 ] || { cat $fit.log; fail "$name: the $fit fit exits with $fit_status"; }
    expect_text $fit.log "$what"
    expect_no_text $fit.log "Give a transition its file"
    expect_no_text $fit.log "Give the transition its file"
  done
done
echo "observed files: every line used or named"
