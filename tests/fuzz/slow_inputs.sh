#!/usr/bin/env bash
# The fuzz phase (scripts/fuzz.sh) judges every input by the CPU time it
# takes alone, whatever came before it. Checked on one target with a corpus
# of two seeds and inputs made slow on purpose (tests/fuzz/cpu_time_limit.cpp):
#  - the first input of the run slow once, as on a busy machine: replayed
#    alone it is quick, that is said and counted, and the phase passes;
#  - the same, and a seed that takes 1.5 s of CPU time on every run: the
#    phase fails on that seed, replayed alone, although the busy machine
#    came before it.
# Runs after scripts/fuzz.sh, whose fuzz build (build-fuzz/) it uses.
#   tests/fuzz/slow_inputs.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
target=group_table
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  cat "$log"
  echo "FAILED: $*" >&2
  exit 1
}

mkdir -p "$work/corpus/$target"
cp "$root/tests/fuzz/corpus/$target/seed-GroupTd.tbl" "$work/corpus/$target/quick"
cp "$root/tests/fuzz/corpus/$target/seed-GroupC3v.tbl" "$work/corpus/$target/slow"

# Runs the fuzz phase on the corpus for 10 s, its output in $log and its
# exit code in $status; the first input slow once, and the seed $1 (when
# given) slow on every run.
fuzz_phase() {
  log=$work/$2.log
  touch "$work/busy-once"
  status=0
  PELK_FUZZ_CORPORA=$work/corpus PELK_FUZZ_OUTPUT=$work/output PELK_FUZZ_JOBS=1 \
    PELK_FUZZ_SLOW_SECONDS=1.5 PELK_FUZZ_SLOW_ONCE=$work/busy-once PELK_FUZZ_SLOW_INPUT=$1 \
    bash scripts/fuzz.sh 10 "$target" > "$log" 2>&1 || status=$?
  [ ! -e "$work/busy-once" ] || fail "$2: no input was slowed down"
}
busy="fuzz_$target: an input went over the CPU limit of 1 s only because the machine is busy (replayed alone, it ran within 1 s of CPU time); going on"

fuzz_phase "" busy
[ "$status" -eq 0 ] || fail "busy: exit code $status, not 0"
grep -qF "$busy" "$log" || fail "busy: the busy machine is not said"
grep -Eq "^fuzz_$target: clean \([0-9]+ runs in [0-9]+ s of fuzzing; [1-9][0-9]* input\(s\) replayed alone, in [0-9]+ s\)$" "$log" ||
  fail "busy: the replayed input is not counted"

fuzz_phase "$work/corpus/$target/slow" "slow-seed"
[ "$status" -ne 0 ] || fail "slow seed: the phase passed"
grep -qF "$busy" "$log" || fail "slow seed: no busy machine came first"
slow_input=$work/output/artifacts/$target-crash-$(sha1sum < "$work/corpus/$target/slow" | cut -d' ' -f1)
grep -qF "fuzz_$target: FAILED, the input $slow_input went over a limit, and replayed alone it ended with exit code" "$log" ||
  fail "slow seed: not failed on that seed"
grep -qF "ERROR: the input took more than 1 s of CPU time" "$log" || fail "slow seed: not failed on its CPU time"
echo "slow inputs: a busy machine said and passed over, a slow seed after it fails the phase"
