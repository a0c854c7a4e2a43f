#!/usr/bin/env bash
# Messages of the shipped program that must lead somewhere, as a user meets
# them from a project folder:
#   tests/example/messages.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
# - a project that cannot be opened: the message says why (no such folder,
#   a folder, no such file);
# - a transition that names a polyad the project does not have: pelk --check
#   says so once, with the repair, and fails;
# - an eigenvector file whose operator set is cut short: the message names
#   the damaged file and the way to calculate it again, which works;
# - a scan fit without parameters to scan: the message says what the
#   parameter file needs and names it.
# The last two work on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source=$(absolute "$2")
work=$(empty_folder "$3")
calculated=$(absolute "$4")

mkdir -p "$work/a-folder.plk"
cd "$work"

for case in "no/such/folder.plk:the folder '$work/no/such' does not exist." \
  "a-folder.plk:it is a folder, not a file." "missing.plk:the file does not exist."; do
  project=${case%%:*}
  run check.log "$bin/pelk" --check "$project"
  [ "$status" -eq 1 ] || fail "pelk --check $project exited $status"
  grep -qxF "Not able to open the file '$work/$project': ${case#*:}" check.log ||
    { cat check.log; fail "the message on $project does not say why"; }
done

# Polyad 1 of the example's transition made polyad 5, in the project file
# (beside its observed lines).
cp "$source/examples/Ground_Dyad.exp" .
python3 - "$source/examples/ch3d.plk" five.plk <<'PYTHON'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
name = data.index(b'\x0bGround_Dyad')  # upper, lower, dipole order, then the name
assert data[name - 12:name - 8] == (1).to_bytes(4, 'little')
data[name - 12:name - 8] = (5).to_bytes(4, 'little')
open(sys.argv[2], 'wb').write(data)
PYTHON
run check.log "$bin/pelk" --check five.plk
cat check.log
[ "$status" -eq 1 ] || fail "pelk --check of a transition to polyad 5 exited $status"
grep -q "Ground_Dyad  lower 0, upper 5" check.log || fail "the summary does not show the transition"
[ "$(grep -cF "The transition 'Ground_Dyad' (lower 0, upper 5) is damaged: the project has no polyad 5 (its polyads are 0 to 1). Delete it (Model > Delete Transition)" check.log)" -eq 1 ] ||
  fail "pelk --check does not report the missing polyad once"
run check.log "$bin/pelk" --check "$source/examples/ch3d.plk"
[ "$status" -eq 0 ] || fail "pelk --check of the example exited $status"
grep -q "Error" check.log && fail "pelk --check reports an error in the example"

# The operator sets at the end of Dyad.egn cut short, its time kept.
copy_example damaged
size=$(stat -c %s Dyad.egn)
cp -p Dyad.egn whole.egn
truncate -s $((size - 50)) Dyad.egn
touch -r whole.egn Dyad.egn
run fit.log "$bin/pelk" --fit ch3d.plk --task estimates --report estimates.out
cat fit.log
[ "$status" -eq 1 ] || fail "the fit on a damaged Dyad.egn exited $status"
grep -qF "The file '$work/damaged/Dyad.egn' is damaged: the operator set stored in it is cut short or inconsistent (READ_OPERATORS_BINARY 7)." fit.log ||
  fail "the message does not name the damaged file"
grep -q "Can't allocate memory" fit.log && fail "a damaged file is reported as a lack of memory"
# The way out the message gives.
grep -qF "Delete the file and run Calculus > Build (pelk --build)" fit.log || fail "the message gives no way out"
rm Dyad.egn
run build.log "$bin/pelk" --build ch3d.plk
[ "$status" -eq 0 ] || { cat build.log; fail "the Build after deleting Dyad.egn exited $status"; }
cmp -s Dyad.egn whole.egn || fail "the Build did not calculate Dyad.egn again"
run fit.log "$bin/pelk" --fit ch3d.plk --task estimates --report estimates.out
[ "$status" -eq 0 ] || { cat fit.log; fail "the fit after the Build exited $status"; }
cd "$work"

# A scan fit when no parameter has a value to scan to.
copy_example scan
run scan.log "$bin/pelk" --fit ch3d.plk --task scan --report scan.out
cat scan.log
[ "$status" -eq 1 ] || fail "the scan without parameters to scan exited $status"
grep -qF "Parameters for scan are absent: Advanced Fit (Scan) moves the parameters that have freedom flag 1 and a third number after their value" scan.log ||
  fail "the message does not say what a scan needs"
grep -qF "the parameter file '$work/scan/Dyad.par' has none." scan.log || fail "the message does not name the file"
echo "messages: each says why and what to do"
