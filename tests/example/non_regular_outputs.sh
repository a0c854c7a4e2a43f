#!/usr/bin/env bash
# What is not a regular file in the place of a file that the shipped
# programs write anew, by renaming a new file over it: a FIFO, a link to a
# FIFO, a folder, and, where the test may make device nodes (as root), a
# link to a device. The device is made by the test in its own folder, with
# the null device's numbers; no run is pointed at /dev.
#
# Each command that would replace the file (--build: block files, listings,
# the parameter files it initialises, the project file, which its reader
# refuses first; --build-tables: a K table; the position and the intensity
# fit: their working files) refuses it, naming it as the readers do ("...
# it is a symbolic link to the device '<node>', not a regular file"), and
# exits with 1; the file is left as it
# was (a FIFO still a FIFO, a device still a device, a link still the same
# link, a folder still holding its file), no temporary file stays, no copy
# of a parameter file is kept for a write that did not happen, and the
# user's parameter and observed files and the tables are unchanged (also
# statist.fit, which a fit keeps until it ends: one there that is no regular
# file stops the fit before its regressions). Every run has a time limit, so
# that a writer that waits on a FIFO fails the test instead of hanging it.
#   non_regular_outputs.sh BIN_DIR EXAMPLES_DIR WORK_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$2")
work=$(empty_folder "$3")
calculated=$(absolute "$4")

kinds=(fifo fifo-link folder)
if mknod "$work/probe.node" c 1 3 2> /dev/null; then
  rm -f "$work/probe.node"
  kinds+=(device-link)
else
  leave_out "non-regular outputs: the links to a device, since this user may not make device nodes (root may)"
fi

# Puts what kind $1 names at $2; what it leads to lies in nodes/.
make_kind() {
  rm -f "$2"
  case $1 in
    fifo) mkfifo "$2" ;;
    fifo-link) mkfifo nodes/fifo && ln -s "$here/nodes/fifo" "$2" ;;
    device-link) mknod nodes/null c 1 3 && ln -s "$here/nodes/null" "$2" ;;
    folder) mkdir "$2" && echo "the user's" > "$2/inside" ;;
  esac
}
# What the refusal says of kind $1 (an extended regular expression).
cause_of() {
  case $1 in
    fifo) echo "it is a FIFO, not a regular file" ;;
    fifo-link) echo "it is a symbolic link to the FIFO '$here/nodes/fifo', not a regular file" ;;
    device-link) echo "it is a symbolic link to the device '$here/nodes/null', not a regular file" ;;
    folder) echo "(a folder of that name stands where the file should be|it is a folder, not a file)" ;;
  esac
}
# Whether the node in nodes/ that kind $1 leads to is as it was (true for
# a kind without one).
node_kept() {
  case $1 in
    fifo-link) [ ! -L nodes/fifo ] && [ "$(stat -c %F nodes/fifo)" = fifo ] ;;
    device-link) [ ! -L nodes/null ] && [ "$(stat -c %F nodes/null)" = "character special file" ] ;;
    *) true ;;
  esac
}
# Whether what kind $1 put at $2 is there as it was.
still_there() {
  case $1 in
    fifo) [ ! -L "$2" ] && [ "$(stat -c %F "$2")" = fifo ] ;;
    fifo-link) [ "$(readlink "$2")" = "$here/nodes/fifo" ] ;;
    device-link) [ "$(readlink "$2")" = "$here/nodes/null" ] ;;
    folder) [ -d "$2" ] && [ ! -L "$2" ] && [ "$(cat "$2/inside")" = "the user's" ] && [ "$(ls -A "$2")" = inside ] ;;
  esac
}

# Gives operators of parameter file $2 the values $1 ("n=v,...") freed for
# a fit, as a user edits the file after the calculation.
free_values() {
  awk -v values="$1" -v freedom=2 -f "$examples/set_parameters.awk" "$2" > "$2.new"
  mv "$2.new" "$2"
  touch -d "@$(($(stat -c %Y ch3d.plk) + 2))" "$2"
}

# Each role: the file, how the copy of the calculated example is made ready
# ("free": a Hamiltonian parameter freed; "free-dipole": a dipole-moment
# parameter freed; "new": the project as distributed, whose Build
# initialises the parameter files), and the command that writes the file.
roles=(
  "Ground.mte||build"
  "Ground_Dyad.mte||build"
  "Dyad.egn||build"
  "Ground_Dyad.tir||build"
  "Dyad.elv||build"
  "Ground_Dyad.prd||build"
  "Dyad.par|new|build"
  "Ground_Dyad.par|new|build"
  "ch3d.plk|new|build"
  "tables/K_C3v.tbl||tables"
  "current.par|free|fit"
  "parametr.bak|free|fit"
  "statist.fit|free|fit"
  "Dyad.fit.egn|free|fit"
  "Ground_Dyad.cur.exp|free|fit"
  "current.par|free-dipole|intensities"
  "statist.fit|free-dipole|intensities"
  "Ground_Dyad.fit.tir|free-dipole|intensities"
)
# The sums of the files that no run may change, but for the role's file $1.
input_sums() {
  local input inputs=()
  for input in Dyad.par Ground_Dyad.par Ground_Dyad.exp tables/K_C3v.tbl tables/X_C3v.tbl; do
    [ "$input" = "$1" ] || inputs+=("$input")
  done
  md5sum "${inputs[@]}"
}
cases=0
for entry in "${roles[@]}"; do
  IFS='|' read -r file ready command <<< "$entry"
  for kind in "${kinds[@]}"; do
    what="$kind at $file, pelk $command"
    copy_example "$work/case"
    here=$(pwd -P)
    mkdir home nodes
    case $ready in
      free) free_values "1=3.0,2=0.7" Dyad.par ;;
      free-dipole) free_values "1=0.05" Ground_Dyad.par ;;
      new) cp "$examples/ch3d.plk" ch3d.plk ;;
    esac
    make_kind "$kind" "$file"
    sums=$(input_sums "$file")
    status=0
    case $command in
      build) new_user timeout 60 "$bin/pelk" --build ch3d.plk ;;
      tables) new_user timeout 60 "$bin/pelk" --build-tables ch3d.plk ;;
      fit) new_user timeout 60 "$bin/pelk" --fit ch3d.plk --task simple --jmax 5 --report run.out ;;
      intensities)
        new_user timeout 60 "$bin/pelk" --fit ch3d.plk --intensities --task simple --jmax 5 --iterations 20 \
          --report run.out
        ;;
    esac > run.log 2>&1 || status=$?
    cases=$((cases + 1))
    before=$failures
    if [ "$status" -eq 124 ]; then
      fail_later "$what: still running after 60 seconds"
    else
      [ "$status" -eq 1 ] || fail_later "$what: exit code $status, not 1"
      grep -F "$here/$file" run.log | grep -qE ": $(cause_of "$kind")" ||
        fail_later "$what: no line names $here/$file as: $(cause_of "$kind")"
      if grep -q "^End of calculation" run.log; then fail_later "$what: ends with End of calculation"; fi
      if [ "$file" = statist.fit ] && grep -q "^StDev=" run.log; then
        fail_later "$what: refused only after the regressions"
      fi
    fi
    node_kept "$kind" || fail_later "$what: the node the link leads to was replaced"
    still_there "$kind" "$file" || fail_later "$what: $file is no longer the $kind it was"
    [ "$(ls -A nodes | wc -l)" -le 1 ] || fail_later "$what: files were made beside the node: $(ls -A nodes)"
    # No temporary file stays, and no copy of a parameter file is kept.
    left=$(find . -name '.*.pelk-tmp-*' -o -name '*.par.bak*')
    [ -z "$left" ] || fail_later "$what: files were left: $left"
    [ "$(input_sums "$file")" = "$sums" ] || fail_later "$what: a parameter, observed or table file changed"
    [ "$failures" -eq "$before" ] || cat run.log
    cd "$work"
  done
done
passed "non-regular outputs: $cases cases, each left as it was and named"
