#!/usr/bin/env bash
# A test that cannot do its work reports a skip, never a pass: a test of
# test_support.sh's skip, leave_out and passed, of expect_output.sh and
# keep_failed_output.sh, and of the suite runner of scripts/test.sh
# (scripts/test_suite.sh) on a small CTest project of its own, whose tests
# pass, skip with a reason (an exit code, a GoogleTest skip) and fail after
# a skip. The runner lists the
# skipped tests with why, and fails when it runs as root; as another user
# (run as root, the test tries that too, through setpriv) it passes. And
# other_user_place_or_leave, run by a user who cannot act as another,
# skips.
#   skip_reports.sh SOURCE_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
source_dir=$(absolute "$1")
work=$(empty_folder "$2")
cd "$work"

# Runs the shell lines $1 after test_support.sh, with both outputs in $2.
support() {
  run "$2" bash -c ". '$source_dir/tests/example/test_support.sh'; $1"
}

support 'skip "no such thing here"; echo went on' skip.log
expect_status skip.log 77
[ "$(cat skip.log)" = "SKIPPED: no such thing here" ] || { cat skip.log; fail "skip did not end the test, saying why"; }

support 'leave_out "one case, since why"; echo second case; passed "all done"' left.log
expect_status left.log 77
expect_text left.log "SKIPPED: one case, since why" -x
expect_text left.log "second case" -x
expect_no_text left.log "all done"

support 'passed "all done"; echo went on' passed.log
expect_status passed.log 0
[ "$(cat passed.log)" = "all done" ] || { cat passed.log; fail "passed did not end the test with its summary"; }

support 'leave_out "one case"; fail_later "another case"; passed "all done"' failed.log
expect_status failed.log 1

# expect_output.sh passes a skip on, whatever the output.
run expect-skip.log bash "$source_dir/tests/example/expect_output.sh" "never printed" \
  bash -c ". '$source_dir/tests/example/test_support.sh'; skip 'none here'"
expect_status expect-skip.log 77

# keep_failed_output.sh, which every example test runs through, passes each
# exit code and the output on, and keeps the output of a failed run alone.
for entry in 0:passed 77:skipped 1:failed; do
  code=${entry%%:*} name=${entry#*:}
  run "keep-$name.log" bash "$source_dir/tests/example/keep_failed_output.sh" "$work/kept/$name" \
    bash -c "echo 'output of $name'; exit $code"
  expect_status "keep-$name.log" "$code"
  expect_text "keep-$name.log" "output of $name" -x
done
kept=$(cd kept && ls)
[[ $kept == failed.*.log ]] && [ "$(cat "kept/$kept")" = "output of failed" ] ||
  fail "not the failed run's output alone is kept: ${kept:-nothing}"
expect_text keep-failed.log "This failed run's output is kept in $work/kept/$kept" -x

# A suite of a passing test, two that skip (a shell test, a GoogleTest
# case) and one that leaves a case out and then fails, in a place under
# /tmp that another user can reach (the checkout may be closed to others),
# with the files it runs.
place=$(mktemp -d /tmp/pelk-skip-reports.XXXXXX)
trap 'rm -rf "$place"' EXIT
mkdir "$place/scripts" "$place/project"
cp "$source_dir/scripts/test_suite.sh" "$source_dir/scripts/skipped_tests.py" "$place/scripts/"
cp "$source_dir/tests/example/test_support.sh" "$place/"
cat > "$place/project/CMakeLists.txt" << CMAKE
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
set(support "$place/test_support.sh")
add_test(NAME passes COMMAND bash -c "echo fine")
add_test(NAME shell_skip COMMAND bash -c ". \${support}; leave_out 'a device, since none may be made'; passed done")
add_test(NAME shell_fails COMMAND bash -c ". \${support}; leave_out 'a device'; fail 'a wrong result'")
add_test(NAME gtest_skip COMMAND bash -c "printf '[ RUN      ] A.B\\\\nfile.cpp:3: Skipped\\\\nno comma locale\\\\n\\\\n[  SKIPPED ] A.B (0 ms)\\\\n'")
set_tests_properties(passes shell_skip shell_fails PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
CMAKE
cmake -S "$place/project" -B "$place/build" > cmake.log 2>&1 || { cat cmake.log; fail "the suite of skips does not configure"; }
chmod -R a+rwX "$place"

# Runs the suite as the user $1 (the tester when empty) with the CTest
# arguments after it, its output in suite.log.
suite() {
  local as=()
  [ -z "$1" ] || as=(setpriv --reuid="$1" --regid="$1" --clear-groups)
  shift
  run suite.log "${as[@]}" bash -c ". '$place/scripts/test_suite.sh'; test_suite '$place/build' $*"
}
expect_listed() {
  expect_text suite.log "Skipped tests, with why:" -x
  expect_text suite.log "  shell_skip" -x
  expect_text suite.log "      a device, since none may be made" -x
  expect_text suite.log "  gtest_skip" -x
  expect_text suite.log "      no comma locale" -x
  expect_no_text suite.log "  passes"
}

# A test that needs another user skips when it runs as one who cannot act
# as another user.
as_other=()
[ "$(id -u)" -ne 0 ] || as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
run other-user.log "${as_other[@]}" bash -c ". '$place/test_support.sh'; bin=/nowhere; other_user_place_or_leave 'the case'; echo went on"
expect_status other-user.log 77
[ "$(cat other-user.log)" = "SKIPPED: the case: only root may run a program as another user" ] ||
  { cat other-user.log; fail "other_user_place_or_leave did not skip, saying why"; }

# A test that fails after leaving a case out fails, and is no skip.
suite "" -R shell_fails
[ "$status" -ne 0 ] || { cat suite.log; fail "a test that failed after a skip passed the suite"; }
grep -q "shell_fails .*Failed" suite.log || { cat suite.log; fail "the test that failed after a skip is not shown as failed"; }
expect_no_text suite.log "Skipped tests"

if [ "$(id -u)" -eq 0 ]; then
  suite "" -E shell_fails
  expect_status suite.log 1
  expect_listed
  expect_text suite.log "FAILED: tests skipped in a suite run as root, where every test can do its work" -x
  # Another user's run of the suite lists them and passes.
  rm -rf "$place/build/Testing"
  suite 65534 -E shell_fails
  expect_status suite.log 0
  expect_listed
  expect_no_text suite.log "FAILED"
else
  suite "" -E shell_fails
  expect_status suite.log 0
  expect_listed
  expect_no_text suite.log "FAILED"
  leave_out "skip reports: a suite run as root, since only root may run one"
fi
passed "skip reports: a skip is reported as one, listed with why, and fails a suite run as root"
