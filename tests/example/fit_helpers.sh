# Sourced by the example's fit tests: each case starts from a copy of the
# example calculated once (the fixture of CTest "calculated_example") and
# runs the shipped program in that copy as a new user, whose settings stay
# in a home of its own there.
#   set bin (BIN_DIR), examples (EXAMPLES_DIR), fixture and work first.
. "$examples/ch3d-values.sh"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A fresh copy of the calculated example in $work/$1, entered.
fresh() {
  rm -rf "${work:?}/$1"
  cp -a "$fixture" "$work/$1"
  cd "$work/$1"
}

# Gives operators of parameter file $2 the values $1 ("n=v,...") and the
# freedom flag $3, as a user edits the file after the calculation: its
# modification time lies after the one the project keeps, which counts
# whole seconds.
set_values() {
  awk -v values="$1" -v freedom="$3" -f "$examples/set_parameters.awk" "$2" > "$2.new"
  mv "$2.new" "$2"
  touch -d "@$(($(stat -c %Y ch3d.plk) + 2))" "$2"
}

# Runs "pelk --fit ch3d.plk ARGS..." with its output (both streams) in the
# file named by $1; sets $status to its exit code.
run_fit() {
  local log=$1
  shift
  status=0
  env -i PATH="$PATH" HOME="$PWD/home" "$bin/pelk" --fit ch3d.plk "$@" > "$log" 2>&1 || status=$?
}

# Fails unless the fit whose output is in $1 exited with $2.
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
