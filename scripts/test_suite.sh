# Sourced by scripts/test.sh and scripts/test-sanitized.sh.
#
#   test_suite BUILD_DIR [CTEST ARGUMENT ...]
#
# runs the test suite of a build with CTest (failed tests with their
# output), then lists the tests that skipped, each with why
# (scripts/skipped_tests.py). A test skips when it cannot do its work here:
# it needs root (another user, device nodes, a mount namespace) or what the
# system lacks. Run as root, as CI runs, every test can do its work, so a
# skipped test fails the suite; run as another user, the skipped tests are
# listed and the suite passes. The status is CTest's, or 1 for a skip as
# root.
test_suite() {
  local build=$1 status=0 junit skipped
  shift
  junit=$(mktemp)
  (cd "$build" && ctest --output-on-failure --output-junit "$junit" "$@") || status=$?
  skipped=$(python3 "$(dirname "${BASH_SOURCE[0]}")/skipped_tests.py" "$junit") || status=1
  rm -f "$junit"
  if [ -n "$skipped" ]; then
    echo "Skipped tests, with why:"
    printf '%s\n' "$skipped"
    if [ "$(id -u)" -eq 0 ]; then
      echo "FAILED: tests skipped in a suite run as root, where every test can do its work"
      status=1
    fi
  fi
  return "$status"
}
