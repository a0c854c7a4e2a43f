#!/usr/bin/env bash
# "pelk --build --threads N": the example calculated again from its
# parameter files on one thread and on eight gives the same files, byte for
# byte; a wrong count is refused.
#   tests/example/threads_option.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
# works on copies of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source=$(absolute "$2")
work=$(empty_folder "$3")
calculated=$(absolute "$4")
for threads in 1 8; do
  copy=$work/threads-$threads
  # Everything from the matrix elements on is calculated anew.
  (copy_example "$copy" && rm -f ./*.fun ./*.mte ./*.egn ./*.tir ./*.elv ./*.prd &&
    "$bin/pelk" --build --threads "$threads" ch3d.plk > "$work/threads-$threads.log")
  for file in Dyad.mte Dyad.egn Ground_Dyad.tir Dyad.elv Ground_Dyad.prd; do
    [ -f "$copy/$file" ] || fail "the Build on $threads threads did not write $file"
  done
done
bash "$source/bench/compare-outputs.sh" "$work/threads-1" "$work/threads-8"
cd "$work/threads-1"
if "$bin/pelk" --build --threads 0 ch3d.plk > refused.log 2>&1; then
  fail "--threads 0 was accepted"
fi
grep -q -- "--threads needs a number of threads from 1 to" refused.log
echo "threads option: same files on 1 and 8 threads"
