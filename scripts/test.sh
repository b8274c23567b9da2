#!/usr/bin/env bash
# Builds, then runs every C++ test (ctest) and every JavaScript test (node --test).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
node --test tests/js/
