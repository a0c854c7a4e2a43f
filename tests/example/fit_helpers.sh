# Sourced by the example's fit tests, which take the arguments
#   BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
# Each case starts from a copy of the calculated example in WORK_DIR and
# runs the shipped program's console fit in that copy as a new user.
. "$(dirname "${BASH_SOURCE[0]}")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$2")
calculated=$(absolute "$3")
work=$(empty_folder "$4")
. "$examples/ch3d-values.sh"

# A poor start of the parameters the example's fit frees, far from the
# stated values.
POOR_START="1=3.0,2=0.7,14=1310,20=1150"

# Dates file $1 as a user's edit after the calculation: after the
# modification time the project keeps, which counts whole seconds.
edited() { touch -d "@$(($(stat -c %Y ch3d.plk) + 2))" "$1"; }

# Gives operators of parameter file $2 the values $1 ("n=v,...") and the
# freedom flag $3, as a user edits the file after the calculation.
set_values() {
  awk -v values="$1" -v freedom="$3" -f "$examples/set_parameters.awk" "$2" > "$2.new"
  mv "$2.new" "$2"
  edited "$2"
}

# Runs "pelk --fit ch3d.plk ARGS..." with its output (both streams) in the
# file named by $1; sets $status to its exit code.
run_fit() {
  local log=$1
  shift
  run "$log" new_user "$bin/pelk" --fit ch3d.plk "$@"
}
