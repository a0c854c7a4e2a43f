#!/usr/bin/env bash
# The message of the lines passed over is bounded, on the screen and in
# memory: a file of the example's observed lines with $many more lines whose
# symmetry label the point group lacks, through the shipped program. pelk
# --build, under an address space of 400 MB, ends as it should and prints
# the count, the first ten lines once and where the full list is, which
# holds every line once, in order; so does the position fit, whose report
# holds the list. Ten lines are all named (no "first ten", no list), eleven
# are counted and the first ten named.
#   passed_over_message.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

many=200000
reason="a symmetry label the point group does not have: 'B1' (C3v has A1, A2, E)"

# A copy of the example in $1 whose observed lines have $2 more lines with
# the symmetry B1, from line 670 on.
bad_lines() {
  copy_example "$1"
  awk -v n="$2" 'BEGIN { for (i = 1; i <= n; ++i)
    printf "%5d   1295.595163+   1.840E-19+  0.000500   0.020 0 1 B1 1 1 0 A1 1\n", i % 100000 }' >> Ground_Dyad.exp
  edited Ground_Dyad.exp
}

# Fails unless output $1 names the file's $2 lines passed over in one
# message, with the first ten (all when there are ten) once.
expect_message() {
  local log=$1 count=$2 head
  head="Observed lines passed over in '$PWD/Ground_Dyad.exp': $count lines"
  [ "$count" -gt 10 ] && head="$head, the first ten:" || head="$head:"
  expect_text "$log" "$head" -x
  [ "$(grep -c "passed over" "$log")" -le 2 ] || { cat "$log"; fail "$log: more than one message"; }
  local first=670 line
  for line in $(seq $first $((first + 9))); do
    [ "$(grep -cxF "  line $line: $reason" "$log")" -eq 1 ] || { cat "$log"; fail "$log: line $line not named once"; }
  done
  [ "$(grep -c "^  line " "$log")" -eq 10 ] || { cat "$log"; fail "$log names more than ten lines"; }
}

# Fails unless file $1 lists the $2 lines, each once, in order.
expect_list() {
  [ "$(grep -c "^Observed line passed over, line [0-9]* of '$PWD/Ground_Dyad.exp': $reason.$" "$1")" -eq "$2" ] ||
    fail "$1 does not list the $2 lines"
  grep "^Observed line passed over, line " "$1" | sed 's/^Observed line passed over, line \([0-9]*\) .*/\1/' > numbers
  [ "$(head -n 1 numbers)" -eq 670 ] && sort -n -u numbers | cmp -s - numbers || fail "$1 lists lines twice or out of order"
}

bad_lines "$work/many" $many
status=0
(ulimit -v "$(address_limit_for "$bin/pelk" 400000)" && new_user "$bin/pelk" --build ch3d.plk) > build.log 2>&1 || status=$?
expect_status build.log 0
expect_text build.log "End of calculation" -x
expect_message build.log $many
expect_text build.log "The full list: '$PWD/ch3d.passed'." -x
[ "$(wc -l < build.log)" -lt 30 ] || { head -40 build.log; fail "the build printed $(wc -l < build.log) lines"; }
expect_list ch3d.passed $many

set_values "$FIT_START" Dyad.par 2
run_fit position.log --task simple --jmax 10 --iterations 20 --convergence 1e-10 --report position.out
expect_status position.log 0
expect_message position.log $many
expect_text position.log "The full list: the report '$PWD/position.out'." -x
[ "$(wc -l < position.log)" -lt 40 ] || { head -50 position.log; fail "the fit printed $(wc -l < position.log) lines"; }
expect_list position.out $many

for count in 10 11; do
  bad_lines "$work/lines-$count" $count
  run build.log new_user "$bin/pelk" --build ch3d.plk
  expect_status build.log 0
  expect_message build.log $count
  if [ $count -eq 10 ]; then
    expect_no_text build.log "The full list"
    [ ! -e ch3d.passed ] || fail "ten lines, all named, and a list of them"
  else
    expect_text build.log "The full list: '$PWD/ch3d.passed'." -x
    expect_list ch3d.passed $count
  fi
done
echo "passed over message: bounded, with the full list in a file"
