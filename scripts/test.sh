#!/usr/bin/env bash
# Installs the packages, builds everything and runs the whole test suite;
# then every fuzz target of the file readers for a short time (build-fuzz/,
# PELK_FUZZ_SECONDS each, 30 by default) and the check of their limits of
# time (tests/fuzz/slow_inputs.sh); then the whole suite again built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Each
# phase prints its wall and CPU time as it ends, and all of them again at
# the end (scripts/phase_time.sh), so that a change that slows one is seen.
# Each suite lists the tests that skipped, with why, and fails when one
# skipped while it runs as root (scripts/test_suite.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/phase_time.sh
. scripts/test_suite.sh
PELK_PHASE_LOG=$(mktemp)
export PELK_PHASE_LOG
started=$EPOCHSECONDS
summary() {
  local status=$?
  echo "== phases ($(nproc) cores; load average at the end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /'))"
  cat "$PELK_PHASE_LOG"
  echo "== all phases: $(phase_clock $((EPOCHSECONDS - started))) wall$([ "$status" -eq 0 ] || echo ", FAILED")"
  rm -f "$PELK_PHASE_LOG"
}
trap summary EXIT
bash scripts/build.sh
timed_phase "first suite" test_suite build --parallel "$(nproc)" --timeout 1200
bash scripts/fuzz.sh "${PELK_FUZZ_SECONDS:-30}"
timed_phase "fuzz limits check" bash tests/fuzz/slow_inputs.sh
bash scripts/test-sanitized.sh
