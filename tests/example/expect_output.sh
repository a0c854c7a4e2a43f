#!/usr/bin/env bash
# Runs a test's command and passes only when the command exits 0 and its
# output (standard output and error) matches a Perl regular expression, in
# which '.' also matches line ends; a command that skipped (exit code 77,
# test_support.sh) ends it as skipped. The output is passed on as it comes,
# so that a run ended from outside (CTest's timeout) has shown it:
#   tests/example/expect_output.sh REGEX COMMAND [ARGUMENT ...]
set -uo pipefail
pattern=${1//$'\n'/\\n}  # a line end given as itself
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
[ "$status" -ne 77 ] || exit 77
if [ "$status" -ne 0 ]; then
  echo "exit code $status"
  exit 1
fi
if ! grep -Pzq -- "(?s)$pattern" "$output"; then
  echo "the output does not match: $pattern"
  exit 1
fi
