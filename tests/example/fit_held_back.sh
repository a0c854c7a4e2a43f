#!/usr/bin/env bash
# What a fit holds back is said, through the shipped program's console fits
# of the example, whose observed lines are the predictions of known values:
# the parameters whose values hold only for the value where an undetermined
# one ended, the lines left out by J, the settings the fit runs with and the
# free parameters it held outside the polyads involved, and each parameter
# that Advanced Fit (Del) deleted with what deleting it cost.
#   fit_held_back.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"

# The value and standard error of parameter $2 in the summary $1.
fitted() { awk -v n="$2" '/^Fitted parameters/ { t = 1; next } t && $1 == n { print $2, $3; exit }' "$1"; }

# Keeps in the observed lines those whose upper level lies in the band of
# vibrational label $1 ("001000" nu3, "000001" nu6): the predictions list
# the lines in the order of the observed-lines file, with the labels.
keep_band() {
  awk -v band="$1" 'FNR == NR { if (length($0) > 60) keep[++n] = index(substr($0, 90), band " ") > 0; next }
    /^\*/ { print; next } { if (keep[++m]) print }' Ground_Dyad.prd Ground_Dyad.exp > lines.exp
  mv lines.exp Ground_Dyad.exp
  edited Ground_Dyad.exp
}

# ---- Parameters determined only together with an undetermined one ----------
# Lines of nu3 alone: the ground state's constants 1 (B) and 2 (the K term,
# whose operator holds a J(J+1) part) enter the parallel band's lines only
# through the same J(J+1) differences, so the data determine only their
# combination; 14, 15 and 16, of nu3 alone, stand apart. With 17 at 0 the
# derivatives of 17 vanish: undetermined, but no other value moves with it.
# Each case: name, band kept (or all), values freed, the parameters the
# data determine only together.
while read -r name band values together; do
  copy_example "$work/$name"
  [ "$band" = all ] || keep_band "$band"
  set_values "$values" Dyad.par 2
  run_fit fit.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report fit.out
  expect_status fit.log 0
  undetermined=$(sed -n 's/^The data do not determine parameter \([0-9]*\):.*/\1/p' fit.log | head -n 1)
  [ -n "$undetermined" ] || { cat fit.log; fail "$name: no parameter named undetermined"; }
  named=$(sed -n "s/^The values and standard errors of parameters\{0,1\} \(.*\) hold only for parameter $undetermined at .*/\1/p" fit.log |
    head -n 1 | sed 's/ and /,/; s/, /,/g')
  [ "$together" != - ] || together=
  expected=$(echo "$together" | tr ',' '\n' | grep -vx "$undetermined" | paste -sd, - || true)
  [ "$named" = "$expected" ] || { cat fit.log; fail "$name: conditional on $undetermined: '$named', not '$expected'"; }
  if [ -n "$expected" ]; then
    expect_text fit.out "hold only for parameter $undetermined at"
  else
    expect_no_text fit.log "hold only for"
    continue
  fi
  # Held at another value, the undetermined parameter moves the values named
  # by many standard errors and leaves the others within a hundredth of one.
  read -r value _ < <(fitted fit.log "$undetermined")
  cp fit.log first.log
  set_values "$undetermined=$(awk -v v="$value" 'BEGIN { printf "%.10e", v * 1.0001 }')" Dyad.par 1
  run_fit moved.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report moved.out
  expect_status moved.log 0
  expect_no_text moved.log "hold only for"
  for n in $(echo "$values" | tr ',' '\n' | cut -d= -f1 | grep -vx "$undetermined"); do
    read -r before error < <(fitted first.log "$n")
    read -r after _ < <(fitted moved.log "$n")
    case ",$expected," in *",$n,"*) bound=10 side=above ;; *) bound=0.01 side=below ;; esac
    awk -v a="$before" -v b="$after" -v e="$error" -v bound="$bound" -v side="$side" \
      'BEGIN { d = (a - b) / e; if (d < 0) d = -d; exit !(side == "above" ? d > bound : d < bound) }' ||
      fail "$name: parameter $n moved from $before to $after (error $error), not $side $bound standard errors"
  done
done << 'CASES'
parallel 001000 1=3.27,2=0.665,14=1300.3,15=0.001,16=0.001 1,2
vanishing all 1=3.27,2=0.665,14=1300.3,20=1160.8,17=0 -
CASES

# ---- Lines left out by J -----------------------------------------------------
# The fit uses a line when its upper and its lower J are both at most J Max:
# the P-branch lines from J Max + 1 to J Max go too. Counted here from the
# assignments of the observed lines themselves (lower J in field 7, upper J
# in field 11).
count_left_out() {
  awk -v j="$1" '!/^\*/ && NF >= 13 { n++; if ($11 > j) upper++; else if ($7 > j) lower++ }
    END { printf "%d %d %d\n", n, upper, lower }' Ground_Dyad.exp
}
copy_example "$work/jmax"
set_values "$FIT_START" Dyad.par 2
set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2
for jmax in 5 9 10; do
  read -r total upper lower < <(count_left_out "$jmax")
  for fit in positions intensities; do
    options=(--task simple --jmax "$jmax" --iterations 30 --convergence 1e-10 --report "$fit-$jmax.out")
    [ "$fit" = positions ] || options+=(--intensities)
    run_fit "$fit-$jmax.log" "${options[@]}"
    expect_status "$fit-$jmax.log" 0
    [ "$fit" = positions ] ||
      expect_text "$fit-$jmax.log" "Settings: J Max $jmax; Additional selection key none; Maximum Number of Iterations 30; Convergence Criterion 1e-10" -x
    if [ $((upper + lower)) -eq 0 ]; then
      expect_no_text "$fit-$jmax.log" "left out by J"
      continue
    fi
    text="Observed lines left out by J: $((upper + lower)) of the $total marked lines of '$PWD/Ground_Dyad.exp' (the observed lines of transition Ground_Dyad): $upper with an upper J above the fit's J Max of $jmax; $lower with only the lower J above the fit's J Max of $jmax (P-branch lines from J $((jmax + 1)) to J $jmax, whose upper J is within it)."
    expect_text "$fit-$jmax.log" "$text" -x
    expect_text "$fit-$jmax.out" "$text" -x
  done
done
# Polyads calculated to J 8 only, the fit's J Max 10: the lines above their
# polyads' J max go, by that reason.
example_with_limits "$examples/ch3d.plk" ch3d.plk 8 8
read -r total upper lower < <(count_left_out 8)
run_fit limited.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report limited.out
expect_status limited.log 0
expect_text limited.log "Observed lines left out by J: $((upper + lower)) of the $total marked lines of '$PWD/Ground_Dyad.exp' (the observed lines of transition Ground_Dyad): $((upper + lower)) with a J above the J max of their polyads (8 for the upper polyad Dyad, 8 for the lower polyad Ground)." -x

# ---- The settings, and the free parameters outside the polyads involved ------
# The dialog's last settings (the profile) choose the dyad: the ground
# state's free constants 1 and 2 stay at their wrong start. The summary
# says so, and with which settings the fit ran; --polyads all fits them,
# for that run only.
copy_example "$work/polyads"
set_values "$FIT_START" Dyad.par 2
mkdir -p home/.config/Pelk
printf '[POSITION%%20FIT]\nPOLYAD=1\nNEAREST_LEVEL=0.25\nIDENTIFICATION_JUMP=1\nSOURCE=0\n' > home/.config/Pelk/PELK.ini
cp home/.config/Pelk/PELK.ini profile.before
run_fit dyad.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report dyad.out
expect_status dyad.log 0
expect_text dyad.log "Settings: Polyads Involved 1 Dyad; Data Type Transitions; J Max 10; Assignment Jumps yes; EigenValue Separation Tolerance 0.25 cm-1; Additional selection key none; Maximum Number of Iterations 30; Convergence Criterion 1e-10" -x
held="Free parameters held at their values: parameters 1 and 2 of polyad 0 Ground have freedom 2 but lie outside the Polyads Involved, polyad 1 Dyad, whose parameters alone the fit frees. To fit them, choose All Polyads (--polyads all on the command line) or their polyad."
expect_text dyad.log "$held" -x
expect_text dyad.out "$held" -x
for n in 1 2; do [ -z "$(fitted dyad.log $n)" ] || fail "parameter $n was fitted outside the polyads involved"; done
grep -Eq '^ +1 +0 R 2\( 0, 0A1\).* 2 +3\.2700000000E\+00$' current.par || fail "parameter 1 moved"
# Each option replaces its setting for the run; the profile keeps the
# dialog's.
while read -r option value expected; do
  run_fit "option.log" --task estimates --jmax 10 --report option.out "$option" "$value"
  expect_text option.log "$expected"
done << 'CASES'
--polyads all Polyads Involved All Polyads;
--polyads Ground Polyads Involved 0 Ground;
--polyads 1 Polyads Involved 1 Dyad;
--data all Data Type All Sources;
--data 0 Data Type Transitions;
--jumps no Assignment Jumps no;
--tolerance 0 EigenValue Separation Tolerance 0 cm-1;
--labels * Additional selection key '*';
CASES
run_fit intensities.log --intensities --task estimates --jmax 10 --labels '*' --report intensities.out
expect_text intensities.log "Settings: J Max 10; Additional selection key '*'; Maximum Number of Iterations 3; Convergence Criterion 0.0001" -x
run_fit all.log --task simple --jmax 10 --iterations 30 --convergence 1e-10 --report all.out --polyads all
expect_status all.log 0
expect_no_text all.log "Free parameters held"
for n in 1 2 14 20; do [ -n "$(fitted all.log $n)" ] || fail "--polyads all: parameter $n is not fitted"; done
cmp -s profile.before home/.config/Pelk/PELK.ini || fail "the options changed the dialog's settings in the profile"
# The selection key marks lines: those flagged '*' are used only with it.
sed -i '6,105s/^\(.\{19\}\)+/\1*/' Ground_Dyad.exp
edited Ground_Dyad.exp
run_fit labels.log --task estimates --jmax 10 --polyads all --tolerance 0 --report labels.out
expect_text labels.out "General # of transitions=564 " 
run_fit labels.log --task estimates --jmax 10 --polyads all --tolerance 0 --labels '*' --report labels.out
expect_text labels.out "General # of transitions=664 "
expect_text labels.out "AddLabels=*"

# ---- Advanced Fit (Del): what each deletion cost ----------------------------
# The deletion ladder climbs to 5 standard errors (positions) and 15
# (intensities) and can delete a parameter the data determine. Each is
# listed with the multiple at which it left and the rise of the sum of
# squares; for one parameter that rise is its value over its error,
# squared, times the variance of an observation (to within the
# nonlinearity of the fit).
check_deletions() {
  local log=$1
  grep -q "^Parameters deleted by Advanced Fit (Del), each with the multiple of its standard error at which it left and the rise of the sum of squares that the fit without it gave:$" "$log" ||
    { cat "$log"; fail "$log: no list of deleted parameters"; }
  awk '/^  step [0-9]+, at [0-9.e+-]+ times the standard error: parameter [0-9]+ \(value [^,]*, standard error [0-9.E+-]+: [0-9.e+-]+ standard errors\); the sum of squares rose by/ {
      if (index($0, ") and parameter")) next
      match($0, /at [0-9.e+-]+ times/); multiple = substr($0, RSTART + 3, RLENGTH - 9) + 0
      match($0, /: [0-9.e+-]+ standard errors/); t = substr($0, RSTART + 2, RLENGTH - 18) + 0
      match($0, /rose by [-0-9.e+]+, from [0-9.e+]+ at [0-9]+ degrees/); split(substr($0, RSTART, RLENGTH), w, " ")
      rise = w[3] + 0; before = w[5] + 0; dfe = w[7] + 0
      if (t >= multiple) { print "left at " multiple " though at " t " standard errors: " $0; bad++ }
      seen++; list = list " " t
      expected = t * t * before / dfe
      if (rise < 0.95 * expected || rise > 1.05 * expected) { print "rise " rise ", expected " expected ": " $0; bad++ }
    }
    END { if (!seen) { print "no single deletion"; bad++ } exit bad > 0 }' "$log" ||
    { cat "$log"; fail "$log: the deletions"; }
}
copy_example "$work/delete"
set_values "$FIT_START,3=0,15=0,16=0,22=0,23=0" Dyad.par 2
run_fit delete.log --task delete --jmax 10 --iterations 30 --convergence 1e-10 --report delete.out
expect_status delete.log 0
check_deletions delete.log
grep -q "^Parameters deleted by Advanced Fit (Del)" delete.out || fail "delete.out: no list of deleted parameters"

# The intensities of the dipole-moment parameter 6 at 1.3E-4 (the other
# values as stated): the data determine it at about 13 standard errors,
# and the ladder's multiple of 15 deletes it.
copy_example "$work/delete-intensities"
cp Ground_Dyad.prd stated.prd
sleep 1
set_values "6=1.3e-4" Ground_Dyad.par 1
pelk --build ch3d.plk > build.log || { cat build.log; fail "build with parameter 6"; }
# Observed intensities times the ratio of the new predictions to the stated.
awk 'FNR == NR { if (length($0) > 60) old[++n] = substr($0, 12, 11) + 0; next }
  FILENAME == "Ground_Dyad.prd" { if (length($0) > 60) ratio[++m] = (substr($0, 12, 11) + 0) / old[m]; next }
  /^\*/ { print; next } { k++; printf "%s%12.3E%s\n", substr($0, 1, 20), substr($0, 21, 12) * ratio[k], substr($0, 33) }' \
  stated.prd Ground_Dyad.prd Ground_Dyad.exp > lines.exp
mv lines.exp Ground_Dyad.exp
edited Ground_Dyad.exp
set_values "$INTENSITY_FIT_START,6=0" Ground_Dyad.par 2
run_fit delete.log --intensities --task delete --jmax 10 --iterations 20 --convergence 1e-10 --report delete.out
expect_status delete.log 0
grep -Eq '^  step [0-9]+, at 1[0-5] times the standard error: parameter 6 \(value 1\.[0-9]+E-04, standard error 1\.[0-9]+E-05: 1[0-4]\.[0-9] standard errors\); the sum of squares rose by 1[0-9][0-9]\.' delete.log ||
  { cat delete.log; fail "the deletion of parameter 6, determined at more than 10 standard errors"; }
check_deletions delete.log
grep -q "^  step [0-9]*, at 1[0-5] times the standard error: parameter 6 " delete.out || fail "delete.out: parameter 6"
echo "what a fit holds back: each named"
