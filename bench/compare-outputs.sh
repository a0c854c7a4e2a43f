#!/usr/bin/env bash
# Compares the calculated files of two directory trees byte for byte:
#   bench/compare-outputs.sh REFERENCE CANDIDATE
# Every *.mte, *.egn, *.tir, *.elv, *.prd, *.fun, *.par and *.tbl file (not
# links) of REFERENCE must exist in CANDIDATE at the same relative path with
# the same bytes. Prints each difference; exits 1 when there is one.
set -euo pipefail
reference=$1
candidate=$2
status=0
count=0
while IFS= read -r -d '' file; do
  relative=${file#"$reference"/}
  count=$((count + 1))
  if [[ ! -f "$candidate/$relative" ]]; then
    echo "missing: $relative"
    status=1
  elif ! cmp -s "$file" "$candidate/$relative"; then
    echo "differs: $relative"
    status=1
  fi
done < <(find "$reference" -type f \( -name '*.mte' -o -name '*.egn' -o -name '*.tir' -o -name '*.elv' \
  -o -name '*.prd' -o -name '*.fun' -o -name '*.par' -o -name '*.tbl' \) -print0 | sort -z)
if [[ $count -eq 0 ]]; then
  echo "no calculated files in $reference"
  exit 1
fi
[[ $status -eq 0 ]] && echo "$count files identical"
exit $status
