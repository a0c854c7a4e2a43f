#!/usr/bin/env bash
# What is not a regular file, in the place of a file that the shipped
# programs read: a FIFO, or a symbolic link to /dev/zero or /dev/urandom.
# Each console mode that reads the file (--build, the position and the
# intensity fit, --check, which also refuses observed lines that Build
# would stop on, missing ones too) and each console tool refuses it at
# once, naming it ("<path>: it is a FIFO, not a regular file", "... it is
# a symbolic link to the device '/dev/zero', not a regular file"), with
# exit code 1: none waits for a writer of the FIFO, nor reads the device
# until memory runs out. A mode that does not read the file goes on as
# before. The profile of a console fit is neither read nor replaced. Every
# run ends within its time limit, so that a reader that blocks fails the
# test instead of hanging it.
#   non_regular_files.sh BIN_DIR SOURCE_DIR WORK_DIR CALCULATED_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
work=$(empty_folder "$3")
calculated=$(absolute "$4")

# The devices the links lead to. Run as root, where a writer could replace
# the file at the end of a link, the test makes devices of its own with the
# numbers of /dev/zero and /dev/urandom; others cannot replace those of
# /dev.
devices=/dev
if mkdir -p "$work/dev" && mknod "$work/dev/zero" c 1 5 2> /dev/null &&
  mknod "$work/dev/urandom" c 1 9 2> /dev/null; then
  devices=$work/dev
fi

# Puts the non-regular file of kind $1 at $2.
make_kind() {
  rm -f "$2"
  case $1 in
    fifo) mkfifo "$2" ;;
    zero | urandom) ln -s "$devices/$1" "$2" ;;
  esac
}
# What the refusal says of kind $1.
cause_of() {
  case $1 in
    fifo) echo "it is a FIFO, not a regular file" ;;
    zero | urandom) echo "it is a symbolic link to the device '$devices/$1', not a regular file" ;;
  esac
}
# Fails unless the devices are still the devices they were.
expect_devices() {
  [ -c "$devices/zero" ] && [ -c "$devices/urandom" ] || fail "$1: a device was replaced"
}

# Runs the command after $1 as a new user, with its output in $1: at most
# 20 seconds, and an address space that a reader of a device exhausts long
# before the machine's memory (where the build can run under a limit).
# `status` holds its exit code.
address_limit=$(address_limit_for "$bin/pelk" 4000000)
run_within_bounds() {
  local log=$1
  shift
  status=0
  (
    ulimit -v "$address_limit"
    new_user timeout 20 "$@"
  ) > "$log" 2>&1 || status=$?
}

# Checks the run whose output is $1 after it met the file $2 of kind $3:
# with $4 "refused", a line naming the file and its kind, and exit code 1;
# with "named" the line alone (--check, which goes on to the summary, as
# for a file that is missing); with "passed" neither (a mode that does not
# read the file, or writes it anew).
expect_outcome() {
  local log=$1 file=$2 kind=$3 outcome=$4 what=$5
  local cause
  cause=$(cause_of "$kind")
  if [ "$status" -eq 124 ]; then
    fail_later "$what: still running after 20 seconds"
  elif grep -qi "memory" "$log"; then
    cat "$log"
    fail_later "$what: ran out of memory"
  elif [ "$outcome" = passed ]; then
    if grep -qF "not a regular file" "$log"; then
      cat "$log"
      fail_later "$what: refused a file it does not read"
    fi
  elif ! grep -F "$file" "$log" | grep -qF ": $cause"; then
    cat "$log"
    fail_later "$what: no line names $file as $cause"
  elif [ "$outcome" = refused ] && [ "$status" -ne 1 ]; then
    cat "$log"
    fail_later "$what: exit code $status, not 1"
  fi
}

# --- The console modes of pelk on the calculated example. Each file, and
# what each mode does with it: "refused", "named" or "passed" as above.
modes=(build fit intensities check)
files=(
  "ch3d.plk|refused refused refused refused"
  "Dyad.par|refused refused refused named"
  "Ground_Dyad.par|refused refused refused named"
  "tables/GroupC3v.tbl|refused refused refused passed"
  "tables/K_C3v.tbl|refused refused refused passed"
  "Ground_Dyad.exp|refused refused refused refused"
)
for kind in fifo zero urandom; do
  for entry in "${files[@]}"; do
    IFS='|' read -r name outcomes <<< "$entry"
    # A link to /dev/urandom takes the way of one to /dev/zero: tried on
    # the project and its parameter file only.
    [ "$kind" != urandom ] || [ "$name" = ch3d.plk ] || [ "$name" = Dyad.par ] || continue
    read -r -a outcomes <<< "$outcomes"
    for m in "${!modes[@]}"; do
      mode=${modes[$m]}
      copy_example "$work/case"
      mkdir home
      make_kind "$kind" "$name"
      case $mode in
        build) run_within_bounds run.log "$bin/pelk" --build ch3d.plk ;;
        fit) run_within_bounds run.log "$bin/pelk" --fit ch3d.plk --task estimates --jmax 5 --report run.out ;;
        intensities)
          run_within_bounds run.log "$bin/pelk" --fit ch3d.plk --intensities --task estimates --jmax 5 --report run.out
          ;;
        check) run_within_bounds run.log "$bin/pelk" --check ch3d.plk ;;
      esac
      expect_outcome run.log "$PWD/$name" "$kind" "${outcomes[$m]}" "$kind at $name, pelk $mode"
      expect_devices "$kind at $name, pelk $mode"
      cd "$work"
    done
  done
done

# --- The observed lines missing: --check names them and fails, as Build
# stops on them, saying that the file does not exist.
copy_example "$work/case"
mkdir home
rm Ground_Dyad.exp
for mode in check build; do
  run_within_bounds run.log "$bin/pelk" --$mode ch3d.plk
  if [ "$status" -ne 1 ] || ! grep -qxF "Can't open file $PWD/Ground_Dyad.exp: the file does not exist." run.log ||
    ! grep -qF "It holds the observed lines of the transition Ground_Dyad." run.log; then
    cat run.log
    fail_later "Ground_Dyad.exp missing, pelk --$mode: exit code $status, or the file not named"
  fi
done
cd "$work"

# --- The profile of the console fit, in the new user's home: neither read
# nor replaced, and the fit runs with the settings of its dialog.
for kind in fifo zero; do
  copy_example "$work/case"
  mkdir -p home/.config/Pelk
  make_kind "$kind" home/.config/Pelk/PELK.ini
  run_within_bounds run.log "$bin/pelk" --fit ch3d.plk --task estimates --jmax 5 --report run.out
  if [ "$status" -ne 0 ] ||
    ! grep -qxF "The profile '$PWD/home/.config/Pelk/PELK.ini' is not read: $(cause_of "$kind"). The settings chosen now hold for this run only." run.log; then
    cat run.log
    fail_later "$kind as the profile: exit code $status, or no line naming it"
  fi
  [ ! -f home/.config/Pelk/PELK.ini ] || fail_later "$kind as the profile: replaced by a file"
  expect_devices "$kind as the profile"
  cd "$work"
done

# --- The console tools: the file each reads as its first or second
# argument. A tool that would also replace the file refuses it as its
# writer ("The file <path> is not a regular file: it is not replaced.",
# naming the file at the end of a link) before its reader meets it.
cd "$(empty_folder "$work/tools")"
mkdir -p home
cp "$source_dir/tests/tools/data/c3v.par" "$source_dir/tests/reference/tarvel/block9.bak" .
tools=(
  "tarvel IN out.txt 0"
  "parcut IN K88"
  "parconv IN c3v.par"
  "parconv c3v.par IN"
)
for kind in fifo zero urandom; do
  make_kind "$kind" input
  for entry in "${tools[@]}"; do
    read -r -a words <<< "${entry//IN/input}"
    run_within_bounds tool.log "$bin/${words[0]}" "${words[@]:1}"
    if grep -qF "is not a regular file: it is not replaced." tool.log; then
      target=input
      [ "$kind" = fifo ] || target=$devices/$kind
      grep -qF "The file $target is not a regular file: it is not replaced." tool.log && [ "$status" -eq 1 ] ||
        { cat tool.log; fail_later "$kind as $entry: exit code $status, or not refused naming $target"; }
    else
      expect_outcome tool.log input "$kind" refused "$kind as $entry"
    fi
    [ ! -e out.txt ] || fail_later "$kind as $entry: tarvel wrote out.txt"
    [ "$kind" != fifo ] || [ -p input ] || fail_later "$kind as $entry: the FIFO was replaced"
    expect_devices "$kind as $entry"
  done
done
end_checks
echo "non-regular files: refused at once by every reader, naming them"
