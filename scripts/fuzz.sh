#!/usr/bin/env bash
# Builds the fuzz targets of the file readers with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, and runs
# each on its committed corpus (tests/fuzz/corpus/<target>) for a given time,
# several at once. Fails on any sanitizer report, crash, leak, allocation
# over 1 GB, or input that takes more than a second of CPU time when run
# alone; the input that did it is left in build-fuzz/artifacts/.
#
# A busy machine must not fail the run, an input slow for the code's sake
# must. Inputs are limited by CPU time (PELK_FUZZ_CPU_SECONDS,
# tests/fuzz/cpu_time_limit.cpp), which a busy machine changes far less
# than the wall clock, and by the wall clock only against a hang
# (libFuzzer's -timeout, ten seconds). Every input stopped by either limit
# is replayed once more, alone, in a process of its own, under the same
# limit of CPU time: it fails the run when it goes over that limit again,
# or hangs, or fails otherwise. Else it was slow only because the machine
# is busy (in the fuzzer, the first input of a run and the kernel's work
# for it take several times what they take alone, more so under load):
# that is said, and the fuzzer goes on for the time left with the same
# limit of CPU time, which judges every input of the run; only the wall
# time it allows before it takes an input to hang grows (twice what
# stopped it, at most eighty seconds). Each target's line says how long it
# fuzzed and how many inputs were replayed.
#
#   scripts/fuzz.sh [seconds per target, default 30] [targets ...]
#
# PELK_FUZZ_JOBS sets how many targets run at once (all cores by default);
# PELK_FUZZ_CORPORA the folder of the corpora (tests/fuzz/corpus), and
# PELK_FUZZ_OUTPUT the folder of the runs and the inputs they leave
# (build-fuzz), for the check of this script (tests/fuzz/slow_inputs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
root=$(pwd)
build=$root/build-fuzz
jobs=${PELK_FUZZ_JOBS:-$(nproc)}

. scripts/phase_time.sh

# Line tables alone (-g1) name the lines of a report; -O1, as the sanitizers
# advise, builds faster than -O2 and runs the readers about as fast.
build_fuzz_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DPELK_FUZZ=ON -DPELK_BUILD_UI=OFF -DPELK_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target fuzz_targets --parallel "$jobs"
}
timed_phase "fuzz build" build_fuzz_targets

corpora=${PELK_FUZZ_CORPORA:-$root/tests/fuzz/corpus}
output=${PELK_FUZZ_OUTPUT:-$build}
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$corpora"/*/; do targets+=("$(basename "$dir")"); done
fi

rm -rf "$output/artifacts" "$output/runs"
mkdir -p "$output/artifacts" "$output/runs"

# The CPU time an input may take, alone or in the fuzzer, in seconds; the
# wall time after which it is taken to hang, and the most that this grows
# to on a busy machine.
cpu_limit=1
wall_limit=10
wall_limit_most=80
# The exit code of libFuzzer for an input that went over its -timeout (its
# -timeout_exitcode, which the runs below give it).
timeout_exit_code=70

# Replays the input $2 of target $1 that went over a limit, once, alone,
# with its output in $3: fails, saying why, when it goes over the CPU
# limit again, hangs (the most wall time) or fails otherwise.
replayed_whole() {
  local target=$1 input=$2 log=$3 status=0
  PELK_FUZZ_CPU_SECONDS=$cpu_limit "$build/fuzz/fuzz_$target" -timeout="$wall_limit_most" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 "$input" > "$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "fuzz_$target: FAILED, the input $input went over a limit, and replayed alone it ended with exit code $status: see $log"
  grep -m5 -E 'ERROR|SUMMARY|runtime error' "$log" || true
  return 1
}

run_one() {
  local target=$1
  local work=$output/runs/$target
  local deadline=$((EPOCHSECONDS + seconds)) wall=$wall_limit units=0 status input limit
  local fuzzed=0 replays=0 replayed=0 started
  mkdir -p "$work/new" "$work/tmp" "$work/busy"
  : > "$work/log"
  while :; do
    status=0
    started=$EPOCHSECONDS
    # New inputs go to a scratch folder; the committed corpus is only read.
    TMPDIR=$work/tmp PELK_FUZZ_CPU_SECONDS=$cpu_limit "$build/fuzz/fuzz_$target" "$work/new" \
      "$corpora/$target" -max_total_time=$((deadline > EPOCHSECONDS ? deadline - EPOCHSECONDS : 1)) \
      -timeout="$wall" -timeout_exitcode="$timeout_exit_code" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -artifact_prefix="$output/artifacts/$target-" -print_final_stats=1 > "$work/last.log" 2>&1 || status=$?
    fuzzed=$((fuzzed + EPOCHSECONDS - started))
    cat "$work/last.log" >> "$work/log"
    units=$((units + $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/last.log" | grep -o '[0-9]*$' || echo 0)))
    [ "$status" -eq 0 ] && break
    # Stopped by a limit of time, or failed for another cause.
    input=
    if [ "$status" -eq "$timeout_exit_code" ]; then
      input=$(ls "$output/artifacts/$target-timeout-"* 2> /dev/null | head -n 1 || true)
      limit="the wall limit of $wall s"
      wall=$((2 * wall < wall_limit_most ? 2 * wall : wall_limit_most))
    elif grep -q "ERROR: the input took more than .* s of CPU time" "$work/last.log"; then
      input=$(ls "$output/artifacts/$target-crash-"* 2> /dev/null | head -n 1 || true)
      limit="the CPU limit of $cpu_limit s"
    fi
    if [ -z "$input" ]; then
      echo "fuzz_$target: FAILED, see $work/log"
      grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/last.log" || true
      return 1
    fi
    started=$EPOCHSECONDS
    replays=$((replays + 1))
    replayed_whole "$target" "$input" "$work/replay.log" || return 1
    replayed=$((replayed + EPOCHSECONDS - started))
    echo "fuzz_$target: an input went over $limit only because the machine is busy (replayed alone, it ran within $cpu_limit s of CPU time); going on"
    mv "$input" "$work/busy/"
    [ "$EPOCHSECONDS" -lt "$deadline" ] || break
  done
  echo "fuzz_$target: clean ($units runs in $fuzzed s of fuzzing; $replays input(s) replayed alone, in $replayed s)"
}
export -f run_one replayed_whole
export build root output corpora seconds cpu_limit wall_limit wall_limit_most timeout_exit_code
run_all() {
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
}
timed_phase fuzzers run_all
