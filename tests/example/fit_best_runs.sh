#!/usr/bin/env bash
# "Advanced Fit (Add)" and "(Scan)" through the shipped program's console fit
# of the example, whose observed lines are the predictions of known values:
# the summary and the report end with a table of the candidates or steps
# and name the best, the one that recovers the truth, with the parameter set
# file that holds it, while current.par holds the last; a scan's files keep
# no end value, and parametr.bak the starting set. The tasks without
# candidates or end values are refused.
#   fit_best_runs.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
settings=(--jmax 10 --iterations 20 --convergence 1e-10 --report fit.out)

# The value of operator $1 in the parameter file $2.
value_of() { awk -v n="$1" '$1 == n && $2 ~ /^[0-9]+$/ { print $NF; exit }' "$2"; }
# Fails unless the value $1 lies within $3 of $2.
expect_near() {
  awk -v a="$1" -v b="$2" -v tolerance="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= tolerance) }' ||
    fail "$4: $1 is not within $3 of $2"
}
# The rows of the table in $1 (lines that start with a run number and name a
# set file).
table_rows() { grep -E '^ +[0-9]+ +[0-9]+ .*XXXX[0-9]+\.cur\.par' "$1" || true; }

# Add: the rotational constant 2 (the truth 0.66, tried from 0.665), the
# small ground term 3 with either sign, and the Coriolis term 17 from 0,
# where its derivatives vanish; the others free from near the truth.
copy_example "$work/add"
set_values "1=3.27,14=1300.3,20=1160.8" Dyad.par 2
set_values "2=0.665,17=0" Dyad.par 3
set_values "3=1e-6" Dyad.par 4
run_fit add.log --task add "${settings[@]}"
expect_status add.log 0
for file in add.log fit.out; do
  [ "$(table_rows "$file" | wc -l)" -eq 4 ] || { cat "$file"; fail "$file: the table has not the four candidates"; }
  expect_text "$file" "The best candidate is candidate 1 of 4 (parameter 2, its value): the lowest sum of squares, SSE= "
  expect_text "$file" "its parameter set is in $PWD/XXXX1.cur.par. $PWD/current.par and statist.fit hold the fit of the last candidate, candidate 4 of 4 (parameter 17, its value), also in $PWD/XXXX4.cur.par."
  table_rows "$file" | grep -Eq "^ +4 +17 +1 .* yes +$PWD/XXXX4.cur.par undetermined at its start 0: needs a non-zero start$" ||
    fail "$file: candidate 17 is not marked as needing a non-zero start"
  expect_text "$file" "The data do not determine parameter 17: it starts at 0"
  expect_text "$file" "It needs a non-zero start value"
done
expect_text add.log "The result of the last candidate, candidate 4 of 4 (parameter 17, its value):"
# The best candidate's row: parameter 2 at the truth with the noise's
# standard deviation; its set file holds it.
best=$(table_rows add.log | awk '$1 == 1')
expect_near "$(echo "$best" | awk '{ print $4 }')" 0.66 1e-5 "candidate 1's value"
expect_near "$(echo "$best" | awk '{ print $6 }')" 0.87 0.05 "candidate 1's standard deviation"
expect_near "$(value_of 2 XXXX1.cur.par)" 0.66 1e-5 "XXXX1.cur.par"
# current.par holds the last candidate, 17 back at its flag 3.
[ "$(value_of 2 current.par)" = "$(value_of 2 Dyad.par)" ] || fail "current.par holds more than the last candidate"
grep -Eq '^ +17 +1 .* 3 +0\.0+E\+00$' current.par || fail "current.par: candidate 17 is not back at flag 3"

# Scan: the rotational constant 2, fixed, from 0.64 to 0.68 in 40 steps;
# step 20 meets the truth. A simple fit first leaves its statistics, which
# the scan removes, as it removes the set file of an earlier fit beyond its
# steps, and not a file of a name the fits never write.
copy_example "$work/scan"
set_values "1=3.27,14=1300.3,20=1160.8" Dyad.par 2
sed -i '/^ *2  0 R/s/[0-9] \+[-+0-9.E]\+ *$/1   6.4000000000E-01   6.8000000000E-01/' Dyad.par
edited Dyad.par
run_fit simple.log --task simple "${settings[@]}"
[ -f statist.fit ] || fail "the simple fit wrote no statistics"
cp Dyad.par XXXX41.cur.par
cp Dyad.par XXXX041.cur.par
run_fit scan.log --task scan "${settings[@]}"
expect_status scan.log 0
[ ! -e XXXX41.cur.par ] || fail "the scan left the set file of an earlier fit"
expect_text fit.out "Removed the parameter set file of an earlier fit: $PWD/XXXX41.cur.par"
[ -e XXXX041.cur.par ] || fail "the scan removed XXXX041.cur.par, a name the fits never write"
for file in scan.log fit.out; do
  [ "$(table_rows "$file" | wc -l)" -eq 40 ] || { cat "$file"; fail "$file: the table has not the 40 steps"; }
  expect_text "$file" "The best step is step 20 of 40 (parameter 2 = 0.66): the lowest sum of squares, SSE= "
  expect_text "$file" "its parameter set is in $PWD/XXXX20.cur.par. $PWD/current.par and $PWD/XXXX40.cur.par hold the values of the last step, step 40 of 40, without the scan's end values (a parameter file keeps no end value after a fit); $PWD/parametr.bak holds the set the fit started from"
done
expect_text scan.log "The result of the last step, step 40 of 40:"
expect_near "$(table_rows scan.log | awk '$1 == 20 { print $5 }')" 0.87 0.05 "step 20's standard deviation"
expect_near "$(value_of 2 XXXX20.cur.par)" 0.66 1e-12 "XXXX20.cur.par"
expect_near "$(value_of 2 current.par)" 0.68 1e-12 "current.par"
# Each step's sum of squares in the report; no end value in the files the
# scan wrote; the starting set in parametr.bak.
[ "$(grep -c '^IRANK = 3 DFE= 661.000000 SSE= ' fit.out)" -eq 40 ] || fail "fit.out: the steps' sums of squares"
has_end_value() { grep -Eq '^ +2 +0 R .* [0-9] +[-+0-9.]+E[-+][0-9]+ +[-+0-9.]+E[-+][0-9]+ *$' "$1"; }
has_end_value Dyad.par || fail "Dyad.par has lost its end value"
for file in current.par XXXX40.cur.par parametr.bak; do
  if has_end_value "$file"; then fail "$file holds the scan's end value"; fi
done
expect_near "$(value_of 2 parametr.bak)" 0.64 1e-12 "parametr.bak"
[ ! -e statist.fit ] || fail "the statistics of the simple fit remain after the scan"
expect_text fit.out "Advanced Fit (Scan) writes no fit statistics: the fit statistics file of an earlier fit ($PWD/statist.fit) was removed"

# The tasks without what they try: refused, no file written, the report
# left as it was.
copy_example "$work/refused"
set_values "1=3.27,14=1300.3,20=1160.8" Dyad.par 2
for case in "add|Parameters to add are absent: Advanced Fit (Add) fits once for each candidate" \
  "scan|Parameters for scan are absent: Advanced Fit (Scan) moves the parameters"; do
  task=${case%%|*}
  echo "an earlier report" > fit.out
  run_fit "$task.log" --task "$task" "${settings[@]}"
  expect_status "$task.log" 1
  expect_text "$task.log" "${case#*|}"
  expect_text "$task.log" "$PWD/Dyad.par"
  [ "$(cat fit.out)" = "an earlier report" ] || fail "$task: the report was replaced"
  for file in current.par parametr.bak statist.fit XXXX1.cur.par; do
    [ ! -e "$file" ] || fail "$task: $file was written"
  done
done
echo "best runs: the tables name the candidate and the step of the truth with their files"
