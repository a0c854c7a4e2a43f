#!/usr/bin/env bash
# The shipped programs under a limit of the address space (ulimit -v), as on
# shared servers and batch queues. Under 150 MB (less than a BLAS library
# linked in would reserve at start-up on a single core) every program that
# needs no BLAS does its work: pelk --help, --check, tarvel and the
# parameter-file tools without arguments and on a file, and the window
# program started offscreen; a command that needs BLAS ends at once, saying
# that the limit is too low and how far to raise it. Under 1 GB everything
# runs: a Build on 8 threads, both console fits, tarvel on a block matrix and
# the window with the project; under 800 MB a Build on 8 threads ends too.
# An intact K table that needs more memory than the limit leaves is said to
# need it, not to be damaged. Every command runs under a time limit, so that
# a program that hangs fails the test.
#   tests/example/memory_limit.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
calculated=$(absolute "$4")
copy_example "$3"
mkdir -p home
cp "$source_dir/tests/tools/data/c3v.par" .
cp "$source_dir/tests/reference/tarvel/block9.bak" .

# Runs a command of the shipped programs as `limited` does, for at most a
# minute, which it must not need.
limited_seconds=60
limited_in_time() {
  limited "$@"
  [ "$status" -ne 124 ] || { cat "$2"; fail "${*:3} under $1 KB did not end within a minute"; }
}

# Fails unless the window program, started by the command under an address
# space of $1 KB, reaches its event loop (the offscreen platform loaded, the
# process asleep) within 20 seconds; it is then ended.
window_starts() {
  local kilobytes=$1 log=$2
  shift 2
  (ulimit -v "$kilobytes" && new_user_in --exec "$PWD/home" "$@") < /dev/null > "$log" 2>&1 &
  local pid=$! state=
  for _ in $(seq 200); do
    if grep -qs qoffscreen "/proc/$pid/maps"; then
      sleep 0.5
      state=$(awk '{print $3}' "/proc/$pid/stat" 2> /dev/null || true)
      [ "$state" = S ] && break
    fi
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  [ "$state" = S ] || { cat "$log"; fail "$* under $kilobytes KB did not reach its event loop (state '$state')"; }
}

small=150000
limited_in_time $small help.log "$bin/pelk" --help
expect_status help.log 0
expect_text help.log "usage: pelk"
limited_in_time $small check.log "$bin/pelk" --check ch3d.plk
expect_status check.log 0
expect_text check.log "status 4 (complete)"
for tool in tarvel parcut parconv; do
  limited_in_time $small "$tool-usage.log" "$bin/$tool"
  expect_status "$tool-usage.log" 1
done
expect_text tarvel-usage.log "USE three parameters"
expect_text parconv-usage.log "Function used 2 parameters"
limited_in_time $small parcut.log "$bin/parcut" c3v.par K88
expect_status parcut.log 0
expect_text parcut.log "End of calculation"
limited_in_time $small parconv.log "$bin/parconv" c3v.par c3v.par
expect_status parconv.log 0
window_starts $small window-small.log "$bin/pelk-window" --offscreen
window_starts $small launcher-small.log "$bin/pelk" --offscreen ch3d.plk

# What needs BLAS says why it cannot run, and writes nothing.
rm -f Ground_Dyad.tir
limited_in_time $small build-small.log "$bin/pelk" --build ch3d.plk
expect_status build-small.log 1
expect_text build-small.log "The BLAS library"
expect_text build-small.log "(ulimit -v) and"
expect_text build-small.log "Raise the limit to at least"
[ ! -e Ground_Dyad.tir ] || fail "the refused build wrote Ground_Dyad.tir"
limited_in_time $small tarvel-small.log "$bin/tarvel" block9.bak block9.txt 0
expect_status tarvel-small.log 1
expect_text tarvel-small.log "Raise the limit to at least"
[ ! -e block9.txt ] || fail "the refused tarvel wrote block9.txt"

large=1000000
rm -f Ground.mte Dyad.mte Ground_Dyad.mte
limited_in_time $large build.log "$bin/pelk" --build --threads 8 ch3d.plk
expect_status build.log 0
expect_text build.log "status 4 (complete)"
# Both fits with parameters freed, so that the numerical library runs its
# regression (the example's own starting values; a few iterations).
free_example_fit_starts "$source_dir/examples"
for fit in "" --intensities; do
  # Under the small limit the fit says that BLAS cannot start, and why.
  limited_in_time $small "fit-small$fit.log" "$bin/pelk" --fit ch3d.plk $fit --task simple --jmax 10 --iterations 3
  expect_status "fit-small$fit.log" 1
  expect_text "fit-small$fit.log" "Raise the limit to at least"
  limited_in_time $large "fit$fit.log" "$bin/pelk" --fit ch3d.plk $fit --task simple --jmax 10 --iterations 3
  [ "$status" -eq 0 ] || expect_status "fit$fit.log" 3
  expect_text "fit$fit.log" "Fitted parameters"
done
limited_in_time $large tarvel.log "$bin/tarvel" block9.bak block9.txt 0
expect_status tarvel.log 0
expect_text block9.txt "IERR=0"
window_starts $large window.log "$bin/pelk" --offscreen ch3d.plk

# The transition moments on 8 threads under a limit that holds the BLAS
# library but not a buffer for each thread: done on as many as it holds.
rm -f Ground_Dyad.tir
limited_in_time 800000 build-800.log "$bin/pelk" --build --threads 8 ch3d.plk
if [ "$status" -ne 0 ]; then
  expect_status build-800.log 1
  expect_text build-800.log "Raise the limit to at least"
fi

# An intact K table that needs more memory than the limit leaves (J max 99
# and order 12: 3036483 records, about 53 MB): the calculation says that
# memory ran out and how much the table needs, not that the file is
# damaged; with room, the same file serves the calculation.
mkdir -p big-k/tables
for entry in "$source_dir/tables"/*; do ln -s "$entry" big-k/tables/; done
cp "$source_dir/examples/Ground_Dyad.exp" big-k/
example_with_limits "$source_dir/examples/ch3d.plk" big-k/big-k.plk 99 10 12 3
cd big-k
run k-tables.log new_user "$bin/pelk" --build-tables big-k.plk
expect_status k-tables.log 0
expect_text k-tables.log "K_C3v.tbl (J_Ham 14, J_Commut 14, J_Matr 99, J_Dip 99, J_Raman 0)"
table=$(cksum < tables/K_C3v.tbl)
limited_in_time 46000 k-limited.log "$bin/pelk" --build --threads 1 big-k.plk
expect_status k-limited.log 1
expect_text k-limited.log "Not enough memory for the tables file '$PWD/tables/K_C3v.tbl': it needs about 53 MB for its 3036483 records, and the address space of this process is limited to 45 MB (ulimit -v)"
expect_text k-limited.log "The file need not be built again. Raise the limit to at least"
expect_no_text k-limited.log "Corrupted"
run k-build.log new_user timeout 120 "$bin/pelk" --build --threads 1 big-k.plk
expect_status k-build.log 0
expect_text k-build.log "Ground       J max 99, order 12, status 4 (complete)"
[ "$(cksum < tables/K_C3v.tbl)" = "$table" ] || fail "the K table was built again"
cd ..

echo "memory limit: every program starts, or says why it cannot run"
