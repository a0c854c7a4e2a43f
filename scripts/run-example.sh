#!/usr/bin/env bash
# Installs the packages, builds everything and runs the main job on the
# bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "Built: $(ls build/bin | tr '\n' ' ')"
echo "The main program is not built yet; the build above is the whole job for now."
