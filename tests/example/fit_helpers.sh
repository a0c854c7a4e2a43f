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

# Fails unless statist.fit holds fitted parameters ($1 of them when given)
# whose values are those of current.par, with a factor R of non-zero
# diagonal.
expect_statistics_of_current() {
  python3 - "${1:-}" <<'PYTHON' || fail "statist.fit is not that of current.par"
import struct, sys
data = open('statist.fit', 'rb').read()
n = struct.unpack('<i', data[:4])[0]
assert len(data) == 20 + 12 * n + 8 * n * n, 'length'
values = struct.unpack('<%dd' % n, data[20:20 + 8 * n])
numbers = struct.unpack('<%di' % n, data[20 + 8 * n:20 + 12 * n])
R = struct.unpack('<%dd' % (n * n), data[20 + 12 * n:])
held = {}
for line in open('current.par'):
    fields = line.split()
    if len(fields) > 2 and not line.startswith('>') and fields[0].isdigit() and fields[1].isdigit():
        held[int(fields[0])] = float(fields[-1])
print('statist.fit:', n, 'parameters', numbers, values, 'R diagonal', [R[i * (n + 1)] for i in range(n)])
ok = n == int(sys.argv[1]) if sys.argv[1] else n > 0
for k in range(n):
    ok = ok and abs(values[k] - held[numbers[k] + 1]) <= 1e-9 * abs(values[k])
    ok = ok and R[k * (n + 1)] != 0
sys.exit(0 if ok else 1)
PYTHON
}
