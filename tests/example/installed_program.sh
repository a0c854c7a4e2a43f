#!/usr/bin/env bash
# The installed program started from a folder without tables/ (as a desktop
# launcher starts it in the home folder): it finds the tables installed
# beside it, and a Build before any coefficient table exists says which
# tables are missing and how to make them. Without any tables folder it says
# where it looked. The window program that pelk starts for the fit is
# installed beside it.
#   installed_program.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
build=$(absolute "$1")
source=$(absolute "$2")
work=$(empty_folder "$3")
mkdir -p "$work/home"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
test -f "$work/prefix/tables/GroupTd.tbl"
test -f "$work/prefix/tables/GTD/nbg199"
test -x "$work/prefix/bin/pelk"

cp "$source/examples/ch3d.plk" "$source/examples/Ground_Dyad.exp" "$work/home/"
cd "$work/home"
run build.log "$work/prefix/bin/pelk" --build ch3d.plk
cat build.log
test "$status" -ne 0
grep -q "K_C3v.tbl, G6_C3v.tbl, Y_C3v.tbl and X_C3v.tbl of this project's point group are missing from the tables folder '$work/prefix/tables/'" build.log
grep -q "Tools > Tables > Build Default" build.log

# The fit runs in the window program, installed beside pelk.
run fit.log "$work/prefix/bin/pelk" --fit ch3d.plk --task bogus
cat fit.log
test "$status" -eq 2
grep -q "Unknown task 'bogus'" fit.log

# No tables anywhere: the message names both places.
rm -rf "$work/prefix/tables"
run tables.log "$work/prefix/bin/pelk" --build-tables
cat tables.log
test "$status" -ne 0
grep -q "looked in '$work/home/tables/' and '$work/prefix/tables/'" tables.log
test ! -e "$work/home/tables"
echo "installed program: tables found beside it"
