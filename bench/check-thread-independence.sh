#!/usr/bin/env bash
# Runs the benchmark projects at a small J max on one thread and on eight,
# and compares their calculated files byte for byte:
#   bench/check-thread-independence.sh BENCH_PROGRAM WORK_DIR [J_MAX]
set -euo pipefail
program=$1
work=$2
jmax=${3:-6}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$program" --keep "$work/kept" --jmax "$jmax" --threads 8 --work "$work/scratch" > bench.log
status=0
for one in "$work"/kept/*-t1; do
  bash "$here/compare-outputs.sh" "$one" "${one%-t1}-t8" || status=1
done
exit $status
