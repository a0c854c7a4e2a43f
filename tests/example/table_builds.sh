#!/usr/bin/env bash
# The coefficient tables through the shipped program's console modes, each
# case in a working folder of its own that holds a tables folder:
#   - two "pelk --build-tables" at once in one tables folder: the second is
#     refused at once, naming the first, and writes nothing; the first
#     leaves the table it writes alone, and the second, run again, keeps it;
#   - a K table that cannot be written whole (a file size limit) while a
#     widened one was to replace the one there: the build fails, says that
#     the one there stays, and says nothing of widening; the table stays;
#   - a polyad's J max of 99, the largest the calculation carries: its tables
#     are built and read back by the calculation; -1, 100 and 2^31 - 1 are
#     refused before any work by --build-tables, --build and --check alike,
#     with the message that names 99;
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
project() { example_with_limits "$source/examples/ch3d.plk" "$@"; }

# --- Two builds at once in one tables folder.
project "$work/j95.plk" 95 3
project "$work/j99.plk" 99 3
folder alone99
(cd alone99 && "$bin/pelk" --build-tables "$work/j99.plk" > build.log 2>&1) ||
  { cat alone99/build.log; fail "the table build of J max 99 alone"; }

# Starts "pelk --build-tables" of the project $2 in the folder $1 and stops
# it (SIGSTOP) while it holds the tables folder; `held` is its process.
stopped_build() {
  for _ in $(seq 20); do
    (cd "$1" && exec "$bin/pelk" --build-tables "$2" > held.log 2>&1) &
    held=$!
    while kill -0 "$held" 2> /dev/null; do
      grep -qs "(process $held) running --build-tables" "$1/tables/pelk.lock" || continue
      # Caught while it still holds the folder: stopped, its lock file there.
      if stop_process "$held" && grep -qs "(process $held) running --build-tables" "$1/tables/pelk.lock"; then
        return
      fi
      kill -CONT "$held" 2> /dev/null || true
      break
    done
    wait "$held" || true
  done
  fail "no table build could be caught holding its tables folder"
}
folder shared
stopped_build shared "$work/j99.plk"
before=$(ls -l --time-style=full-iso shared/tables)
run shared/second.log bash -c "cd shared && exec '$bin/pelk' --build-tables '$work/j95.plk'"
[ "$status" -eq 1 ] || { cat shared/second.log; fail "the second build while the first holds the folder: exit $status"; }
expect_text shared/second.log \
  "The tables folder '$work/shared/tables/' is in use by another process: pelk (process $held) running --build-tables $work/j99.plk."
expect_no_text shared/second.log "wrote"
[ "$(ls -l --time-style=full-iso shared/tables)" = "$before" ] || fail "the refused build changed the tables folder"
kill -CONT "$held"
status=0
wait "$held" || status=$?
[ "$status" -eq 0 ] || { cat shared/held.log; fail "the first build ended with $status"; }
cmp -s shared/tables/K_C3v.tbl alone99/tables/K_C3v.tbl || fail "K_C3v.tbl is not the first build's"
(cd shared && "$bin/pelk" --build-tables "$work/j95.plk" > again.log 2>&1) ||
  { cat shared/again.log; fail "the second build once the first has ended"; }
expect_text shared/again.log "kept $work/shared/tables/K_C3v.tbl (J_Ham 6, J_Commut 6, J_Matr 99, J_Dip 99, J_Raman 0)"
cmp -s shared/tables/K_C3v.tbl alone99/tables/K_C3v.tbl || fail "K_C3v.tbl is not the one the first build wrote"
if ls -A shared/tables | grep -q -e pelk-tmp -e pelk.lock; then ls -A shared/tables; fail "temporary or lock files left"; fi

# --- A widened K table that cannot be written whole: 30 MB against a file
# size limit of 20 MB, over the 18 MB table of J max 99.
folder full
cp "$source/examples/ch3d.plk" full/
(cd full && "$bin/pelk" --build-tables "$work/j99.plk" > first.log 2>&1) || { cat full/first.log; fail "J max 99 tables"; }
cp full/tables/K_C3v.tbl full/K_before.tbl
run full/full.log bash -c "cd full && trap '' XFSZ && ulimit -f 20000 && exec '$bin/pelk' --build-tables ch3d.plk"
[ "$status" -eq 1 ] || { cat full/full.log; fail "a K table beyond the file size limit: exit $status"; }
expect_text full/full.log "Tables not built: K_C3v.tbl"
expect_text full/full.log "K_C3v.tbl was not written: the one in the tables folder stays as it was"
expect_no_text full/full.log "widened"
expect_no_text full/full.log "wrote $work/full/tables/K_C3v.tbl"
cmp -s full/tables/K_C3v.tbl full/K_before.tbl || fail "the K table there changed"
if ls -A full/tables | grep -q -e pelk-tmp -e pelk.lock; then ls -A full/tables; fail "temporary or lock files left"; fi

# --- The largest J max, and one beyond it.
folder limit
cp j99.plk limit/
(cd limit && "$bin/pelk" --build-tables j99.plk > tables.log 2>&1) || { cat limit/tables.log; fail "tables at J max 99"; }
grep -q "K_C3v.tbl (J_Ham 6, J_Commut 6, J_Matr 99, J_Dip 99, J_Raman 0)" limit/tables.log ||
  { cat limit/tables.log; fail "no K table up to J 99"; }
(cd limit && "$bin/pelk" --build j99.plk > build.log 2>&1) || { cat limit/build.log; fail "calculation at J max 99"; }
grep -q "Ground .*J max 99, order 4, status 4 (complete)" limit/build.log || { cat limit/build.log; fail "J max 99"; }
awk '$3 == 99 { found = 1 } END { exit !found }' limit/Ground.elv || { head limit/Ground.elv; fail "no level of J 99"; }

# A J max outside 0 to 99 is refused alike by every mode that reads the
# project, --check among them, and nothing is written.
folder beyond
before=$(ls -l beyond/tables)
for jmax in -1 100 2147483647; do
  project "$work/beyond/j$jmax.plk" "$jmax" 3
  refusal="The J max of the polyad Ground is $jmax, outside 0 to 99: 99 is the largest J max the calculation carries"
  for mode in --build-tables --build --check --fit; do
    status=0
    (cd beyond && "$bin/pelk" "$mode" "j$jmax.plk" > "$mode.log" 2>&1) || status=$?
    [ "$status" -eq 1 ] || { cat "beyond/$mode.log"; fail "pelk $mode at J max $jmax ended with $status"; }
    [ "$(grep -c -- "$refusal" "beyond/$mode.log")" -eq 1 ] ||
      { cat "beyond/$mode.log"; fail "pelk $mode at J max $jmax: not one refusal"; }
    ! grep -q "To build the tables this project needs" "beyond/$mode.log" ||
      { cat "beyond/$mode.log"; fail "pelk $mode at J max $jmax asks for tables beyond the limit"; }
  done
done
[ "$(ls -l beyond/tables)" = "$before" ] || fail "tables written for a J max outside 0 to 99"
[ -z "$(ls beyond | grep -v -e '^tables$' -e '\.log$' -e '^j.*\.plk$' -e '^Ground_Dyad.exp$')" ] ||
  { ls beyond; fail "files written for a J max outside 0 to 99"; }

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
