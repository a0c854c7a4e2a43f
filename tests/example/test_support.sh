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

# A test that cannot do its work here (it needs root, or what this system
# lacks) says so and reports a skip: the exit code 77, the SKIP_RETURN_CODE
# of every example test (tests/example/CMakeLists.txt), never a pass.
# scripts/test.sh lists the skipped tests with why, and fails a suite run
# as root, where every test can do its work, in which one skipped.
#
# skip ends the test at once as skipped, saying why.
skip() {
  echo "SKIPPED: $*"
  exit 77
}
# For a test that goes on with its other cases: leave_out says which case
# it cannot do here and why; passed then ends the test as skipped, once
# every case that ran passed.
left_out=0
leave_out() {
  echo "SKIPPED: $*"
  left_out=$((left_out + 1))
}
# Ends a test whose checks all passed: prints its summary $1 and exits 0,
# or, when a case was left out, says how many and exits as skipped.
passed() {
  end_checks
  if [ "$left_out" -gt 0 ]; then
    echo "SKIPPED: $left_out case(s) left out, as said above; every case that ran passed"
    exit 77
  fi
  echo "$1"
  exit 0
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

# For a test run with BIN_DIR WORK_DIR CALCULATED_DIR: sets bin and
# calculated, and enters a fresh copy of the calculated example at WORK_DIR
# with a home folder for new_user.
enter_example_copy() {
  bin=$(absolute "$1")
  calculated=$(absolute "$3")
  copy_example "$2"
  mkdir -p home
}

# For a case that runs programs as another user, the user id $1: a fresh
# folder under /tmp that this user can enter, holding the programs of $bin
# (with their libraries and help, not the build's test programs and
# benchmarks) in its bin/, each linked where the file system allows and
# the user may read it there, else copied, and copies of the tables beside
# $bin (where the console tools look for theirs) in its tables/. The
# checkout, and with it $bin and the tests' work folders, may lie where only
# its owner can enter (a checkout in a home folder of mode 0700). Prints the
# folder; fails, printing nothing, when the user cannot run the programs
# even there (the case is then left out, and said so). The caller removes
# the folder.
other_user_place() {
  local user=$1 place entry name need ready=yes
  local as_user="setpriv --reuid=$user --regid=$user --clear-groups"
  place=$(mktemp -d /tmp/pelk-other-user.XXXXXX) || return 1
  chmod 755 "$place" && mkdir -m 755 "$place/bin" || ready=
  for entry in "${bin:?}"/*; do
    [ -n "$ready" ] || break
    name=${entry##*/}
    case $name in *_test | *_bench) continue ;; esac
    # A link shares the build's file and its mode, which stays as it is:
    # only one the user may read, and run if it is a program, as it is.
    if [ -f "$entry" ] && ln "$entry" "$place/bin/$name" 2> /dev/null; then
      if [ -x "$entry" ]; then need=-x; else need=-r; fi
      $as_user test -r "$place/bin/$name" && $as_user test $need "$place/bin/$name" && continue
      rm -f "$place/bin/$name"
    fi
    cp -a "$entry" "$place/bin/$name" && chmod -R a+rX "$place/bin/$name" || ready=
  done
  if [ -n "$ready" ] && { [ ! -d "$bin/../tables" ] || cp -rL "$bin/../tables" "$place/tables"; } &&
    { [ ! -d "$place/tables" ] || chmod -R a+rX "$place/tables"; } &&
    $as_user test -x "$place/bin/pelk"; then
    echo "$place"
  else
    rm -rf "$place"
    return 1
  fi
}

# Enters a fresh copy of the calculated example at $1 as copy_example does,
# for another user: the symbolic links of the copy (the tables, which lead
# into the checkout) replaced by copies of the files they name.
copy_example_for_other_user() {
  rm -rf "${1:?}"
  cp -aL "${calculated:?}" "$1"
  chmod -R a+rX "$1"
  cd "$1"
}

# Runs a command as a new user whose home is $1: no environment but PATH and
# the sanitizers' options of a sanitized run, every exported variable
# *SAN_OPTIONS (where their reports go, which leaks of system libraries are
# not the program's: they set up the run, not the program, as
# tests/tools/run_program.cpp has it too), so that neither the tester's
# settings nor the test's environment reach it. Every program a test starts
# as a user starts here; a prefix such as setpriv or timeout is part of the
# command. With --exec before the home, the command replaces the shell (in
# a subshell whose process must be the program's).
new_user_in() {
  local replace= home name options=()
  if [ "$1" = --exec ]; then
    replace=exec
    shift
  fi
  home=$1
  shift
  for name in $(compgen -e); do
    if [[ $name == *SAN_OPTIONS ]]; then options+=("$name=${!name}"); fi
  done
  $replace env -i PATH="$PATH" HOME="$home" "${options[@]}" "$@"
}

# Runs a command as a new user with a home of its own in ./home.
new_user() { new_user_in "$PWD/home" "$@"; }

# Frees the parameters of both fits of the example copy in this folder at
# the example's own starting values (ch3d-values.sh in the examples folder
# $1), as a user edits the files after the calculation.
free_example_fit_starts() {
  . "$1/ch3d-values.sh"
  sleep 1 # modification times count whole seconds
  awk -v values="$FIT_START" -v freedom=2 -f "$1/set_parameters.awk" Dyad.par > Dyad.par.new
  mv Dyad.par.new Dyad.par
  awk -v values="$INTENSITY_FIT_START" -v freedom=2 -f "$1/set_parameters.awk" Ground_Dyad.par > Ground_Dyad.par.new
  mv Ground_Dyad.par.new Ground_Dyad.par
}

# The limit of address space (ulimit -v) that a run of program $1 takes:
# $2 KB where the program starts under a limit, "unlimited" where it cannot
# start under one at all (a sanitized build reserves terabytes of shadow
# memory when it starts), so that its case then runs without the limit.
address_limit_for() {
  local status=0
  # Without the environment: a sanitizer's report of the failed start is no
  # finding of the program.
  (ulimit -v 400000 && env -i PATH="$PATH" "$1" --help) > /dev/null 2>&1 || status=$?
  if [ "$status" -lt 128 ]; then echo "$2"; else echo unlimited; fi
}

# Runs a command as a new user under an address space (ulimit -v) of $1 KB,
# its outputs in the file $2, for at most $limited_seconds seconds (120
# unless set); `status` holds its exit code (124 when it was stopped).
limited() {
  local kilobytes=$1 log=$2
  shift 2
  status=0
  (ulimit -v "$kilobytes" && new_user timeout "${limited_seconds:-120}" "$@") < /dev/null > "$log" 2>&1 || status=$?
}

# Stops the process $1 (SIGSTOP) and waits until it is stopped; false when
# it has ended first.
stop_process() {
  kill -STOP "$1" 2> /dev/null || return 1
  local state
  for _ in $(seq 500); do
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2> /dev/null || true)
    case $state in
      T | t) return 0 ;;
      '' | Z | X) return 1 ;;
    esac
    sleep 0.01
  done
  return 1
}

# Runs the shipped pelk ($bin/pelk) as a new user, for at most two minutes.
pelk() { new_user timeout 120 "$bin/pelk" "$@"; }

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

# Sets $place to a folder where user 65534 may run the programs
# (other_user_place), removed when the script ends; when there is none
# (not root, or the user cannot run them even there), ends test $1 as
# skipped, saying why.
other_user_place_or_leave() {
  local name=$1
  if [ "$(id -u)" -ne 0 ]; then
    skip "$name: only root may run a program as another user"
  elif place=$(other_user_place 65534); then
    trap 'rm -rf "$place"' EXIT
  else
    skip "$name: user 65534 cannot run the programs even in a folder under /tmp"
  fi
}

# Makes $work/tables-work/tables afresh: links to the committed group
# tables, phase files and K-symbol data of $source_dir/tables, so that what
# a program builds there is its own.
fresh_tables() {
  rm -rf "$work/tables-work/tables"
  mkdir -p "$work/tables-work/tables"
  for entry in "$source_dir/tables"/Group*.tbl "$source_dir/tables"/*.pha "$source_dir/tables/GTD"; do
    ln -s "$entry" "$work/tables-work/tables/"
  done
}
