#!/usr/bin/env bash
# Memory that runs out, as a user meets it through the shipped programs:
# - the default table build, the example's Build on 8 threads and both fits,
#   each under a table of limits of the address space (ulimit -v): every run
#   ends with exit 0, or with exit 1 and a message that says memory ran out
#   and how far to raise the limit; none blames a file ("Wrong format",
#   "Corrupted", "not found"), calls it an internal error, or dies (a
#   signal, the OpenMP run time's "Thread creation failed"); and the run at
#   the limit the message advises ends with exit 0.
# (Libraries that cannot be loaded for other causes: libraries_and_pipes.sh.)
# Every command runs under a time limit, so that one that hangs fails.
#   tests/example/memory_shortage.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
calculated=$(absolute "$4")
work=$(empty_folder "$3")
cd "$work"
mkdir -p home

# The largest limit a message of $1 advises, in KB ("ulimit -v <KB>").
advised() { grep -o 'ulimit -v [0-9]*' "$1" | awk '{ print $3 }' | sort -n | tail -n 1; }

# Checks the run of `limited` whose outputs are in $1 (the command in the
# rest): an exit code of `$accepted` (0 unless set), or exit 1 with memory
# named and a limit advised, which is then tried; `$prepare`, when set, runs
# before the try.
ends_or_advises() {
  local log=$1
  shift
  for bad in "Wrong format" "Corrupted" "not found" "Internal Error" "libgomp" "Resource temporarily"; do
    if grep -qF -- "$bad" "$log"; then
      cat "$log"
      fail_later "$log holds: $bad"
      return
    fi
  done
  case " ${accepted:-0} " in *" $status "*) return ;; esac
  if [ "$status" -ne 1 ]; then
    cat "$log"
    fail_later "$log: exit code $status"
    return
  fi
  local limit
  limit=$(advised "$log")
  if [ -z "$limit" ] || ! grep -qF "Raise the limit to at least" "$log"; then
    cat "$log"
    fail_later "$log: no limit advised"
    return
  fi
  ${prepare:-true}
  limited "$limit" "$log.advised" "$@"
  case " ${accepted:-0} " in
    *" $status "*) ;;
    *)
      cat "$log" "$log.advised"
      fail_later "$log: the advised limit of $limit KB did not do"
      ;;
  esac
}

# --- The default tables, built in a folder of their own.
mkdir -p tables-work
prepare=fresh_tables
for kilobytes in 10000 20000 30000 40000 60000; do
  fresh_tables
  cd tables-work
  limited "$kilobytes" "tables-$kilobytes.log" "$bin/pelk" --build-tables
  ends_or_advises "tables-$kilobytes.log" "$bin/pelk" --build-tables
  cd "$work"
done

# --- The example's Build on 8 threads, and both fits.
copy_example example
mkdir -p home
free_example_fit_starts "$source_dir/examples"
cp -p Dyad.par Dyad.par.start
cp -p Ground_Dyad.par Ground_Dyad.par.start
calculated_again() { rm -f Ground.mte Dyad.mte Ground_Dyad.mte; }
fit_again() {
  cp -p Dyad.par.start Dyad.par
  cp -p Ground_Dyad.par.start Ground_Dyad.par
}
for kilobytes in 150000 330000 380000 400000 420000; do
  prepare=calculated_again
  calculated_again
  limited "$kilobytes" "build-$kilobytes.log" "$bin/pelk" --build --threads 8 ch3d.plk
  ends_or_advises "build-$kilobytes.log" "$bin/pelk" --build --threads 8 ch3d.plk
done
run build.log new_user "$bin/pelk" --build ch3d.plk
expect_status build.log 0
for kilobytes in 150000 380000 390000 400000; do
  for fit in "" --intensities; do
    prepare=fit_again
    fit_again
    limited "$kilobytes" "fit$fit-$kilobytes.log" "$bin/pelk" --fit ch3d.plk $fit --task simple --jmax 10 --iterations 3
    # A fit that ran ends with 0, or 3 when 3 iterations leave it short of
    # the minimum.
    accepted="0 3"
    ends_or_advises "fit$fit-$kilobytes.log" "$bin/pelk" --fit ch3d.plk $fit --task simple --jmax 10 --iterations 3
  done
done
accepted=0
cd "$work"

end_checks
echo "memory shortage: memory named with the limit to raise"
