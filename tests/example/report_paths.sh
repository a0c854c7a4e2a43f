#!/usr/bin/env bash
# The report of a console fit never destroys a file. On the calculated
# example, a report that names a file of the project (the observed lines,
# a parameter file, the project file, levels, eigenvectors, the fits'
# working files, block matrices, kept copies of parameter files; under
# another path, a hard link or a symbolic link, also one whose ".." comes
# after a link; a link to one not made yet), a table of the tables folder
# or of the folder tables/ beside the project (run from another folder,
# whose tables folder is another), or the lock file of any folder is
# refused as a wrong option that names it, and no file changes. A symbolic
# link is written
# through to the target the kernel resolves, never to the text-tidied one;
# a FIFO and a device are written into and stay what they are. The list of
# the lines passed over, <project>.passed, is refused too, also through a
# link while it is not made yet.
#   report_paths.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")

copy_example "$2"
mkdir -p home sub reports q other away/inner
# The distributed tables that the example's tables folder links to are
# copied first, so that no fault of this test reaches them.
mkdir dist
for entry in tables/*; do
  if [ -L "$entry" ]; then
    cp -rL "$entry" dist/
    ln -sfn "$PWD/dist/${entry#tables/}" "$entry"
  fi
done
# other/e/.. is this folder, although the text of other/e/../x says
# other/x; d/.. is away, although the text of d/../x says x.
ln -s "$PWD/q" other/e
ln -s away/inner d

# Runs the Statistical Estimates of a fit (the arguments are added) as a
# new user: `status`, the output in fit.log.
fit() {
  run fit.log new_user timeout 120 "$bin/pelk" --fit ch3d.plk --task estimates --jmax 10 "$@"
}

ln Ground_Dyad.par hard.out
ln -s Dyad.egn link.out
ln -s link.out chain.out
ln -s ../Dyad.elv reports/elsewhere.out
ln -s other/e/../Dyad.par kernel.out
ln -s other/e/../Dyad.fit.jump.egn jump.out
# Links to files not made yet: a table and a block matrix.
ln -s tables/K_D3h.tbl unbuilt.out
ln -s P1J99G1.bak matrix.out
ln -s away/pelk.lock lock.out
ln -s ch3d.passed passed.out
# A working folder with a tables folder of its own.
mkdir -p elsewhere/tables
cp -L tables/GroupC3v.tbl elsewhere/tables/
snapshot() {
  find -L . -path ./home -prune -o ! -type d ! -name '*.log' -printf '%p %y %s %T@\n' | sort
}
checked="Ground_Dyad.exp Dyad.par ch3d.plk Dyad.elv Dyad.egn Ground_Dyad.par tables/K_C3v.tbl dist/GroupC3v.tbl"
before=$(snapshot)
sums=$(md5sum $checked)

# Each case: the report, then what the refusal names.
refused() {
  local report=$1 what=$2
  shift 2
  fit --report "$report" "$@"
  [ "$status" -eq 2 ] || { cat fit.log; fail "--report $report $*: exit code $status, not 2"; }
  grep -qF "is $what" fit.log || { cat fit.log; fail "--report $report: the refusal does not name $what"; }
}
refused Ground_Dyad.exp "the observed lines of transition Ground_Dyad"
refused Ground_Dyad.exp "the observed lines of transition Ground_Dyad" --intensities
refused Dyad.par "the parameter file of polyad Ground"
refused ch3d.plk "the project file"
refused sub/../Dyad.elv "the energy levels of polyad Dyad"
refused "$PWD/Ground_Dyad.prd" "the line predictions of transition Ground_Dyad" --intensities
refused hard.out "the dipole-moment parameter file of transition Ground_Dyad"
refused link.out "the eigenvectors of polyad Dyad"
refused chain.out "the eigenvectors of polyad Dyad"
refused reports/elsewhere.out "the energy levels of polyad Dyad"
refused current.par "the fitted parameter set"
refused statist.fit "the fit statistics file"
refused XXXX12.cur.par "a parameter set file of the fits"
refused Ground_Dyad.cur.exp "the fit's copy of the observed lines of transition Ground_Dyad"
refused Dyad.fit.egn "the fit's working eigenvectors of polyad Dyad"
refused pelk.lock "the project's lock file"
refused P1J10G3.bak "a block matrix file of the calculation"
refused Dyad.par.bak "a copy kept of the parameter file Dyad.par"
refused Dyad.par.bak3 "a copy kept of the parameter file Dyad.par"
refused Dyad.fit.jump.egn "the fit's working eigenvectors of polyad Dyad"
refused ch3d.passed "the list of the observed lines and levels passed over"
refused passed.out "the list of the observed lines and levels passed over"
# Through ".." after a link, which the kernel resolves into this folder.
refused kernel.out "the parameter file of polyad Ground"
refused other/e/../Ground_Dyad.exp "the observed lines of transition Ground_Dyad"
refused other/e/../P1J10G3.bak "a block matrix file of the calculation"
refused "$PWD/other/e/../Dyad.par.bak" "a copy kept of the parameter file Dyad.par"
refused jump.out "the fit's working eigenvectors of polyad Dyad"
# The tables of the tables folder, also through its links and by another
# name.
refused tables/K_C3v.tbl "the coefficient table K_C3v.tbl of the tables folder"
refused tables/K_Oh.tbl "the coefficient table K_Oh.tbl of the tables folder"
refused tables/GroupC3v.tbl "the point-group table GroupC3v.tbl of the tables folder"
refused dist/GroupC3v.tbl "the point-group table GroupC3v.tbl of the tables folder"
refused tables/c3v_e.pha "the phase file c3v_e.pha of the tables folder"
refused tables/GTD/nbg199 "the K-symbol library's data file nbg199 of the tables folder"
refused other/e/../tables/Y_C3v.tbl "the coefficient table Y_C3v.tbl of the tables folder"
# A link is refused by the file it leads to, although that is not made
# yet.
refused unbuilt.out "the coefficient table K_D3h.tbl of the tables folder"
refused matrix.out "a block matrix file of the calculation"
# The lock file of any folder.
refused tables/pelk.lock "the lock file of a folder"
refused away/pelk.lock "the lock file of a folder"
refused lock.out "the lock file of a folder"
for made in tables/K_D3h.tbl P1J99G1.bak tables/pelk.lock away/pelk.lock ch3d.passed; do
  [ ! -e "$made" ] || fail "a refused fit made $made"
done
# Run from a folder of its own tables: the tables beside the project are
# still refused.
home=$PWD/home
status=0
(cd elsewhere && new_user_in "$home" timeout 120 "$bin/pelk" --fit ../ch3d.plk --task estimates \
  --report ../tables/K_C3v.tbl) > fit.log 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat fit.log; fail "--report ../tables/K_C3v.tbl from elsewhere/: exit code $status, not 2"; }
expect_text fit.log "is the coefficient table K_C3v.tbl of the tables folder beside the project ($PWD/tables/K_C3v.tbl)"
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot); fail "a refused fit changed a file"; }
[ "$(md5sum $checked)" = "$sums" ] || fail "a refused fit changed a file's contents"

# A link whose text says Dyad.par after tidying "..", but which the kernel
# resolves to away/Dyad.par: the report goes there.
ln -s d/../Dyad.par tidied.out
fit --report tidied.out
[ "$status" -eq 0 ] || { cat fit.log; fail "--report tidied.out: exit code $status"; }
grep -q "End of calculation" away/Dyad.par || fail "the report did not reach the file the kernel resolves"
# A link through a folder that does not exist names no file: the report
# cannot be written, and says so.
ln -s nosuch/../Dyad.par nowhere.out
fit --report nowhere.out
[ "$status" -ne 0 ] || { cat fit.log; fail "--report nowhere.out: exit code 0"; }
grep -qF "nowhere.out" fit.log || { cat fit.log; fail "--report nowhere.out: the failure names no file"; }
[ "$(md5sum $checked)" = "$sums" ] || fail "a report through a link with \"..\" changed a file of the project"

# A symbolic link to a report outside the project's folder: written through.
ln -s reports/target.out through.out
fit --report through.out
[ "$status" -eq 0 ] || { cat fit.log; fail "--report through.out: exit code $status"; }
[ -L through.out ] || fail "the symbolic link through.out was replaced"
grep -q "End of calculation" reports/target.out || fail "the report did not reach the link's target"

# A FIFO: written into, and still a FIFO.
mkfifo report.fifo
timeout 10 cat report.fifo > fifo.txt &
reader=$!
fit --report report.fifo
wait "$reader" || fail "the FIFO's reader failed"
[ "$status" -eq 0 ] || { cat fit.log; fail "--report report.fifo: exit code $status"; }
[ -p report.fifo ] || fail "the FIFO was replaced"
grep -q "End of calculation" fifo.txt || fail "the report did not go through the FIFO"

# A character device (the null device's numbers, made here, where the
# system allows it): written into, and still a device.
if mknod null.dev c 1 3 2> /dev/null; then
  fit --report null.dev
  [ "$status" -eq 0 ] || { cat fit.log; fail "--report null.dev: exit code $status"; }
  [ -c null.dev ] || fail "the device null.dev was replaced"
else
  leave_out "report paths: a report into a device, since this user may not make device nodes (root may)"
fi
passed "report paths: files of the project refused, links written through, FIFOs and devices written into"
