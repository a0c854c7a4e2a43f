#!/usr/bin/env bash
# The shipped program given damaged files whose string lengths run to 2^63
# (a wide string, whose byte count 2 n wraps): each coefficient table the
# example's build reads, and the project file itself; and the project file
# cut short at lengths that end it in each of its parts. The console modes
# end with exit code 1 and the reader's message naming the file (for a
# project that ends early, saying so); the desktop program shows its message
# instead of aborting.
#   tests/example/damaged_files.sh BIN_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source=$(absolute "$2")
work=$(empty_folder "$3")

# The prefix of a wide string of 2^63 characters.
huge_string() {
  printf '\xff\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x80'
}

mkdir -p "$work/tables"
cp -r "$source/tables/." "$work/tables/"
cd "$work"
"$bin/pelk" --build-tables > tables.log

# Each table keeps its fields before the group name, whose string is made
# huge: 4 bytes in G6, 24 in K, 20 in Y (the G6 table is 31 bytes long).
for table in G6_C3v.tbl:4 K_C3v.tbl:24 Y_C3v.tbl:20; do
  name=${table%%:*}
  rm -rf case
  mkdir -p case/tables
  cp -r tables/. case/tables/
  cp "$source/examples/ch3d.plk" "$source/examples/Ground_Dyad.exp" case/
  { head -c "${table##*:}" "tables/$name"; huge_string; head -c 9 /dev/zero; } > "case/tables/$name"
  status=0
  (cd case && "$bin/pelk" --build ch3d.plk) > build.log 2>&1 || status=$?
  [ "$status" -eq 1 ] || { cat build.log; fail "$name: --build ended with exit code $status"; }
  grep -qF "Corrupted tables file '$work/case/tables/$name'" build.log || { cat build.log; fail "$name: no message"; }
  if grep -q "Internal Error" build.log; then cat build.log; fail "$name: internal error"; fi
done

# The project file: its version string, the first string of its archive.
python3 - "$source/examples/ch3d.plk" damaged.plk <<'PYTHON'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
version = b'\xff' * 8 + b'\x12PELK'
at = data.index(version) + 8
huge = bytes.fromhex('fffeffffffffffffffff0000000000000080')
data[at:at + 19] = huge + b'\0'  # the stream keeps its size
open(sys.argv[2], 'wb').write(data)
PYTHON
for mode in --check --build; do
  run project.log "$bin/pelk" "$mode" damaged.plk
  [ "$status" -eq 1 ] || { cat project.log; fail "pelk $mode ended with exit code $status"; }
  grep -qF "Wrong format for the file '$work/damaged.plk'" project.log || { cat project.log; fail "pelk $mode: no message"; }
  if grep -q "Internal Error" project.log; then cat project.log; fail "pelk $mode: internal error"; fi
done
# The project file cut short, in its header, its FAT and directory, and its
# stream's last bytes: every mode says that the file ends early, and keeps it.
size=$(stat -c %s "$source/examples/ch3d.plk")
for length in 8 300 600 1500 3000 $((size - 300)); do
  head -c "$length" "$source/examples/ch3d.plk" > cut.plk
  before=$(cksum < cut.plk)
  for mode in --check --build --fit; do
    run cut.log "$bin/pelk" "$mode" cut.plk
    [ "$status" -eq 1 ] || { cat cut.log; fail "pelk $mode of $length bytes ended with exit code $status"; }
    grep -qF "Wrong format for the file '$work/cut.plk'" cut.log || { cat cut.log; fail "pelk $mode of $length bytes"; }
    grep -qF "The file ends early: it was cut short or damaged." cut.log ||
      { cat cut.log; fail "pelk $mode of $length bytes: not said to end early"; }
    if grep -q "Internal Error" cut.log; then cat cut.log; fail "pelk $mode of $length bytes: internal error"; fi
    [ "$(cksum < cut.plk)" = "$before" ] || fail "pelk $mode changed the project of $length bytes"
  done
done
# The desktop program shows the message and waits for its answer.
run desktop.log timeout 5 "$bin/pelk" --offscreen damaged.plk
[ "$status" -eq 124 ] || { cat desktop.log; fail "pelk --offscreen ended with exit code $status"; }

# Projects whose polyads or transitions have numbers no model has: the one
# the project-file fuzzer found (a transition from polyad 1069128089 to
# polyad -1717986918, its name of bytes that are not text, its file names
# holding NUL bytes), and the example with the transition's polyads (the
# extremes, and the first numbers past either end of polyads 0 to 1), the
# polyad Dyad's number, or an order of either expansion outside the range
# its dialog takes, made so; the dipole order of 1000000 in a folder
# without the transition's parameter file, which the status check would
# have Build make anew. Every mode reads the project, names each damaged
# item once with its repair and ends with exit code 1, without saving the
# project (which stays byte for byte) or writing a file, and asks nothing
# about its files; --check shows the name as text.
rm -rf models && mkdir -p models/anew && cd models
ln -s ../tables tables
cp "$source/tests/fuzz/neighbours/project_file/"*.par .
cp Dyad.par anew/
tail -c +2 "$source/tests/fuzz/corpus/project_file/regression-transition-polyads-out-of-range.plk" > fuzzed.plk
python3 - "$source/examples/ch3d.plk" <<'PYTHON'
import sys
data = open(sys.argv[1], 'rb').read()
def damaged(name, at, value):
    copy = bytearray(data)
    copy[at:at + 4] = value.to_bytes(4, 'little', signed=True)
    open(name, 'wb').write(copy)
transition = data.index(b'\x0bGround_Dyad')  # upper, lower, dipole order, then the name
polyad = data.index(b'\x04Dyad\x08')  # number, J max, order, add-lower flag, then the name
assert data[transition - 12:transition] == b''.join(n.to_bytes(4, 'little') for n in (1, 0, 1))
assert data[polyad - 16:polyad - 12] == (1).to_bytes(4, 'little')
assert data[polyad - 8:polyad - 4] == (2).to_bytes(4, 'little')
damaged('upper.plk', transition - 12, 2**31 - 1)
damaged('lower.plk', transition - 8, -2**31)
damaged('past.plk', transition - 12, 2)
damaged('below.plk', transition - 8, -1)
damaged('number.plk', polyad - 16, 7)
damaged('order.plk', polyad - 8, -5)
damaged('order64.plk', polyad - 8, 64)
damaged('dipole13.plk', transition - 4, 13)
damaged('dipole-1.plk', transition - 4, -1)
damaged('anew/dipole.plk', transition - 4, 1000000)
PYTHON
snapshot() { find . -maxdepth 2 -type f ! -name '*.log' -printf '%p %s %T@\n' | sort; }
for case in "fuzzed:The transition '\\x99\\xA9?\\x00" "fuzzed:the project has no polyad 1069128089 (its polyads are 0 to 1)" \
  "upper:The transition 'Ground_Dyad' (lower 0, upper 2147483647) is damaged: the project has no polyad 2147483647" \
  "lower:the project has no polyad -2147483648 (its polyads are 0 to 1). Delete it (Model > Delete Transition)" \
  "past:The transition 'Ground_Dyad' (lower 0, upper 2) is damaged: the project has no polyad 2 (its polyads are 0 to 1)" \
  "below:The transition 'Ground_Dyad' (lower -1, upper 1) is damaged: the project has no polyad -1 (its polyads are 0" \
  "number:The polyad 'Dyad' is damaged: it has the number 7 in place 1 of the polyads" \
  "order:The polyad 'Dyad' is damaged: its order of the Hamiltonian expansion is -5, outside 0 to 63. Give it an order from 0 to 63 in Model > Polyad Properties." \
  "order64:The polyad 'Dyad' is damaged: its order of the Hamiltonian expansion is 64, outside 0 to 63." \
  "dipole13:The transition 'Ground_Dyad' is damaged: its order of the dipole moment expansion is 13, outside 0 to 12. Give it an order from 0 to 12 in Model > Transition Properties." \
  "dipole-1:The transition 'Ground_Dyad' is damaged: its order of the dipole moment expansion is -1, outside 0 to 12." \
  "anew/dipole:its order of the dipole moment expansion is 1000000, outside 0 to 12"; do
  project=${case%%:*}.plk
  named=${case#*:}
  before=$(snapshot)
  for mode in --check --build --fit --build-tables; do
    log=${mode#--}.log
    run "$log" "$bin/pelk" "$mode" "$project"
    [ "$status" -eq 1 ] || { cat "$log"; fail "pelk $mode $project ended with exit code $status"; }
    [ "$(grep -cF -- "$named" "$log")" -eq 1 ] || { cat "$log"; fail "pelk $mode $project: not named once"; }
    [ "$(grep -c 'is damaged: ' "$log")" -eq 1 ] || { cat "$log"; fail "pelk $mode $project: not one item named"; }
    if grep -q -e "You want to save" -e "Internal Error" -e "saved before" "$log"; then
      cat "$log"
      fail "pelk $mode $project asked about a file or saved the project"
    fi
    [ "$(snapshot)" = "$before" ] || { cat "$log"; fail "pelk $mode $project changed a file"; }
  done
  # What --check prints is text.
  if LC_ALL=C grep -q '[^[:print:][:space:]]' check.log; then
    cat -A check.log
    fail "pelk --check $project prints bytes that are not text"
  fi
  # The fuzzed transition in the summary, its name escaped.
  if [ "$project" = fuzzed.plk ] && ! grep -q '^  \\x99\\xA9?\\x00\\x00.* lower 1069128089, upper -1717986918' check.log; then
    cat check.log
    fail "pelk --check does not show the damaged transition's name as text"
  fi
done
cd "$work"
echo "damaged files: refused with their readers' messages"
