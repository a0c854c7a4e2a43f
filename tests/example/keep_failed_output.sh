#!/usr/bin/env bash
# Runs an example test's command with its output (standard output and
# error) passed on as it comes, and written to the file STEM.<date and
# time>.<process>.log as well: a run that fails (an exit code other than 0
# and 77, a skip), or is ended from outside (CTest's timeout), leaves it
# there, where no later run replaces it, so that a failure seen once can be
# read; a run that passes or skips removes it.
#   tests/example/keep_failed_output.sh STEM COMMAND [ARGUMENT ...]
set -uo pipefail
stem=$1
shift
mkdir -p "$(dirname "$stem")"
log=$stem.$(date +%Y%m%d-%H%M%S).$$.log
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
  rm -f "$log"
else
  echo "This failed run's output is kept in $log"
fi
exit "$status"
