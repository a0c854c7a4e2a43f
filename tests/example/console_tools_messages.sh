#!/usr/bin/env bash
# The console tools as a user runs them, from a working folder of their own:
#   - given a folder where a file belongs (tarvel's matrix, parcut's file,
#     parconv's old or new file), each says so in the same words, exit 1,
#     and writes nothing;
#   - with their standard output on a full disk (/dev/full) each does its
#     work, then says on the standard error that its messages were lost and
#     exits 1, as pelk does.
#   tests/example/console_tools_messages.sh BIN_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
source_dir=$(absolute "$2")
cd "$(empty_folder "$3")"
mkdir -p home adir
cp "$source_dir/tests/tools/data/c3v.par" "$source_dir/tests/reference/tarvel/block9.bak" .
cp c3v.par c3v-new.par
kept=$(cksum c3v.par c3v-new.par)

# --- A folder where a file belongs.
folder_line="Error: Can't open file adir: it is a folder, not a file"
cases=("tarvel adir out.txt 0" "parcut adir K88" "parconv adir c3v-new.par" "parconv c3v.par adir")
for arguments in "${cases[@]}"; do
  read -r -a words <<< "$arguments"
  run folder.log new_user "$bin/${words[0]}" "${words[@]:1}"
  expect_status folder.log 1
  expect_text folder.log "$folder_line" -x
  expect_no_text folder.log "too short"
  expect_no_text folder.log "end of file before the sizes line"
  expect_no_text folder.log "not a regular file"
done
[ ! -e out.txt ] || fail "tarvel wrote out.txt"
[ "$(cksum c3v.par c3v-new.par)" = "$kept" ] || fail "a parameter file changed"
rmdir adir

# --- The standard output on a full disk: the work is done, the loss said.
# What each tool writes, from a run with its output kept.
new_user "$bin/parcut" c3v-new.par K88 > /dev/null
sorted=$(cksum < c3v-new.par)
cp c3v.par c3v-new.par
full() {
  local tool=$1
  shift
  status=0
  new_user "$bin/$tool" "$@" > /dev/full 2> full.log || status=$?
  expect_status full.log 1
  expect_text full.log "$tool: the standard output could not be written: No space left on device" -x
}
full tarvel block9.bak block9.txt 0
expect_text block9.txt "IERR=0"
full parcut c3v-new.par K88
[ "$(cksum < c3v-new.par)" = "$sorted" ] || fail "parcut did not sort c3v-new.par"
full parconv c3v.par c3v-new.par
full pelk --help
echo "console tools: a folder refused in the same words, a lost output said"
