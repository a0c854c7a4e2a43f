#!/usr/bin/env bash
# The coefficient tables through the shipped program's console modes, each
# case in a working folder of its own that holds a tables folder:
#   - two "pelk --build-tables" at once in one tables folder: both succeed,
#     and the K table they leave is whole (the one either writes alone);
#   - a polyad's J max of 99, the largest the calculation carries: its tables
#     are built and read back by the calculation; 100 is refused before any
#     work, with the message that names 99;
#   - a damaged K table: the calculation's message says how to build it
#     again, and that command does.
#   tests/example/table_builds.sh BIN_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source=$(absolute "$2")
work=$(empty_folder "$3")
cd "$work"

# A working folder with the committed tables.
folder() {
  mkdir -p "$1/tables"
  for entry in "$source/tables"/*; do ln -s "$entry" "$1/tables/"; done
  cp "$source/examples/Ground_Dyad.exp" "$1/"
}

# The example project with the J max of its ground state and dyad set.
project() { example_with_limits "$source/examples/ch3d.plk" "$1" "$2" "$3"; }

# --- Two builds at once in one tables folder.
project "$work/j95.plk" 95 3
project "$work/j99.plk" 99 3
for alone in 95 99; do
  folder "alone$alone"
  (cd "alone$alone" && "$bin/pelk" --build-tables "$work/j$alone.plk" > build.log 2>&1) ||
    { cat "alone$alone/build.log"; fail "the table build of J max $alone alone"; }
done
folder shared
for round in 1 2 3; do
  rm -f shared/tables/*_C3v.tbl
  (cd shared && exec "$bin/pelk" --build-tables "$work/j95.plk" > "first$round.log" 2>&1) &
  first=$!
  (cd shared && exec "$bin/pelk" --build-tables "$work/j99.plk" > "second$round.log" 2>&1) &
  second=$!
  status=0
  wait "$first" || status=$?
  [ "$status" -eq 0 ] || { cat "shared/first$round.log"; fail "round $round: the first build ended with $status"; }
  wait "$second" || status=$?
  [ "$status" -eq 0 ] || { cat "shared/second$round.log"; fail "round $round: the second build ended with $status"; }
  cmp -s shared/tables/K_C3v.tbl alone95/tables/K_C3v.tbl || cmp -s shared/tables/K_C3v.tbl alone99/tables/K_C3v.tbl ||
    fail "round $round: K_C3v.tbl is neither table written alone"
  if ls shared/tables | grep -q tmp; then ls shared/tables; fail "round $round: temporary files left"; fi
done

# --- The largest J max, and one beyond it.
folder limit
cp j99.plk limit/
(cd limit && "$bin/pelk" --build-tables j99.plk > tables.log 2>&1) || { cat limit/tables.log; fail "tables at J max 99"; }
grep -q "K_C3v.tbl (J_Ham 6, J_Commut 6, J_Matr 99, J_Dip 99, J_Raman 0)" limit/tables.log ||
  { cat limit/tables.log; fail "no K table up to J 99"; }
(cd limit && "$bin/pelk" --build j99.plk > build.log 2>&1) || { cat limit/build.log; fail "calculation at J max 99"; }
grep -q "Ground .*J max 99, order 4, status 4 (complete)" limit/build.log || { cat limit/build.log; fail "J max 99"; }
awk '$3 == 99 { found = 1 } END { exit !found }' limit/Ground.elv || { head limit/Ground.elv; fail "no level of J 99"; }

folder beyond
project "$work/beyond/j100.plk" 100 3
before=$(ls -l beyond/tables)
refusal="The J max of the polyad Ground is 100, outside 0 to 99: 99 is the largest J max the calculation carries"
for mode in --build-tables --build; do
  status=0
  (cd beyond && "$bin/pelk" "$mode" j100.plk > "$mode.log" 2>&1) || status=$?
  [ "$status" -eq 1 ] || { cat "beyond/$mode.log"; fail "pelk $mode at J max 100 ended with $status"; }
  [ "$(grep -c "$refusal" "beyond/$mode.log")" -eq 1 ] || { cat "beyond/$mode.log"; fail "pelk $mode: not one refusal"; }
done
[ "$(ls -l beyond/tables)" = "$before" ] || fail "tables written for J max 100"
[ -z "$(ls beyond | grep -v -e '^tables$' -e '\.log$' -e '^j100.plk$' -e '^Ground_Dyad.exp$')" ] ||
  { ls beyond; fail "files written for J max 100"; }

# --- A damaged K table, and what its message says to do. The table covers
# more than the example needs (J 50, made for a J max of 40), so that a
# table build for the example would keep it if it were whole.
folder damaged
cp "$source/examples/ch3d.plk" damaged/
project "$work/damaged/j40.plk" 40 3
cd damaged
"$bin/pelk" --build-tables j40.plk > tables.log 2>&1 || { cat tables.log; fail "tables up to J 50"; }
size=$(stat -c %s tables/K_C3v.tbl)
head -c $((size - 28)) tables/K_C3v.tbl > cut.tbl
mv cut.tbl tables/K_C3v.tbl
run build.log "$bin/pelk" --build ch3d.plk
[ "$status" -eq 1 ] || { cat build.log; fail "the build with a damaged K table ended with $status"; }
python3 - build.log "$work/damaged" <<'PYTHON' || { cat build.log; fail "the damaged table's message"; }
import sys
text, folder = open(sys.argv[1]).read(), sys.argv[2]
expected = ("Corrupted tables file '%s/tables/K_C3v.tbl'\n"
            "To build the tables this project needs, run without a window, in the folder '%s/' "
            "(the one that holds the tables folder):\n"
            "    pelk --build-tables '%s/ch3d.plk'\n"
            "or in Pelk choose " % (folder, folder, folder))
assert expected in text, "the command"
assert "Build Particular (Expert User) with the point group C3v: K with the parameters '8|8|25|25|0'.\n" \
    "Then run the calculation again." in text, "the Tools > Tables values"
PYTHON
"$bin/pelk" --build-tables ch3d.plk > again.log 2>&1 || { cat again.log; fail "the advised table build"; }
grep -q "K_C3v.tbl: built again, since the one there does not read back whole" again.log ||
  { cat again.log; fail "the damaged table kept"; }
"$bin/pelk" --build ch3d.plk > rebuilt.log 2>&1 || { cat rebuilt.log; fail "the build after the advised one"; }
cd "$work"

echo "table builds: whole tables, J max limit, damaged table rebuilt"
