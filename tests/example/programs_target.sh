#!/usr/bin/env bash
# The target "programs", which scripts/run-example.sh builds, builds what a
# user runs (every program, the libraries they load and the help pages) and
# nothing of the tests or benchmarks:
#   tests/example/programs_target.sh NINJA BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
ninja=$1
build=$2

direct=$("$ninja" -C "$build" -t query programs)
for output in bin/pelk bin/pelk-window bin/libSolvara.so bin/libqrv_dll.so bin/tarvel bin/parcut bin/parconv \
  ui/pelk_help; do
  grep -qxF "    $output" <<< "$direct" || fail "the target programs does not build $output"
done
inputs=$("$ninja" -C "$build" -t inputs programs)
[ -n "$inputs" ] || fail "the target programs has no inputs"
if grep -E '(^|/)(tests|tests-bin|bench)/|benchmark|gtest' <<< "$inputs"; then
  fail "the target programs builds the tests or benchmarks (above)"
fi
echo "programs target: the programs alone"
