#!/usr/bin/env bash
# Libraries that cannot be loaded, and reports whose pipe breaks, as a user
# meets them through the shipped programs run from another folder:
# - libSolvara.so (which the fits load) or libqrv_dll.so (which the table
#   build loads) beside the program that is no regular file (a FIFO, a link
#   to one, a folder), damaged (cut short, not a library, empty) or built
#   for another processor: the fit and the table build say that it cannot
#   be loaded and why, exit 1, and never hang on it, die of it, call it
#   missing or say "No such file or directory";
# - a fit's report written into a FIFO whose reader stops early: the fit
#   runs to its end, names the broken pipe and exits 1, and the project's
#   files hold what it made (the statistics of current.par, no temporary
#   file, no lock file left); the fit's standard output piped into a reader
#   that stops early ends it without a word about it.
# Every command runs under a time limit, so that one that hangs fails.
#   libraries_and_pipes.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
source_dir=$(absolute "$examples/..")
cd "$work"
mkdir -p home

# --- Libraries beside a copy of the programs.
cp -a "$bin" programs
# Puts in place of library $1 what case $2 makes of it.
unloadable() {
  local library=programs/$1
  rm -rf "$library" "$library.fifo"
  case $2 in
    cut) cp "$bin/$1" "$library" && truncate -s 5000 "$library" ;;
    header) cp "$bin/$1" "$library" && truncate -s 100 "$library" ;;
    text) echo "not a library" > "$library" ;;
    empty) : > "$library" ;;
    fifo) mkfifo "$library" ;;
    link-to-fifo) mkfifo "$library.fifo" && ln -s "$1.fifo" "$library" ;;
    folder) mkdir "$library" ;;
    *)
      # Built for another processor: its header says so (class, byte
      # order, machine), as a library of that processor's build does.
      python3 - "$bin/$1" "$library" "$2" << 'PYTHON'
import sys
source, target, processor = sys.argv[1:]
word, order, machine = {'arm64': (2, 1, 183), 'ppc64': (2, 2, 21), 'i386': (1, 1, 3)}[processor]
data = bytearray(open(source, 'rb').read())
data[4], data[5] = word, order
data[18:20] = machine.to_bytes(2, 'little' if order == 1 else 'big')
open(target, 'wb').write(data)
PYTHON
      ;;
  esac
}
cases=(
  "cut|it is cut short: it holds 5000 bytes"
  "header|it is cut short: it holds 100 bytes"
  "text|it is not a shared library (no ELF header)"
  "empty|it is not a shared library (no ELF header)"
  "fifo|it is a FIFO, not a regular file"
  "link-to-fifo|it is a symbolic link to the FIFO"
  "folder|it is a folder, not a file"
  "ppc64|it was built for 64-bit big-endian POWER (ppc64) processors, and this program runs on "
  "i386|it was built for 32-bit x86 (i386) processors, and this program runs on "
)
[ "$(uname -m)" = aarch64 ] || cases+=("arm64|it was built for 64-bit ARM (arm64, aarch64) processors")
copy_example example
free_example_fit_starts "$examples"
cd "$work"
fresh_tables
for entry in "${cases[@]}"; do
  IFS='|' read -r how cause <<< "$entry"
  unloadable libSolvara.so "$how"
  cd example
  run "../solvara-$how.log" new_user timeout 60 "$work/programs/pelk" --fit ch3d.plk --task simple --iterations 3
  cd "$work"
  logs=("solvara-$how.log|Dll file '$work/programs/libSolvara.so' cannot be loaded: $cause")
  [ "$status" -eq 1 ] || fail_later "libSolvara.so $how: exit code $status"
  rm -rf programs/libSolvara.so programs/libSolvara.so.fifo
  cp "$bin/libSolvara.so" programs/

  unloadable libqrv_dll.so "$how"
  cd tables-work
  run "../qrv-$how.log" new_user timeout 60 "$work/programs/pelk" --build-tables
  cd "$work"
  logs+=("qrv-$how.log|Not able to open the file '$work/programs/libqrv_dll.so': $cause")
  [ "$status" -eq 1 ] || fail_later "libqrv_dll.so $how: exit code $status"
  grep -qF "Tables not built: K_Td.tbl" "qrv-$how.log" || fail_later "libqrv_dll.so $how: K_Td.tbl not named"
  rm -rf programs/libqrv_dll.so programs/libqrv_dll.so.fifo
  cp "$bin/libqrv_dll.so" programs/
  for log_and_text in "${logs[@]}"; do
    IFS='|' read -r log text <<< "$log_and_text"
    grep -qF -- "$text" "$log" || { cat "$log"; fail_later "$log lacks: $text"; }
    for wrong in "No such file or directory" "not found"; do
      if grep -qF -- "$wrong" "$log"; then
        cat "$log"
        fail_later "$log holds: $wrong"
      fi
    done
  done
done
end_checks

# --- A report into a FIFO whose reader stops early: at once, or after its
# first 100 bytes (the statistical estimates, which write no fit statistics
# and leave those there as they are). Each report is longer than a pipe's
# buffer, so that the fit cannot write it whole before its reader stops,
# however late that is: the position fit's Details box is ticked (its report
# then lists every observed line), and each observed line was measured
# twice (the intensity fit's report lists every line it used).
cd example
mkdir -p home/.config/Pelk
printf '[POSITION%%20FIT]\nPRINT_MORE=1\n' > home/.config/Pelk/PELK.ini
cat Ground_Dyad.exp Ground_Dyad.exp > twice.exp
mv twice.exp Ground_Dyad.exp
edited Ground_Dyad.exp
pipe_buffer=$(python3 -c 'import fcntl, os; print(fcntl.fcntl(os.pipe()[1], 1032))') # F_GETPIPE_SZ
pipe_cases=(
  "position fit, read from at once|--task simple|exec 3< report.fifo; exec 3<&-|written"
  "position estimates, read from for 100 bytes|--task estimates|head -c 100 report.fifo > /dev/null|kept"
  "intensity fit, read from at once|--intensities --task simple|exec 3< report.fifo; exec 3<&-|written"
)
for entry in "${pipe_cases[@]}"; do
  IFS='|' read -r name options reader statistics <<< "$entry"
  echo "== $name"
  # shellcheck disable=SC2086 # the options are words
  run report.log new_user timeout 60 "$bin/pelk" --fit ch3d.plk $options --iterations 3 --report report.out
  [ "$(stat -c %s report.out)" -gt "$pipe_buffer" ] ||
    fail "$name: its report holds $(stat -c %s report.out) bytes, which a pipe's buffer of $pipe_buffer bytes holds whole"
  rm -f report.fifo report.out report.log
  mkfifo report.fifo
  files=$(ls)
  [ ! -e statist.fit ] || cp -p statist.fit statist.before
  timeout 60 bash -c "$reader" &
  # shellcheck disable=SC2086 # the options are words
  run pipe.log new_user timeout 60 "$bin/pelk" --fit ch3d.plk $options --iterations 3 --report report.fifo
  wait
  expect_status pipe.log 1
  expect_text pipe.log "Not able to write the report '$PWD/report.fifo' in the folder '$PWD': the program reading it through the pipe closed the pipe before it was whole (a broken pipe)."
  expect_text pipe.log "The fit ran to its end and its files hold what it made, but its report $PWD/report.fifo could not be written whole"
  for file in $files; do [ -e "$file" ] || fail "$name: $file is gone"; done
  if [ "$statistics" = written ]; then
    expect_statistics_of_current
  else
    cmp -s statist.fit statist.before || fail "$name: the statistics there changed"
  fi
  [ -z "$(find . -name '*.pelk-tmp-*')" ] || fail "$name: a temporary file was left"
  [ ! -e pelk.lock ] || fail "$name: the lock file was left"
done

# --- The standard output into a reader that stops after its first line.
status=0
new_user timeout 60 "$bin/pelk" --fit ch3d.plk --task simple --iterations 3 --report fit.out 2> quiet.err |
  head -n 1 > quiet.out || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 141 ] || { cat quiet.err; fail "the fit into head: exit code $status"; }
if grep -qiE "standard output|pipe" quiet.err; then
  cat quiet.err
  fail "the fit into head spoke of its standard output"
fi
expect_text quiet.out "Position fit of ch3d.plk: Simple Fit" -x
echo "libraries and pipes: unloadable libraries named with why, broken pipes named"
