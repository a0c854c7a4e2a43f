#!/usr/bin/env bash
# Installs the packages, builds everything and runs the main job on the
# bundled example: the desktop program loads the example project without a
# window and prints its summary (point group, pattern, polyads, transitions
# and their calculation statuses).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "Built: $(ls build/bin | tr '\n' ' ')"
# The working directory holds tables/, as the program expects.
build/bin/pelk --check examples/ch3d.plk
