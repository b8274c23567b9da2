#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>.cpp) with clang under ASan and UBSan
# in build-fuzz/, then runs each for a bounded time; any crash, sanitizer report
# or failed check fails the script and leaves the input in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh                      every target, 30 seconds each
#   scripts/fuzz.sh 600 json_parse       one target for 10 minutes
#
# New inputs that reach new code go to build-fuzz/corpus/<name>; the seeds in
# fuzz/corpus/<name> are only read. A target's dictionary is fuzz/<name>.dict.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
cxx="${KELVO_FUZZ_CXX:-clang++-19}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "kelvo_indexer: the fuzz build needs $cxx (bash scripts/install.sh as root installs it)" >&2
  exit 1
fi

if [ ! -f build-fuzz/build.ninja ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF
fi
cmake --build build-fuzz --target fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# Crash reports name files and lines when a symbolizer is at hand.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  for symbolizer in "$(dirname "$(readlink -f "$(command -v "$cxx")")")/llvm-symbolizer" \
                    "$(command -v llvm-symbolizer || true)"; do
    if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; break; fi
  done
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
mkdir -p build-fuzz/artifacts
for name in "${targets[@]}"; do
  echo "== fuzz_$name for ${seconds}s"
  mkdir -p "build-fuzz/corpus/$name"
  options=(-max_total_time="$seconds" -timeout=20 -print_final_stats=1
           -artifact_prefix="build-fuzz/artifacts/$name-")
  if [ -f "fuzz/$name.dict" ]; then options+=(-dict="fuzz/$name.dict"); fi
  "build-fuzz/fuzz_$name" "${options[@]}" "build-fuzz/corpus/$name" "fuzz/corpus/$name"
done
