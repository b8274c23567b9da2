#!/usr/bin/env bash
# Installs the system packages the build needs (as root, through apt) and builds the add-on.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ nlohmann-json3-dev libstemmer-dev libicu-dev libgtest-dev libbenchmark-dev)
# Only the fuzz targets (scripts/fuzz.sh) need these: libFuzzer comes with
# clang (clang 14 is too old for libstdc++'s std::expected), and llvm-19 holds
# the symbolizer that puts file and line into a crash report.
fuzz_packages=(clang-19 libclang-rt-19-dev llvm-19)

missing_of() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_fuzz < <(missing_of "${fuzz_packages[@]}")

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  wanted=("${missing[@]}" "${missing_fuzz[@]}")
  if [ ${#wanted[@]} -gt 0 ]; then
    echo "kelvo_indexer: installing ${wanted[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${wanted[@]}"
  fi
else
  if [ ${#missing[@]} -gt 0 ]; then
    echo "kelvo_indexer: missing system packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  if [ ${#missing_fuzz[@]} -gt 0 ]; then
    echo "kelvo_indexer: the fuzz targets also need: sudo apt-get install -y ${missing_fuzz[*]}" >&2
  fi
fi

exec bash scripts/build.sh
