#!/usr/bin/env bash
# Installs the packages, builds everything and runs the main job on the
# bundled example: the whole calculation of a CH3D project (ground state and
# the nu3/nu6 dyad, one transition) without a window, leaving its files in
# build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash examples/calculate.sh build/bin build/example
