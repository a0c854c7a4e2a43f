#!/usr/bin/env bash
# The console build of the calculated example after every value of a
# parameter file is set to 1.0E+300, or one value to 1.0E+308, as a user
# could type it:
#   tests/example/overflowing_values.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
# Dyad.par (shared by both polyads) gives energies of 300 digits, which do
# not fit the energy column of the .elv files; Ground_Dyad.par gives
# infinite intensities. Each build fails with a message that names the
# polyad or transition and the parameter file, exits non-zero, and leaves
# the listings it could not write as they were (no line wider than the
# layout's). A rotational constant or a dipole moment of 1.0E+308 makes a
# matrix element overflow: the build names the parameter file, the
# operator and its value, and blames no matrix-element file. Mended, the
# project builds to its end each time.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")

copy_example "$2"
listings="Ground.elv Dyad.elv Ground_Dyad.prd"
identity() { for f in $listings; do echo "$f $(stat -c '%i %Y' "$f") $(md5sum < "$f")"; done; }
every_value() { # FILE VALUE: every operator's value, fixed
  awk -v value="$2" '/^ *[0-9]+ / { sub(/[0-9] +[-+0-9.E]+[[:space:]]*$/, "1 " value) } { print }' "$1" > "$1.new"
  mv "$1.new" "$1"
}

# FILE WHAT: a build after every value of FILE is 1.0E+300 fails naming WHAT
# and FILE; the listings stay as they were.
overflow() {
  local file=$1 what=$2
  cp "$file" "$file.good"
  local before
  before=$(identity)
  sleep 1 # the project tells edited files by their modification time, in whole seconds
  every_value "$file" 1.0000000000E+300
  run "$file.log" "$bin/pelk" --build ch3d.plk
  [ "$status" -ne 0 ] || fail_later "$file: exit code 0"
  grep -q "End of calculation" "$file.log" && fail_later "$file: ends with End of calculation"
  grep -qF "$what" "$file.log" || fail_later "$file: the message does not name $what"
  grep -qF "'$file'" "$file.log" || fail_later "$file: the message does not name $file"
  grep -qF "does not fit its column" "$file.log" || fail_later "$file: the message does not say what does not fit"
  [ "$(identity)" = "$before" ] || fail_later "$file: a listing was replaced"
  local widest
  widest=$(cat $listings | awk '{ if (length($0) > w) w = length($0) } END { print w }')
  [ "$widest" -le 200 ] || fail_later "$file: a listing line of $widest characters"
  cat "$file.log"
  # Mended, the project builds to its end.
  sleep 1
  cp "$file.good" "$file"
  "$bin/pelk" --build ch3d.plk > mended.log 2>&1 || fail_later "$file: the mended project does not build"
  grep -Eq "Ground_Dyad .*status 4 " mended.log || fail_later "$file: the band is not complete after the mended build"
}

overflow Dyad.par "The energy levels of polyad"
overflow Ground_Dyad.par "The predictions of transition Ground_Dyad"

# FILE MATRIX-ELEMENTS: operator 1 of FILE at 1.0E+308 overflows an element
# of the blocks of MATRIX-ELEMENTS; the message names FILE, the operator and
# its value; the listings and the transition moments stay as they were.
overflow_one() {
  local file=$1 mte=$2
  cp "$file" "$file.good"
  local before
  before=$(identity)
  local tir
  tir=$(stat -c '%i %Y' Ground_Dyad.tir)
  sleep 1
  awk '/^ *1 / && !done { sub(/[-+0-9.E]+[[:space:]]*$/, "1.0000000000E+308"); done = 1 } { print }' "$file" > "$file.new"
  mv "$file.new" "$file"
  run "$file.one.log" "$bin/pelk" --build ch3d.plk
  [ "$status" -ne 0 ] || fail_later "$file at 1e308: exit code 0"
  grep -qF "Fatal Error The value 1e+308 of operator 1 in the parameter file '$PWD/$file' is too large: times its matrix element " "$file.one.log" ||
    fail_later "$file at 1e308: the message does not name the value, the operator and $file"
  grep -qF "of file '$PWD/$mte' it is not a finite number. Correct the value, then calculate again." "$file.one.log" ||
    fail_later "$file at 1e308: the message does not name the block of $mte"
  grep -qF "holds a value that is not a number" "$file.one.log" && fail_later "$file at 1e308: a matrix-element file blamed"
  grep -q "End of calculation" "$file.one.log" && fail_later "$file at 1e308: ends with End of calculation"
  [ "$(identity)" = "$before" ] || fail_later "$file at 1e308: a listing was replaced"
  [ "$(stat -c '%i %Y' Ground_Dyad.tir)" = "$tir" ] || fail_later "$file at 1e308: the transition moments were replaced"
  cat "$file.one.log"
  sleep 1
  cp "$file.good" "$file"
  "$bin/pelk" --build ch3d.plk > mended.log 2>&1 || fail_later "$file at 1e308: the mended project does not build"
  grep -Eq "Ground_Dyad .*status 4 " mended.log || fail_later "$file at 1e308: the band is not complete after the mended build"
}
overflow_one Dyad.par Ground.mte
overflow_one Ground_Dyad.par Ground_Dyad.mte
end_checks
echo "overflowing values: refused, listings kept"
