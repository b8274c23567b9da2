#!/usr/bin/env bash
# Installs the system packages the build needs (as root, through apt) and builds the add-on.
#
#   scripts/install.sh              a clone of the repository: the add-on, the tests and the
#                                   benchmarks in build/, and the fuzz targets' compiler
#   scripts/install.sh dependency   a package installed into another project (scripts/install.js
#                                   tells which): the add-on alone, and only build/kelvo_indexer.node kept
set -euo pipefail
cd "$(dirname "$0")/.."

flow="${1:-developer}"
packages=(cmake ninja-build g++ nlohmann-json3-dev libstemmer-dev libicu-dev)
case "$flow" in
  developer)
    packages+=(libgtest-dev libbenchmark-dev)
    # Only the fuzz targets (scripts/fuzz.sh) need these: libFuzzer comes with
    # clang (clang 14 is too old for libstdc++'s std::expected), and llvm-19 holds
    # the symbolizer that puts file and line into a crash report.
    fuzz_packages=(clang-19 libclang-rt-19-dev llvm-19) ;;
  dependency)
    fuzz_packages=() ;;
  *)
    echo "usage: scripts/install.sh [developer|dependency]" >&2
    exit 2 ;;
esac

missing_of() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

# Without dpkg (a Linux outside the Debian family) scripts/install.js has
# checked the tools, and CMake names a missing library.
if command -v dpkg-query >/dev/null 2>&1; then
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
fi

if [ "$flow" = developer ]; then
  exec bash scripts/build.sh
fi

# The add-on alone, in Release, in a tree of its own that goes away afterwards:
# a host that depends on the package needs nothing but the .node that index.js loads.
tree=$(mktemp -d "${TMPDIR:-/tmp}/kelvo_indexer-build.XXXXXX")
trap 'rm -rf "$tree"' EXIT
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF
cmake --build "$tree" --target kelvo_indexer
mkdir -p build
# Renamed into place, so that a process that has the old add-on loaded keeps a whole file.
cp "$tree/kelvo_indexer.node" build/kelvo_indexer.node.new
mv -f build/kelvo_indexer.node.new build/kelvo_indexer.node
