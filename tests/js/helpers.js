'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.join(__dirname, '..', '..', 'build');
const kelvo = require('../..');

// A fresh directory under the system's temporary directory, removed when the
// test file's process ends (a hook registered from inside a running test
// would never run). Tests never write into the working directory.
const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});
function tempDir(prefix = 'kelvo-test-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

// Every file below dir, relative, with "/" separators, sorted.
function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile())
    .map((f) => f.split(path.sep).join('/'))
    .sort();
}

// The current path constants as a configurePathConstants record.
function pathSettings() {
  return {
    mdExt: kelvo.mdExt(),
    jsonExt: kelvo.jsonExt(),
    decomposedPrefix: kelvo.decomposedPrefix(),
    decomposedRoot: kelvo.decomposedRoot(),
    catalogPrefix: kelvo.catalogPrefix(),
    builderMemoryOnly: kelvo.pathBuilderMemoryOnly(),
    defaultCatalogDir: kelvo.pathDefaultCatalogDir(),
    writeCatalogPrune: kelvo.pathWriteCatalogPrune(),
  };
}

// Runs fn with some path constants changed, then puts them back.
function withPaths(changes, fn) {
  const saved = pathSettings();
  kelvo.configurePathConstants({ ...saved, ...changes });
  try {
    return fn();
  } finally {
    kelvo.configurePathConstants(saved);
  }
}

// How a message quotes a long argument, such as a path: its first 120
// characters (code points), then "..."; a shorter one whole.
function excerpt(text) {
  const chars = Array.from(text.slice(0, 2 * 121));
  return chars.length > 120 ? `${chars.slice(0, 120).join('')}...` : text;
}

// Asserts that fn throws an Error with this code and message (a RegExp or the exact text).
function throwsWith(fn, code, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${err}`);
    assert.strictEqual(err.code, code, `code of: ${err.message}`);
    if (message instanceof RegExp) assert.match(err.message, message);
    else if (message !== undefined) assert.strictEqual(err.message, message);
    return true;
  });
}

module.exports = { buildDir, throwsWith, tempDir, listFiles, pathSettings, withPaths, excerpt };
