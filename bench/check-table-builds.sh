#!/usr/bin/env bash
# Builds the default coefficient tables (Build Default J25 in floating point
# and in exact arithmetic, J80 order 10) on one thread and on eight, and
# checks that both runs write the same files, with the checksums of
# bench/table-checksums.txt:
#   bench/check-table-builds.sh BENCH_PROGRAM WORK_DIR
# A change that alters a table on purpose updates the checksums file with
# the lines printed here.
set -euo pipefail
program=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$program" --keep "$work/kept" --only tables --threads 8 --work "$work/scratch" > build.log
status=0
for one in "$work"/kept/*-t1; do
  bash "$here/compare-outputs.sh" "$one" "${one%-t1}-t8" || status=1
done
# The checksums of the files as they are now, in the layout of the
# checksums file.
current=$(for one in "$work"/kept/*-t1; do
  stem=$(basename "${one%-t1}")
  find "$one/tables" -maxdepth 1 -type f -name '*.tbl' -printf '%f\n' | sort | while read -r name; do
    echo "$(sha256sum "$one/tables/$name" | cut -d' ' -f1)  $stem/$name"
  done
done)
if [[ "$current" != "$(cat "$here/table-checksums.txt")" ]]; then
  echo "the built tables differ from bench/table-checksums.txt:"
  diff <(cat "$here/table-checksums.txt") <(echo "$current") || true
  status=1
fi
[[ $status -eq 0 ]] && echo "$(echo "$current" | wc -l) table files as recorded" && rm -rf "$work/kept" "$work/scratch"
exit $status
