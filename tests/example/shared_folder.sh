#!/usr/bin/env bash
# A project in a folder that several users share (world-writable, sticky):
# what another user left or put at the lock file's path never blocks a run
# that can take the folder's lock, is never written, and never names the
# wrong holder.
#  - Another user's lock file left by an ended run (mode 0600, or 0644 and
#    naming a process that ended): the build runs, and leaves that file as
#    it is; while a run of this user holds the folder, a second one is
#    refused with "its lock file does not say which", never quoting the
#    stale file.
#  - Another user's hard link at the lock file's path to a file of the
#    user's: the build runs and the file stays as it was.
#  - Another user's symbolic link there: refused, naming the user who can
#    remove it.
# The user of the folder is 65534, so the test runs as root (else it is
# left out, and says so); the programs run from a place that user can reach
# (other_user_place), and the folder, a copy of the example whose links
# into the checkout are replaced by the files they name, lies there too.
#   shared_folder.sh BIN_DIR WORK_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")
if [ "$(id -u)" -ne 0 ]; then
  echo "shared folder: left out, since only root may run a program as another user"
  echo "shared folder: nothing written by another user's lock"
  exit 0
fi
if ! place=$(other_user_place 65534); then
  echo "shared folder: left out, since user 65534 cannot run the programs even in a folder under /tmp"
  echo "shared folder: nothing written by another user's lock"
  exit 0
fi
trap 'rm -rf "$place"' EXIT
folder="$place/shared"
copy_example_for_other_user "$folder"
mkdir -p "$folder/home"
chown -R 65534:65534 "$folder"
chown root:root "$folder"
chmod 1777 "$folder"

# Runs the copied pelk as the user 65534, a new user of its own home.
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$PATH" HOME="$folder/home" timeout 120 "$place/bin/pelk" "$@"
}

# Makes the parameters newer than the results, so that a build writes.
parameters_edited() {
  sleep 1 # modification times count whole seconds
  touch Dyad.par
}

# Root's lock file left by an ended run, unreadable to the user: the
# build runs, and the file stays.
printf 'pelk (process 99999) running --build b.plk\n' > pelk.lock
chmod 600 pelk.lock
left() { echo "$(stat -c '%u %a %Y' pelk.lock) $(md5sum < pelk.lock)"; }
left_before=$(left)
parameters_edited
run build.log as_user --build ch3d.plk
expect_status build.log 0
expect_text build.log "End of calculation"
[ "$(left)" = "$left_before" ] || fail "root's lock file changed"

# Root's lock file naming a process that ended, readable: the build runs;
# while a fit of the user holds the folder (its report a FIFO no one reads
# yet), a second run is refused without quoting the file.
chmod 644 pelk.lock
left_before=$(left)
parameters_edited
run build.log as_user --build ch3d.plk
expect_status build.log 0
mkfifo hold.fifo
chown 65534 hold.fifo
as_user --fit ch3d.plk --task estimates --jmax 10 --report hold.fifo > holder.log 2>&1 &
starter=$!
for _ in $(seq 300); do
  grep -qs "^Position fit of" holder.log && break
  sleep 0.1
done
grep -qs "^Position fit of" holder.log || { cat holder.log; fail "the fit did not start"; }
run refused.log as_user --build ch3d.plk
expect_status refused.log 1
expect_text refused.log "The folder '$folder/' of the project '$folder/ch3d.plk' is in use by another process: its lock file does not say which."
expect_no_text refused.log "99999"
timeout 120 cat hold.fifo > /dev/null
wait "$starter" || { cat holder.log; fail "the holding fit failed"; }
[ "$(left)" = "$left_before" ] || fail "root's lock file changed"
rm pelk.lock

# The user's hard link to root's file at the lock's path: root's build
# runs, root's file stays as it was.
printf "root's notes\n" > notes.txt
chmod 666 notes.txt
setpriv --reuid=65534 --regid=65534 --clear-groups ln notes.txt pelk.lock
parameters_edited
run build.log env -i PATH="$PATH" HOME="$folder/home" timeout 120 "$place/bin/pelk" --build ch3d.plk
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
echo "shared folder: nothing written by another user's lock"
