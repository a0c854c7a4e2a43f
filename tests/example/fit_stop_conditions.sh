#!/usr/bin/env bash
# The regression's stop conditions short of convergence, reached through the
# shipped program's console fit of the example: a fit that stopped so exits
# with 3, names the condition and never says that it converged.
#
# The fixtures use two observed lines to the levels J = 1 A2 of the dyad,
# N = 1 (nu6, moved by the band centre 20, the one parameter freed) and
# N = 2 (nu3, which 20 does not move). The two do not interact, so as 20
# carries nu6 past nu3 they cross: each line then follows the other level,
# and the sum of squares has a kink there.
#   fit_stop_conditions.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# A fresh copy whose observed lines are the two lines from the ground
# state's J = 0 level to J = 1 A2 N = 1 and N = 2 at positions $2 and $4
# with position weights $3 and $5; the band centre 20 freed at 1161.
kink() {
  copy_example "$work/$1"
  {
    head -n 5 Ground_Dyad.exp
    printf '    1  %12.6f+   1.000E-20+  %8.6f   0.020 0 0 A1 1 1 1 A2 1\n' "$2" "$3"
    printf '    2  %12.6f+   1.000E-20+  %8.6f   0.020 0 0 A1 1 1 1 A2 2\n' "$4" "$5"
  } > lines.exp
  mv lines.exp Ground_Dyad.exp
  set_values "20=1161.0" Dyad.par 2
}

# Collapsed step: the line to N = 1 lies 100 cm-1 above nu3, the one to
# N = 2 on nu3 with a small weight. The first step takes nu6 past nu3,
# where the second line's residual multiplies the sum of squares by a
# thousand; every smaller step is cut off by the criterion before it is
# tried. The band centre does not move. So at 0.5, and at the default 1,
# where the step's failure also passes the relative test.
for criterion in 0.5 1; do
  kink "collapsed-$criterion" 1404.404450 1.0 1304.404450 0.01
  run_fit collapsed.log --task simple --jmax 10 --iterations 20 --convergence "$criterion" --report fit.out
  expect_status collapsed.log 3
  expect_text collapsed.log "Ended by trial steps that all failed" -x
  expect_text collapsed.log "The fit did not converge: every trial step of the regression failed"
  expect_no_text collapsed.log "The fit converged"
  expect_text current.par "2   1.1610000000E+03"
done

# Collapsed step after an iteration that moved the values: the line to
# N = 1 lies 2 cm-1 above the crossing with a tight weight, the one to N = 2
# below it. The first step carries nu6 just past nu3, which lowers the sum
# of squares a thousandfold; the next crosses back, where the first line's
# residual multiplies it by hundreds, and the criterion cuts off the
# smaller steps. The band centre stays where the first iteration took it,
# a quarter of a standard error short of the minimum.
kink moved 1306.404450 0.01 1250.0 1.0
run_fit moved.log --task simple --jmax 10 --iterations 20 --convergence 0.05 --report fit.out
expect_status moved.log 3
expect_text moved.log "Iterations: 2 of at most 20" -x
expect_text moved.log "Ended by trial steps that all failed" -x
expect_text moved.log "The fit did not converge: the first iteration of the regression lowered the sum of squares, then every trial step of iteration 2 failed (levels or intensities that are not finite numbers, or a sum of squares that grew) until its step shrank to nothing, so the values stayed where iteration 1 left them, and the values it reached are no minimum yet: one more iteration would move them by "
expect_text fit.out "The fit did not converge: the first iteration of the regression lowered the sum of squares"
expect_no_text moved.log "did not move"
expect_no_text moved.log "The fit converged"
grep -Eq '^ +20 .* 2 +1\.29[0-9]+E\+03$' current.par || { cat current.par; fail "the band centre did not keep the first iteration's value"; }

# No progress: the lines lie 5.6 cm-1 above and 4.4 cm-1 below nu3, so that
# the least sum of squares lies on the kink, where no step lowers it; with
# a criterion of 0 the regression goes on until it cannot.
kink progress 1310.004450 1.0 1300.004450 1.0
run_fit progress.log --task simple --jmax 10 --iterations 1000 --convergence 0 --report fit.out
expect_status progress.log 3
expect_text progress.log "Ended by no further progress at the Convergence Criterion 0" -x
expect_text progress.log "The fit did not converge: the regression could not lower the sum of squares any further"
expect_no_text progress.log "The fit converged"
echo "stop conditions: a collapsed step and no progress exit 3 and are named"
