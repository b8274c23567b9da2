'use strict';

// The install script: which build it runs for each way npm installs the
// package, and what scripts/install.sh does when a tool is missing, when the
// build fails and when it succeeds, and what scripts/build.sh configures and
// under which TMPDIR (with stand-ins for the tools).

const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { installFlow } = require('../../scripts/install.js');

const scripts = path.join(__dirname, '..', '..', 'scripts');

// A fresh folder, removed when the test ends.
function tempDir(t, prefix, parent = os.tmpdir()) {
  const dir = fs.mkdtempSync(path.join(parent, prefix));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The TMPDIR the scripts build under: this one, or /tmp where this one holds
// characters that a build takes apart. A fixture whose TMPDIR must be kept
// lies there, so that every row runs whatever TMPDIR the tests run under.
const plainTmpdir = spawnSync('bash', ['-c', 'source "$1" && printf %s "${TMPDIR:-/tmp}"', 'bash',
  path.join(scripts, 'tmpdir.sh')], { encoding: 'utf8' }).stdout;

test('installFlow: the build chosen from where npm runs and where the package lies', (t) => {
  const base = tempDir(t, 'kelvo-flow-');
  const at = (...parts) => path.join(base, ...parts);
  for (const dir of ['clone/tests', 'clone-other', 'project/node_modules/kelvo_indexer', 'nm/node_modules/clone/tests',
    'cache/_cacache/tmp/git-clone-1/tests', 'ws/packages/kelvo/tests']) {
    fs.mkdirSync(at(dir), { recursive: true });
  }
  fs.symlinkSync(at('clone'), at('link-to-clone'));
  const npm = (initCwd) => ({ INIT_CWD: initCwd, npm_config_cache: at('cache') });
  const installed = at('project/node_modules/kelvo_indexer');

  const rows = [
    ['npm\'s git-dependency clone in its cache, where INIT_CWD is the clone', at('cache/_cacache/tmp/git-clone-1'),
      npm(at('cache/_cacache/tmp/git-clone-1')), 'git-clone'],
    ['npm install, ci, rebuild, link or i -g . in a clone', at('clone'), npm(at('clone')), 'developer'],
    ['npm run from a folder below the clone', at('clone'), npm(at('clone/tests')), 'developer'],
    ['INIT_CWD reaching the clone through a link', at('clone'), npm(at('link-to-clone')), 'developer'],
    ['npm install in a clone that lies under a node_modules folder', at('nm/node_modules/clone'),
      npm(at('nm/node_modules/clone')), 'developer'],
    ['npm install <clone> or npm i -g <clone> from another folder', at('clone'), npm(at('project')), 'dependency'],
    ['INIT_CWD a sibling whose name starts with the clone\'s', at('clone'), npm(at('clone-other')), 'dependency'],
    ['a workspace root above the package', at('ws/packages/kelvo'), npm(at('ws')), 'dependency'],
    ['a tarball installed into a project', installed, npm(at('project')), 'dependency'],
    ['npm run in the installed package, which holds no tests', installed, npm(installed), 'dependency'],
    ['by hand: a clone outside node_modules', at('clone'), {}, 'developer'],
    ['by hand: a clone under a node_modules folder', at('nm/node_modules/clone'), {}, 'dependency'],
    ['by hand: the installed package', installed, {}, 'dependency'],
  ];
  for (const [name, root, env, flow] of rows) {
    assert.strictEqual(installFlow(root, env), flow, name);
  }
});

// A package folder whose path holds a space, a `$` and a `;`, with the build
// scripts, a clone's developer build in build/, and a PATH of the system
// programs the scripts use plus stand-ins for the build tools.
function fixture(t, { tools, dpkg = true, tmpName = 'tmp' }) {
  const base = tempDir(t, 'kelvo-install-', plainTmpdir);
  const pkg = path.join(base, 'a pro$ject;x');
  fs.mkdirSync(path.join(pkg, 'scripts'), { recursive: true });
  fs.mkdirSync(path.join(pkg, 'src'));
  fs.mkdirSync(path.join(pkg, 'build'));
  for (const script of ['install.sh', 'build.sh', 'tmpdir.sh']) {
    fs.copyFileSync(path.join(scripts, script), path.join(pkg, 'scripts', script));
  }
  fs.writeFileSync(path.join(pkg, 'CMakeLists.txt'), '');
  fs.writeFileSync(path.join(pkg, 'build', 'build.ninja'), '');
  fs.writeFileSync(path.join(pkg, 'build', 'kelvo_indexer.node'), 'old');
  const tmp = path.join(base, tmpName);
  fs.mkdirSync(tmp);

  const bin = path.join(base, 'bin');
  fs.mkdirSync(bin);
  for (const program of ['bash', 'dirname', 'mktemp', 'rm', 'cp', 'mkdir', 'mv', 'grep', 'id']) {
    const found = spawnSync('bash', ['-c', `command -v ${program}`], { encoding: 'utf8' }).stdout.trim();
    fs.symlinkSync(found, path.join(bin, program));
  }
  const script = (name, body) => fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  if (dpkg) script('dpkg-query', "echo 'install ok installed'");
  const log = path.join(base, 'cmake.log');
  for (const tool of tools) {
    if (tool !== 'cmake') script(tool, 'exit 0');
  }
  // A configure fails when asked to, or makes the build folder with its
  // build.ninja; a build writes the add-on.
  if (tools.includes('cmake')) {
    script('cmake', `echo "$@" >> '${log}'
echo "$TMPDIR" > '${log}.tmpdir'
if [ "$1" = --build ]; then echo new > "$2/kelvo_indexer.node"; exit 0; fi
if [ -n "$CONFIGURE_FAILS" ]; then echo 'CMake Error: see CMakeFiles/CMakeConfigureLog.yaml' >&2; exit 1; fi
while [ "$1" != -B ]; do shift; done
mkdir -p "$2" && : > "$2/build.ninja"`);
  }
  return { pkg, tmp, bin, log };
}

function runInstall({ pkg, tmp, bin }, env = {}, flow = 'dependency') {
  return spawnSync('bash', [path.join(pkg, 'scripts', 'install.sh'), flow],
    { encoding: 'utf8', env: { PATH: bin, TMPDIR: tmp, ...env } });
}

const cmakeRuns = ({ log }) => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').slice(0, -1) : []);

const ownBuild = (pkg) => Object.fromEntries(fs.readdirSync(path.join(pkg, 'build'))
  .map((file) => [file, fs.readFileSync(path.join(pkg, 'build', file), 'utf8')]));

const missingTools = [
  {
    name: 'g++ not on PATH, with dpkg: named with its Debian package',
    tools: ['cmake', 'ninja'],
    said: [/not on PATH, and needed by the build: g\+\+\.$/m, /^Install with: sudo apt-get install -y g\+\+$/m],
  },
  {
    name: 'cmake and ninja not on PATH, with dpkg',
    tools: ['g++'],
    said: [/needed by the build: cmake, ninja\.$/m, /^Install with: sudo apt-get install -y cmake ninja-build$/m],
  },
  {
    name: 'the compiler CXX names is not on PATH',
    tools: ['g++', 'cmake', 'ninja'],
    env: { CXX: 'clang++-none -stdlib=libc++' },
    said: [/needed by the build: clang\+\+-none\.$/m, /CXX=clang\+\+-none -stdlib=libc\+\+/],
    unsaid: /apt-get/,
  },
  {
    name: 'no dpkg: what to install with the system\'s package manager',
    tools: ['cmake', 'ninja'],
    dpkg: false,
    said: [/needed by the build: g\+\+\.$/m, /system's package manager.*Ninja.*\n.*g\+\+ 12 or later/],
    unsaid: /apt-get/,
  },
];

for (const { name, tools, dpkg, env, said, unsaid } of missingTools) {
  test(`install.sh: ${name}; nothing configured`, (t) => {
    const f = fixture(t, { tools, dpkg });
    const run = runInstall(f, env);
    assert.strictEqual(run.status, 1, run.stderr);
    for (const pattern of said) assert.match(run.stderr, pattern);
    if (unsaid) assert.doesNotMatch(run.stderr, unsaid);
    assert.ok(!fs.existsSync(f.log), 'cmake ran');
    assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
    assert.deepStrictEqual(ownBuild(f.pkg), { 'build.ninja': '', 'kelvo_indexer.node': 'old' });
  });
}

test('install.sh: a failed configure keeps its tree and says where', (t) => {
  const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'] });
  const run = runInstall(f, { CONFIGURE_FAILS: '1' });
  assert.notStrictEqual(run.status, 0);
  const [tree] = fs.readdirSync(f.tmp);
  assert.ok(run.stderr.includes(`the build failed; its tree, with the logs CMake names, is kept in ${path.join(f.tmp, tree)}`),
    run.stderr);
  assert.ok(fs.existsSync(path.join(f.tmp, tree, 'source', 'CMakeLists.txt')));
  assert.deepStrictEqual(ownBuild(f.pkg), { 'build.ninja': '', 'kelvo_indexer.node': 'old' });
});

test('install.sh: a build from a copy of the sources replaces build/kelvo_indexer.node alone', (t) => {
  const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'] });
  const run = runInstall(f);
  assert.strictEqual(run.status, 0, run.stderr);
  // The package's own path, with its `$` and `;`, never reaches CMake.
  const [configure] = fs.readFileSync(f.log, 'utf8').split('\n');
  assert.match(configure, new RegExp(`^-S ${f.tmp}/kelvo_indexer-build\\.\\w+/source -B `));
  assert.doesNotMatch(fs.readFileSync(f.log, 'utf8'), /pro\$ject/);
  assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
  assert.deepStrictEqual(ownBuild(f.pkg), { 'build.ninja': '', 'kelvo_indexer.node': 'new\n' });
});

// CMake takes a `;` in a path for a list separator, and a `$` in the link
// flags reaches the shell unquoted: a TMPDIR with any character but these
// sends the tree, and the compiler's temporary files, to /tmp.
const tmpdirs = [
  ['a space and /._+- keep the tree in TMPDIR', 'a b+c-d.e_f', 'TMPDIR'],
  ['a $ sends it to /tmp', 'tmp$x', '/tmp'],
  ['a ; sends it to /tmp', 'tmp;x', '/tmp'],
  ['a letter outside ASCII sends it to /tmp', 'tmp\u00e9', '/tmp'],
  ['a backslash sends it to /tmp', 'tmp\\x', '/tmp'],
];

for (const [name, tmpName, where] of tmpdirs) {
  const parentOf = (f) => (where === 'TMPDIR' ? f.tmp : '/tmp');

  test(`install.sh: ${name}`, (t) => {
    const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'], tmpName });
    const run = runInstall(f);
    assert.strictEqual(run.status, 0, run.stderr);
    const [configure] = fs.readFileSync(f.log, 'utf8').split('\n');
    const parent = parentOf(f);
    assert.ok(configure.startsWith(`-S ${parent}/kelvo_indexer-build.`), configure);
    assert.strictEqual(fs.readFileSync(`${f.log}.tmpdir`, 'utf8'), `${parent}\n`, 'TMPDIR that CMake sees');
    assert.ok(!fs.existsSync(configure.split(' ')[1]), 'the tree was kept');
    assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
    assert.deepStrictEqual(ownBuild(f.pkg), { 'build.ninja': '', 'kelvo_indexer.node': 'new\n' });
  });

  // The developer flow, which npm install, npm test and npm run build all run.
  test(`build.sh: ${name}`, (t) => {
    const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'], tmpName });
    const run = runInstall(f, {}, 'developer');
    assert.strictEqual(run.status, 0, run.stderr);
    assert.deepStrictEqual(cmakeRuns(f), ['--build build']);
    assert.strictEqual(fs.readFileSync(`${f.log}.tmpdir`, 'utf8'), `${parentOf(f)}\n`, 'TMPDIR that CMake sees');
    assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
  });
}

// A configure that failed or was cut short leaves build/ without build.ninja,
// and caches what it found (the compiler's probe, libraries not found): the
// next build configures afresh instead of failing the same way.
const configure = '--fresh -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release';
const configures = [
  ['a configured build/ is built alone', { 'build.ninja': '' }, [{ runs: ['--build build'] }]],
  ['no build/: configured, then built', null, [{ runs: [configure, '--build build'] }]],
  ['the cache of a configure that failed, then a configure that fails again, then one that succeeds',
    { 'CMakeCache.txt': 'ICU_UC_LIBRARY_RELEASE:FILEPATH=ICU_UC_LIBRARY_RELEASE-NOTFOUND\n' }, [
      { env: { CONFIGURE_FAILS: '1' }, runs: [configure], fails: true },
      { runs: [configure, '--build build'] },
      { runs: ['--build build'] },
    ]],
];

for (const [name, build, steps] of configures) {
  test(`build.sh: ${name}`, (t) => {
    const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'] });
    fs.rmSync(path.join(f.pkg, 'build'), { recursive: true });
    if (build) {
      fs.mkdirSync(path.join(f.pkg, 'build'));
      for (const [file, text] of Object.entries(build)) fs.writeFileSync(path.join(f.pkg, 'build', file), text);
    }
    for (const { env, runs, fails } of steps) {
      fs.rmSync(f.log, { force: true });
      const run = runInstall(f, env, 'developer');
      assert.strictEqual(run.status !== 0, Boolean(fails), run.stderr);
      assert.deepStrictEqual(cmakeRuns(f), runs);
    }
    assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
  });
}

test('install.sh: a TMPDIR with a $ and no writable /tmp: stops and names TMPDIR', (t) => {
  const f = fixture(t, { tools: ['g++', 'cmake', 'ninja'], tmpName: 'tmp$x' });
  // mktemp refuses /tmp, as where /tmp is read-only or missing.
  const mktemp = fs.realpathSync(path.join(f.bin, 'mktemp'));
  fs.rmSync(path.join(f.bin, 'mktemp'));
  fs.writeFileSync(path.join(f.bin, 'mktemp'), `#!/bin/sh
case "$2" in /tmp/*) echo "mktemp: failed to create directory via template '$2': Read-only file system" >&2; exit 1 ;; esac
exec '${mktemp}' "$@"
`, { mode: 0o755 });
  const run = runInstall(f);
  assert.strictEqual(run.status, 1, run.stderr);
  assert.ok(run.stderr.includes(`TMPDIR=${f.tmp}`), run.stderr);
  assert.match(run.stderr, /\/tmp is not a writable directory/);
  assert.ok(!fs.existsSync(f.log), 'cmake ran');
  assert.deepStrictEqual(fs.readdirSync(f.tmp), []);
  assert.deepStrictEqual(ownBuild(f.pkg), { 'build.ninja': '', 'kelvo_indexer.node': 'old' });
});
