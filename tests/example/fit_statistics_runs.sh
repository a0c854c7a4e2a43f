#!/usr/bin/env bash
# The fit statistics file ("statist.fit") that the shipped program's console
# fits of the example leave: those of the regression whose values
# current.par holds, with the factor R of that regression (the intensity
# fit's Advanced Fit (Del) too), or none when the task writes none (the
# statistics of an earlier fit are removed and the report says so). A sign
# scan whose combinations the data cannot tell apart says so.
#   fit_statistics_runs.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
settings=(--jmax 10 --iterations 20 --convergence 1e-10 --report fit.out)

# Fit $1 (a case's name) with the options after it; statist.fit must then be
# that of current.par with $2 parameters (0: none, and the report says the
# task $3 removed the earlier one).
fit_case() {
  local name=$1 count=$2 task=$3
  shift 3
  echo "== $name"
  [ "$count" -eq 0 ] || rm -f statist.fit  # this fit's own, not one left before
  run_fit "$name.log" "$@" "${settings[@]}"
  expect_status "$name.log" 0
  if [ "$count" -gt 0 ]; then
    [ -e statist.fit ] || fail "$name: no fit statistics"
    expect_statistics_of_current "$count"
  else
    [ ! -e statist.fit ] || fail "$name: the statistics of the earlier fit remain"
    expect_text fit.out "$task writes no fit statistics: the fit statistics file of an earlier fit ($PWD/statist.fit) was removed"
  fi
}

copy_example "$work/example"
set_values "$FIT_START" Dyad.par 2
fit_case position-simple 4 "" --task simple
fit_case position-delete 0 "Advanced Fit (Del)" --task delete
fit_case position-simple-again 4 "" --task simple
# Add, candidate 3 with either sign: those of the last, which current.par
# holds.
set_values "3=1e-6" Dyad.par 4
fit_case position-add 5 "" --task add
set_values "3=0" Dyad.par 0

# The intensity fit with the Hamiltonian at its stated values.
set_values "$HAMILTONIAN_VALUES" Dyad.par 1
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
fit_case intensity-simple 2 "" --intensities --task simple
# The deletion: the R of its last regression, not zeros.
fit_case intensity-delete 2 "" --intensities --task delete
# The sign scan of both dipole-moment parameters: the example's bands do not
# mix, so each line's intensity depends on one of them alone and every
# combination fits alike.
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 3
fit_case intensity-sign 0 "Advanced Fit (Sign)" --intensities --task sign
for file in intensity-sign.log fit.out; do
  expect_text "$file" "The data cannot tell the signs apart: every combination fitted gives the same sum of squares (SSE= "
  expect_text "$file" "so the scan keeps the first, combination 1, and any other is as good."
done
[ "$(grep -c '^Combination [1-4] of 4: IRANK = 2 ' fit.out)" -eq 4 ] || fail "the sign scan did not fit four combinations"
echo "fit statistics: those of the run current.par holds, or none"
