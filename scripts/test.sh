#!/usr/bin/env bash
# Builds, then runs every C++ test (ctest), type-checks a host's use of index.d.ts
# (tsc, a dev dependency) and runs every JavaScript test (node --test).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
echo "== type check of index.d.ts"
if [ ! -f node_modules/typescript/bin/tsc ]; then
  echo "the TypeScript compiler (a dev dependency) is missing: run npm install" >&2
  exit 1
fi
node node_modules/typescript/bin/tsc -p tests/types
node --test tests/js/
