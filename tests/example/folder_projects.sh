#!/usr/bin/env bash
# Two projects of one folder whose polyads and transition have the same
# names, so the same files: the example (J max 10) and a variant of it (J
# max 25 and 20). After the example's build rewrote the shared files within
# the second of the variant's stamps (the stamps count whole seconds), the
# variant does not take them for its own: "pelk --check" shows them out of
# date and "pelk --build" calculates them anew, up to its own J max.
#   folder_projects.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
enter_example_copy "$@"
example_with_limits ch3d.plk variant.plk 25 20
results="Ground.mte Ground.egn Ground.elv Dyad.mte Dyad.egn Dyad.elv Ground_Dyad.mte Ground_Dyad.tir Ground_Dyad.prd"
# The largest J of a listing of levels.
largest_j() { awk 'NR > 1 && $3 > j { j = $3 } END { print j + 0 }' "$1"; }

# The variant built anew, all within one second, so that its stamps are
# the second of its project file.
second=""
for _ in $(seq 40); do
  # shellcheck disable=SC2086
  rm -f $results
  pelk --build variant.plk > variant.log 2>&1 || { cat variant.log; fail "the variant's build"; }
  # shellcheck disable=SC2086
  seconds=$(stat -c %Y variant.plk $results | sort -u)
  if [ "$(echo "$seconds" | wc -l)" -eq 1 ]; then
    second=$seconds
    break
  fi
done
[ -n "$second" ] || fail "no build of the variant ran within one second"
[ "$(largest_j Dyad.elv)" -eq 20 ] || fail "the variant's levels do not reach its J max"

# The example rewrites the shared files; they are given times within that
# second, after the variant's project file.
pelk --build ch3d.plk > example.log 2>&1 || { cat example.log; fail "the example's build"; }
[ "$(largest_j Dyad.elv)" -eq 10 ] || fail "the example's build did not rewrite the shared levels"
touch -d "@$second.2" variant.plk
# shellcheck disable=SC2086
touch -d "@$second.9" $results

pelk --check variant.plk > check.log 2>&1 || { cat check.log; fail "--check of the variant"; }
expect_no_text check.log "(complete)"
pelk --build variant.plk > rebuilt.log 2>&1 || { cat rebuilt.log; fail "the variant's build after the example's"; }
[ "$(largest_j Dyad.elv)" -eq 20 ] || fail "the variant took the example's levels for its own"
[ "$(largest_j Ground.elv)" -eq 25 ] || fail "the variant took the example's ground state levels for its own"
echo "folder projects: each notices the files the other rewrote"
