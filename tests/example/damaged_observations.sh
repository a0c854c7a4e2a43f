#!/usr/bin/env bash
# Every console command that reads observations, fed the same damaged
# observed files (damaged_observations.cases: a bad number, a decimal comma,
# a cut last line, tabs, empty cells between tabs, a marked value without
# its number, an intensity that adds nothing to the intensity fit (0, a
# weight of 0, a product of the two not above 1e-33, a negative one), a
# marked intensity with an unmarked position, flags in cells of their own,
# quoted cells, an unknown symmetry
# label, an unknown level, NUL bytes and control characters, a line longer
# than any the format has, a file of nothing but NUL bytes, in the
# example's observed lines and in a file of observed levels attached to the
# Dyad): pelk --build (its predictions and level matching), the position
# fit on lines and on levels, and the intensity fit. Each names the damaged
# line once, by its file, line and reason, reads a line typed with tabs as
# meant, and goes on to its end; a fit whose observations are all damaged
# finds nothing to fit. Where the table says so, the position fit (or the
# fit it names) is that of the file without the line. The desktop's commands get the same cases
# in tests/ui/damaged_observations_test.cpp.
#
# Each command that leaves lines of the file out (lines of other polyads,
# above J max, unmarked, levels not observed, and those passed over) says
# how many of the file's data lines it used and why it left the others out:
# its counts add up to the file's data lines (check_census.awk). Build says
# too how many of the lines its predictions used its energy levels lack.
#
# Then the example's observed lines all made to name levels the calculation
# lacks, as a file of another project: the Build passes them over in one
# message that says so, and writes its levels and predictions.
#
# Then the position fit with an EigenValue Separation Tolerance: the lines
# and levels it leaves out are counted with the others, and the summary's
# counts are those of the lines it fits.
#
# Then each observed file replaced by a FIFO at each time the command opens
# it (REPLACE_AT_OPEN, the build's tests-bin/replace_at_open), and the
# eigenvectors the Build's predictions read again; and each observed file,
# and each parameter file the Build reads, whose read fails after its first
# (an input/output error) at each open: the command stops at once, names
# the file, exits with 1 and keeps the previous output of the step that
# read it.
#   damaged_observations.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR REPLACE_AT_OPEN
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
here=$(absolute "$(dirname "$0")")
table="$here/damaged_observations.cases"
replace_at_open="$(absolute "$(dirname "$5")")/${5##*/}"

# The results of a fit's output: from the standard deviation to the fitted
# parameters.
results() { sed -n '/^Standard deviation/,/^The fitted parameter set/p' "$1" | sed '$d'; }

# The profile of the Position Fit dialog: data type $1 (0 lines, 1 levels),
# and an Additional selection key stored with a blank, which marks nothing
# (the unmarked lines stay unmarked).
position_profile() {
  mkdir -p home/.config/Pelk
  printf '[POSITION%%20FIT]\nTASK=1\nJMAX=10\nSOURCE=%s\nPOLYAD=1\nADDITIONAL%%20LABELS=" *"\n' "$1" \
    > home/.config/Pelk/PELK.ini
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

# Fails unless what output $1 says of the lines of file $2 that its command
# left out adds up to the file's data lines, holds $3 and is there as $4
# says (yes, no or any: check_census.awk).
census_holds() {
  awk -v file="$PWD/$2" -v fragment="$3" -v expected="$4" -f "$here/check_census.awk" "$2" "$1"
}

# Fails unless what the output $1 of command $2 says of the lines of file $3
# it left out adds up to the file's data lines, holds the case's census $4
# ("command:text" for that command alone) and is there exactly when the
# case leaves lines out ($5 the reason of a line passed over).
expect_census() {
  local log=$1 command=$2 file=$3 census=$4 reason=$5 expected=no
  case $census in
    *:*)
      local entry own= entries
      IFS=';' read -ra entries <<< "$census"
      for entry in "${entries[@]}"; do [ "${entry%%:*}" != "$command" ] || own=${entry#*:}; done
      census=$own
      ;;
  esac
  [ -z "$census$reason" ] || expected=yes
  # A quiet command takes the line as no observation of its own, and may
  # leave it out with a count (an empty position cell is no marked flag).
  [ -n "$census" ] || [ -z "$reason" ] || [[ " $quiet " != *" $command "* ]] || expected=any
  census_holds "$log" "$file" "$census" "$expected" ||
    fail_later "$name, $command: the lines of $file it left out are not counted as they are"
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

# Fails unless fit $1 of the case, in the current copy, comes out as the
# same fit of the undamaged file without the damaged line.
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
  # The report names the copy that holds the marks, not the file read.
  local marks=
  if [ "$fits" != nothing ]; then
    case $command in
      position-lines) marks="new transitions marked n in file $PWD/Ground_Dyad.cur.exp" ;;
      intensity) marks="new transitions marked 1 in file $PWD/Ground_Dyad.cur.exp" ;;
    esac
  fi
  [ -z "$marks" ] || grep -qF "$marks" "$command.out" || fail_later "$name, $command: the report lacks: $marks"
  expect_named "$log" "$command" "$number" "$file" "$reason"
  # A fit with nothing to fit says so instead, and writes no report.
  if [ "$command" = build ] || [ "$fits" != nothing ]; then
    expect_census "$log" "$command" "$file" "$census" "$reason"
    [ "$command" = build ] || expect_census "$command.out" "$command" "$file" "$census" "$reason"
  fi
  # The fit's copy of the observed lines holds the damaged line as it
  # stands, whole.
  if [ -n "$reason" ] && [ "$fits" != nothing ] && [ "$command" != build ] && [ "$file" = Ground_Dyad.exp ] &&
    ! cmp -s <(sed -n "${number}p" "$file" | tr -d '\n') <(sed -n "${number}p" Ground_Dyad.cur.exp | tr -d '\n'); then
    fail_later "$name, $command: line $number of Ground_Dyad.cur.exp is not that of $file"
  fi
  case $fits in
    without) [ "${command#position}" = "$command" ] || expect_fit_without_line "$command" ;;
    "$command:without") expect_fit_without_line "$command" ;;
  esac
  return 0
}

cases=0
for kind in lines levels; do
  for name in $(python3 "$here/damage_observations.py" "$table" --names $kind); do
    cases=$((cases + 1))
    levels_example "$work/$name"
    if [ $kind = lines ]; then file=Ground_Dyad.exp; else file=Dyad.obs.elv; fi
    IFS='|' read -r number reason quiet fits whole census < <(python3 "$here/damage_observations.py" "$table" "$name" $file)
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

# ---- The EigenValue Separation Tolerance ---------------------------------------
# The lines (and observed levels) whose level lies within the tolerance of
# another level of its block are left out and counted; the fit's degrees of
# freedom and its count of raised weights are those of the lines it fits.
name=tolerance
for data in 0 1; do
  levels_example "$work/tolerance-$data"
  position_profile $data
  set_values "$FIT_START" Dyad.par 2
  run_fit tolerance.log --task simple --iterations 20 --convergence 1e-10 --tolerance 0.01 --report tolerance.out
  expect_status tolerance.log 0
  if [ $data = 0 ]; then
    file=Ground_Dyad.exp census="whose upper or lower level lies within the EigenValue Separation Tolerance (0.01 cm-1)"
  else
    file=Dyad.obs.elv census="each within the EigenValue Separation Tolerance (0.01 cm-1)"
  fi
  for output in tolerance.log tolerance.out; do
    census_holds "$output" "$file" "$census" yes || fail "tolerance: the observations within it are not counted as they are"
  done
  used=$(sed -n "s/^Observed l[a-z]* of '.*' ([^)]*): \([0-9]*\) of its .*/\1/p" tolerance.log)
  fitted=$(sed -n '/^Fitted parameters/,/^The fitted parameter set/p' tolerance.log | grep -c '^  ')
  grep -qF "degrees of freedom $((used - fitted)))" tolerance.log ||
    fail "tolerance: the fit did not fit the $used observations it says it used"
  [ $data = 1 ] || grep -Eq "^Position weights multiplied by 1.5: [0-9]+ of the $used lines " tolerance.log ||
    fail "tolerance: the raised weights are not counted among the $used lines fitted"
done

# ---- A file replaced while the command runs ------------------------------------
# At each of its opens of the observed file in turn, the file becomes a
# FIFO, or its second read fails with an input/output error (a failing disk
# or network file system): the command names it (and why), stops with exit
# code 1 and keeps the output of the step that failed (the predictions of
# the build, the fit's report).

# Runs command $1 (build, or a fit as command_named names them) of the copy
# under replace_at_open with the arguments $2 ... before it, its output in
# $1.log and its exit code in $status.
run_replaced() {
  local command=$1
  shift
  local pelk=("$bin/pelk")
  case $command in
    build) pelk+=(--build ch3d.plk) ;;
    position-lines | position-levels) pelk+=(--fit ch3d.plk --task simple --report "$command.out") ;;
    intensity) pelk+=(--fit ch3d.plk --intensities --task simple --jmax 10 --report "$command.out") ;;
  esac
  run "$command.log" new_user "$replace_at_open" "$@" -- "${pelk[@]}"
}

# A copy of the example at $1 set for command $2 on file $3, with its
# observed file edited since the calculation (the observed lines, when $3
# is no observed file).
replaced_example() {
  local command=$2
  levels_example "$1"
  case $command in
    position-lines) position_profile 0 && set_values "$FIT_START" Dyad.par 2 ;;
    position-levels) position_profile 1 && set_values "$FIT_START" Dyad.par 2 ;;
    intensity) set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2 ;;
  esac
  case $3 in *.exp | *.obs.elv) edited "$3" ;; *) edited Ground_Dyad.exp ;; esac
  echo "the previous report" > "$command.out"
}

replaced=0
# The Build's predictions read the Dyad's eigenvectors again to halve the
# observed intensities of unresolved A1+A2 pairs: that read too.
# The parameter files, read by the same kind of reader, stop it too when
# their read fails.
for entry in build:Ground_Dyad.exp build:Dyad.obs.elv position-lines:Ground_Dyad.exp \
  position-levels:Dyad.obs.elv intensity:Ground_Dyad.exp build:Dyad.egn build:Dyad.par build:Ground_Dyad.par; do
  command=${entry%%:*} file=${entry#*:} name="replaced-$command-$file"
  replaced_example "$work/$name" "$command" "$file"
  run_replaced "$command" --count opens "$file" 0 fifo
  if [ "$status" -eq 125 ]; then
    cat "$command.log"
    leave_out "damaged observations: the files replaced, or whose read fails, while a command runs, since replace_at_open cannot follow a command here"
    break
  fi
  expect_status "$command.log" 0
  opens=$(cat opens)
  [ "$opens" -ge 1 ] || fail "$name: the command did not open $file"
  case $file in
    *.exp | *.elv) actions="fifo fail-read" ;;
    *.par) actions=fail-read ;;
    *) actions=fifo ;;
  esac
  for k in $(seq "$opens"); do
    for action in $actions; do
      replaced_example "$work/$name-$k-$action" "$command" "$file"
      kept=$(md5sum Ground_Dyad.prd "$command.out")
      run_replaced "$command" "$file" "$k" "$action"
      replaced=$((replaced + 1))
      expect_status "$command.log" 1
      case $action in
        fifo) message="Can't open file $PWD/$file: it is a FIFO, not a regular file." ;;
        fail-read) message="The file '$PWD/$file' cannot be read to its end: input/output error." ;;
      esac
      case $file in
        *.egn) [ "$(grep -F "$PWD/$file" "$command.log" | grep -cF ": it is a FIFO, not a regular file.")" -eq 1 ] ;;
        *) [ "$(grep -cxF "$message" "$command.log")" -eq 1 ] ;;
      esac || { cat "$command.log"; fail "$name, open $k, $action: not named once as: $message"; }
      expect_no_text "$command.log" "End of calculation"
      expect_no_text "$command.log" "The fit converged"
      [ "$(md5sum Ground_Dyad.prd "$command.out")" = "$kept" ] ||
        fail "$name, open $k, $action: the command did not keep its previous predictions or report"
    done
  done
done
passed "damaged observations: $cases cases named by every console command, $replaced replaced or failing files stop it"
