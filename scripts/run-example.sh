#!/usr/bin/env bash
# Installs the packages, builds the programs (not the tests and benchmarks:
# scripts/test.sh builds those) and runs the main job on the bundled example
# without a window, leaving its files in build/example/:
# the whole calculation of a CH3D project (ground state and the nu3/nu6
# dyad, one transition), then a fit of its observed lines that frees a few
# parameters from perturbed starting values and prints the recovered values
# beside the stated ones, with their standard errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh programs
bash examples/calculate.sh build/bin build/example
bash examples/fit.sh build/bin build/example
