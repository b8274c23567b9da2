'use strict';

// The settings functions: defaults, configure round trips and conversion failures.
// Each test file runs in its own process, so the process-wide records start at
// their defaults here.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const kelvo = require('../..');
const { throwsWith, pathSettings } = require('./helpers');

const pathDefaults = {
  mdExt: '.md',
  jsonExt: '.json',
  decomposedPrefix: 'schemas/decomposed/',
  decomposedRoot: 'schemas/decomposed',
  catalogPrefix: 'catalog',
  builderMemoryOnly: false,
  defaultCatalogDir: 'catalog',
  writeCatalogPrune: true,
};

function runtimeSettings() {
  return [kelvo.decomposedScore(), kelvo.enumScore(), kelvo.rerankScore(), kelvo.emptyOptionalFallbackK()];
}

test('defaults before any configure', () => {
  assert.deepStrictEqual(pathSettings(), pathDefaults);
  assert.deepStrictEqual(runtimeSettings(), [0.5, 0.2, 0.003, 3]);
  // Getters read no argument at all.
  assert.strictEqual(kelvo.mdExt(42, {}), '.md');
});

test('configurePathConstants replaces the whole record', (t) => {
  t.after(() => kelvo.configurePathConstants(pathDefaults));
  const custom = {
    mdExt: '',
    jsonExt: '.schema.json',
    decomposedPrefix: 'x/decomposed/',
    decomposedRoot: 'x/decomposed',
    catalogPrefix: 'cat',
    builderMemoryOnly: true,
    defaultCatalogDir: '/tmp/somewhere',
    writeCatalogPrune: false,
  };
  assert.strictEqual(kelvo.configurePathConstants({ ...custom, ignored: 1 }), undefined);
  assert.deepStrictEqual(pathSettings(), custom);
});

test('configurePathConstants failures leave the record untouched', () => {
  const before = pathSettings();
  for (const field of Object.keys(pathDefaults)) {
    const partial = { ...pathDefaults, mdExt: 'changed' };
    delete partial[field];
    throwsWith(() => kelvo.configurePathConstants(partial), 'InvalidArg', `Missing field \`${field}\``);
  }
  throwsWith(() => kelvo.configurePathConstants({ ...pathDefaults, builderMemoryOnly: 'true' }), 'BooleanExpected',
    / on PathConfigNapi\.builderMemoryOnly$/);
  throwsWith(() => kelvo.configurePathConstants({ ...pathDefaults, decomposedPrefix: null }), 'StringExpected',
    'Failed to convert JavaScript value `Null` into type `string` on PathConfigNapi.decomposedPrefix');
  throwsWith(() => kelvo.configurePathConstants({ ...pathDefaults, jsonExt: 5 }), 'StringExpected',
    / on PathConfigNapi\.jsonExt$/);
  // The first bad field in reading order is reported: mdExt before jsonExt.
  throwsWith(() => kelvo.configurePathConstants({ ...pathDefaults, jsonExt: 5, mdExt: 6 }), 'StringExpected',
    / on PathConfigNapi\.mdExt$/);
  assert.deepStrictEqual(pathSettings(), before);
});

test('configurePathConstants given null, undefined or nothing fails on its first field, with a code', () => {
  const before = pathSettings();
  for (const args of [[null], [undefined], []]) {
    throwsWith(() => kelvo.configurePathConstants(...args), 'ObjectExpected',
      'Failed to get property with field `mdExt` on PathConfigNapi.mdExt');
  }
  assert.deepStrictEqual(pathSettings(), before);
});

test('a throwing getter on the record propagates unchanged', () => {
  const boom = new Error('from getter');
  const record = { ...pathDefaults };
  Object.defineProperty(record, 'catalogPrefix', { get() { throw boom; } });
  assert.throws(() => kelvo.configurePathConstants(record), (err) => err === boom);
  assert.deepStrictEqual(pathSettings(), pathDefaults);
});

test('configureRuntimeDefaults', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'));
  assert.strictEqual(kelvo.configureRuntimeDefaults(0.1, 0.3, 0.01, 5, 'always_include', 'prune_optional'), undefined);
  assert.deepStrictEqual(runtimeSettings(), [0.1, 0.3, 0.01, 5]);

  // Five arguments: the sixth is undefined and nothing changes.
  throwsWith(() => kelvo.configureRuntimeDefaults(0.9, 0.9, 0.9, 9, 'prune_all'), 'StringExpected', /`Undefined`/);
  throwsWith(() => kelvo.configureRuntimeDefaults('0.9', 0.9, 0.9, 9, 'a', 'b'), 'NumberExpected');
  throwsWith(() => kelvo.configureRuntimeDefaults(0.9, 0.9, 0.9, '9', 'a', 'b'), 'NumberExpected', /uint32/);
  assert.deepStrictEqual(runtimeSettings(), [0.1, 0.3, 0.01, 5]);

  // Numbers are stored unchanged, NaN included; names are not checked here.
  kelvo.configureRuntimeDefaults(NaN, -1, Infinity, 0, 'not a policy', '');
  const [decomposed, enumScore, rerank, k] = runtimeSettings();
  assert.ok(Number.isNaN(decomposed));
  assert.deepStrictEqual([enumScore, rerank, k], [-1, Infinity, 0]);

  // An unsigned 32-bit argument takes the host's uint32 reading of the number.
  kelvo.configureRuntimeDefaults(0, 0, 0, -1, 'a', 'b');
  assert.strictEqual(kelvo.emptyOptionalFallbackK(), 4294967295);
});

test('settings are shared by every thread of the process', async (t) => {
  t.after(() => kelvo.configurePathConstants(pathDefaults));
  kelvo.configurePathConstants({ ...pathDefaults, mdExt: '.from-main' });
  const addon = path.join(__dirname, '..', '..');
  const code = `
    const { parentPort } = require('node:worker_threads');
    const k = require(${JSON.stringify(addon)});
    const seen = k.mdExt();
    k.configurePathConstants({ ...${JSON.stringify(pathDefaults)}, jsonExt: '.from-worker' });
    parentPort.postMessage(seen);
  `;
  const seen = await new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.strictEqual(seen, '.from-main');
  assert.strictEqual(kelvo.jsonExt(), '.from-worker');
});
