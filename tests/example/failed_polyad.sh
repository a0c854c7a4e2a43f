#!/usr/bin/env bash
# The console build of the calculated example after one parameter of the
# dyad (a rotational constant of nu3) is made so large that its matrix
# elements overflow, as a user would edit it (the reader refuses an infinite
# value itself):
#   tests/example/failed_polyad.sh BIN_DIR WORK_DIR CALCULATED_DIR
# on a copy of the example calculated in CALCULATED_DIR.
# The build saves the changed project without asking and says so, stops
# with a message that names the dyad, exits non-zero, rewrites neither the
# transition moments nor the predictions from the older eigenvectors, and
# leaves the dyad and the band below status 3. Mended, it builds to its end.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$(dirname "$0")/../../examples")
calculated=$(absolute "$3")

copy_example "$2"
# A file rewritten in place has a new modification time, one replaced has a
# new inode: content alone cannot tell, since the older eigenvectors give
# the same bytes again.
identity() { stat -c '%i %y' "$1"; }
tir_before=$(identity Ground_Dyad.tir)
prd_before=$(identity Ground_Dyad.prd)
cp Dyad.par Dyad.par.good

sleep 1
awk -v values="15=1.0E+308" -f "$examples/set_parameters.awk" Dyad.par.good > Dyad.par
run broken.log "$bin/pelk" --build ch3d.plk
cat broken.log
[ "$status" -ne 0 ] || fail "pelk --build exited 0 after a failed polyad"
grep -q "eigenvectors of polyad Dyad are not complete" broken.log || fail "no message names the failed polyad"
grep -q "End of calculation" broken.log && fail "the failed build ends with End of calculation"
grep -q "Do you want save" broken.log && fail "the console build asks a question"
grep -q "project saved before the calculation" broken.log || fail "the console build does not say it saved"
[ "$(identity Ground_Dyad.tir)" = "$tir_before" ] || fail "Ground_Dyad.tir was rewritten from older eigenvectors"
[ "$(identity Ground_Dyad.prd)" = "$prd_before" ] || fail "Ground_Dyad.prd was rewritten from older eigenvectors"
# The statuses the build itself leaves, as its summary reports them.
grep -Eq "1 Dyad +J max 10, order 2, status 2 " broken.log || fail "Dyad is not left at status 2"
grep -Eq "Ground_Dyad +lower 0, upper 1, dipole order 1, status 2 " broken.log || fail "the band is not left at status 2"

sleep 1
cp Dyad.par.good Dyad.par
"$bin/pelk" --build ch3d.plk > mended.log 2>&1 || fail "the mended project does not build"
grep -q "End of calculation" mended.log || fail "the mended build does not end normally"
grep -Eq "Ground_Dyad .*status 4 " mended.log || fail "the band is not complete after the mended build"
echo "Failed polyad handled"
