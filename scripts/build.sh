#!/usr/bin/env bash
# Installs the packages, configures and builds into build/: everything, or
# the targets named (such as "programs": the programs, their libraries and
# help, without the tests and benchmarks). Optimised, with line-number debug
# information (-g1: names and lines in a debugger's backtrace, quicker to
# build and link than full debug information); the test programs' own
# sources at -O1 (tests/CMakeLists.txt), quicker to build.
#   bash scripts/build.sh [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/phase_time.sh
timed_phase packages bash scripts/setup.sh
build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DPELK_TEST_COMPILE_OPTIONS=-O1
  cmake --build build --parallel "$(nproc)" ${1:+--target "$@"}
}
timed_phase build build "$@"
