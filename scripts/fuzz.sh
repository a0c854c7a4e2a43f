#!/usr/bin/env bash
# Builds the fuzz targets of the file readers with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, and runs
# each on its committed corpus (tests/fuzz/corpus/<target>) for a given time,
# several at once. Fails on any sanitizer report, crash, leak, input slower
# than a second or allocation over 1 GB; the input that did it is left in
# build-fuzz/artifacts/.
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
run_one() {
  local target=$1
  local work=$build/runs/$target
  mkdir -p "$work/new" "$work/tmp"
  # New inputs go to a scratch folder; the committed corpus is only read.
  if TMPDIR=$work/tmp "$build/fuzz/fuzz_$target" "$work/new" "$root/tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 >"$work/log" 2>&1; then
    echo "fuzz_$target: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$target: FAILED, see $work/log"
    grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/log" || true
    return 1
  fi
}
export -f run_one
export build root seconds
run_all() {
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
}
timed_phase fuzzers run_all
