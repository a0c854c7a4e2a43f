#!/usr/bin/env bash
# Every console command that reads observations, fed the same damaged
# observed files (damaged_observations.cases: a bad number, a decimal comma,
# a cut last line, tabs, empty cells between tabs, an unknown symmetry
# label, an unknown level, NUL bytes and control characters, a line longer
# than any the format has, a file of nothing but NUL bytes, in the
# example's observed lines and in a file of observed levels attached to the
# Dyad): pelk --build (its predictions and level matching), the position
# fit on lines and on levels, and the intensity fit. Each names the damaged
# line once, by its file, line and reason, reads a line typed with tabs as
# meant, and goes on to its end; a fit whose observations are all damaged
# finds nothing to fit. Where the table says so, the position fit is that
# of the file without the line. The desktop's commands get the same cases
# in tests/ui/damaged_observations_test.cpp.
#
# Then the example's observed lines all made to name levels the calculation
# lacks, as a file of another project: the Build passes them over in one
# message that says so, and writes its levels and predictions.
#   damaged_observations.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
here=$(absolute "$(dirname "$0")")
table="$here/damaged_observations.cases"

# The results of a fit's output: from the standard deviation to the fitted
# parameters.
results() { sed -n '/^Standard deviation/,/^The fitted parameter set/p' "$1" | sed '$d'; }

# The profile of the Position Fit dialog: data type $1 (0 lines, 1 levels).
position_profile() {
  mkdir -p home/.config/Pelk
  printf '[POSITION%%20FIT]\nTASK=1\nJMAX=10\nSOURCE=%s\nPOLYAD=1\n' "$1" > home/.config/Pelk/PELK.ini
}

# A copy of the example whose Dyad has a file of observed levels,
# Dyad.obs.elv, made from its calculated levels: made once, then copied
# into $1 for each case.
levels_template=$work/levels-template
copy_example "$levels_template"
awk -f "$here/observed_levels.awk" Dyad.elv > Dyad.obs.elv
python3 "$here/attach_levels.py" ch3d.plk Dyad Dyad.obs.elv
# The project keeps the time of its last change.
touch -d "@$(stat -c %Y Dyad.elv)" ch3d.plk
edited Dyad.obs.elv
cd "$work"
levels_example() {
  rm -rf "${1:?}"
  cp -a "$levels_template" "$1"
  cd "$1"
}

# Fails unless the output $1 of command $2 names line $3 of file $4 once
# with the reason $5 (the file's only line named), or names none when $5 is
# empty or the command is one of the case's quiet commands ($quiet); a file
# the case replaced whole ($whole) is also said to be no text file.
expect_named() {
  local log=$1 command=$2 line=$3 file=$4 reason=$5 what=line
  [ "${file%.elv}" = "$file" ] || what=level
  if [ -z "$reason" ] || [[ " $quiet " == *" $command "* ]]; then
    if grep -q "passed over" "$log"; then
      cat "$log"
      fail_later "$name, $command: a line is passed over"
    fi
    return 0
  fi
  local message="Observed $what passed over, line $line of '$PWD/$file': $reason."
  if [ "$(grep -cxF -- "$message" "$log")" -ne 1 ] || [ "$(grep -c "passed over, line" "$log")" -ne 1 ]; then
    cat "$log"
    fail_later "$name, $command: not named once as: $message"
  fi
  if [ -n "$whole" ]; then
    message="'$PWD/$file' is not a text file: it holds nothing but lines of NUL bytes or other control characters, as a crash or a program that writes no text leaves a file."
    if [ "$(grep -cxF -- "$message" "$log")" -ne 1 ]; then
      cat "$log"
      fail_later "$name, $command: not said once: $message"
    fi
  fi
}

# Runs console command $1 in the current copy of the example, its output in
# $1.log (with the report in $1.out for the fits); sets $status.
run_command() {
  local command=$1
  case $command in
    build) run build.log new_user "$bin/pelk" --build ch3d.plk ;;
    position-lines | position-levels)
      [ "$command" = position-lines ] && position_profile 0 || position_profile 1
      set_values "$FIT_START" Dyad.par 2
      run_fit "$command.log" --task simple --iterations 20 --convergence 1e-10 --report "$command.out"
      ;;
    intensity)
      set_values "$HAMILTONIAN_VALUES" Dyad.par 1
      set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
      run_fit intensity.log --intensities --task simple --jmax 10 --iterations 20 --convergence 1e-10 \
        --report intensity.out
      set_values "$DIPOLE_VALUES" Ground_Dyad.par 1
      ;;
  esac
}

# Fails unless position fit $1 of the case, in the current copy, comes out
# as the same fit of the undamaged file without the damaged line.
expect_fit_without_line() {
  local command=$1 case_folder=$PWD
  levels_example "$work/$name-without"
  sed -i "${number}d" "$file"
  edited "$file"
  run_command "$command"
  local without
  without=$(results "$command.log")
  cd "$case_folder"
  if [ -z "$without" ] || [ "$(results "$command.log")" != "$without" ]; then
    cat "$command.log"
    fail_later "$name, $command: the fit is not that of the file without line $number"
  fi
}

# Runs console command $1 on the case's copy; fails unless it ends as it
# should and names the damaged line as it should.
command_named() {
  local command=$1
  run_command "$command"
  local log=$command.log
  if [ "$command" != build ] && [ "$fits" = nothing ]; then
    if [ "$status" -ne 1 ] || ! grep -q "^Nothing to fit" "$log"; then
      cat "$log"
      fail_later "$name, $command: not ended with exit code 1 and nothing to fit (exit code $status)"
    fi
  elif [ "$status" -ne 0 ]; then
    cat "$log"
    fail_later "$name, $command: exit code $status"
    return 0
  elif [ "$command" = build ]; then
    expect_text "$log" "End of calculation" -x
    expect_no_text "$log" "Unknown Level"
  else
    expect_text "$log" "The fit converged" -x
  fi
  expect_named "$log" "$command" "$number" "$file" "$reason"
  # The fit's copy of the observed lines holds the damaged line as it
  # stands, whole.
  if [ -n "$reason" ] && [ "$fits" != nothing ] && [ "$command" != build ] && [ "$file" = Ground_Dyad.exp ] &&
    ! cmp -s <(sed -n "${number}p" "$file" | tr -d '\n') <(sed -n "${number}p" Ground_Dyad.cur.exp | tr -d '\n'); then
    fail_later "$name, $command: line $number of Ground_Dyad.cur.exp is not that of $file"
  fi
  if [ "$fits" = without ] && [ "${command#position}" != "$command" ]; then expect_fit_without_line "$command"; fi
  return 0
}

cases=0
for kind in lines levels; do
  for name in $(python3 "$here/damage_observations.py" "$table" --names $kind); do
    cases=$((cases + 1))
    levels_example "$work/$name"
    if [ $kind = lines ]; then file=Ground_Dyad.exp; else file=Dyad.obs.elv; fi
    IFS='|' read -r number reason quiet fits whole < <(python3 "$here/damage_observations.py" "$table" "$name" $file)
    edited $file
    if [ $kind = lines ]; then commands="position-lines intensity build"; else commands="position-levels build"; fi
    for command in $commands; do command_named "$command"; done
  done
done
[ "$cases" -ge 10 ] || fail "only $cases cases read from $table"
end_checks

# Every observed line names a level the calculation lacks (upper N 99): one
# message for the file, which may belong to another project; the Build ends
# and writes its levels and predictions.
copy_example "$work/other-project"
awk '/^[*#]/ || NF < 13 { print; next } { sub(/ [0-9]+$/, " 99"); print }' Ground_Dyad.exp > other.exp
mv other.exp Ground_Dyad.exp
edited Ground_Dyad.exp
rm Dyad.elv Ground_Dyad.prd
run build.log new_user "$bin/pelk" --build ch3d.plk
expect_status build.log 0
expect_text build.log "End of calculation" -x
expect_text build.log "Observed lines passed over in '$PWD/Ground_Dyad.exp': 664 lines, the first ten:" -x
expect_text build.log "664 of its 664 observed lines name levels the calculation does not have: the file may belong to another project (another molecule, point group or numbering of levels)." -x
expect_text build.log "The full list: '$PWD/ch3d.passed'." -x
expect_no_text build.log "Unknown Level"
[ "$(grep -c "^Observed line passed over, line [0-9]* of '$PWD/Ground_Dyad.exp': polyad 1 has no level" ch3d.passed)" -eq 664 ] ||
  fail "ch3d.passed does not list the 664 lines"
[ -s Dyad.elv ] && [ -s Ground_Dyad.prd ] || fail "the Build wrote no levels or predictions"
echo "damaged observations: $cases cases named by every console command"
