#!/usr/bin/env bash
# Builds the fuzz targets of the file readers with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, and runs
# each on its committed corpus (tests/fuzz/corpus/<target>) for a given time,
# several at once. Fails on any sanitizer report, crash, leak, allocation
# over 1 GB, or input that takes more than a second of CPU time; the input
# that did it is left in build-fuzz/artifacts/.
#
# The second is one of CPU time (PELK_FUZZ_CPU_SECONDS,
# tests/fuzz/cpu_time_limit.cpp), which a busy machine hardly changes,
# where the wall clock grows many times over: an input slow for the code's
# sake fails on any machine, one slow for the machine's does not. The wall
# clock only guards against an input that hangs without using the CPU
# (libFuzzer's -timeout, ten seconds); an input stopped by it is replayed
# once more, alone, and fails the run only when it hangs again or takes
# more than the second of CPU time; else the machine is said to be busy and
# the fuzzer goes on for the time left, with twice the wall limit.
#
#   scripts/fuzz.sh [seconds per target, default 30] [targets ...]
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

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

rm -rf "$build/artifacts" "$build/runs"
mkdir -p "$build/artifacts" "$build/runs"

# The CPU time an input may take, in seconds; the wall time after which
# an input is taken to hang, and the most that it grows to on a busy
# machine.
export PELK_FUZZ_CPU_SECONDS=1
wall_limit_first=10
wall_limit_most=80

# Replays the input $2 of target $1 that went over the wall limit, once,
# alone, with its output in $3: fails, saying why, when it hangs again (the
# most wall time) or fails otherwise (more than its CPU time, a crash).
replayed_whole() {
  local target=$1 input=$2 log=$3 status=0
  "$build/fuzz/fuzz_$target" -timeout="$wall_limit_most" -rss_limit_mb=2048 -malloc_limit_mb=1024 "$input" \
    > "$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "fuzz_$target: FAILED, the input $input went over the wall limit, and replayed alone it ended with exit code $status: see $log"
  grep -m5 -E 'ERROR|SUMMARY|runtime error' "$log" || true
  return 1
}

run_one() {
  local target=$1
  local work=$build/runs/$target
  local deadline=$((EPOCHSECONDS + seconds)) wall_limit=$wall_limit_first units=0 status input
  mkdir -p "$work/new" "$work/tmp" "$work/busy"
  : > "$work/log"
  while :; do
    status=0
    # New inputs go to a scratch folder; the committed corpus is only read.
    TMPDIR=$work/tmp "$build/fuzz/fuzz_$target" "$work/new" "$root/tests/fuzz/corpus/$target" \
      -max_total_time=$((deadline > EPOCHSECONDS ? deadline - EPOCHSECONDS : 1)) -timeout="$wall_limit" \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 > "$work/last.log" 2>&1 || status=$?
    cat "$work/last.log" >> "$work/log"
    units=$((units + $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/last.log" | grep -o '[0-9]*$' || echo 0)))
    [ "$status" -eq 0 ] && break
    input=$(ls "$build/artifacts/$target-timeout-"* 2> /dev/null | head -n 1 || true)
    if [ "$status" -ne 70 ] || [ -z "$input" ]; then
      echo "fuzz_$target: FAILED, see $work/log"
      grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/last.log" || true
      return 1
    fi
    replayed_whole "$target" "$input" "$work/replay.log" || return 1
    echo "fuzz_$target: an input went over the wall limit of $wall_limit s only because the machine is busy (replayed alone, it ran to its end within its CPU time); going on"
    mv "$input" "$work/busy/"
    wall_limit=$((2 * wall_limit < wall_limit_most ? 2 * wall_limit : wall_limit_most))
    [ "$EPOCHSECONDS" -lt "$deadline" ] || break
  done
  echo "fuzz_$target: clean ($units runs)"
}
export -f run_one
export build root seconds wall_limit_first wall_limit_most
export -f replayed_whole
run_all() {
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
}
timed_phase fuzzers run_all
