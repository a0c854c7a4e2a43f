#!/usr/bin/env bash
# The console build of the calculated example when a parameter file is
# missing or holds a malformed number, as a user meets it:
#   tests/example/parameter_files.sh BIN_DIR WORK_DIR CALCULATED_DIR
# on copies of the example calculated in CALCULATED_DIR.
# Missing Dyad.par: the build and the fit exit 1 with a message that names
# the file and how to get it back, make no Dyad.par and change no other file
# (content and time); the summary shows the polyads with nothing calculated. A decimal comma in Dyad.par: the build exits 1 after one
# message that names the file and the line, and changes no calculated file.
# A scan end value that is not a finite number: the scan fit exits 1 after
# one message that names the file, the line and the field, and writes
# nothing.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
work=$(empty_folder "$2")
calculated=$(absolute "$3")
examples=$(absolute "$(dirname "$0")/../../examples")

# Runs pelk with the arguments given, its output shown and in LOG; `status`
# holds its exit code.
show() {
  run "$@" && cat "$1"
}

# Every file below the folder with its size, time and checksum.
snapshot() {
  (cd "$1" && find . -type f ! -name '*.log' -printf '%p %s %T@ ' -exec md5sum {} \; | sort)
}

# A project whose parameter file is gone.
copy_example "$work/missing"
rm Dyad.par
before=$(snapshot .)
show build.log "$bin/pelk" --build ch3d.plk
[ "$status" -eq 1 ] || fail "pelk --build exited $status without Dyad.par"
[ -e Dyad.par ] && fail "pelk --build made Dyad.par anew"
[ "$(snapshot .)" = "$before" ] || fail "pelk --build changed files of the project"
grep -q "Not able to open parameter file '$work/missing/Dyad.par'" build.log || fail "the message does not name Dyad.par"
grep -q "Put the file back" build.log || fail "the message does not say how to get the file back"
grep -q "Dyad.par'. Rebuild All ?" build.log && fail "the console asks the rebuild question"
grep -q "End of calculation" build.log && fail "the build ends with End of calculation"
# Every console mode: the fit stops the same way, the summary shows the
# polyads with nothing calculated.
show fit.log "$bin/pelk" --fit ch3d.plk --task simple
[ "$status" -eq 1 ] || fail "pelk --fit exited $status without Dyad.par"
grep -q "Not able to open parameter file '$work/missing/Dyad.par'" fit.log || fail "the fit does not name Dyad.par"
run check.log "$bin/pelk" --check ch3d.plk
[ "$status" -eq 1 ] || fail "pelk --check exited $status without Dyad.par"
grep -q "Not able to open parameter file '$work/missing/Dyad.par'" check.log || fail "--check does not name Dyad.par"
grep -Eq "1 Dyad +J max 10, order 2, status 0 " check.log || fail "the summary shows Dyad as calculated"
[ -e Dyad.par ] && fail "a console mode made Dyad.par anew"
[ "$(snapshot .)" = "$before" ] || fail "a console mode changed files of the project"

# A value written with a decimal comma.
copy_example "$work/comma"
sleep 1
sed -i '0,/3.2800000000E+00/s//3,2800000000E+00/' Dyad.par
grep -q "3,2800000000E+00" Dyad.par || fail "the example's value 3.28 is not where the test expects it"
before=$(snapshot .)
show build.log "$bin/pelk" --build ch3d.plk
[ "$status" -eq 1 ] || fail "pelk --build exited $status on a decimal comma"
[ "$(grep -c "Wrong format" build.log)" -eq 1 ] || fail "the format error is not shown exactly once"
grep -q "Wrong format in the parameter file '$work/comma/Dyad.par', line 7: " build.log ||
  fail "the format error does not name the file and the line"
grep -q "The value '3,2800000000E+00' is not one number" build.log || fail "the format error does not name the value"
[ "$(snapshot .)" = "$before" ] || fail "pelk --build changed files after the format error"
grep -q "End of calculation" build.log && fail "the build ends with End of calculation"
run check.log "$bin/pelk" --check ch3d.plk
[ "$status" -eq 1 ] || fail "pelk --check exited $status on a decimal comma in Dyad.par"
grep -q "Wrong format in the parameter file '$work/comma/Dyad.par', line 7: " check.log ||
  fail "--check does not name the line of Dyad.par"

# The dipole-moment parameter file of the calculated transition is gone:
# --check fails on it, saying that its values are lost; Build makes it anew
# with every value zero and says so, and that the predictions file holds no
# lines until its values are given, as it does.
copy_example "$work/missing-dipole"
rm Ground_Dyad.par
run check.log "$bin/pelk" --check ch3d.plk
[ "$status" -eq 1 ] || fail "pelk --check exited $status without Ground_Dyad.par of a calculated transition"
grep -qF "Not able to open the dipole-moment parameter file '$work/missing-dipole/Ground_Dyad.par' of transition Ground_Dyad, which was calculated: its values are lost." check.log ||
  fail "--check does not say that the values of Ground_Dyad.par are lost"
run build.log "$bin/pelk" --build ch3d.plk
[ "$status" -eq 0 ] || fail "pelk --build exited $status making Ground_Dyad.par anew"
grep -qF "The dipole-moment parameter file '$work/missing-dipole/Ground_Dyad.par' of transition Ground_Dyad was missing: it was made anew with every value zero, and the transition's predictions file holds no lines until its parameters are given values." build.log ||
  fail "the build does not say that it made Ground_Dyad.par anew with zero values"
[ -f Ground_Dyad.prd ] && [ ! -s Ground_Dyad.prd ] || fail "Ground_Dyad.prd is not the empty file the message says"
awk '/^ +[0-9]+ .*E[-+][0-9]+$/ && $NF + 0 != 0 { exit 1 }' Ground_Dyad.par || fail "Ground_Dyad.par was made with values"
run check.log "$bin/pelk" --check ch3d.plk
[ "$status" -eq 0 ] || fail "pelk --check exited $status once the build made Ground_Dyad.par"
# A new project's transition has no parameter file until its first build:
# nothing is lost.
mkdir -p "$work/new" && cd "$work/new" && cp "$examples/ch3d.plk" "$examples/Ground_Dyad.exp" .
run check.log "$bin/pelk" --check ch3d.plk
grep -q "Not able to open" check.log && fail "--check calls a new project's parameter files missing"
[ "$status" -eq 0 ] || { cat check.log; fail "pelk --check exited $status on a new project"; }
# A scan end value (the third number of a line with flag 1, where
# Advanced Fit (Scan) takes the parameter, while 20 is fitted) that is not a
# finite number: the scan fit refuses the file when it reads it, with one
# message that names the file, the line and the field, and writes nothing.
for value in nan 1e999 -inf 1.79769313486E+308; do
  copy_example "$work/scan"
  sed -i -E "s/^( +14 .*) [0-9]( +[-0-9.E+]+)\$/\1 1\2  $value/; s/^( +20 .*) [0-9]( +[-0-9.E+]+)\$/\1 2\2/" Dyad.par
  line=$(grep -n -- "  $value\$" Dyad.par | cut -d: -f1)
  [ -n "$line" ] || fail "the scan end value $value is not where the test puts it"
  par=$(md5sum < Dyad.par)
  mkdir home
  show scan.log new_user "$bin/pelk" --fit ch3d.plk --task scan --jmax 3
  [ "$status" -eq 1 ] || fail "pelk --fit --task scan exited $status with the scan end value $value"
  [ "$(grep -c "Wrong format" scan.log)" -eq 1 ] || fail "the format error is not shown exactly once"
  grep -qF "Wrong format in the parameter file '$work/scan/Dyad.par', line $line: '$(sed -n "${line}p" Dyad.par)'" scan.log ||
    fail "the format error does not name the file and the line"
  grep -qxF "The scan end value '$value' is $([ "$value" = 1.79769313486E+308 ] &&
    echo "beyond the largest value a parameter file holds, 1.7976931348E+308." || echo "not a finite number.")" scan.log ||
    fail "the format error does not name the scan end value $value"
  grep -q "Fatal Error" scan.log && fail "the scan reached the calculation with $value"
  [ "$(md5sum < Dyad.par)" = "$par" ] || fail "Dyad.par changed"
  for made in current.par ch3d.out parametr.bak; do [ ! -e "$made" ] || fail "the refused scan wrote $made"; done
done
echo "parameter files: refused and kept"
