#!/usr/bin/env bash
# Configures (once) and builds the release tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/tmpdir.sh
if [ -n "$odd_tmpdir" ] && ! { [ -d /tmp ] && [ -w /tmp ]; }; then
  stop_for_tmpdir
fi
# CMake writes build.ninja only once a configure has succeeded. Without it, what
# a failed or interrupted configure cached (the compiler's probe, libraries not
# found) would fail the next one the same way, so that one starts afresh.
if [ ! -f build/build.ninja ]; then
  cmake --fresh -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build
