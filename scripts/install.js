'use strict';

// npm's install entry: checks the platform, tells a clone of the repository
// from a package installed into another project, and hands over to
// scripts/install.sh, which checks the packages and tools the build needs.
// Only Debian-family Linux is built and tested.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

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

// Which build the install script runs for the package at `root`:
// "git-clone": npm installs a git dependency by running `npm install` in a
//   clone inside its cache, then packs that clone by the "files" list and
//   installs the pack, which runs this script again; nothing built in the
//   clone is kept, so nothing is built there. INIT_CWD is the clone itself
//   there, so this comes first.
// "developer": npm run in a clone of the repository (`npm install`, `npm ci`,
//   `npm rebuild`, `npm link`, `npm i -g .`), where INIT_CWD is the clone or a
//   folder below it: everything is built and the dev tools installed.
// "dependency": the add-on alone, for any other project: a tarball, a folder
//   or git URL installed from elsewhere, a workspace root above the package.
// Without INIT_CWD (the script run by hand) a folder outside node_modules that
// holds the tests is taken for a clone.
function installFlow(root, env) {
  const cache = env.npm_config_cache;
  if (cache && isInside(root, path.join(cache, '_cacache'))) return 'git-clone';
  const hasTests = fs.existsSync(path.join(root, 'tests'));
  if (env.INIT_CWD) return hasTests && isInside(env.INIT_CWD, root) ? 'developer' : 'dependency';
  const inNodeModules = root.split(path.sep).includes('node_modules');
  return hasTests && !inNodeModules ? 'developer' : 'dependency';
}

function main() {
  const built = 'It is built and tested on Debian-family Linux only (Debian 12, x86-64, g++ 12, CMake 3.25, Node.js 20).';
  const libraries = 'nlohmann-json 3.11 or later, libstemmer and ICU, with their headers';

  if (process.platform !== 'linux') {
    const name = { darwin: 'macOS', win32: 'Windows' }[process.platform] ?? process.platform;
    say(`${name} is not supported: the add-on has never been built or tested there, and its build is`);
    say('written for Linux alone (bash scripts, apt and dpkg, GNU linker options).');
    say(built);
    say('Install it on a Linux machine or in a Linux container instead.');
    return 1;
  }

  if (!onPath('bash')) {
    say('missing bash.');
    say(built);
    say('On another Linux the build needs bash, CMake 3.25 or later, Ninja, a C++23 compiler with std::expected');
    say(`(g++ 12 or later) and ${libraries}; it has not been tried there.`);
    return 1;
  }
  // With dpkg, scripts/install.sh installs or names the missing Debian packages.
  if (!onPath('dpkg-query')) say(`no dpkg: a Linux outside the Debian family, where the build has not been tried; CMake names a missing library (${libraries}).`);
  if (process.arch !== 'x64') say(`the build has not been tried on ${process.arch}.`);

  const root = path.resolve(__dirname, '..');
  const which = installFlow(root, process.env);
  if (which === 'git-clone') {
    say('npm is preparing a git dependency in its cache; the add-on is built when npm installs the packed package.');
    return 0;
  }
  const result = spawnSync('bash', [path.join(__dirname, 'install.sh'), which], { cwd: root, stdio: 'inherit' });
  return result.status ?? 1;
}

if (require.main === module) process.exit(main());

module.exports = { installFlow };
