#!/usr/bin/env bash
# The temporary files that a killed run leaves beside the files it was
# writing ("K_Td.tbl.tmp<process>.<n>", "Ground.mte.tmp<process>.<n>") are
# removed by the next run that holds their folder: "pelk --build" for a
# project's folder, "pelk --build-tables" for a tables folder. Only names of
# that form are removed, only when their process no longer exists and no
# process holds the file locked (as a writer on another machine sharing
# the folder does), only regular files, and only in the folders the run
# holds, and only the user's own; "pelk --check", which holds none, removes
# nothing.
#   abandoned_files.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
enter_example_copy "$@"
mkdir other

# A table build killed while it writes a K table: caught writing it,
# stopped, then killed, which leaves its temporary file.
killed=""
for _ in $(seq 50); do
  rm -f tables/K_*.tbl
  pelk --build-tables > killed.log 2>&1 &
  starter=$!
  while kill -0 "$starter" 2> /dev/null; do
    process=$(sed -n 's/^pelk (process \([0-9]*\)) running .*/\1/p' tables/pelk.lock 2> /dev/null || true)
    [ -n "$process" ] || continue
    left=$(find tables -maxdepth 1 -name "K_*.tmp$process.*" | head -n 1)
    [ -n "$left" ] || continue
    stop_process "$process" || break
    if [ -f "$left" ]; then
      kill -KILL "$process"
      killed=$left
    else
      kill -CONT "$process"
    fi
    break
  done
  wait "$starter" || true
  [ -z "$killed" ] || break
done
[ -n "$killed" ] && [ -f "$killed" ] || fail "no table build could be caught writing a K table"
[ -e tables/pelk.lock ] || fail "the killed build left no lock file: the test shows nothing"
pelk --build-tables > tables.log 2>&1 || { cat tables.log; fail "the table build after the killed one"; }
[ ! -e "$killed" ] || fail "the killed table build's $killed stayed"
[ ! -e tables/pelk.lock ] || fail "the lock file of the tables folder stayed"

# In the project's folder: what a killed build leaves, of a process that
# has ended, and a file being written by one that runs (this shell).
sleep 0 &
ended=$!
wait "$ended"
live=$$
printf 'left\n' > "Ground.mte.tmp$ended.5"
printf 'left\n' > "Dyad.elv.tmp$ended.7"
printf 'being written\n' > "Dyad.egn.tmp$live.3"
# Locked by a writer that runs (on another machine, say) whatever its
# number says here.
printf 'being written\n' > "Ground.elv.tmp$ended.2"
(
  exec 9>> "Ground.elv.tmp$ended.2"
  flock 9
  exec sleep 60
) > /dev/null 2>&1 &
locker=$!
for _ in $(seq 100); do flock -n "Ground.elv.tmp$ended.2" true || break; sleep 0.05; done
# Names of another form, a link, and a folder the run does not write in.
printf 'notes\n' > notes.tmp
printf 'notes\n' > "Dyad.par.tmp$ended"
printf 'notes\n' > "Dyad.par.tmpx.1"
ln -s notes.tmp "link.tmp$ended.1"
printf 'left\n' > "other/Dyad.mte.tmp$ended.1"
kept="Dyad.egn.tmp$live.3 Ground.elv.tmp$ended.2 notes.tmp Dyad.par.tmp$ended Dyad.par.tmpx.1 link.tmp$ended.1
  other/Dyad.mte.tmp$ended.1"
# Another user's, when the test may give a file away.
if [ "$(id -u)" -eq 0 ]; then
  printf 'theirs\n' > "Ground.fun.tmp$ended.4"
  chown 65534 "Ground.fun.tmp$ended.4"
  kept="$kept Ground.fun.tmp$ended.4"
fi

pelk --check ch3d.plk > check.log 2>&1 || { cat check.log; fail "--check"; }
[ -f "Ground.mte.tmp$ended.5" ] && [ -f "Dyad.elv.tmp$ended.7" ] || fail "--check, which holds no folder, removed a file"

pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build"; }
for name in "Ground.mte.tmp$ended.5" "Dyad.elv.tmp$ended.7"; do
  [ ! -e "$name" ] || fail "the temporary file $name of an ended process stayed"
done
for name in $kept; do [ -e "$name" ] || [ -L "$name" ] || fail "$name was removed"; done
kill "$locker" 2> /dev/null || true
wait "$locker" 2> /dev/null || true
echo "abandoned files: removed by the next run that holds their folder"
