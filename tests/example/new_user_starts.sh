#!/usr/bin/env bash
# new_user_in (test_support.sh), through which every program a test starts
# as a user starts: the program gets PATH, the home given and the
# sanitizers' options of the run, every exported *SAN_OPTIONS (also one of a
# sanitizer no test names), and nothing else of the test's environment;
# after --exec, it is the process of the subshell that started it.
#   new_user_starts.sh WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
work=$(empty_folder "$1")
cd "$work"
export TSAN_OPTIONS=report_signal_unsafe=0 PELK_TEST_SETTING=mine

new_user_in "$work/home" env | sort > started.env
{
  echo "PATH=$PATH"
  echo "HOME=$work/home"
  env | grep -E '^[A-Za-z0-9_]*SAN_OPTIONS='
} | sort > expected.env
grep -qx "TSAN_OPTIONS=report_signal_unsafe=0" expected.env || fail "the test's own sanitizer options are not set"
diff expected.env started.env > env.diff || { cat env.diff; fail "the program's environment is not the user's"; }

(new_user_in --exec "$work/home" sh -c 'echo $$' > started.pid) &
subshell=$!
wait "$subshell"
[ "$(cat started.pid)" = "$subshell" ] || fail "after --exec the program is not the subshell's process"
echo "new user starts: PATH, the home and every sanitizer's options alone"
