#!/usr/bin/env bash
# One run at a time writes a project's files, tested with two processes on
# the calculated example. A fit that holds the project (held still by its
# report, a FIFO that no one reads yet) makes a build and a second fit of
# that project fail at once, exit code 1, with a message that names the
# holder's process and what it runs, and change no file; a --check still
# reads it. Once the holder has ended, normally or killed, the project is
# free again.
#   project_lock.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")

copy_example "$2"
mkdir -p home
pelk() { new_user timeout 120 "$bin/pelk" "$@"; }

# Starts a fit whose report is a FIFO: it holds the project until the FIFO
# is read. `starter` is the process started, `holder` the pelk process
# that the lock file names.
hold() {
  rm -f hold.fifo
  mkfifo hold.fifo
  pelk --fit ch3d.plk --task estimates --jmax 10 --report hold.fifo > holder.log 2>&1 &
  starter=$!
  for _ in $(seq 300); do
    holder=$(sed -n 's/^pelk (process \([0-9]*\)) running --fit ch3d.plk .*/\1/p' ch3d.plk.lock 2> /dev/null || true)
    # Once it says what it fits it has read (and saved) the project and
    # goes on to open its report.
    [ -n "$holder" ] && [ -d "/proc/$holder" ] && grep -qs "^Position fit of" holder.log && return
    sleep 0.1
  done
  cat holder.log
  fail "the fit did not take the project's lock"
}

snapshot() { find . \( -path ./home -o -path ./tables \) -prune -o -type f ! -name '*.log' -printf '%p %s %T@\n' | sort; }

# Runs pelk with the arguments given while the project is held: refused.
refused() {
  run refused.log pelk "$@"
  [ "$status" -eq 1 ] || { cat refused.log; fail "pelk $* while the project is held: exit code $status, not 1"; }
  grep -qF "The project '$PWD/ch3d.plk' is in use by another process: pelk (process $holder) running --fit ch3d.plk" \
    refused.log || { cat refused.log; fail "pelk $*: the refusal does not name the holder"; }
  # Refused at once: nothing of the run started.
  ! grep -q "fit of ch3d.plk\|Polyads:" refused.log || { cat refused.log; fail "pelk $* started before it was refused"; }
}

# The predictions are gone: a build would write them again.
rm Ground_Dyad.prd
hold
before=$(snapshot)
refused --build ch3d.plk
refused --fit ch3d.plk --task estimates --jmax 10 --report other.out
refused --fit ch3d.plk --intensities --task estimates --report other.out
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot); fail "a refused run changed a file"; }
[ ! -e other.out ] || fail "a refused fit wrote its report"
pelk --check ch3d.plk > check.log 2>&1 || { cat check.log; fail "--check was refused while the project is held"; }

# The holder reads its FIFO's end and ends; the project is free again.
timeout 120 cat hold.fifo > held-report.txt
wait "$starter" || { cat holder.log; fail "the holding fit failed"; }
[ ! -e ch3d.plk.lock ] || fail "the lock file was left behind"
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build after the holder ended was refused"; }

# A holder killed: the kernel frees its lock.
hold
kill -KILL "$holder"
wait "$starter" || true
[ -e ch3d.plk.lock ] || fail "the killed holder's lock file is gone: the test shows nothing"
pelk --build ch3d.plk > build.log 2>&1 || { cat build.log; fail "the build after the holder was killed was refused"; }
echo "project lock: a second run refused while one holds the project, free again when it ends"
