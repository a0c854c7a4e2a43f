# Sourced by the example's shell tests, which run the shipped programs as a
# user does, each in a working folder of its own. The sourcing script sets
# bin (the build's bin/ folder) and, to copy it, calculated (the example
# calculated once, the fixture of CTest "calculated_example").

# Ends the test as failed, saying why.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# For tests that check every case before they end: fail_later says why and
# goes on, end_checks then ends the test as failed if any check failed.
failures=0
fail_later() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
end_checks() {
  [ "$failures" -eq 0 ] || exit 1
}

# The absolute path of the folder $1.
absolute() { (cd "$1" && pwd); }

# Makes $1 an empty folder; prints its absolute path.
empty_folder() {
  rm -rf "${1:?}"
  mkdir -p "$1"
  absolute "$1"
}

# Enters a fresh copy of the calculated example at $1, with its files'
# times, by which the project knows its files.
copy_example() {
  rm -rf "${1:?}"
  cp -a "${calculated:?}" "$1"
  cd "$1"
}

# Runs a command as a new user: no environment but PATH, and a home of its
# own in ./home, so that neither the tester's settings nor the test's
# environment reach it.
new_user() { env -i PATH="$PATH" HOME="$PWD/home" "$@"; }

# Runs the command after $1 with both its outputs in the file $1; `status`
# holds its exit code.
run() {
  local log=$1
  shift
  status=0
  "$@" > "$log" 2>&1 || status=$?
}

# Fails unless the command whose output is in $1 exited with $2.
expect_status() {
  [ "$status" -eq "$2" ] || { cat "$1"; fail "$1: exit code $status, not $2"; }
}

# Fails unless file $1 holds the fixed text $2 (a line of its own with
# "-x" as $3).
expect_text() {
  grep -qF ${3:-} -- "$2" "$1" || { cat "$1"; fail "$1 lacks: $2"; }
}
expect_no_text() {
  if grep -qF -- "$2" "$1"; then
    cat "$1"
    fail "$1 holds: $2"
  fi
}

# Writes to $2 the example project $1 with the J max of its ground state
# and dyad set to $3 and $4, and their orders to $5 and $6 when given.
example_with_limits() {
  python3 - "$@" <<'PYTHON'
import struct, sys
source, target = sys.argv[1], sys.argv[2]
limits = [int(value) for value in sys.argv[3:]]
data = bytearray(open(source, 'rb').read())
for k, name in enumerate((b'Ground', b'Dyad')):
    # The polyad's record: number, J max, order, add flag, then its name.
    at = data.index(bytes([len(name)]) + name)
    data[at - 12:at - 8] = struct.pack('<i', limits[k])
    if len(limits) > 2:
        data[at - 8:at - 4] = struct.pack('<i', limits[k + 2])
open(target, 'wb').write(data)
PYTHON
}
