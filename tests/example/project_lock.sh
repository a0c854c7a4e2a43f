#!/usr/bin/env bash
# One run at a time writes in a project's folder, tested with two processes
# on the calculated example. A fit that holds the folder (held still by its
# report, a FIFO that no one reads yet) makes a build and a second fit of
# that project, of another project of that folder (a copy of its file), of
# the project by another name (a hard link, a path through a linked folder)
# fail at once, exit code 1, with a message that says the folder is in use
# and names the holder's process and what it runs, and change no file; a
# --check still reads it. Once the holder has ended, normally or killed, the
# folder is free again. A hard link to a file of the project at the lock
# file's path is never written through. A lock that cannot be taken (a
# folder, a link or a FIFO in the lock file's place) refuses the run at
# once, says why and what clears the way.
#   project_lock.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
enter_example_copy "$@"
cp -p ch3d.plk variant.plk
ln ch3d.plk hard.plk
ln -s . alias

# Starts a fit whose report is a FIFO: it holds the folder until the FIFO
# is read. `starter` is the process started, `holder` the pelk process
# that the lock file names.
hold() {
  rm -f hold.fifo
  mkfifo hold.fifo
  pelk --fit ch3d.plk --task estimates --jmax 10 --report hold.fifo > holder.log 2>&1 &
  starter=$!
  for _ in $(seq 300); do
    holder=$(sed -n 's/^pelk (process \([0-9]*\)) running --fit ch3d.plk .*/\1/p' pelk.lock 2> /dev/null || true)
    # Once it says what it fits it has read (and saved) the project and
    # goes on to open its report.
    [ -n "$holder" ] && [ -d "/proc/$holder" ] && grep -qs "^Position fit of" holder.log && return
    sleep 0.1
  done
  cat holder.log
  fail "the fit did not take the folder's lock"
}

snapshot() {
  find . \( -path ./home -o -path ./tables -o -path ./alias \) -prune -o -type f ! -name '*.log' -printf '%p %s %T@\n' |
    sort
}

# Runs pelk with the arguments given while the folder is held: refused,
# naming the folder of the project PROJECT (as the run names it), the
# project and the holder.
refused() {
  local project=$1
  shift
  run refused.log pelk "$@"
  [ "$status" -eq 1 ] || { cat refused.log; fail "pelk $* while the folder is held: exit code $status, not 1"; }
  grep -qF "The folder '${project%/*}/' of the project '$project' is in use by another process: pelk (process $holder) running --fit ch3d.plk" \
    refused.log || { cat refused.log; fail "pelk $*: the refusal does not name the folder and its holder"; }
  # Refused at once: nothing of the run started.
  ! grep -q "fit of \|Polyads:" refused.log || { cat refused.log; fail "pelk $* started before it was refused"; }
}

# The predictions are gone: a build would write them again.
rm Ground_Dyad.prd
hold
before=$(snapshot)
refused "$PWD/ch3d.plk" --build ch3d.plk
refused "$PWD/ch3d.plk" --fit ch3d.plk --task estimates --jmax 10 --report other.out
refused "$PWD/ch3d.plk" --fit ch3d.plk --intensities --task estimates --report other.out
refused "$PWD/variant.plk" --build variant.plk
refused "$PWD/variant.plk" --fit variant.plk --task estimates --jmax 10 --report other.out
refused "$PWD/hard.plk" --build hard.plk
refused "$PWD/alias/variant.plk" --build alias/variant.plk
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot); fail "a refused run changed a file"; }
[ ! -e other.out ] || fail "a refused fit wrote its report"
pelk --check ch3d.plk > check.log 2>&1 || { cat check.log; fail "--check was refused while the folder is held"; }

# The holder reads its FIFO's end and ends; the folder is free again.
timeout 120 cat hold.fifo > held-report.txt
wait "$starter" || { cat holder.log; fail "the holding fit failed"; }
[ ! -e pelk.lock ] || fail "the lock file was left behind"
pelk --build variant.plk > build.log 2>&1 || { cat build.log; fail "the build after the holder ended was refused"; }

# A holder killed: the kernel frees its lock.
hold
kill -KILL "$holder"
wait "$starter" || true
[ -e pelk.lock ] || fail "the killed holder's lock file is gone: the test shows nothing"
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build after the holder was killed was refused"; }

# A hard link to the parameter file at the lock file's path: the lock is
# a new file, the parameter file stays as it was.
cp -p Dyad.par Dyad.par.before
ln Dyad.par pelk.lock
rm Ground_Dyad.prd
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build with a hard link at the lock's path"; }
cmp -s Dyad.par Dyad.par.before || fail "the build wrote through the hard link at the lock's path into Dyad.par"
[ "$(stat -c %h Dyad.par)" -eq 1 ] && [ ! -e pelk.lock ] || fail "the hard link at the lock's path stayed"
[ -e Ground_Dyad.prd ] || fail "the build with a hard link at the lock's path wrote no predictions"

# A lock that cannot be taken: the run is refused at once, says why and
# what clears the way, and writes nothing.
rm Ground_Dyad.prd
for blocker in folder link FIFO; do
  rm -rf pelk.lock
  case $blocker in
    folder) mkdir pelk.lock && kind="a folder" ;;
    link) ln -s elsewhere.lock pelk.lock && kind="a symbolic link" ;;
    FIFO) mkfifo pelk.lock && kind="a FIFO" ;;
  esac
  before=$(snapshot)
  for mode in --build --fit; do
    run blocked.log pelk "$mode" ch3d.plk
    [ "$status" -eq 1 ] || { cat blocked.log; fail "$mode with a $blocker at the lock's path: exit code $status, not 1"; }
    expect_text blocked.log "The folder '$PWD/' of the project '$PWD/ch3d.plk' cannot be locked: its lock file '$PWD/pelk.lock' is $kind, not a lock file."
    expect_text blocked.log "Remove '$PWD/pelk.lock' (or rename it, if you need it), then run again."
    expect_no_text blocked.log "Polyads:"
  done
  [ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot); fail "a run with a $blocker at the lock's path wrote"; }
done
rm -rf pelk.lock
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build once the lock's path was cleared"; }
[ -e Ground_Dyad.prd ] || fail "the build once the lock's path was cleared wrote no predictions"
echo "project lock: a second run in the folder refused while one holds it, free again when it ends"
