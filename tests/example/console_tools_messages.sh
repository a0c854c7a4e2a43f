#!/usr/bin/env bash
# The console tools as a user runs them, from a working folder of their own:
#   - given a folder where a file belongs (tarvel's matrix, parcut's file,
#     parconv's old or new file), each says so in the same words, exit 1,
#     and writes nothing;
#   - tarvel refuses, naming the file, a matrix file that gives two orders
#     or holds values after its matrix, and a read-only list with one line
#     of why;
#   - parcut and parconv refuse a parameter file that holds a value (or a
#     scan end value) that is not a finite number, or beyond what the file
#     can hold, in the words of pelk's reader, exit 1, and change no file;
#   - with their standard output on a full disk (/dev/full) each does its
#     work, then says on the standard error that its messages were lost and
#     exits 1, as pelk does.
#   tests/example/console_tools_messages.sh BIN_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
cd "$(empty_folder "$3")"
mkdir -p home adir
cp "$source_dir/tests/tools/data/c3v.par" "$source_dir/tests/reference/tarvel/block9.bak" .
cp c3v.par c3v-new.par
kept=$(cksum c3v.par c3v-new.par)

# --- A folder where a file belongs.
folder_line="Error: Can't open file adir: it is a folder, not a file"
cases=("tarvel adir out.txt 0" "parcut adir K88" "parconv adir c3v-new.par" "parconv c3v.par adir")
for arguments in "${cases[@]}"; do
  read -r -a words <<< "$arguments"
  run folder.log new_user "$bin/${words[0]}" "${words[@]:1}"
  expect_status folder.log 1
  expect_text folder.log "$folder_line" -x
  expect_no_text folder.log "too short"
  expect_no_text folder.log "end of file before the sizes line"
  expect_no_text folder.log "not a regular file"
done
[ ! -e out.txt ] || fail "tarvel wrote out.txt"
[ "$(cksum c3v.par c3v-new.par)" = "$kept" ] || fail "a parameter file changed"
rmdir adir

# --- tarvel and what is no block matrix: two orders that differ, values
# left over after the matrix (the order 1, then 5.0, then one more value).
five='\000\000\000\000\000\000\024\100'
printf "\001\000\000\000\002\000\000\000$five$five$five" > orders.bak
printf "\001\000\000\000\001\000\000\000$five$five" > longer.bak
run orders.log new_user "$bin/tarvel" orders.bak out.txt 0
expect_status orders.log 1
expect_text orders.log "Error: file orders.bak is no block matrix: it gives the order 1, then 2" -x
run longer.log new_user "$bin/tarvel" longer.bak out.txt 0
expect_status longer.log 1
expect_text longer.log "Error: file longer.bak is no block matrix of order 1: 8 bytes follow its 1 matrix elements" -x
[ ! -e out.txt ] || fail "tarvel wrote out.txt"
# A read-only list is refused once, with why: no "Can't open file" first.
echo "older list" > ro.txt
chmod 444 ro.txt
run read-only.log new_user "$bin/tarvel" block9.bak ro.txt 0
expect_status read-only.log 1
[ "$(cat read-only.log)" = "The file ro.txt is not replaced: the file is read-only.
Make the file writable if it may be replaced, or work in a folder you can write to." ] ||
  { cat read-only.log; fail "tarvel on a read-only list"; }
[ "$(cat ro.txt)" = "older list" ] || fail "ro.txt changed"

# --- A value that no calculation can use: each tool refuses the file in
# pelk's words, exit 1, and every file stays as it was. Each case: the
# value field (and a scan end value after it), then the reason.
value_cases=(
  "nan|The value 'nan' is not a finite number."
  "inf|The value 'inf' is not a finite number."
  "-inf|The value '-inf' is not a finite number."
  "1e400|The value '1e400' is not a finite number."
  "-1.7976931349E+308|The value '-1.7976931349E+308' is not a finite number."
  "1.797693134862E+308|The value '1.797693134862E+308' is beyond the largest value a parameter file holds, 1.7976931348E+308."
  "1.0000000000E+00 NaN|The scan end value 'NaN' is not a finite number."
)
for case in "${value_cases[@]}"; do
  field=${case%%|*}
  reason=${case#*|}
  sed "s/1\.0000000000E+00\$/$field/" c3v.par > bad.par
  grep -qF -- " $field" bad.par || fail "no case made of '$field'"
  kept=$(cksum c3v.par c3v-new.par bad.par)
  for arguments in "parcut bad.par K88" "parconv bad.par c3v-new.par" "parconv c3v.par bad.par"; do
    read -r -a words <<< "$arguments"
    run value.log new_user "$bin/${words[0]}" "${words[@]:1}"
    expect_status value.log 1
    expect_text value.log "$reason" -x
    expect_text value.log "Error of reading file bad.par line 7"
    expect_no_text value.log "End of calculation"
    [ "$(cksum c3v.par c3v-new.par bad.par)" = "$kept" ] || fail "$arguments with the value '$field' changed a file"
  done
done
rm bad.par

# --- The standard output on a full disk: the work is done, the loss said.
# What each tool writes, from a run with its output kept.
new_user "$bin/parcut" c3v-new.par K88 > /dev/null
sorted=$(cksum < c3v-new.par)
cp c3v.par c3v-new.par
full() {
  local tool=$1
  shift
  status=0
  new_user "$bin/$tool" "$@" > /dev/full 2> full.log || status=$?
  expect_status full.log 1
  expect_text full.log "$tool: the standard output could not be written: No space left on device" -x
}
full tarvel block9.bak block9.txt 0
expect_text block9.txt "IERR=0"
full parcut c3v-new.par K88
[ "$(cksum < c3v-new.par)" = "$sorted" ] || fail "parcut did not sort c3v-new.par"
full parconv c3v.par c3v-new.par
# The usage of pelk is longer than the standard output's buffer: its write
# fails before the last flush, and the cause is still named.
[ "$(new_user "$bin/pelk" --help | wc -c)" -gt 4096 ] || fail "pelk --help fits the standard output's buffer"
full pelk --help
echo "console tools: a folder refused in the same words, a lost output said"
