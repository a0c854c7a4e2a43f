#!/usr/bin/env bash
# A project in a read-only folder, and on a file system mounted read-only:
# the calculation that must save it, parcut rewriting one of its parameter
# files and tarvel writing a list there each fail, saying which is read-only
# (the folder, the file system; never the file, which is writable) and what
# to do about that one; done, the same commands succeed. In a folder with
# the sticky bit whose files another user made, those and a fit and parconv
# each stop before any work, naming the sticky bit and the files' owner. The folder is
# read-only for a user who does not own it (root runs copies of the
# programs as another user, in a folder under /tmp that this user can
# reach, since the checkout may be closed to it); the file system is a
# read-only bind mount in a mount namespace of the test's own, where the
# system allows one (else that case is left out, and the test skipped).
#   tests/example/read_only_places.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
# works on copies of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
calculated=$(absolute "$4")
inside=${5:-}
[ -n "$inside" ] && work=$(absolute "$3") || work=$(empty_folder "$3")
logs="$work/logs"
mkdir -p "$logs"

# A copy of the example in $1 whose parameter file Dyad.par is newer than
# the project, so that a build must save the project; with a parameter file
# for parcut and a block matrix for tarvel. For the user of `as_user`, a
# copy that user can read.
prepare() {
  if [ -n "$as_user" ]; then copy_example_for_other_user "$1"; else copy_example "$1"; fi
  mkdir -p home
  cp "$source_dir/tests/tools/data/c3v.par" "$source_dir/tests/reference/tarvel/block9.bak" .
  sleep 1  # modification times count whole seconds
  touch Dyad.par
}

# Runs the three writers in the current folder with `as_user` before each,
# their outputs in $logs/$1-build.log, -parcut.log and -tarvel.log (outside
# the folder, which may take nothing); their exit codes in build_status,
# parcut_status and tarvel_status.
writers() {
  run "$logs/$1-build.log" new_user $as_user "$bin/pelk" --build ch3d.plk
  build_status=$status
  run "$logs/$1-parcut.log" $as_user "$bin/parcut" c3v.par K88
  parcut_status=$status
  run "$logs/$1-tarvel.log" $as_user "$bin/tarvel" block9.bak block9.txt 0
  tarvel_status=$status
}

# Fails unless each writer failed naming the place $2 (its cause) with the
# way out $3, and none said that the file is read-only.
refused() {
  local log="$logs/$1" cause=$2 way_out=$3
  for writer in build parcut tarvel; do
    local status_name="${writer}_status"
    [ "${!status_name}" -eq 1 ] || { cat "$log-$writer.log"; fail "$1: $writer ended with ${!status_name}"; }
    expect_no_text "$log-$writer.log" "the file is read-only"
  done
  # The build stops at the folder's lock, before it writes anything.
  expect_text "$log-build.log" "its lock file '$PWD/pelk.lock' cannot be made: the folder '$PWD' $cause."
  expect_text "$log-build.log" "$way_out, or work in a folder you can write to."
  expect_text "$log-parcut.log" "The file c3v.par is not replaced: the folder '$PWD' $cause."
  expect_text "$log-tarvel.log" "The file block9.txt is not replaced: the folder '$PWD' $cause."
  for tool in parcut tarvel; do
    expect_text "$log-$tool.log" "$way_out, or work in a folder you can write to."
    expect_no_text "$log-$tool.log" "Can't open file"
  done
  [ ! -e block9.txt ] || fail "$1: tarvel wrote block9.txt"
}

# Fails unless the three writers succeeded.
done_now() {
  local log="$logs/$1"
  [ "$build_status" -eq 0 ] || { cat "$log-build.log"; fail "$1: the build failed"; }
  expect_text "$log-build.log" "End of calculation"
  [ "$parcut_status" -eq 0 ] || { cat "$log-parcut.log"; fail "$1: parcut failed"; }
  [ "$tarvel_status" -eq 0 ] || { cat "$log-tarvel.log"; fail "$1: tarvel failed"; }
  expect_text block9.txt "IERR=0"
}

if [ "$inside" = "inside-mount-namespace" ]; then
  # The file system case, in the namespace: the folder mounted read-only
  # over itself, then read-write again as the message says.
  as_user=
  cd "$work/file-system"
  mount --bind . . && mount -o remount,ro,bind . || fail "no read-only bind mount"
  cd "$work/file-system"
  writers read-only-file-system
  refused read-only-file-system "is on a file system mounted read-only" "Have the file system mounted read-write"
  mount -o remount,rw,bind "$work/file-system"
  cd "$work/file-system"
  writers read-write-file-system
  done_now read-write-file-system
  exit 0
fi

# --- A read-only folder.
as_user=
folder=$work/folder
if [ "$(id -u)" -eq 0 ]; then
  # Root may write in any folder: a user who owns nothing here runs copies
  # of the programs, in a folder of the example in a place of its own (the
  # checkout may be closed to it).
  if place=$(other_user_place 65534); then
    trap 'rm -rf "$place"' EXIT
    bin=$place/bin
    folder=$place/folder
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
  else
    folder=
    leave_out "read-only places: the read-only folder, since user 65534 cannot run the programs even in a folder under /tmp"
  fi
fi
if [ -n "$folder" ]; then
  prepare "$folder"
  [ -z "$as_user" ] || chown -R 65534:65534 .
  chmod 555 .
  writers read-only-folder
  refused read-only-folder "is read-only for you" "Make the folder writable for you"
  chmod 755 .
  writers writable-folder
  done_now writable-folder
fi

# --- A folder with the sticky bit that every user may write in (a group's
# shared folder), whose files another user made, writable by all: the user
# may make files there but replace none of those. The calculation, a fit,
# parcut, parconv and tarvel each say so before any work, naming the sticky
# bit and the files' owner, and every file stays as it was.
if [ -n "$as_user" ]; then
  sticky=$place/sticky
  prepare "$sticky"
  cp c3v.par new.par
  printf 'an earlier list\n' > block9.txt
  chown -R 65533:65533 .
  chmod -R a+rwX .
  chown root:root .
  chmod 1777 .
  files_now() { find . -path ./home -prune -o -type f -printf '%p %i %s %T@\n' | sort; }
  kept=$(files_now)
  writers sticky-folder
  run "$logs/sticky-folder-fit.log" new_user $as_user "$bin/pelk" --fit ch3d.plk \
    --task estimates --jmax 5 --report run.out
  fit_status=$status
  run "$logs/sticky-folder-parconv.log" $as_user "$bin/parconv" c3v.par new.par
  parconv_status=$status
  cause="the folder '$PWD' has the sticky bit, which lets only a file's owner (or the folder's) replace it, and the file belongs to the user '65533'"
  way_out="Ask the user '65533' (or the folder's owner) to remove the file, so that your run makes it anew"
  for writer in build fit parcut parconv tarvel; do
    status_name="${writer}_status"
    log="$logs/sticky-folder-$writer.log"
    [ "${!status_name}" -eq 1 ] || { cat "$log"; fail "sticky folder: $writer ended with ${!status_name}"; }
    expect_text "$log" "$cause."
    expect_text "$log" "$way_out"
    expect_no_text "$log" "Operation not permitted"
    expect_no_text "$log" "End of calculation"
  done
  for writer in build fit; do
    expect_text "$logs/sticky-folder-$writer.log" "Not able to write the project file '$PWD/ch3d.plk' in the folder '$PWD': $cause."
    # A console run has no File menu.
    expect_text "$logs/sticky-folder-$writer.log" \
      "$way_out, or copy the project with its files into a folder you can write to and work there."
    expect_no_text "$logs/sticky-folder-$writer.log" "File > Save As"
  done
  expect_text "$logs/sticky-folder-parcut.log" "The file c3v.par is not replaced: $cause."
  expect_text "$logs/sticky-folder-parconv.log" "The file new.par is not replaced: $cause."
  expect_text "$logs/sticky-folder-tarvel.log" "The file block9.txt is not replaced: $cause."
  [ "$(files_now)" = "$kept" ] || {
    diff <(echo "$kept") <(files_now) || true
    fail "sticky folder: a file was written"
  }
fi
as_user=

# --- A file system mounted read-only.
prepare "$work/file-system"
if unshare -m --propagation private true 2> /dev/null; then
  unshare -m --propagation private bash "$0" "$@" inside-mount-namespace || exit 1
else
  leave_out "read-only places: the read-only file system, since no mount namespace can be made here"
fi
passed "read-only places: each named, with a way out that works"
