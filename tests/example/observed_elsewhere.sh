#!/usr/bin/env bash
# Observed lines kept outside the project's own folder are read where they
# are: a project whose transition names them '../a/G_Dyad.exp' (a folder of
# data beside the project's) or 'obs/G_Dyad1.exp' (a folder inside the
# project's, named from there whatever the working folder) predicts the
# lines of the example with the same observed-minus-calculated columns, and
# its fit reads all of them. A file that is only read is never asked about
# as a file to save in another folder (whose answer took the file from the
# project's folder, where it is not).
#   observed_elsewhere.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on copies of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
enter_example_copy "$@"
work=$PWD
expected="$work/Ground_Dyad.prd"
# What the example's own fit reads of its observed lines.
run example-fit.log pelk --fit ch3d.plk --report "$work/example.out"
expect_status example-fit.log 0
read_lines=$(sed -n 's/^Transition file:.* # of transitions/# of transitions/p' example.out)
[ -n "$read_lines" ] || fail "the example's report names no observed lines"

# A copy of the example in $1 whose transition names its observed lines $2
# (as long as the example's name, so that the project file keeps its
# layout), the lines moved to $3; its parameter file newer than its
# results, so that a build calculates them again.
project_reading() {
  local folder=$1 name=$2 place=$3
  cp -a "$calculated" "$folder"
  mkdir -p "$(dirname "$place")"
  mv "$folder/Ground_Dyad.exp" "$place"
  python3 - "$folder/ch3d.plk" "$name" << 'PYTHON'
import sys
path, name = sys.argv[1], sys.argv[2].encode()
data = open(path, 'rb').read()
old = b'Ground_Dyad.exp'
assert len(name) == len(old) and data.count(old) > 0
open(path, 'wb').write(data.replace(old, name))
PYTHON
  sleep 1  # modification times count whole seconds
  touch "$folder/Dyad.par"
}

# Builds and fits the project $1 from the working folder; $2 names the case.
check() {
  local project=$1 case=$2
  run "$work/$case-build.log" pelk --build "$project"
  expect_status "$work/$case-build.log" 0
  cmp -s "$(dirname "$project")/Ground_Dyad.prd" "$expected" ||
    fail "$case: the predictions differ from the example's: $(diff "$(dirname "$project")/Ground_Dyad.prd" "$expected" | head -4)"
  run "$work/$case-fit.log" pelk --fit "$project" --report "$work/$case.out"
  expect_status "$work/$case-fit.log" 0
  expect_text "$work/$case.out" "$read_lines"
  for log in "$work/$case-build.log" "$work/$case-fit.log"; do
    expect_no_text "$log" "another directory"
  done
}

project_reading "$work/p1" ../a/G_Dyad.exp "$work/a/G_Dyad.exp"
check p1/ch3d.plk beside
project_reading "$work/p2" obs/G_Dyad1.exp "$work/p2/obs/G_Dyad1.exp"
check p2/ch3d.plk inside
echo "observed elsewhere: read where they are"
