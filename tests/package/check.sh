#!/usr/bin/env bash
# Packs the package, installs the tarball into a fresh project as a host that
# depends on it would, and checks what it ships and that it works there
# (tests/package/check.js). Needs the clone's own build in build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo_indexer-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n 1)"

echo "== the packed package: $(tar tzf "$tarball" | wc -l) files"
if tar tzf "$tarball" | grep -E '^package/(tests|bench|fuzz|examples|\.ci|build)/'; then
  echo "the package must not ship tests, benchmarks, fuzz targets, example data, CI files or a build" >&2
  exit 1
fi

echo "== npm install of the tarball into a fresh project"
mkdir "$work/project"
(cd "$work/project" && npm init -y >/dev/null && npm install --no-audit --no-fund --foreground-scripts "$tarball")

KELVO_PACKAGE_PROJECT="$work/project" node --test tests/package/check.js
