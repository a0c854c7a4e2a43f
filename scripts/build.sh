#!/usr/bin/env bash
# Installs the packages, configures and builds into build/: everything, or
# the targets named (such as "programs": the programs, their libraries and
# help, without the tests and benchmarks).
#   bash scripts/build.sh [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" ${1:+--target "$@"}
