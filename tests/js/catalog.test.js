'use strict';

// The catalog build and document functions: one wiring row per function
// (arguments, result shape, thrown code), then the catalog directory written
// and read back. Directories are fresh temporary ones, never the working one.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const kelvo = require('../..');
const { throwsWith, tempDir, listFiles, pathSettings } = require('./helpers');

// One tool "t" with a required property, an optional one with an enum, and a
// nested optional object.
const toolT = {
  name: 't',
  description: 'Tool t',
  input_schema: {
    type: 'object',
    properties: {
      a: { type: 'string', description: 'required a' },
      color: { type: 'string', description: 'a colour', enum: ['red', 'blue'] },
      opts: { type: 'object', properties: { depth: { type: 'integer' } } },
    },
    required: ['a'],
  },
};
const toolU = { name: 'u', description: 'Tool u', inputSchema: { type: 'object', properties: {} } };

function isObjectWithKeys(keys) {
  return (value) => {
    assert.strictEqual(typeof value, 'object');
    assert.deepStrictEqual(Object.keys(value), keys);
  };
}

const wiringRows = [
  // key functions
  { fn: 'toDecomposedKey', args: ['catalog/schemas/decomposed/t/a.json'], expect: 'schemas/decomposed/t/a.json' },
  { fn: 'toDecomposedKey', args: ['catalog/t/a.json'], expect: null },
  { fn: 'toDecomposedKey', args: [5], code: 'StringExpected', message: /`5`/ },
  { fn: 'getRootToolKey', args: ['catalog/schemas/decomposed/t/a.json'], expect: 'schemas/decomposed/t.json' },
  { fn: 'getRootToolKey', args: ['schemas/decomposed'], expect: null },
  { fn: 'getRootToolKey', args: [], code: 'StringExpected', message: /`Undefined`/ },
  { fn: 'toolIdFromDecomposedRel', args: ['schemas/decomposed/t.json'], expect: 't' },
  { fn: 'toolIdFromDecomposedRel', args: ['schemas/decomposed/t/p.json', 'ignored'], expect: 't' },
  { fn: 'toolIdFromDecomposedRel', args: [{}], code: 'StringExpected', message: /`Object \{\}`/ },
  {
    fn: 'collectEnums',
    args: [{ enum: [1, 2], properties: { a: { enum: [2] } } }],
    expect: [1, 2, 2],
  },
  { fn: 'collectEnums', args: [], code: 'InvalidArg' },

  // building
  { fn: 'buildCatalogIndex', args: [[], []], expect: { tools: [], files: { 'tools.json': '[]' } } },
  { fn: 'buildCatalogIndex', args: [[]], code: 'ArrayExpected', message: 'Failed to get Array length' },
  {
    fn: 'buildCatalogFromTools',
    args: [[{ description: 'no name' }, 3, toolT]],
    check: (r) => {
      isObjectWithKeys(['tools', 'files'])(r);
      assert.deepStrictEqual(r.tools.map((e) => e.id), ['t']);
      assert.ok('schemas/decomposed/t/color.json' in r.files);
      assert.ok('schemas/decomposed/red.md' in r.files);
    },
  },
  { fn: 'buildCatalogFromTools', args: ['x'], code: 'ArrayExpected', message: 'Failed to get Array length' },
  {
    fn: 'catalogIndexToCatalogDict',
    args: [kelvo.buildCatalogFromTools([toolT])],
    check: (r) => {
      isObjectWithKeys(['json', 'md', 'tools'])(r);
      for (const c of [...r.json, ...r.md]) {
        assert.ok(c.file_path.startsWith('catalog/schemas/decomposed/'), c.file_path);
        assert.strictEqual(c.score, 1);
      }
    },
  },
  {
    fn: 'catalogIndexToCatalogDict',
    args: [kelvo.buildCatalogFromTools([toolT]), 'x/y'],
    check: (r) => assert.ok(r.json.every((c) => c.file_path.startsWith('x/y/schemas/decomposed/'))),
  },
  { fn: 'catalogIndexToCatalogDict', args: [5, null], expect: { json: [], md: [], tools: [] } },
  { fn: 'catalogIndexToCatalogDict', args: [{}, 5], code: 'StringExpected' },
  { fn: 'catalogToolCount', args: [{ tools: [{}, {}] }], expect: 2 },
  { fn: 'catalogToolCount', args: [{}], expect: 0 },
  { fn: 'catalogToolCount', args: [{ json: [{ id: 'a' }, { id: 'a' }, { id: 'b' }] }], expect: 2 },
  { fn: 'catalogToolCount', args: [{ tools: [NaN] }], code: 'InvalidArg' },

  // entries
  {
    fn: 'prepareToolEntry',
    args: ['srv', 'name', 'x'.repeat(200), { type: 'object' }],
    check: (r) => {
      isObjectWithKeys(['full_schema', 'id', 'server', 'summary', 'tool'])(r);
      assert.deepStrictEqual([r.id, r.tool, r.server], ['name', 'name', 'srv']);
      assert.deepStrictEqual(r.full_schema.inputSchema, { type: 'object' });
      assert.ok(r.summary.endsWith('...'));
      assert.ok(r.summary.length < 200);
    },
  },
  { fn: 'prepareToolEntry', args: ['srv', 'name', 'd'], code: 'InvalidArg' },
  { fn: 'prepareToolEntry', args: [1, 'name', 'd', {}], code: 'StringExpected' },
  { fn: 'anthropicToolToCatalogEntry', args: [{ name: '' }], expect: null },
  { fn: 'anthropicToolToCatalogEntry', args: ['t'], expect: null },
  {
    fn: 'anthropicToolToCatalogEntry',
    args: [{ name: 'p', parameters: { type: 'object', properties: { q: {} } } }],
    check: (r) => {
      assert.strictEqual(r.server, '');
      assert.deepStrictEqual(r.full_schema.inputSchema, { type: 'object', properties: { q: {} } });
    },
  },
  { fn: 'anthropicToolToCatalogEntry', args: [Symbol('s')], code: 'InvalidArg' },
  {
    fn: 'anthropicToolsToCatalogEntries',
    args: [[toolT, 'skipped', toolU]],
    check: (r) => {
      isObjectWithKeys(['entries', 'enums'])(r);
      assert.deepStrictEqual(r.entries.map((e) => e.id), ['t', 'u']);
      assert.deepStrictEqual(r.enums, ['red', 'blue']);
    },
  },
  { fn: 'anthropicToolsToCatalogEntries', args: [null], code: 'ArrayExpected' },
  { fn: 'truncateDescription', args: [''], expect: '' },
  { fn: 'truncateDescription', args: ['word '.repeat(100), 0], expect: '...' },
  { fn: 'truncateDescription', args: ['short text', null], expect: 'short text' },
  {
    fn: 'truncateDescription',
    args: ['word '.repeat(100)],
    expect: kelvo.truncateDescription('word '.repeat(100), 60),
  },
  { fn: 'truncateDescription', args: ['text', '5'], code: 'NumberExpected' },

  // document text
  { fn: 'extractDocumentText', args: [{ description: 'a', properties: { p: { description: 'b' } } }], expect: 'a\nb' },
  { fn: 'extractDocumentText', args: [{ type: 'object' }], expect: null },
  { fn: 'extractDocumentText', args: [() => 1], code: 'InvalidArg' },
  {
    fn: 'extractLevelInfo',
    args: [{ description: 'top', properties: { p: { description: 'p', default: 3, enum: [1, 2] } } }],
    expect: ['top', 'p; Default: 3; Options: 1, 2'],
  },
  { fn: 'extractLevelInfo', args: [7], expect: [] },
  { fn: 'extractLevelInfo', args: [], code: 'InvalidArg' },
  { fn: 'extractJsonCatalogDocument', args: [{ content: { description: 'd' } }], expect: 'd' },
  { fn: 'extractJsonCatalogDocument', args: [{ content: { type: 'object' } }], expect: null },
  { fn: 'extractJsonCatalogDocument', args: ['text'], expect: null },
  { fn: 'extractJsonCatalogDocument', args: [undefined], code: 'InvalidArg' },
  { fn: 'extractMdCatalogDocument', args: [{ content: 5 }], expect: '5' },
  { fn: 'extractMdCatalogDocument', args: [{ content: 'red' }], expect: 'red' },
  { fn: 'extractMdCatalogDocument', args: [{ content: null }], expect: null },
  { fn: 'extractMdCatalogDocument', args: ['red'], expect: null },
  { fn: 'extractMdCatalogDocument', args: [[1, undefined]], code: 'InvalidArg' },

  // the directory functions; their file behaviour is tested below
  { fn: 'writeCatalogIndex', args: [{ files: {} }, 5], code: 'StringExpected' },
  { fn: 'writeCatalogIndex', args: [{ files: {} }, '/nonexistent-kelvo', 'yes'], code: 'BooleanExpected' },
  { fn: 'writeCatalogIndex', args: [undefined, '/nonexistent-kelvo'], code: 'InvalidArg' },
  { fn: 'loadCatalog', args: [5], code: 'StringExpected' },
  {
    fn: 'loadCatalog',
    args: ['/nonexistent-kelvo/catalog'],
    code: 'GenericFailure',
    message: 'Directory not found: /nonexistent-kelvo/catalog',
  },
];

for (const row of wiringRows) {
  const title = `${row.fn}(${row.args.map((a) => (typeof a === 'symbol' ? 'symbol' : JSON.stringify(a))).join(', ')})`;
  test(`wiring: ${title.slice(0, 120)}`, () => {
    const call = () => kelvo[row.fn](...row.args);
    if (row.code) {
      throwsWith(call, row.code, row.message);
    } else if (row.check) {
      row.check(call());
    } else {
      assert.deepStrictEqual(call(), row.expect);
    }
  });
}

test('every catalog function has a wiring row', () => {
  const names = new Set(wiringRows.map((r) => r.fn));
  assert.strictEqual(names.size, 18);
});

// ---- the catalog directory -------------------------------------------------------


test('write then load gives back the decomposed files with their decomposed keys', () => {
  const corpus = require('../../examples/data/mcp-tools.json');
  const tools = [toolT, ...corpus.servers.flatMap((s) => s.tools)];
  const index = kelvo.buildCatalogFromTools(tools);
  const dir = tempDir();
  assert.strictEqual(kelvo.writeCatalogIndex(index, dir), undefined);
  assert.deepStrictEqual(listFiles(dir), Object.keys(index.files).sort());
  for (const [key, text] of Object.entries(index.files)) {
    assert.strictEqual(fs.readFileSync(path.join(dir, key), 'utf8'), text, key);
  }

  const loaded = kelvo.loadCatalog(dir);
  assert.deepStrictEqual(Object.keys(loaded), ['json', 'md']);
  // The build's dict under the same prefix differs only in score, order and "tools".
  const built = kelvo.catalogIndexToCatalogDict(index, dir);
  const byPath = (a, b) => (a.file_path < b.file_path ? -1 : a.file_path > b.file_path ? 1 : 0);
  for (const kind of ['json', 'md']) {
    const expected = built[kind].map((c) => ({ ...c, score: 0 })).sort(byPath);
    assert.deepStrictEqual([...loaded[kind]].sort(byPath), expected, kind);
  }

  const decomposedKeys = Object.keys(index.files)
    .filter((k) => k.startsWith('schemas/decomposed/'))
    .sort();
  const loadedKeys = [...loaded.json, ...loaded.md].map((c) => kelvo.toDecomposedKey(c.file_path)).sort();
  assert.deepStrictEqual(loadedKeys, decomposedKeys);
  assert.ok(loaded.json.some((c) => c.file_path === path.join(dir, 'schemas/decomposed/t/color.json')));
  assert.ok(loaded.md.some((c) => c.id === 'red' && c.content === 'red' && c.score === 0));
});

test('a built catalog agrees with the entries converted alone and with the files a builder writes', () => {
  const corpus = require('../../examples/data/mcp-tools.json');
  const { makeTools } = require('../../bench/synthetic_catalog');
  const odd = {
    name: 'outil_caf\u00e9',
    description: 'd\u00e9crit \u{1F600}',
    input_schema: { type: 'object', properties: { m: { enum: ['__proto__', '123', 'caf\u00e9', 1.5, 2 ** 40] } } },
  };
  const catalogs = [[toolT, odd, ...corpus.servers.flatMap((s) => s.tools)], makeTools(300)];
  for (const tools of catalogs) {
    const { entries } = kelvo.anthropicToolsToCatalogEntries(tools);
    const dir = tempDir();
    const builder = new kelvo.CatalogBuilder(false, dir);
    for (const entry of entries) builder.addTool(entry);
    for (const index of [kelvo.buildCatalogFromTools(tools), builder.writeCatalog()]) {
      assert.deepStrictEqual(Object.keys(index), ['tools', 'files']);
      assert.deepStrictEqual(index.tools, entries);
      assert.deepStrictEqual(JSON.parse(index.files['tools.json']), entries);
      assert.deepStrictEqual(listFiles(dir), Object.keys(index.files).sort());
      for (const [key, text] of Object.entries(index.files)) {
        assert.strictEqual(text, fs.readFileSync(path.join(dir, key), 'utf8'), key);
      }
    }
  }
});

test('writing a smaller catalog prunes what the larger one left; prune false keeps it', () => {
  const dir = tempDir();
  kelvo.writeCatalogIndex(kelvo.buildCatalogFromTools([toolT, toolU]), dir);
  fs.writeFileSync(path.join(dir, '.keep'), '');
  const small = kelvo.buildCatalogFromTools([toolU]);

  kelvo.writeCatalogIndex(small, dir, false);
  assert.ok(fs.existsSync(path.join(dir, 'schemas/decomposed/t/color.json')));

  kelvo.writeCatalogIndex(small, dir, null);
  assert.deepStrictEqual(listFiles(dir), [...Object.keys(small.files), '.keep'].sort());
  assert.ok(!fs.existsSync(path.join(dir, 'schemas/decomposed/t')));
});

test('omitted or null directory and prune take the configured defaults', () => {
  const saved = pathSettings();
  const dir = tempDir();
  try {
    kelvo.configurePathConstants({ ...saved, defaultCatalogDir: dir, writeCatalogPrune: false });
    fs.writeFileSync(path.join(dir, 'stray.txt'), 'x');
    kelvo.writeCatalogIndex(kelvo.buildCatalogFromTools([toolU]));
    assert.ok(fs.existsSync(path.join(dir, 'schemas/decomposed/u.json')));
    assert.ok(fs.existsSync(path.join(dir, 'stray.txt')), 'configured prune false');

    kelvo.configurePathConstants({ ...saved, defaultCatalogDir: dir, writeCatalogPrune: true });
    kelvo.writeCatalogIndex(kelvo.buildCatalogFromTools([toolU]), null, null);
    assert.ok(!fs.existsSync(path.join(dir, 'stray.txt')), 'configured prune true');
  } finally {
    kelvo.configurePathConstants(saved);
  }
});

test('a value that is no catalog index never prunes', () => {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'precious.txt'), 'x');
  for (const value of [{}, [], 'text', { files: [] }, { tools: [] }]) {
    throwsWith(
      () => kelvo.writeCatalogIndex(value, dir),
      'GenericFailure',
      'not a catalog index (no "files" object): refusing to prune the catalog directory',
    );
    assert.deepStrictEqual(fs.readdirSync(dir), ['precious.txt']);
  }
  // Without pruning it is read tolerantly as an empty index.
  kelvo.writeCatalogIndex({}, dir, false);
  assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['precious.txt', 'schemas']);
});

test('unsafe file keys are refused before anything is written or removed', () => {
  const dir = tempDir();
  const target = path.join(dir, 'cat');
  fs.mkdirSync(target);
  fs.writeFileSync(path.join(target, 'stale.txt'), 'x');
  const rows = [
    ['../escape.json', /"\.\.\/escape\.json": a "\.\." component is not allowed$/],
    ['a/../b.json', /"a\/\.\.\/b\.json": a "\.\." component is not allowed$/],
    [path.join(dir, 'abs.json'), /absolute path/],
    ['', /key "": empty key/],
    ['a\u0000b', /"a\\u0000b": contains a NUL byte/],
  ];
  for (const [key, message] of rows) {
    throwsWith(
      () => kelvo.writeCatalogIndex({ files: { [key]: 'evil', 'tools.json': '[]' } }, target),
      'GenericFailure',
      message,
    );
    assert.deepStrictEqual(fs.readdirSync(target), ['stale.txt']);
    assert.deepStrictEqual(fs.readdirSync(dir), ['cat']);
  }
});

test('a write failure throws the operating system text', () => {
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'tools.json'));
  throwsWith(
    () => kelvo.writeCatalogIndex({ files: { 'tools.json': '[]' } }, dir),
    'GenericFailure',
    'Is a directory (os error 21)',
  );
});

test('both catalog writers touch nothing outside their directory through a link', () => {
  const index = kelvo.buildCatalogFromTools([toolT, toolU]);
  const writers = [
    ['writeCatalogIndex', (dir) => kelvo.writeCatalogIndex(index, dir)],
    ['CatalogBuilder.writeCatalog', (dir) => {
      const builder = new kelvo.CatalogBuilder(false, dir);
      for (const tool of [toolT, toolU]) builder.addTool(kelvo.anthropicToolToCatalogEntry(tool));
      return builder.writeCatalog();
    }],
  ];
  const links = [
    // [what, link name below the catalog, what it points at, thrown message or null]
    ['a file link', 'tools.json', 'victim.json', null],
    ['a directory link', 'schemas', 'elsewhere', (dir) => `refused to write through the symbolic link ` +
      `${JSON.stringify(path.join(dir, 'schemas'))}: nothing below the target directory is reached through a link`],
  ];
  for (const [writer, write] of writers) {
    for (const [what, name, target, message] of links) {
      const root = tempDir();
      const dir = path.join(root, 'cat');
      fs.mkdirSync(dir);
      fs.mkdirSync(path.join(root, 'elsewhere'));
      fs.writeFileSync(path.join(root, 'victim.json'), 'precious');
      fs.symlinkSync(path.join(root, target), path.join(dir, name));
      if (message) throwsWith(() => write(dir), 'GenericFailure', message(dir));
      else write(dir);
      assert.strictEqual(fs.readFileSync(path.join(root, 'victim.json'), 'utf8'), 'precious', `${writer}, ${what}`);
      assert.deepStrictEqual(fs.readdirSync(path.join(root, 'elsewhere')), [], `${writer}, ${what}`);
      if (!message) assert.ok(fs.lstatSync(path.join(dir, name)).isFile(), `${writer}, ${what}: the link is replaced`);
    }
  }
});

test('loading a directory without catalog files warns and gives two empty lists', () => {
  const dir = tempDir();
  kelvo.writeCatalogIndex(kelvo.buildCatalogIndex([], []), dir);
  assert.deepStrictEqual(kelvo.loadCatalog(dir), { json: [], md: [] });
});

test('loading a catalog with a file that is not JSON throws the reader message', () => {
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'schemas/decomposed'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'schemas/decomposed/bad.json'), '{"a": ');
  throwsWith(() => kelvo.loadCatalog(dir), 'GenericFailure', / at line 1 column \d+$/);
});

// One nesting limit, 127 levels, for every value a catalog call takes. The index and dict hold
// a tool entry two levels down, so a build refuses an entry deeper than 125 levels (an input
// schema deeper than 123): whatever it builds, the other calls take back from the index, the
// dict and the directory it is written to.
test('a schema the build takes is one every catalog call takes back', () => {
  const refused = /^JSON value nested deeper than 127 levels/;
  const nested = (steps, wrap) => {
    let schema = { type: 'string' };
    for (let i = 0; i < steps; i++) schema = wrap(schema);
    return schema;
  };
  const properties = (inner) => ({ type: 'object', properties: { p: inner } });
  const recomposedFrom = (index, dir) => {
    const dict = kelvo.catalogIndexToCatalogDict(index);
    kelvo.writeCatalogIndex(index, dir);
    const loaded = kelvo.loadCatalog(dir);
    assert.strictEqual(kelvo.catalogToolCount(index), 1);
    assert.strictEqual(kelvo.catalogToolCount(dict), 1);
    assert.ok(kelvo.DecomposedCatalog.fromCatalogIndex(index).hasJson('schemas/decomposed/t.json'));
    return [
      kelvo.retrieveTools({ json: dict.json }, index),
      kelvo.retrieveTools({ json: dict.json }, dict),
      kelvo.retrieveTools({ json: loaded.json }, loaded),
    ];
  };
  // Steps of "properties": 61 make 123 levels of schema, 62 make 125 (the arguments still fit
  // the limit, the index would not), 63 make 127 (the arguments do not fit).
  const rows = [
    { steps: 61, code: null },
    { steps: 62, code: 'GenericFailure' },
    { steps: 63, code: 'InvalidArg' },
  ];
  for (const { steps, code } of rows) {
    const schema = nested(steps, properties);
    const tool = { name: 't', description: 'd', input_schema: schema };
    const entry = kelvo.prepareToolEntry('', 't', 'd', schema);
    if (code === null) {
      const expected = [{ description: 'd', inputSchema: schema, name: 't' }];
      for (const recomposed of recomposedFrom(kelvo.buildCatalogFromTools([tool]), tempDir())) {
        assert.deepStrictEqual(recomposed, expected, `${steps} steps`);
      }
      continue;
    }
    throwsWith(() => kelvo.buildCatalogFromTools([tool]), code, refused);
    throwsWith(() => kelvo.buildCatalogIndex([entry], []), code, refused);
    throwsWith(() => new kelvo.CatalogBuilder(true).addTool(entry), code, refused);
  }

  // Whatever keyword nests the schema, the deepest one the build takes is taken back.
  const wraps = {
    properties,
    anyOf: (inner) => ({ anyOf: [{ type: 'null' }, inner] }),
    items: (inner) => ({ type: 'array', items: inner }),
    'items array': (inner) => ({ type: 'array', items: [{ type: 'null' }, inner] }),
    additionalProperties: (inner) => ({ type: 'object', additionalProperties: inner }),
    patternProperties: (inner) => ({ type: 'object', patternProperties: { '^a': inner } }),
    not: (inner) => ({ not: inner }),
  };
  for (const [keyword, wrap] of Object.entries(wraps)) {
    const build = (steps) =>
      kelvo.buildCatalogFromTools([{ name: 't', description: 'd', input_schema: nested(steps, wrap) }]);
    let deepest = null;
    for (let steps = 1; ; steps++) {
      try {
        deepest = build(steps);
      } catch (err) {
        assert.match(err.message, refused, keyword);
        break;
      }
    }
    const [fromIndex, ...others] = recomposedFrom(deepest, tempDir());
    for (const recomposed of others) assert.deepStrictEqual(recomposed, fromIndex, keyword);
  }
});
