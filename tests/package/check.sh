#!/usr/bin/env bash
# Packs the package, installs the tarball into a fresh project as a host that
# depends on it would, and checks what it ships and that it works there
# (tests/package/check.js). The project's path holds a space, a `$` and a `;`,
# which a build must take whole, and so does TMPDIR for that install, which
# sends the build to /tmp. The same tarball installed with
# --ignore-scripts into a second project leaves the add-on unbuilt, for the
# message a require gives then. Needs the clone's own build in build/.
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

# npm init would name the package after its folder, which is no valid package name.
host_package() { echo '{ "name": "host", "version": "1.0.0", "private": true }' > package.json; }

project="$work/a pro\$ject;x"
echo "== npm install of the tarball into a fresh project: $project"
mkdir "$project"
odd_tmp="$work/tmp \$;x"
mkdir "$odd_tmp"
(cd "$project" && host_package &&
  TMPDIR="$odd_tmp" npm install --no-audit --no-fund --foreground-scripts "$tarball")

echo "== npm install --ignore-scripts of the tarball into another project"
mkdir "$work/unbuilt"
(cd "$work/unbuilt" && host_package && npm install --no-audit --no-fund --ignore-scripts "$tarball")

KELVO_PACKAGE_PROJECT="$project" KELVO_PACKAGE_UNBUILT="$work/unbuilt" node --test tests/package/check.js
