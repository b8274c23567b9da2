'use strict';

// Reading JavaScript values: strings of any length and character, a catalog
// index argument of retrieveTools and the maps of retrieveCore, which are
// checked whole although retrieval builds only the parts it reads. Writing
// them: JSON results come out of one JSON.parse of their text, the same
// values as made one by one.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { throwsWith } = require('./helpers');

const tools = require('../fixtures/policies/tools.json');

test('an index argument is checked whole although retrieval reads only its decomposed files', () => {
  const index = kelvo.buildCatalogFromTools(tools);
  const withHole = (list) => {
    const out = [...list];
    out[out.length + 1] = 1;
    return out;
  };
  const notJson = (what) => `${what} cannot be represented as a JSON value`;
  const rows = [
    ['a function among the tools', { ...index, tools: [...index.tools, () => 1] }, notJson('a function')],
    ['a hole among the tools', { ...index, tools: withHole(index.tools) }, notJson('undefined')],
    ['NaN in a full schema file', { ...index, files: { ...index.files, 'schemas/full/x.json': NaN } },
      notJson('a number that is not finite')],
    ['a symbol inside an unread file value', { ...index, files: { ...index.files, 'tools.json': { s: Symbol('s') } } },
      notJson('a symbol')],
    ['a member besides tools and files', { ...index, other: [undefined] }, notJson('undefined')],
    ['tools nested too deep', { ...index, tools: [JSON.parse(`${'['.repeat(200)}${']'.repeat(200)}`)] },
      /nested deeper than 127 levels/],
  ];
  for (const [label, catalog, message] of rows) {
    throwsWith(() => kelvo.retrieveTools({}, catalog), 'InvalidArg', message);
  }
  const boom = new Error('boom');
  const throwing = { ...index, tools: [{ get name() { throw boom; } }] };
  assert.throws(() => kelvo.retrieveTools({}, throwing), (e) => e === boom);
});

test('every property of an index argument is read once', () => {
  const index = kelvo.buildCatalogFromTools(tools);
  const reads = new Map();
  const counted = (object, label) => {
    const out = {};
    for (const [key, value] of Object.entries(object)) {
      Object.defineProperty(out, key, {
        enumerable: true,
        get() {
          reads.set(`${label}.${key}`, (reads.get(`${label}.${key}`) ?? 0) + 1);
          return value;
        },
      });
    }
    return out;
  };
  const catalog = counted({ tools: index.tools, files: counted(index.files, 'files') }, 'index');
  const context = { systemPolicy: 'prune_optional_descriptions' };
  assert.deepStrictEqual(kelvo.retrieveTools({ json: [] }, catalog, false, undefined, context),
    kelvo.retrieveTools({ json: [] }, index, false, undefined, context));
  assert.strictEqual(reads.size, 2 + Object.keys(index.files).length);
  assert.deepStrictEqual([...new Set(reads.values())], [1]);
});

test('retrieveCore checks every value of both maps, in argument order, and reads each property once', () => {
  const index = kelvo.buildCatalogFromTools(tools);
  const files = kelvo.DecomposedCatalog.fromCatalogIndex(index).toJsonFiles();
  const [key] = Object.keys(files).filter((k) => kelvo.getRootToolKey(k) === k);
  const results = { json: [{ file_path: `catalog/${key}`, score: 0.9 }] };
  const notJson = (what) => `${what} cannot be represented as a JSON value`;
  throwsWith(() => kelvo.retrieveCore(results, { ...files, other: [1, () => 1] }, {}, 'yes'), 'InvalidArg', notJson('a function'));
  throwsWith(() => kelvo.retrieveCore(results, files, { other: { s: Symbol('s') } }, 'yes'), 'InvalidArg', notJson('a symbol'));
  throwsWith(() => kelvo.retrieveCore(results, files, {}, 'yes', { pruneOptionalTools: 5 }), 'BooleanExpected');
  throwsWith(() => kelvo.retrieveCore(results, files, {}, true, { pruneOptionalTools: 5 }), 'ArrayExpected',
    'Failed to get Array length on PolicyOptions.pruneOptionalTools');

  const reads = new Map();
  const counted = (value, label) => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return value;
    const out = {};
    for (const [name, member] of Object.entries(value)) {
      const inner = counted(member, `${label}.${name}`);
      Object.defineProperty(out, name, {
        enumerable: true,
        get() {
          reads.set(`${label}.${name}`, (reads.get(`${label}.${name}`) ?? 0) + 1);
          return inner;
        },
      });
    }
    return out;
  };
  const expected = kelvo.retrieveCore(results, files, {}, true);
  assert.strictEqual(expected.length, 1);
  assert.deepStrictEqual(kelvo.retrieveCore(results, counted(files, 'files'), counted({ [key]: files[key] }, 'over'), true),
    expected);
  assert.ok(reads.size > Object.keys(files).length);
  assert.deepStrictEqual([...new Set(reads.values())], [1]);
});

test('strings of every length and kind of character come through whole', () => {
  const pieces = ['a', 'é', '€', '😀', '\u{10FFFF}'];
  const texts = [];
  for (const length of [0, 1, 15, 16, 100, 123, 124, 127, 128, 129, 250, 255, 256, 1000, 4096, 70000]) {
    for (const tail of pieces) {
      texts.push('x'.repeat(length) + tail, tail.repeat(length) + 'x', 'é'.repeat(length >> 1) + tail.repeat(3));
    }
  }
  texts.push('\uD800', 'a\uDC00b', `${'x'.repeat(252)}\uD83D`, `${'x'.repeat(126)}${'😀'.repeat(40)}`);
  for (const text of texts) {
    // What the host's UTF-8 encoder makes of it (lone surrogates become U+FFFD).
    const expected = Buffer.from(text, 'utf8').toString('utf8');
    assert.strictEqual(kelvo.extractMdCatalogDocument({ content: text }), expected, `value of length ${text.length}`);
    assert.deepStrictEqual(Object.keys(new kelvo.DecomposedCatalog({ [text]: {} }).toJsonFiles()), [expected],
      `key of length ${text.length}`);
  }
});

test('JSON results are the values the system holds, whatever JSON.parse of the global is', () => {
  // Keys come in ascending byte order; the host lists integer keys first.
  const rows = [
    [{ b: 1, a: [true, null, 'x'], 10: 'ten', 2: 'two' }, ['2', '10', 'a', 'b']],
    [{ ['__proto__']: { x: 1 }, 'é': 'ü', '': 0, '\u0000': '\n\t"\\', '😀': ['😀'] }, ['', '\u0000', '__proto__', 'é', '😀']],
    // -0 arrives as the unsigned integer 0.
    [[4294967295, 4294967296, -2147483648, -2147483649, 1.5, 1e300, 5e-324, -0, 'x'], ['0', '1', '2', '3', '4', '5', '6', '7', '8']],
    [JSON.parse(`${'['.repeat(120)}{"deep": 1}${']'.repeat(120)}`), ['0']],
  ];
  const saved = JSON.parse;
  JSON.parse = () => 'replaced';
  try {
    for (const [value, keys] of rows) {
      const back = new kelvo.DecomposedCatalog({ v: value }).getJson('v');
      assert.deepStrictEqual(back, Array.isArray(value) ? value.map((x) => (Object.is(x, -0) ? 0 : x)) : value);
      assert.deepStrictEqual(Object.keys(back), keys);
      assert.ok(Object.getOwnPropertyNames(back).includes(keys[2] ?? keys[0]));
    }
  } finally {
    JSON.parse = saved;
  }
});

test('numbers read from files come to JavaScript as they do one by one', () => {
  const catalog = kelvo.DecomposedCatalog.fromCatalogIndex({
    tools: [],
    files: { 'schemas/decomposed/t.json': '{"big": 18446744073709551615, "max": 9223372036854775807, "odd": 9007199254740993, "zero": -0.0, "z": [0, -0.0]}' },
  });
  const value = catalog.getJson('schemas/decomposed/t.json');
  assert.strictEqual(value.big, '18446744073709551615');
  assert.strictEqual(value.max, 9223372036854775807);
  assert.strictEqual(value.odd, 9007199254740992);
  assert.ok(Object.is(value.zero, -0));
  assert.ok(Object.is(value.z[1], -0) && Object.is(value.z[0], 0));
  assert.deepStrictEqual(Object.keys(value), ['big', 'max', 'odd', 'z', 'zero']);
});
