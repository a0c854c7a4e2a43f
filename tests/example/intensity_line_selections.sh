#!/usr/bin/env bash
# The example's intensity fit through the shipped program's console fit, on
# line lists as people select them: without the lines of the lowest upper J
# (upper J from 1, 2 or 5), of one branch only, every second line. Each fit
# runs and converges, "Advanced Fit (Del)" too; the calculated intensity of
# every line the fit reports equals, at the fitted values, the one of a
# Build at those values (its .prd) and of "--task estimates" after that
# Build; and the summary and the report say how many observed intensities
# were halved, as many as the lines to an A1 or A2 level with a level of the
# other symmetry within 0.001 cm-1 in the Build's Dyad.elv.
#   intensity_line_selections.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

FIT_OPTIONS=(--intensities --jmax 10 --iterations 20 --convergence 1e-10)

# Writes the example's observed lines of selection $1 to Ground_Dyad.exp.
# A line's fields: number, position and flag, intensity and flag, the two
# weights, lower P J C N, upper P J C N.
select_lines() {
  python3 - "$1" "$calculated/Ground_Dyad.exp" > Ground_Dyad.exp <<'PYTHON'
import sys
selection, path = sys.argv[1], sys.argv[2]
kept = 0
for line in open(path):
    if line.startswith('*'):
        print(line, end='')
        continue
    f = line.split()
    lower_j, upper_j = int(f[6]), int(f[10])
    number = int(f[0])
    keep = {
        'upper-j-from-1': upper_j >= 1,
        'upper-j-from-2': upper_j >= 2,
        'upper-j-from-5': upper_j >= 5,
        'p-branch': upper_j == lower_j - 1,
        'r-branch': upper_j == lower_j + 1,
        'every-second-line': number % 2 == 0,
    }[selection]
    if keep:
        print(line, end='')
        kept += 1
if kept < 20:
    sys.exit(f"selection {selection}: only {kept} lines")
PYTHON
  edited Ground_Dyad.exp
}

# Checks the lines of the fit's report $1 against the estimates' report $2
# and the predictions $3, and the count of halved intensities in the
# summary $4 and the report $1 against the observed lines and the levels
# $5; prints what it compared.
compare_intensities() {
  python3 - "$@" Ground_Dyad.exp <<'PYTHON'
import re, sys
fit, estimates, predictions, summary, levels, observed = sys.argv[1:7]
failures = []


def table(path):
    """The calculated intensity of every line a report lists, by labels."""
    lines = {}
    for line in open(path):
        f = line.split()
        if len(f) == 17 and f[3] in '+*' and re.fullmatch(r'[-+0-9.e]+', f[5]):
            lines[tuple(f[6:14])] = float(f[5])
    return lines


fitted, estimated = table(fit), table(estimates)
predicted = {}
for line in open(predictions):
    f = line.split()
    if len(f) > 10 and f[10].startswith('K'):  # "K10" when K has two digits
        predicted[tuple(f[2:10])] = float(f[1])
if len(fitted) < 20:
    failures.append(f"{fit} lists {len(fitted)} lines")
below = 0
lowest = min(int(k[5]) for k in fitted)
for key, value in fitted.items():
    if int(key[1]) < lowest:
        below += 1
    # The report prints 4 digits, the predictions 3.
    if key not in estimated or abs(estimated[key] - value) > 1.001e-3 * abs(value):
        failures.append(f"{' '.join(key)}: fit {value}, estimates {estimated.get(key)}")
    if key not in predicted or abs(predicted[key] - value) > 5.6e-3 * abs(value):
        failures.append(f"{' '.join(key)}: fit {value}, predictions {predicted.get(key)}")

energies = {}
for line in open(levels):
    if not line.startswith('#'):
        f = line.split()
        energies[(int(f[1]), int(f[2]), f[3], int(f[4]))] = float(f[5])
observed_lines = halved = 0
for line in open(observed):
    if line.startswith('*'):
        continue
    observed_lines += 1
    f = line.split()
    P, J, C, N = int(f[9]), int(f[10]), f[11], int(f[12])
    other = {'A1': 'A2', 'A2': 'A1'}.get(C)
    if other and any(abs(energies[(P, J, C, N)] - e) < 0.001
                     for (p, j, c, n), e in energies.items() if (p, j, c) == (P, J, other)):
        halved += 1
said = f"Observed intensities halved: {halved} of the {observed_lines} lines, "
for path in (summary, fit):
    if said not in open(path).read():
        failures.append(f"{path} does not say: {said}")
print(f"{len(fitted)} lines, {below} of them to a lower J below the lowest upper J {lowest}; {halved} halved")
if failures:
    print('\n'.join(failures[:20]))
    sys.exit(f"FAILED: {len(failures)} differences")
PYTHON
}

for selection in upper-j-from-1 upper-j-from-2 upper-j-from-5 p-branch r-branch every-second-line; do
  echo "== $selection"
  copy_example "$work/$selection"
  set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
  select_lines "$selection"
  run_fit fit.log "${FIT_OPTIONS[@]}" --task simple --report fit.out
  expect_status fit.log 0
  expect_text fit.log "The fit converged" -x
  expect_no_text fit.log "not found"

  # A Build at the fitted values, and the estimates at them.
  cp current.par Ground_Dyad.par
  edited Ground_Dyad.par
  run build.log pelk --build ch3d.plk
  expect_status build.log 0
  run_fit estimates.log "${FIT_OPTIONS[@]}" --task estimates --report estimates.out
  expect_status estimates.log 0
  compare_intensities fit.out estimates.out Ground_Dyad.prd fit.log Dyad.elv ||
    fail "$selection: the fit's calculated intensities differ from the Build's at the same values"
done

# "Advanced Fit (Del)" on the lines from upper J 2.
copy_example "$work/delete"
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
select_lines upper-j-from-2
run_fit delete.log "${FIT_OPTIONS[@]}" --task delete --report delete.out
expect_status delete.log 0
expect_text delete.log "The fit converged" -x
expect_no_text delete.log "not found"
echo "line selections: every intensity fit runs, at the values of a Build its intensities"
