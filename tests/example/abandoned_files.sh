#!/usr/bin/env bash
# The temporary file that a killed run leaves beside a file it was writing
# (".K_C3v.tbl.pelk-tmp-<process>-<n>" beside K_C3v.tbl) is removed by the
# next run that writes that file: "pelk --build-tables" in the tables
# folder, "pelk --build" in the project's folder and beside the file at the
# end of a symbolic link, "pelk --fit" beside its copy of the observed lines
# in their own folder and beside its report, and the console tools parcut,
# parconv and tarvel beside the file they write, whose killed runs leave
# the same temporaries. Nothing else is ever removed: the user's files and
# folders named like temporaries, in every folder a run writes in, stay
# through every command, and so do files of the program's form that are
# not a leftover (of a process that runs, held locked, a link, a folder, a
# file of another name too, another user's, numbers the programs never
# write: a leading zero, a serial of 20 digits).
#   abandoned_files.sh BIN_DIR WORK_DIR CALCULATED_DIR
# works on a copy of the example calculated in CALCULATED_DIR.
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
calculated=$(absolute "$3")
work=$(empty_folder "$2")
cd "$work"
mkdir -p home a kept reports
cp -a "$calculated" p
# The observed lines in a folder of their own, named '../a/G_Dyad.exp'
# from the project's folder (as long as the example's name, so that the
# project file keeps its layout).
mv p/Ground_Dyad.exp a/G_Dyad.exp
python3 - p/ch3d.plk << 'PYTHON'
import sys
data = open(sys.argv[1], 'rb').read()
assert data.count(b'Ground_Dyad.exp') > 0
open(sys.argv[1], 'wb').write(data.replace(b'Ground_Dyad.exp', b'../a/G_Dyad.exp'))
PYTHON
# The predictions kept in another folder, through a link.
mv p/Ground_Dyad.prd kept/
ln -s ../kept/Ground_Dyad.prd p/Ground_Dyad.prd
folders="p p/tables a kept reports"

sleep 0 &
ended=$!
wait "$ended"
live=$$

# What must survive every command, in every folder: the user's files named
# like temporaries (read-only, held open by another program, a folder), and
# files of the program's form that are no leftover of an ended run.
survivors=()
for folder in $folders; do
  for name in "notes.tmp99999.1" "my notes.tmp99991.2" "results.tmp2024.1" "thesis.tmp2024.3" "a.tmp0.1" \
    "G_Dyad.exp.tmp20240101.1" "Dyad.par.tmp$ended.1" "Dyad.par.pelk-tmp-$ended-0" ".notes.pelk-tmp-$ended-0" \
    "read-only.tmp$ended.2" "written.tmp$ended.3"; do
    printf 'the user%s file %s\n' "'s" "$name" > "$folder/$name"
    survivors+=("$folder/$name")
  done
  chmod 444 "$folder/read-only.tmp$ended.2"
  mkdir "$folder/data.tmp2024.1"
  printf 'data\n' > "$folder/data.tmp2024.1/inside.tmp$ended.1"
  survivors+=("$folder/data.tmp2024.1" "$folder/data.tmp2024.1/inside.tmp$ended.1")
done
# Held open for writing by another program.
sleep 300 3>> "p/written.tmp$ended.3" 4>> "p/tables/written.tmp$ended.3" 5>> "a/written.tmp$ended.3" \
  6>> "kept/written.tmp$ended.3" 7>> "reports/written.tmp$ended.3" &
writer=$!
# Of the program's form beside files the runs write (the console tools'
# too: the parameter file and an eigenvalue list).
tool_targets="p/Dyad.par p/eigen.txt"
for target in p/Dyad.egn p/tables/K_C3v.tbl a/G_Dyad.cur.exp reports/fit.out $tool_targets; do
  folder=$(dirname "$target")
  stem="$folder/.$(basename "$target").pelk-tmp"
  printf 'being written\n' > "$stem-$live-0"
  printf 'locked\n' > "$stem-$ended-1"
  ln "$folder/notes.tmp99999.1" "$stem-$ended-2"
  ln -s notes.tmp99999.1 "$stem-$ended-3"
  mkdir "$stem-$ended-4"
  # Numbers as the programs never write them: the user's names.
  printf 'mine\n' > "$stem-0$ended-6"
  printf 'mine\n' > "$stem-$ended-12345678901234567890"
  survivors+=("$stem-$live-0" "$stem-$ended-1" "$stem-$ended-2" "$stem-$ended-3" "$stem-$ended-4" "$stem-0$ended-6"
    "$stem-$ended-12345678901234567890")
  if [ "$(id -u)" -eq 0 ]; then
    printf 'theirs\n' > "$stem-$ended-5"
    chown 65534 "$stem-$ended-5"
    survivors+=("$stem-$ended-5")
  fi
done
[ "$(id -u)" -eq 0 ] || leave_out "abandoned files: another user's file named like a temporary, since only root may give a file away"
# Locked by a writer that runs (on another machine, say) whatever its
# number says here.
locked=$(printf '%s ' p/.Dyad.egn.pelk-tmp-"$ended"-1 p/tables/.K_C3v.tbl.pelk-tmp-"$ended"-1 \
  a/.G_Dyad.cur.exp.pelk-tmp-"$ended"-1 reports/.fit.out.pelk-tmp-"$ended"-1 p/.Dyad.par.pelk-tmp-"$ended"-1 \
  p/.eigen.txt.pelk-tmp-"$ended"-1)
(
  for file in $locked; do
    exec {descriptor}>> "$file"
    flock "$descriptor"
  done
  exec sleep 300
) > /dev/null 2>&1 &
locker=$!
for file in $locked; do
  for _ in $(seq 100); do flock -n "$file" true || break; sleep 0.05; done
done
trap 'kill "$writer" "$locker" 2> /dev/null || true' EXIT

# The state of what must survive: each file's type, link count, mode,
# owner and content, each link's target.
state() {
  stat -c '%n %F %h %a %u %N' -- "${survivors[@]}" 2>&1 || true
  local files=()
  for path in "${survivors[@]}"; do [ -L "$path" ] || [ -d "$path" ] || files+=("$path"); done
  md5sum -- "${files[@]}" 2>&1 || true
}
before=$(state)
intact() {
  local now
  now=$(state)
  [ "$now" = "$before" ] || { diff <(echo "$before") <(echo "$now") || true; fail "$1 removed or changed a file it did not make"; }
}

# Leftovers of ended runs beside the files each command writes, one where
# a command writes nothing.
leftover() {
  printf 'left\n' > "$1"
  leftovers+=("$1")
}
leftovers=()
leftover "p/.Dyad.egn.pelk-tmp-$ended-9"
leftover "kept/.Ground_Dyad.prd.pelk-tmp-$ended-9"
leftover "a/.G_Dyad.cur.exp.pelk-tmp-$ended-9"
leftover "reports/.fit.out.pelk-tmp-$ended-9"
leftover "p/tables/.K_C3v.tbl.pelk-tmp-$ended-9"
leftover "p/.Ground.mte.pelk-tmp-$ended-9"
# Fails unless the leftovers named are gone and the others there; $1 names
# the command.
gone() {
  local command=$1
  shift
  for file in "${leftovers[@]}"; do
    if printf '%s\n' "$@" | grep -qxF -- "$file"; then
      [ ! -e "$file" ] || fail "$command left $file, a leftover beside a file it wrote"
    else
      [ -e "$file" ] || fail "$command removed $file, beside a file it did not write"
    fi
  done
}

cd p
pelk --check ch3d.plk > ../check.log 2>&1 || { cat ../check.log; fail "--check"; }
cd ..
intact "--check"
gone "--check"

sleep 1 # modification times count whole seconds
touch p/Dyad.par
marker=$(mktemp "$work/marker.XXXXXX")
sleep 0.01
cd p
pelk --build ch3d.plk > ../build.log 2>&1 || { cat ../build.log; fail "the build"; }
cd ..
[ -L p/Ground_Dyad.prd ] && [ kept/Ground_Dyad.prd -nt "$marker" ] ||
  fail "the build did not write the predictions through their link"
intact "--build"
gone "--build" "p/.Dyad.egn.pelk-tmp-$ended-9" "kept/.Ground_Dyad.prd.pelk-tmp-$ended-9"

cd p
status=0
pelk --fit ch3d.plk --task estimates --jmax 10 --report ../reports/fit.out > ../fit.log 2>&1 || status=$?
cd ..
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat fit.log; fail "the fit: exit code $status"; }
[ -f a/G_Dyad.cur.exp ] && [ -f reports/fit.out ] || fail "the fit wrote no copy of its observed lines or no report"
intact "--fit"
gone "--fit" "p/.Dyad.egn.pelk-tmp-$ended-9" "kept/.Ground_Dyad.prd.pelk-tmp-$ended-9" \
  "a/.G_Dyad.cur.exp.pelk-tmp-$ended-9" "reports/.fit.out.pelk-tmp-$ended-9"

cd p
status=0
pelk --fit ch3d.plk --intensities --task estimates --jmax 10 --report ../reports/intensities.out \
  > ../intensities.log 2>&1 || status=$?
cd ..
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat intensities.log; fail "the intensity fit: exit code $status"; }
intact "--fit --intensities"

cd p
pelk --build-tables > ../tables.log 2>&1 || { cat ../tables.log; fail "the table build"; }
cd ..
intact "--build-tables"
gone "--build-tables" "p/.Dyad.egn.pelk-tmp-$ended-9" "kept/.Ground_Dyad.prd.pelk-tmp-$ended-9" \
  "a/.G_Dyad.cur.exp.pelk-tmp-$ended-9" "reports/.fit.out.pelk-tmp-$ended-9" "p/tables/.K_C3v.tbl.pelk-tmp-$ended-9"

# Real leftovers: runs killed while they write a file, caught writing it,
# stopped, then killed. $1 names the run, $2 the folder it writes in, $3
# the command to start in p/, $4 prepares each try. Sets `killed` to the
# leftover.
kill_while_writing() {
  local run=$1 folder=$2 command=$3 prepare=$4 process left starter
  killed=""
  for _ in $(seq 50); do
    eval "$prepare"
    (cd p && eval "pelk $command") > killed.log 2>&1 &
    starter=$!
    while kill -0 "$starter" 2> /dev/null; do
      process=$(sed -n 's/^pelk (process \([0-9]*\)) running .*/\1/p' "$folder/pelk.lock" 2> /dev/null || true)
      [ -n "$process" ] || continue
      left=$(find "$folder" -maxdepth 1 -name ".*.pelk-tmp-$process-*" ! -name '.*.plk.*' | head -n 1)
      [ -n "$left" ] || continue
      stop_process "$process" || break
      if [ -f "$left" ]; then
        kill -KILL "$process"
        killed=$left
      else
        kill -CONT "$process"
      fi
      break
    done
    wait "$starter" || true
    [ -z "$killed" ] || break
  done
  [ -n "$killed" ] && [ -f "$killed" ] || fail "no $run could be caught writing a file"
  [ -e "$folder/pelk.lock" ] || fail "the killed $run left no lock file: the test shows nothing"
}

kill_while_writing "table build" p/tables "--build-tables" "rm -f p/tables/K_*.tbl"
cd p
pelk --build-tables > ../tables.log 2>&1 || { cat ../tables.log; fail "the table build after the killed one"; }
cd ..
[ ! -e "$killed" ] || fail "the killed table build's $killed stayed"
[ ! -e p/tables/pelk.lock ] || fail "the lock file of the tables folder stayed"
intact "--build-tables after a killed one"

# A build long enough to be caught: J 40.
example_with_limits p/ch3d.plk p/j40.plk 40 40
(cd p && pelk --build-tables j40.plk) > tables.log 2>&1 || { cat tables.log; fail "the tables of J 40"; }
kill_while_writing "build" p "--build j40.plk" "rm -f p/*.mte p/*.egn p/*.elv p/*.fun p/*.tir"
cd p
pelk --build j40.plk > ../build.log 2>&1 || { cat ../build.log; fail "the build after the killed one"; }
cd ..
[ ! -e "$killed" ] || fail "the killed build's $killed stayed"
[ ! -e p/pelk.lock ] || fail "the lock file of the project's folder stayed"
intact "--build after a killed one"

# The console tools, each killed while it writes its file (a limit of the
# file size ends it at its first write, by SIGXFSZ, with its outputs in a
# pipe, which no such limit holds): the file stays as it was, beside it the
# replacement that the killed run left, which the tool's next run removes.
# A block matrix of order 1 (the value 5) for tarvel.
printf '\001\000\000\000\001\000\000\000\000\000\000\000\000\000\024\100' > p/block.bak
cp p/Dyad.par p/Dyad.par.old
printf 'an older list\n' > p/eigen.txt
for tool_case in "parcut Dyad.par QRV" "parconv Dyad.par.old Dyad.par" "tarvel block.bak eigen.txt 0"; do
  read -r -a words <<< "$tool_case"
  written=${words[2]}
  [ "${words[0]}" != parcut ] || written=${words[1]}
  kept=$(cksum < "p/$written")
  status=0
  (cd p && ulimit -f 0 && new_user "$bin/${words[0]}" "${words[@]:1}") < /dev/null 2>&1 | cat > tool.log || status=$?
  [ "$status" -eq 153 ] || { cat tool.log; fail "${words[0]}: exit code $status, not 153 (SIGXFSZ) under ulimit -f 0"; }
  [ "$(cksum < "p/$written")" = "$kept" ] || fail "the killed ${words[0]} changed $written"
  left=()
  for file in p/."$written".pelk-tmp-*; do
    printf '%s\n' "${survivors[@]}" | grep -qxF -- "$file" || left+=("$file")
  done
  [ "${#left[@]}" -eq 1 ] && [ -f "${left[0]}" ] ||
    { ls -a p; fail "the killed ${words[0]} left no replacement of $written, or more than one: ${left[*]}"; }
  (cd p && new_user "$bin/${words[0]}" "${words[@]:1}") < /dev/null > tool.log 2>&1 ||
    { cat tool.log; fail "${words[0]} after the killed one"; }
  expect_text tool.log "End of calculation"
  [ ! -e "${left[0]}" ] || fail "the killed ${words[0]}'s ${left[0]} stayed"
  intact "${words[0]} after a killed one"
done
passed "abandoned files: removed by the next run that writes their file, and nothing else"
