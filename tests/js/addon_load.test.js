'use strict';

// index.js as it loads the add-on: a package whose install script never ran
// says how to build it; any other load error keeps its own message.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const index = path.join(__dirname, '..', '..', 'index.js');

const cases = [
  {
    name: 'no build/: the add-on has not been built, how to build it and where its needs are',
    build: null,
    check(error, dir) {
      assert.match(error.message, /kelvo_indexer: the add-on .*build\/kelvo_indexer\.node has not been built/);
      assert.match(error.message, /Build it with `npm rebuild kelvo_indexer` in your project\. Installing again does not build it/);
      assert.match(error.message, /\(`npm install-scripts approve kelvo_indexer`\): npm finds the package up to date/);
      assert.ok(error.message.includes(path.join(dir, 'README.md')), error.message);
      assert.strictEqual(error.cause.code, 'MODULE_NOT_FOUND');
      assert.match(error.cause.message, /Cannot find module/);
    },
  },
  {
    name: 'a build/ without the add-on reads the same',
    build: { 'build.ninja': '' },
    check(error) {
      assert.match(error.message, /has not been built/);
      assert.strictEqual(error.cause.code, 'MODULE_NOT_FOUND');
    },
  },
  {
    name: 'an add-on that does not load passes its own error through',
    build: { 'kelvo_indexer.node': 'not a shared object\n' },
    check(error) {
      assert.strictEqual(error.code, 'ERR_DLOPEN_FAILED');
      assert.doesNotMatch(error.message, /has not been built/);
      assert.match(error.message, /kelvo_indexer\.node/);
    },
  },
];

for (const { name, build, check } of cases) {
  test(name, (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvo-load-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    fs.copyFileSync(index, path.join(dir, 'index.js'));
    if (build) {
      fs.mkdirSync(path.join(dir, 'build'));
      for (const [file, text] of Object.entries(build)) fs.writeFileSync(path.join(dir, 'build', file), text);
    }
    assert.throws(() => require(dir), (error) => {
      check(error, dir);
      return true;
    });
  });
}
