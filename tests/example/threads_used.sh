#!/usr/bin/env bash
# The threads of a "pelk --build --threads N" process, on the example's whole
# calculation from its matrix elements on: on one thread the process never
# has a second one (no BLAS threads of its own), and on three it really runs
# three (the project's own count is one, so a Build that ignored the option
# shows it). Between two parallel loops of different widths a thread that
# is ending may still be listed beside its successor, so only the lower
# bound holds above one thread.
#   tests/example/threads_used.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$4")
copy_example "$3"
shopt -s nullglob

# Runs the Build on `threads` threads without the matrix-element files (so
# that it calculates everything from them on), and prints the most threads
# the process had at once and the number of samples.
busiest() {
  local threads=$1 most=0 samples=0
  rm -f Ground.mte Dyad.mte Ground_Dyad.mte
  touch before-build
  "$bin/pelk" --build --threads "$threads" ch3d.plk > "build-$threads.log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    local tasks=(/proc/"$pid"/task/*)
    ((${#tasks[@]} > most)) && most=${#tasks[@]}
    samples=$((samples + 1))
  done
  wait "$pid"
  echo "$most $samples"
}

status=0
for threads in 1 3; do
  read -r most samples < <(busiest "$threads")
  echo "--threads $threads: at most $most threads ($samples samples)"
  for file in Dyad.mte Dyad.egn Ground_Dyad.tir Dyad.elv Ground_Dyad.prd; do
    if [[ ! $file -nt before-build ]]; then
      echo "the Build on $threads threads did not write $file"
      status=1
    fi
  done
  if [[ $most -lt $threads || ($threads -eq 1 && $most -ne 1) ]]; then
    echo "expected $threads threads at the busiest"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "threads used: as many as asked, no BLAS threads"
exit $status
