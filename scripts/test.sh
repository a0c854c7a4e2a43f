#!/usr/bin/env bash
# Installs the packages, builds everything and runs the whole test suite;
# then every fuzz target of the file readers for a short time (build-fuzz/,
# PELK_FUZZ_SECONDS each, 30 by default); then the whole suite again built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 1200)
bash scripts/fuzz.sh "${PELK_FUZZ_SECONDS:-30}"
bash scripts/test-sanitized.sh
