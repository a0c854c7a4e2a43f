#!/usr/bin/env bash
# The example's position fit through the shipped program after two lines of
# its observed-lines file are damaged: a letter inside a position and an
# unknown symmetry name. Both are named once, by their file, line and
# reason, in one message, and left out; the fit goes on and comes out as
# the fit of the file without those lines.
#   observed_lines.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

copy_example "$work/example"
set_values "$FIT_START" Dyad.par 2

# Lines 8 and 9 of the file are the observed lines 3 and 4.
cp Ground_Dyad.exp whole.exp
sed -e '8s/1164\.232000+/11a4.232000+/' -e '9s/ 0 0 A1 1 1 1 A2 1$/ 0 0 Q1 1 1 1 A2 1/' whole.exp > damaged.exp
sed -e '8d' -e '9d' whole.exp > without.exp
[ "$(cmp -l whole.exp damaged.exp | wc -l)" -eq 2 ] || fail "the damage did not apply"

# Runs the fit on the observed lines of $1, its output in $2 (*.log), its
# report beside it (*.out).
fit() {
  cp "$1" Ground_Dyad.exp
  run_fit "$2" --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report "${2%.log}.out"
  expect_status "$2" 0
}
fit damaged.exp damaged.log
fit without.exp without.log
cat damaged.log

# One message for the file names both lines, each once, with its reason;
# the report lists them too, and the summary counts them.
file="$PWD/Ground_Dyad.exp"
expect_text damaged.log "Observed lines passed over in '$file': 2 lines:" -x
[ "$(grep -c 'passed over in' damaged.log)" -eq 1 ] || fail "more than one message for the file"
for named in "  line 8: the position '11a4.232000' is not a number" \
  "  line 9: a symmetry label the point group does not have: 'Q1' (C3v has A1, A2, E)"; do
  count=$(grep -cxF -- "$named" damaged.log || true)
  [ "$count" -eq 1 ] || fail "named $count times: $named"
done
[ "$(grep -c '^  line ' damaged.log)" -eq 2 ] || fail "other lines are named"
expect_text damaged.log "The report '$PWD/damaged.out' lists them too." -x
expect_text damaged.log "Observed lines passed over, as they hold no usable observation: 2 (see the messages above and the report)" -x
for line in 8 9; do
  expect_text damaged.out "Observed line passed over, line $line of '$file': "
done
grep -q '^The fit converged$' damaged.log || fail "the fit did not converge"
# The results: from the standard deviation to the fitted parameters.
results() { sed -n '/^Standard deviation/,/^The fitted parameter set/p' "$1"; }
[ -n "$(results without.log)" ] || fail "no results in the fit without the lines"
[ "$(results damaged.log)" = "$(results without.log)" ] || fail "the damaged lines changed the fit"
echo "damaged observed lines: each reported once and left out of the fit"
