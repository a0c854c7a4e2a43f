#!/usr/bin/env bash
# The lock of a folder that other users may read or write in, as they meet
# it: another user never holds off the runs of those who may write in a
# folder unless that user's own run holds it, is never written through,
# and is named only as far as the system shows it.
#  - Left or held by others, a run goes on: another user's lock file left
#    by an ended run (mode 0600, or 0644 naming a process that ended),
#    which stays as it is; in a folder that another user may only read,
#    that user's flock on the folder (for a build, a fit and a table
#    build), and that user's flock or read lock on a lock file that a run
#    left there.
#  - Held by another process, a run is refused, exit code 1, and the
#    refusal takes of the lock file only its first line, in the holder's
#    form, with its control characters replaced, naming the file's owner:
#    another user's lock held by a process that its line does not name
#    (several lines, terminal escapes, a false "process 1") is said to be
#    held by a process its lock file does not name, with the command that
#    lists the processes that have it open; held by the process it names,
#    it is named, control characters replaced; the lock of a run that
#    started a process and ended is never said to be held by the ended run;
#    while a run of the user holds the folder itself, beside another user's
#    lock file that it could not replace, a second run is refused, naming
#    that file, its owner and the way to find the holder, never quoting the
#    stale file; a run in another process namespace, whose lock file names
#    no process here, holds the folder all the same.
#  - Never written through: another user's hard link at the lock file's
#    path to a file of the user's; another user's symbolic link there is
#    refused, naming the user who can remove it.
# The user of the folder is 65534, the others root and 65533, so the test
# runs as root (else it is skipped, and says why); the programs run from a
# place that user can reach (other_user_place), and the folders, copies of
# the example whose links into the checkout are replaced by the files they
# name, lie there too.
#   shared_folder.sh BIN_DIR WORK_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")
hold_lock=$(cat "$(dirname "$0")/hold_lock.py")
other_user_place_or_leave "shared folder"
# A Python that the other users may run (not one of root's own).
python=
for candidate in $(type -ap python3); do
  if setpriv --reuid=65533 --regid=65533 --clear-groups "$candidate" -c pass 2> /dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || skip "shared folder: no Python runs as another user here"
holders=()
trap 'for p in "${holders[@]}"; do kill -KILL "$p" 2> /dev/null || true; done; rm -rf "$place"' EXIT
user=65534
other=65533
mkdir -m 755 "$place/home"
chown "$user:$user" "$place/home"

# Runs the copied pelk as the user, a new user of its own home, through the
# command that the array `through` holds, when it holds one (unshare, for
# another process namespace).
through=()
as_user() {
  new_user_in "$place/home" "${through[@]}" setpriv --reuid=$user --regid=$user --clear-groups \
    timeout 120 "$place/bin/pelk" "$@"
}

# Makes $1 a copy of the calculated example that the user owns, with the
# folder's owner $2 and mode $3, and enters it.
example_folder() {
  copy_example_for_other_user "$1"
  chown -R $user:$user "$1"
  chown "$2:$2" "$1"
  chmod "$3" "$1"
}

# Makes the parameters newer than the results, so that a build writes.
parameters_edited() {
  sleep 1 # modification times count whole seconds
  touch Dyad.par
}

# Holds what hold_lock.py holds, as the user $1, with the other arguments:
# `holder` is then the process that holds it.
hold_as() {
  local who=$1 log starter
  shift
  log=$(mktemp "$place/holder.XXXXXX")
  setpriv --reuid="$who" --regid="$who" --clear-groups "$python" -c "$hold_lock" "$@" > "$log" 2>&1 &
  starter=$!
  holder=
  for _ in $(seq 300); do
    holder=$(sed -n 's/^holding \([0-9]*\)$/\1/p' "$log")
    [ -n "$holder" ] && break
    sleep 0.05
  done
  [ -n "$holder" ] || { cat "$log"; fail "the holder did not hold: $*"; }
  holders+=("$holder")
  # A holder that another process started, which has ended.
  [ "$holder" = "$starter" ] || wait "$starter" || true
}
release() {
  for p in "${holders[@]}"; do kill -KILL "$p" 2> /dev/null || true; done
  holders=()
}

# Starts a fit of the user, through the command $@ when given (as as_user
# runs through `through`), whose report is the FIFO hold.fifo, which no one
# reads yet; returns once the fit holds the folder, `fitting` its process.
start_holding_fit() {
  local through=("$@")
  rm -f hold.fifo
  mkfifo hold.fifo
  chown $user hold.fifo
  as_user --fit ch3d.plk --task estimates --jmax 10 --report hold.fifo > holder.log 2>&1 &
  fitting=$!
  for _ in $(seq 300); do
    grep -qs "^Position fit of" holder.log && break
    sleep 0.1
  done
  grep -qs "^Position fit of" holder.log || { cat holder.log; fail "the holding fit did not start"; }
}
# Reads the report of the holding fit, which then ends; fails unless it ran
# to its end.
end_holding_fit() {
  timeout 120 cat hold.fifo > /dev/null
  wait "$fitting" || { cat holder.log; fail "the holding fit failed"; }
  rm hold.fifo
}

# Another user's file left at the lock's path; `left` tells it as it is.
left() { echo "$(stat -c '%u %a %Y' pelk.lock) $(md5sum < pelk.lock)"; }

# Left or held by others: the user's run goes on.
folder="$place/shared"
example_folder "$folder" root 1777
for mode in 600 644; do
  what="root's lock file of mode $mode left by an ended run"
  printf 'pelk (process 99999) running --build b.plk\n' > pelk.lock
  chmod $mode pelk.lock
  left_before=$(left)
  parameters_edited
  run build.log as_user --build ch3d.plk
  expect_status build.log 0
  expect_text build.log "End of calculation"
  [ "$(left)" = "$left_before" ] || fail "$what: it changed"
done

# In a folder the other user may only read: that user's flock on the
# folder, or on the tables folder, or on a lock file that a run of the
# user left there (flocked or locked for reading), holds off no run.
readable="$place/readable"
example_folder "$readable" $user 755
chmod 755 tables
for held in folder tables left-flock left-readlock; do
  commands="build fit tables"
  case $held in
    folder) hold_as $other flock "$readable" ;;
    tables) hold_as $other flock "$readable/tables" ;;
    left-*) commands="build fit" ;;
  esac
  for command in $commands; do
    if [ "${held#left-}" != "$held" ]; then
      release
      printf 'pelk (process 99999) running --build ch3d.plk\n' > pelk.lock
      chown $user pelk.lock
      chmod 644 pelk.lock
      hold_as $other "${held#left-}" "$readable/pelk.lock"
    fi
    case $command in
      build) parameters_edited && run run.log as_user --build ch3d.plk ;;
      fit) run run.log as_user --fit ch3d.plk --task estimates --jmax 5 --report run.out ;;
      tables) run run.log as_user --build-tables ch3d.plk ;;
    esac
    [ "$status" -eq 0 ] || { cat run.log; fail "$command, the other user's $held held: exit code $status, not 0"; }
  done
  release
done
cd "$folder"

# Held by another process: refused, the holder named only as the system
# shows it, with nothing of the file's text but its first line in the
# holder's form, control characters replaced.
refused_by() {
  run refused.log as_user --build ch3d.plk
  expect_status refused.log 1
  expect_text refused.log "The folder '$folder/' of the project '$folder/ch3d.plk' is in use by another process$1"
  if grep -q $'\e\|\a' refused.log; then fail "the refusal holds control characters: $(cat -v refused.log)"; fi
  expect_no_text refused.log "second line"
  expect_no_text refused.log "process 1)"
}
rm -f pelk.lock
hold_as $other run "$folder/pelk.lock" $'pelk (process 1) running --build \e[31mch3d.plk\e[0m\nsecond line\n'
refused_by ", which its lock file '$folder/pelk.lock' (of the user '$other') does not name"
expect_text refused.log "The command fuser -v '$folder/pelk.lock' (or lsof '$folder/pelk.lock') lists the processes"
release
rm -f pelk.lock
hold_as $other run "$folder/pelk.lock" $'pelk (process {pid}) running --build \e]0;title\a ch3d.plk\nsecond line\n'
refused_by ": pelk (process $holder) running --build ?]0;title? ch3d.plk, a run of the user '$other'."
release
rm -f pelk.lock
hold_as $user forked "$folder/pelk.lock" $'pelk (process {pid}) running --build ch3d.plk\n'
starter=$(sed -n 's/^pelk (process \([0-9]*\)).*/\1/p' pelk.lock)
[ -n "$starter" ] && [ "$starter" != "$holder" ] && [ ! -d "/proc/$starter" ] || fail "the run that held the lock did not end"
refused_by ", which its lock file '$folder/pelk.lock' does not name"
expect_no_text refused.log "process $starter"
release
rm -f pelk.lock

# Root's lock file naming a process that ended, which the user cannot
# replace: while a fit of the user holds the folder in its place (its
# report a FIFO no one reads yet), a second run is refused, naming the
# file, its owner and the way to find the holder, never quoting the file.
printf 'pelk (process 99999) running --build b.plk\n' > pelk.lock
chmod 644 pelk.lock
left_before=$(left)
start_holding_fit
refused_by ", which no lock file names: the lock file '$folder/pelk.lock' of the user 'root', which no run can be seen to hold"
expect_text refused.log "The command fuser -v '$folder' (or lsof '$folder') lists the processes of this machine that have the folder open."
expect_text refused.log "The user 'root', to whom it belongs, or the owner of the folder can remove '$folder/pelk.lock'"
expect_no_text refused.log "99999"
end_holding_fit
[ "$(left)" = "$left_before" ] || fail "root's lock file changed"
rm pelk.lock

# A fit of the user in another process namespace (a container sharing the
# folder), its report a FIFO no one reads yet: its lock file names a
# process of that namespace, which runs here as no process of the file's
# owner, yet the fit holds the folder by its lock, and a second run is
# refused, saying that its lock file does not name the holder.
if unshare --pid --fork true 2> /dev/null; then
  start_holding_fit unshare --pid --fork --kill-child
  named=$(sed -n 's/^pelk (process \([0-9]*\)).*/\1/p' pelk.lock)
  [ -n "$named" ] && [ "$(stat -c %u "/proc/$named" 2> /dev/null || echo none)" != $user ] ||
    fail "the lock file of the fit in another namespace names a process of the user here"
  refused_by ", which its lock file '$folder/pelk.lock' does not name"
  end_holding_fit
else
  leave_out "shared folder: a run in another process namespace, since no namespace can be made here"
fi

# The user's hard link to root's file at the lock's path: root's build
# runs, root's file stays as it was.
printf "root's notes\n" > notes.txt
chmod 666 notes.txt
setpriv --reuid=$user --regid=$user --clear-groups ln notes.txt pelk.lock
parameters_edited
run build.log new_user_in "$place/home" timeout 120 "$place/bin/pelk" --build ch3d.plk
expect_status build.log 0
[ "$(cat notes.txt)" = "root's notes" ] && [ "$(stat -c %h notes.txt)" -eq 1 ] ||
  fail "root's build wrote through the hard link at the lock's path"
[ ! -e pelk.lock ] || fail "the build left a lock file"

# Root's symbolic link at the lock's path: refused, naming who can clear it.
ln -s /etc/passwd pelk.lock
run blocked.log as_user --build ch3d.plk
expect_status blocked.log 1
expect_text blocked.log "its lock file '$folder/pelk.lock' is a symbolic link, not a lock file."
expect_text blocked.log "The user 'root', to whom it belongs, or the owner of the folder can remove '$folder/pelk.lock'."
passed "shared folder: nothing written by another user's lock, no one held off by a reader, no holder named falsely"
