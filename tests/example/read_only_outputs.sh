#!/usr/bin/env bash
# Outputs whose mode has no write bit are never replaced, whoever runs the
# program (root passes access(), so the test means most when run as root):
#   tests/example/read_only_outputs.sh BIN_DIR WORK_DIR CALCULATED_DIR
# For each writer (the project file, the block files .mte, .egn and .tir,
# the listings .elv and .prd, and a K table of pelk --build-tables) a copy
# of the example calculated in CALCULATED_DIR is made stale where that file
# must be written again, the file is made read-only (mode 444), and the
# shipped program is run: it exits non-zero, says the file is read-only
# naming it, leaves it byte for byte and inode as it was, and leaves no
# temporary file beside it.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$(dirname "$0")/../../examples")
work=$(empty_folder "$2")
calculated=$(absolute "$3")

# A parameter value of a file, changed as a user would.
set_value() { # FILE OPERATOR VALUE
  awk -v values="$2=$3" -f "$examples/set_parameters.awk" "$1" > "$1.new"
  mv "$1.new" "$1"
}

# Runs COMMAND... in a fresh copy of the calculated example after STALE has
# made FILE due for rewriting and FILE was made read-only.
refused() { # CASE FILE STALE COMMAND...
  local name=$1 file=$2 stale=$3
  shift 3
  local dir="$work/$name"
  copy_example "$dir"
  sleep 1 # the project tells edited files by their modification time, in whole seconds
  eval "$stale"
  chmod 444 "$file"
  local before
  before="$(stat -c '%i %s %Y' "$file") $(md5sum < "$file")"
  run run.log "$@"
  local before_failures=$failures
  [ "$status" -ne 0 ] || fail_later "$name: exit code 0"
  grep -qF "Not able to write" run.log || grep -qF "Not able to open the file" run.log || fail_later "$name: no message"
  [ "$name" = k-table ] || grep -qF "the file is read-only" run.log || fail_later "$name: not said read-only"
  grep -qF "$dir/$file'" run.log || fail_later "$name: the message does not name $file"
  if grep -q "End of calculation" run.log; then fail_later "$name: ends with End of calculation"; fi
  [ "$(stat -c '%i %s %Y' "$file") $(md5sum < "$file")" = "$before" ] || fail_later "$name: $file was replaced"
  [ "$(stat -c '%a' "$file")" = 444 ] || fail_later "$name: the mode of $file changed"
  local left
  left=$(find "$(dirname "$file")" -maxdepth 1 -name ".$(basename "$file").pelk-tmp-*" | head -n 1)
  [ -z "$left" ] || fail_later "$name: a temporary file was left: $left"
  if [ "$failures" -eq "$before_failures" ]; then echo "$name: $file kept"; else cat run.log; fi
}

build=("$bin/pelk" --build ch3d.plk)
# The project file, saved before the calculation (the archive writer).
refused project ch3d.plk 'set_value Dyad.par 1 3.29' "${build[@]}"
# Matrix elements: the recorded time of Ground.mte no longer matches.
refused mte Ground.mte 'touch Ground.mte' "${build[@]}"
# Eigenvectors and energy levels of the dyad: a Hamiltonian value changed.
refused egn Dyad.egn 'set_value Dyad.par 14 1300.5' "${build[@]}"
refused elv Dyad.elv 'set_value Dyad.par 14 1300.5' "${build[@]}"
# Transition moments and predictions: a dipole-moment value changed.
refused tir Ground_Dyad.tir 'set_value Ground_Dyad.par 1 0.06' "${build[@]}"
refused prd Ground_Dyad.prd 'set_value Ground_Dyad.par 1 0.06' "${build[@]}"
# A K table that --build-tables must write anew (it cannot read the one
# there).
refused k-table tables/K_C3v.tbl 'rm tables/K_C3v.tbl; echo damaged > tables/K_C3v.tbl' "$bin/pelk" --build-tables
end_checks
echo "read-only outputs: none replaced"
