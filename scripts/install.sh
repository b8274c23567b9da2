#!/usr/bin/env bash
# Installs the system packages the build needs (as root, through apt) and builds the add-on.
#
#   scripts/install.sh              a clone of the repository: the add-on, the tests and the
#                                   benchmarks in build/, and the fuzz targets' compiler
#   scripts/install.sh dependency   a package installed into another project (scripts/install.js
#                                   tells which): the add-on alone, built in a temporary tree; of
#                                   build/ only build/kelvo_indexer.node is replaced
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

# Without dpkg (a Linux outside the Debian family) the tools are checked
# below, and CMake names a missing library.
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

# CMake alone would say no more than that it found no compiler, and point at a
# log in a build tree that is gone by then.
compiler="${CXX:-g++}"
compiler="${compiler%% *}"
not_found=()
for tool in "$compiler" cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || not_found+=("$tool")
done
if [ ${#not_found[@]} -gt 0 ]; then
  printf -v names '%s, ' "${not_found[@]}"
  echo "kelvo_indexer: not on PATH, and needed by the build: ${names%, }." >&2
  if [ -n "${CXX:-}" ] && [ "${not_found[0]}" = "$compiler" ]; then
    echo "The compiler is the one CXX names: CXX=$CXX" >&2
  fi
  if command -v dpkg-query >/dev/null 2>&1; then
    debs=()
    for tool in "${not_found[@]}"; do
      case "$tool" in
        g++) debs+=(g++) ;;
        cmake) debs+=(cmake) ;;
        ninja) debs+=(ninja-build) ;;
      esac
    done
    if [ ${#debs[@]} -gt 0 ]; then
      echo "Install with: sudo apt-get install -y ${debs[*]}" >&2
      echo "Where that is installed already, put /usr/bin back on PATH." >&2
    fi
  else
    echo "Install with the system's package manager: the build needs CMake 3.25 or later, Ninja and a" >&2
    echo "C++23 compiler with std::expected (g++ 12 or later)." >&2
  fi
  exit 1
fi

if [ "$flow" = developer ]; then
  exec bash scripts/build.sh
fi

# The add-on alone, in Release, in a tree of its own that goes away afterwards:
# a host that depends on the package needs nothing but the .node that index.js
# loads. The tree builds a copy of the sources, because CMake and the linker
# take a `;` or a `$` in the source path apart, and a project's path may hold
# either; the tree lies in the TMPDIR that scripts/tmpdir.sh chooses. A failed
# build keeps the tree for the logs CMake points at.
source scripts/tmpdir.sh
tree=$(mktemp -d "${TMPDIR:-/tmp}/kelvo_indexer-build.XXXXXX") || stop_for_tmpdir
trap 'status=$?
if [ $status = 0 ]; then
  rm -rf "$tree"
else
  echo "kelvo_indexer: the build failed; its tree, with the logs CMake names, is kept in $tree (remove it when done)" >&2
fi' EXIT
mkdir "$tree/source"
cp -R CMakeLists.txt src "$tree/source/"
cmake -S "$tree/source" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF
cmake --build "$tree/build" --target kelvo_indexer
# Only the add-on is replaced: build/ may hold a clone's own developer build.
mkdir -p build
# Renamed into place, so that a process that has the old add-on loaded keeps a whole file.
cp "$tree/build/kelvo_indexer.node" build/kelvo_indexer.node.new
mv -f build/kelvo_indexer.node.new build/kelvo_indexer.node
