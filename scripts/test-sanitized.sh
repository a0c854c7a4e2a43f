#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (-O1 and line tables alone, -g1: quicker to build and run, and
# still every function and line of a report, inlined ones too; the test
# programs' own sources unoptimised, quicker to build) and runs the
# whole test suite there, the console programs and the desktop program
# included: the tests that run build-asan/bin/ run the sanitized programs,
# which inherit the options below. Every sanitizer report (memory error,
# undefined behaviour, leak) is written to build-asan/sanitizer-reports/ and
# fails the run, also when it comes from a program that a test expects to
# fail. Leaks of system libraries (not the program's) are suppressed by
# tests/sanitizer/lsan.supp. The Google benchmarks, which no test runs, are
# not built here. The suite lists the tests that skipped, with why, and
# fails when one skipped while it runs as root (scripts/test_suite.sh).
#
#   scripts/test-sanitized.sh [ctest arguments ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-asan
jobs=${PELK_JOBS:-$(nproc)}
. scripts/phase_time.sh
. scripts/test_suite.sh
build_sanitized() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DPELK_TEST_COMPILE_OPTIONS=-O0 -DPELK_SANITIZE=ON >/dev/null
  cmake --build "$build" --parallel "$jobs"
}
timed_phase "sanitized build" build_sanitized

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# intercept_tls_get_addr=0: the leak checker's bookkeeping of dynamic TLS
# (gcc 12 and clang 14 runtimes) takes the allocator's chunk header for a TLS
# block at some addresses and crashes ("Tracer caught signal 11") when a
# thread still alive at exit (an OpenMP worker) holds thread-local data of a
# dlopen'ed library (libqrv_dll.so). Those blocks are ordinary heap blocks
# reachable from the threads' TLS, so leaks are still found through them.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0:log_path=$reports/report
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/report

status=0
run_suite() { test_suite "$build" --parallel "$jobs" --timeout 1200 "$@"; }
timed_phase "sanitized suite" run_suite "$@" || status=$?
if compgen -G "$reports/report.*" >/dev/null; then
  echo "Sanitizer reports:"
  for report in "$reports"/report.*; do
    echo "--- $report"
    cat "$report"
  done
  status=1
fi
exit "$status"
