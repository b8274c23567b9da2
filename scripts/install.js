'use strict';

// npm's install entry: checks the platform and the tools the build needs, tells
// a clone of the repository from a package installed into another project, and
// hands over to scripts/install.sh. Only Debian-family Linux is built and tested.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const say = (line) => console.error(`kelvo_indexer: ${line}`);

function onPath(tool) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    try {
      fs.accessSync(path.join(dir || '.', tool), fs.constants.X_OK);
      return true;
    } catch {}
  }
  return false;
}

function isInside(dir, parent) {
  const real = (p) => {
    try {
      return fs.realpathSync(p);
    } catch {
      return path.resolve(p);
    }
  };
  const rel = path.relative(real(parent), real(dir));
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// "developer": a clone of the repository, where `npm install` builds everything
// and installs the dev tools. "dependency": the package inside a node_modules
// folder, or unpacked without the repository's tests: the add-on alone.
// "git-clone": npm installs a git dependency by running `npm install` in a
// clone inside its cache, then packs that clone by the "files" list and
// installs the pack, which runs this script again; nothing built in the clone
// is kept, so nothing is built there.
function flow() {
  const cache = process.env.npm_config_cache;
  if (cache && isInside(root, path.join(cache, '_cacache'))) return 'git-clone';
  const inNodeModules = root.split(path.sep).includes('node_modules');
  if (!inNodeModules && fs.existsSync(path.join(root, 'tests'))) return 'developer';
  return 'dependency';
}

const built = 'It is built and tested on Debian-family Linux only (Debian 12, x86-64, g++ 12, CMake 3.25, Node.js 20).';
const libraries = 'nlohmann-json 3.11 or later, libstemmer and ICU, with their headers';

if (process.platform !== 'linux') {
  const name = { darwin: 'macOS', win32: 'Windows' }[process.platform] ?? process.platform;
  say(`${name} is not supported: the add-on has never been built or tested there, and its build is`);
  say('written for Linux alone (bash scripts, apt and dpkg, GNU linker options).');
  say(built);
  say('Install it on a Linux machine or in a Linux container instead.');
  process.exit(1);
}

// With dpkg, scripts/install.sh installs or names the missing Debian packages.
const debian = onPath('dpkg-query');
const tools = debian ? ['bash'] : ['bash', 'cmake', 'ninja', ...(process.env.CXX ? [] : ['g++'])];
const missing = tools.filter((tool) => !onPath(tool));
if (missing.length > 0) {
  say(`missing ${missing.join(', ')}.`);
  say(built);
  say('On another Linux the build needs bash, CMake 3.25 or later, Ninja, a C++23 compiler with std::expected');
  say(`(g++ 12 or later) and ${libraries}; it has not been tried there.`);
  process.exit(1);
}
if (!debian) say(`no dpkg: a Linux outside the Debian family, where the build has not been tried; CMake names a missing library (${libraries}).`);
if (process.arch !== 'x64') say(`the build has not been tried on ${process.arch}.`);

const which = flow();
if (which === 'git-clone') {
  say('npm is preparing a git dependency in its cache; the add-on is built when npm installs the packed package.');
  process.exit(0);
}
const result = spawnSync('bash', [path.join(__dirname, 'install.sh'), which], { cwd: root, stdio: 'inherit' });
process.exit(result.status ?? 1);
