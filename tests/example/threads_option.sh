#!/usr/bin/env bash
# "pelk --build --threads N": the example calculated on one thread and on
# eight gives the same files, byte for byte; a wrong count is refused.
#   tests/example/threads_option.sh BIN_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
bin=$1
source=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
bash "$source/examples/calculate.sh" "$bin" "$work/one" --threads 1 > "$work/one.log"
bash "$source/examples/calculate.sh" "$bin" "$work/eight" --threads 8 > "$work/eight.log"
bash "$source/bench/compare-outputs.sh" "$work/one" "$work/eight"
cd "$work/one"
if "$bin/pelk" --build --threads 0 ch3d.plk > refused.log 2>&1; then
  echo "--threads 0 was accepted"
  exit 1
fi
grep -q -- "--threads needs a number of threads from 1 to" refused.log
echo "threads option: same files on 1 and 8 threads"
