#!/usr/bin/env bash
# Project files that are symbolic links (kept with other work in another
# folder, through a chain of links, or not made yet) stay links: "pelk
# --build" and "pelk --fit" write the file at the end of each link, never a
# regular file in the link's place, and leave no temporary file in either
# folder. The listings written through the links are those of the same
# build without links.
#   kept_links.sh BIN_DIR EXAMPLES_DIR WORK_DIR CALCULATED_DIR
# works on copies of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$2")
calculated=$(absolute "$4")
. "$examples/ch3d-values.sh"
work=$(empty_folder "$3")

# Gives the dyad's parameters of the example other values (and, with a
# freedom, frees them), through its link where it has one.
set_values() {
  sleep 1 # modification times count whole seconds
  awk -v values="$1" -v freedom="${2:-1}" -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
  cat Dyad.par.new > Dyad.par
  rm Dyad.par.new
}

copy_example "$work/plain"
mkdir -p home
set_values "$FIT_START"
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build without links"; }

copy_example "$work/linked"
mkdir -p home kept
# Moves the files named into kept/ and links them back.
for name in ch3d.plk Dyad.par Dyad.egn Ground_Dyad.tir Ground_Dyad.prd; do
  mv "$name" kept/
  ln -s "kept/$name" "$name"
done
# A chain of two links, and an absolute one.
mv Dyad.elv kept/
ln -s kept/Dyad.elv chain.elv
ln -s chain.elv Dyad.elv
mv Ground.egn kept/
ln -s "$PWD/kept/Ground.egn" Ground.egn
# Links to files not made yet: the matrix elements (gone, so calculated
# anew) and the fitted set.
rm Ground.mte
ln -s kept/Ground.mte Ground.mte
ln -s kept/current.par current.par
links="ch3d.plk Dyad.par Dyad.egn Ground_Dyad.tir Ground_Dyad.prd chain.elv Dyad.elv Ground.egn Ground.mte current.par"

# Fails unless every link is still a link and the files the run wrote are
# its targets; $1 names the run.
links_kept() {
  for name in $links; do [ -L "$name" ] || fail "$1 replaced the link $name"; done
  for name in "${@:2}"; do
    [ -f "kept/$name" ] && [ "kept/$name" -nt "$marker" ] || fail "$1 did not write kept/$name through its link"
  done
  if ls -a . kept | grep -q '\.pelk-tmp-'; then ls -a . kept; fail "$1 left temporary files"; fi
}

set_values "$FIT_START"
marker=$(mktemp "$work/marker.XXXXXX")
sleep 0.01
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build through links"; }
links_kept "pelk --build" ch3d.plk Dyad.egn Ground.egn Ground.mte Dyad.elv Ground_Dyad.tir Ground_Dyad.prd
for name in Dyad.elv Ground.elv Ground_Dyad.prd; do
  cmp -s "$name" "$work/plain/$name" || fail "$name through links differs from the build without them"
done

set_values "$FIT_START" 2
marker=$(mktemp "$work/marker.XXXXXX")
sleep 0.01
status=0
pelk --fit ch3d.plk --task simple --jmax 10 --iterations 3 --report fit.out > fit.log 2>&1 || status=$?
# Three iterations from the start: the fit may end short of convergence.
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat fit.log; fail "the fit through links: exit code $status"; }
expect_text fit.log "The fitted parameter set is in $PWD/current.par"
links_kept "pelk --fit" ch3d.plk Dyad.egn Ground.egn Ground_Dyad.tir current.par
echo "kept links: every link stays, its target written"
