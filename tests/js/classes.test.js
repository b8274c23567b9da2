'use strict';

// The DecomposedCatalog and CatalogBuilder classes: each member's wiring, the
// static factories, instances of one class where another is expected, worker
// threads, and instances collected without growth in memory. Catalogs are
// written into fresh temporary directories, never the working one.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const kelvo = require('../..');
const { throwsWith, tempDir, listFiles, withPaths } = require('./helpers');

const { DecomposedCatalog, CatalogBuilder } = kelvo;
const addonPath = require.resolve('../..');


// Entry of tool `name` on `server`: a required "a", an optional enum "colour".
function entry(server, name, colours = ['red', 'blue']) {
  return kelvo.prepareToolEntry(server, name, `Tool ${name}`, {
    type: 'object',
    properties: { a: { type: 'string' }, colour: { type: 'string', enum: colours } },
    required: ['a'],
  });
}

const rootPath = 'catalog/schemas/decomposed/t.json';
const dictWithT = {
  json: [
    { file_path: rootPath, content: { name: 't', inputSchema: { type: 'object' } } },
    { file_path: 'catalog/elsewhere/x.json', content: { ignored: true } },
    { file_path: 'catalog/schemas/decomposed/s.json', content: 'not an object' },
  ],
  md: [],
};

// ---- DecomposedCatalog -----------------------------------------------------------

test('DecomposedCatalog members: one wiring row each', () => {
  const rows = [
    // constructor
    { make: () => new DecomposedCatalog(), call: (d) => d.toJsonFiles(), expect: {} },
    { make: () => new DecomposedCatalog(null), call: (d) => [d.hasJson(''), d.hasJson('a')], expect: [false, false] },
    {
      // Values of every JSON kind stay; keys are not rewritten; undefined is left out.
      make: () => new DecomposedCatalog({ 'a.json': { x: 1 }, b: 5, c: undefined, [rootPath]: [null] }),
      call: (d) => [d.toJsonFiles(), d.getJson('b'), d.hasJson('c'), d.hasJson('schemas/decomposed/t.json')],
      expect: [{ 'a.json': { x: 1 }, b: 5, [rootPath]: [null] }, 5, false, false],
    },
    { make: () => new DecomposedCatalog({ f: () => 1 }), code: 'InvalidArg', message: /function/ },
    { make: () => new DecomposedCatalog({ n: NaN }), code: 'InvalidArg', message: /not finite/ },
    { make: () => new DecomposedCatalog(null, 'ignored'), call: (d) => d.toJsonFiles(), expect: {} },

    // getJson, hasJson: exact keys only
    { make: () => new DecomposedCatalog({ k: { v: 1 } }), call: (d) => d.getJson('k'), expect: { v: 1 } },
    { make: () => new DecomposedCatalog({ k: { v: 1 } }), call: (d) => d.getJson('K'), expect: null },
    { make: () => new DecomposedCatalog({ k: null }), call: (d) => [d.getJson('k'), d.hasJson('k')], expect: [null, true] },
    { make: () => new DecomposedCatalog(), call: (d) => d.getJson(5), code: 'StringExpected', message: /`5`/ },
    { make: () => new DecomposedCatalog(), call: (d) => d.hasJson(), code: 'StringExpected', message: /`Undefined`/ },

    // resolveKey: the decomposed key when stored, else the path itself when stored, else null
    {
      make: () => new DecomposedCatalog({ 'schemas/decomposed/t.json': {} }),
      call: (d) => [d.resolveKey(rootPath), d.resolveKey('other/schemas/decomposed/t.json'), d.resolveKey('t.json')],
      expect: ['schemas/decomposed/t.json', 'schemas/decomposed/t.json', null],
    },
    { make: () => new DecomposedCatalog({ [rootPath]: {} }), call: (d) => d.resolveKey(rootPath), expect: rootPath },
    { make: () => new DecomposedCatalog(), call: (d) => d.resolveKey({}), code: 'StringExpected', message: /`Object \{\}`/ },

    // static factories
    {
      make: () => DecomposedCatalog.fromCatalogDict(dictWithT),
      call: (d) => [Object.keys(d.toJsonFiles()), d.hasJson(rootPath), d.resolveKey(rootPath)],
      expect: [['schemas/decomposed/t.json'], false, 'schemas/decomposed/t.json'],
    },
    ...['text', [], {}, null].map((value) => ({
      make: () => DecomposedCatalog.fromCatalogDict(value),
      call: (d) => d.toJsonFiles(),
      expect: {},
    })),
    { make: () => DecomposedCatalog.fromCatalogDict(), code: 'InvalidArg', message: /undefined/ },
    { make: () => DecomposedCatalog.fromCatalogIndex('not an index'), call: (d) => d.toJsonFiles(), expect: {} },
    { make: () => DecomposedCatalog.fromCatalogIndex([Symbol('s')]), code: 'InvalidArg', message: /symbol/ },
  ];
  for (const [i, row] of rows.entries()) {
    const what = `row ${i}`;
    if (row.code) {
      throwsWith(() => row.call ? row.call(row.make()) : row.make(), row.code, row.message);
      continue;
    }
    const instance = row.make();
    assert.ok(instance instanceof DecomposedCatalog, what);
    assert.deepStrictEqual(row.call(instance), row.expect, what);
  }
});

test('DecomposedCatalog.fromCatalogIndex keeps the decomposed JSON files only', () => {
  const index = kelvo.buildCatalogIndex([entry('', 't')], ['red', 'blue']);
  const catalog = DecomposedCatalog.fromCatalogIndex(index);
  assert.deepStrictEqual(Object.keys(catalog.toJsonFiles()).sort(),
    ['schemas/decomposed/t.json', 'schemas/decomposed/t/colour.json']);
  assert.deepStrictEqual(catalog.getJson('schemas/decomposed/t/colour.json'),
    JSON.parse(index.files['schemas/decomposed/t/colour.json']));
  for (const absent of ['schemas/full/t.json', 'tools.json', 'schemas/decomposed/red.md']) {
    assert.ok(absent in index.files, absent);
    assert.strictEqual(catalog.hasJson(absent), false, absent);
  }
});

test('DecomposedCatalog results are copies', () => {
  const catalog = new DecomposedCatalog({ k: { list: [1] } });
  catalog.getJson('k').list.push(2);
  const files = catalog.toJsonFiles();
  files.k.list.push(3);
  files.extra = {};
  assert.deepStrictEqual(catalog.toJsonFiles(), { k: { list: [1] } });
  // The constructor copied its argument too.
  const source = { k: { v: 1 } };
  const copied = new DecomposedCatalog(source);
  source.k.v = 2;
  assert.deepStrictEqual(copied.getJson('k'), { v: 1 });
});

test('static factories make ordinary instances without the constructor reading arguments', () => {
  const { fromCatalogDict } = DecomposedCatalog;
  const made = fromCatalogDict(dictWithT); // no `this` needed
  assert.ok(made instanceof DecomposedCatalog);
  assert.strictEqual(Object.getPrototypeOf(made), DecomposedCatalog.prototype);
  assert.strictEqual(made.constructor, DecomposedCatalog);
  // The factory's map is kept, not replaced by an empty one from absent arguments.
  assert.strictEqual(made.hasJson('schemas/decomposed/t.json'), true);
  // Statics cannot be replaced by assignment and are not enumerable.
  assert.throws(() => { DecomposedCatalog.fromCatalogDict = null; }, TypeError);
  assert.strictEqual(DecomposedCatalog.fromCatalogDict, fromCatalogDict);
  assert.ok(!Object.keys(DecomposedCatalog).includes('fromCatalogDict'));
  assert.ok(Object.keys(DecomposedCatalog.prototype).includes('getJson'));
});

// ---- CatalogBuilder ----------------------------------------------------------------

test('CatalogBuilder constructor: optional flag and directory, conversion failures, new required', () => {
  for (const args of [[], [undefined, undefined], [null, null], [true], [false, 'dir'], [true, 'dir', 'ignored']]) {
    assert.ok(new CatalogBuilder(...args) instanceof CatalogBuilder, JSON.stringify(args));
  }
  const failures = [
    [[1], 'BooleanExpected', /boolean/],
    [['true'], 'BooleanExpected', /boolean/],
    [[true, 5], 'StringExpected', 'Failed to convert JavaScript value `5` into type `string`'],
    [[undefined, {}], 'StringExpected', /`Object \{\}`/],
  ];
  for (const [args, code, message] of failures) throwsWith(() => new CatalogBuilder(...args), code, message);
  throwsWith(() => CatalogBuilder(true), 'GenericFailure', "Class constructor CatalogBuilder cannot be invoked without 'new'");
});

test('CatalogBuilder members: one wiring row each', () => {
  const rows = [
    { call: (b) => b.addTool(entry('s', 't')), expect: undefined },
    { call: (b) => b.addTool(), code: 'InvalidArg', message: /undefined/ },
    { call: (b) => b.addTool([1, undefined]), code: 'InvalidArg', message: /undefined/ },
    { call: (b) => b.buildIndex(), expect: { tools: [], files: { 'tools.json': '[]' } } },
    { call: (b) => b.getToolInfo('s', 't'), expect: null },
    { call: (b) => b.getToolInfo('s'), code: 'StringExpected', message: /`Undefined`/ },
    { call: (b) => b.getToolInfo(1, 't'), code: 'StringExpected', message: /`1`/ },
    { call: (b) => b.toCatalogDict(), expect: { json: [], md: [], tools: [] } },
    { call: (b) => b.toCatalogDict(7), code: 'StringExpected', message: /`7`/ },
    { call: (b) => b.writeCatalog(), expect: { tools: [], files: { 'tools.json': '[]' } } },
  ];
  for (const [i, row] of rows.entries()) {
    const builder = new CatalogBuilder(true);
    if (row.code) {
      throwsWith(() => row.call(builder), row.code, row.message);
      // A failed conversion leaves the builder unchanged.
      assert.deepStrictEqual(builder.buildIndex().tools, [], `row ${i}`);
    } else {
      assert.deepStrictEqual(row.call(builder), row.expect, `row ${i}`);
    }
  }
});

test('entries are looked up by server and tool; both entries of a pair are built', () => {
  const builder = new CatalogBuilder(true);
  const first = entry('srv', 't');
  const second = { ...entry('srv', 't', ['green']), id: 't2' };
  builder.addTool(first);
  builder.addTool(second);
  builder.addTool(42);
  assert.deepStrictEqual(builder.getToolInfo('srv', 't'), second);
  assert.strictEqual(builder.getToolInfo('srv', 't2'), null, 'the id is not the key');
  assert.strictEqual(builder.getToolInfo('', 't'), null);
  assert.strictEqual(builder.getToolInfo('', ''), 42, 'no server and no tool: two empty texts');

  const index = builder.buildIndex();
  assert.deepStrictEqual(Object.keys(index), ['tools', 'files']);
  assert.deepStrictEqual(index.tools, [first, second, 42]);
  assert.deepStrictEqual(JSON.parse(index.files['tools.json']), [first, second, 42]);
  for (const key of ['schemas/full/t.json', 'schemas/full/t2.json', 'schemas/decomposed/red.md',
    'schemas/decomposed/green.md']) {
    assert.ok(key in index.files, key);
  }
});

test('buildIndex, toCatalogDict and writeCatalog share one cached index until addTool', () => {
  const builder = new CatalogBuilder(true);
  builder.addTool(entry('', 't'));
  const first = builder.buildIndex();
  // Changing a result does not reach the instance.
  first.tools.push('junk');
  first.files['tools.json'] = 'junk';
  const again = builder.buildIndex();
  assert.deepStrictEqual(again.tools.length, 1);
  assert.notStrictEqual(again.files['tools.json'], 'junk');

  // Built under ".json": a later extension shows only after the next addTool.
  withPaths({ jsonExt: '.schema' }, () => {
    assert.deepStrictEqual(builder.buildIndex(), again);
    assert.deepStrictEqual(builder.writeCatalog(), again);
    builder.addTool(entry('', 'u'));
    const rebuilt = builder.buildIndex();
    assert.deepStrictEqual(rebuilt.tools.map((e) => e.id), ['t', 'u']);
    assert.ok('schemas/full/u.schema' in rebuilt.files);
  });
});

test('toCatalogDict: the configured prefix unless one is given', () => {
  const builder = new CatalogBuilder(true);
  builder.addTool(entry('', 't'));
  const paths = (dict) => dict.json.map((c) => c.file_path).sort();
  assert.deepStrictEqual(paths(builder.toCatalogDict()),
    ['catalog/schemas/decomposed/t.json', 'catalog/schemas/decomposed/t/colour.json']);
  assert.deepStrictEqual(builder.toCatalogDict(null), builder.toCatalogDict());
  assert.deepStrictEqual(paths(builder.toCatalogDict('')),
    ['/schemas/decomposed/t.json', '/schemas/decomposed/t/colour.json']);
  assert.deepStrictEqual(paths(builder.toCatalogDict('x/y')),
    ['x/y/schemas/decomposed/t.json', 'x/y/schemas/decomposed/t/colour.json']);
  withPaths({ catalogPrefix: 'moved' }, () => {
    assert.deepStrictEqual(paths(builder.toCatalogDict()),
      ['moved/schemas/decomposed/t.json', 'moved/schemas/decomposed/t/colour.json']);
  });
  assert.deepStrictEqual(builder.toCatalogDict().md.map((c) => c.content).sort(), ['blue', 'red']);
});

test('writeCatalog: memory-only flag fixed at construction, directory and prune read at write time', () => {
  const root = tempDir();
  const at = (name) => path.join(root, name);

  // Memory-only never creates a directory, whatever the setting says later.
  const memory = withPaths({ builderMemoryOnly: true }, () => new CatalogBuilder(undefined, at('memory')));
  memory.addTool(entry('', 't'));
  assert.deepStrictEqual(memory.writeCatalog(), memory.buildIndex());
  assert.ok(!fs.existsSync(at('memory')));

  // An explicit false writes even when the setting says memory-only.
  withPaths({ builderMemoryOnly: true }, () => {
    const b = new CatalogBuilder(false, at('given'));
    b.addTool(entry('', 't'));
    const written = b.writeCatalog();
    assert.deepStrictEqual(listFiles(at('given')), Object.keys(written.files).sort());
    for (const [key, text] of Object.entries(written.files)) {
      assert.strictEqual(fs.readFileSync(path.join(at('given'), key), 'utf8'), text, key);
    }
  });

  // A given directory wins over the configured default.
  withPaths({ defaultCatalogDir: at('default') }, () => {
    const b = new CatalogBuilder(undefined, at('own'));
    b.addTool(entry('', 't'));
    b.writeCatalog();
    assert.ok(fs.existsSync(path.join(at('own'), 'tools.json')));
    assert.ok(!fs.existsSync(at('default')));
  });

  // Without one, the directory and prune flag configured when writing count.
  const late = withPaths({ defaultCatalogDir: at('early') }, () => new CatalogBuilder(false));
  late.addTool(entry('', 't'));
  fs.mkdirSync(at('late'));
  fs.writeFileSync(path.join(at('late'), 'stale.json'), '{}');
  withPaths({ defaultCatalogDir: at('late'), writeCatalogPrune: false }, () => late.writeCatalog());
  assert.ok(!fs.existsSync(at('early')));
  assert.ok(fs.existsSync(path.join(at('late'), 'schemas/decomposed/t.json')));
  assert.ok(fs.existsSync(path.join(at('late'), 'stale.json')));
  withPaths({ defaultCatalogDir: at('late'), writeCatalogPrune: true }, () => late.writeCatalog());
  assert.ok(!fs.existsSync(path.join(at('late'), 'stale.json')));
});

test('a builder made with the shipped settings writes into "catalog" below the working directory', () => {
  const cwd = tempDir();
  const code = `
    const k = require(${JSON.stringify(addonPath)});
    const b = new k.CatalogBuilder();
    b.addTool(k.prepareToolEntry('', 't', 'Tool t', { type: 'object', properties: {} }));
    const same = JSON.stringify(b.writeCatalog()) === JSON.stringify(b.buildIndex());
    process.stdout.write(JSON.stringify([same, Object.keys(b.buildIndex().files).sort()]));
  `;
  const child = spawnSync(process.execPath, ['-e', code], { cwd, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  const [same, keys] = JSON.parse(child.stdout);
  assert.strictEqual(same, true);
  assert.deepStrictEqual(listFiles(path.join(cwd, 'catalog')), keys);
});

test('a failed write throws the OS message; the builder keeps its entries and index', () => {
  const root = tempDir();
  const blocker = path.join(root, 'blocker');
  fs.writeFileSync(blocker, '');
  const builder = new CatalogBuilder(false, path.join(blocker, 'cat'));
  builder.addTool(entry('', 't'));
  throwsWith(() => builder.writeCatalog(), 'GenericFailure', 'Not a directory (os error 20)');
  const index = builder.buildIndex();
  assert.deepStrictEqual(index.tools.map((e) => e.id), ['t']);

  fs.rmSync(blocker);
  assert.deepStrictEqual(builder.writeCatalog(), index);
  assert.ok(fs.existsSync(path.join(blocker, 'cat', 'tools.json')));
});

test('unsafe tool ids are refused before anything is written', () => {
  const root = tempDir();
  const builder = new CatalogBuilder(false, path.join(root, 'cat'));
  builder.addTool(entry('', '../../escaped'));
  throwsWith(() => builder.writeCatalog(), 'GenericFailure', /^refused catalog file key /);
  assert.deepStrictEqual(fs.readdirSync(root), []);
});

// ---- across classes ----------------------------------------------------------------

test('an instance of one class is no instance of the other', () => {
  const builder = new CatalogBuilder(true);
  const catalog = new DecomposedCatalog({ k: {} });
  const context = new kelvo.PolicyContext();
  const strangers = [catalog, context, {}, Object.create(CatalogBuilder.prototype), undefined];
  for (const stranger of strangers) {
    for (const [method, args] of [['addTool', [{}]], ['buildIndex', []], ['writeCatalog', []]]) {
      throwsWith(() => CatalogBuilder.prototype[method].call(stranger, ...args), 'InvalidArg',
        'Failed to unwrap exclusive reference of `CatalogBuilderNapi` type from napi value');
    }
  }
  for (const stranger of [builder, context, {}, Object.create(DecomposedCatalog.prototype)]) {
    for (const method of ['getJson', 'hasJson', 'resolveKey', 'toJsonFiles']) {
      throwsWith(() => DecomposedCatalog.prototype[method].call(stranger, 'k'), 'InvalidArg',
        'Failed to unwrap exclusive reference of `DecomposedCatalogNapi` type from napi value');
    }
  }
  const systemPolicy = Object.getOwnPropertyDescriptor(kelvo.PolicyContext.prototype, 'systemPolicy');
  for (const stranger of [builder, catalog]) {
    throwsWith(() => systemPolicy.get.call(stranger), 'InvalidArg',
      'Failed to unwrap exclusive reference of `PolicyContextNapi` type from napi value');
  }
  // Neither instance was read or changed.
  assert.deepStrictEqual(builder.buildIndex().tools, []);
  assert.deepStrictEqual(catalog.toJsonFiles(), { k: {} });
});

test('an instance argument must be of its own class', () => {
  const recover = 'Failed to recover `PolicyContextNapi` type from napi value';
  for (const stranger of [new DecomposedCatalog(), new CatalogBuilder(true), {}]) {
    throwsWith(() => kelvo.effectivePolicy(stranger, 'tool'), 'InvalidArg', recover);
  }
  assert.strictEqual(typeof kelvo.effectivePolicy(new kelvo.PolicyContext(), 'tool'), 'string');
});

test('an instance where a string-keyed map is expected fails on its inherited methods', () => {
  const catalog = new DecomposedCatalog({ k: { v: 1 } });
  const functionInJson = 'a function cannot be represented as a JSON value';
  throwsWith(() => new DecomposedCatalog(catalog), 'InvalidArg', functionInJson);
  throwsWith(() => kelvo.retrieveCore({}, catalog, {}), 'InvalidArg', functionInJson);
  // The plain copy is what the map arguments take.
  assert.deepStrictEqual(new DecomposedCatalog(catalog.toJsonFiles()).toJsonFiles(), { k: { v: 1 } });
  assert.deepStrictEqual(kelvo.retrieveCore({}, catalog.toJsonFiles(), {}), []);
});

test('a builder\'s index through DecomposedCatalog feeds retrieveCore', () => {
  const builder = new CatalogBuilder(true);
  builder.addTool(entry('', 't'));
  const files = DecomposedCatalog.fromCatalogIndex(builder.buildIndex()).toJsonFiles();
  const results = { json: [{ file_path: 'catalog/schemas/decomposed/t/colour.json', score: 0.9 }] };
  const [tool, ...rest] = kelvo.retrieveCore(results, files, {});
  assert.deepStrictEqual(rest, []);
  assert.strictEqual(tool.name, 't');
  assert.deepStrictEqual(Object.keys(tool.inputSchema.properties).sort(), ['a', 'colour']);
});

// ---- threads and memory ------------------------------------------------------------

test('worker threads have their own classes and instances', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const k = require(${JSON.stringify(addonPath)});
    const b = new k.CatalogBuilder(true);
    b.addTool(k.prepareToolEntry('s', 't', 'Tool t',
      { type: 'object', properties: { c: { type: 'string', enum: ['x'] } } }));
    const d = k.DecomposedCatalog.fromCatalogIndex(b.buildIndex());
    parentPort.postMessage([d instanceof k.DecomposedCatalog, Object.keys(d.toJsonFiles()).sort(),
      b.getToolInfo('s', 't').id]);
  `;
  const results = await Promise.all([1, 2, 3, 4].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const r of results) {
    assert.deepStrictEqual(r, [true, ['schemas/decomposed/t.json', 'schemas/decomposed/t/c.json'], 't']);
  }
  // The main thread's classes still work once the workers are gone.
  const again = DecomposedCatalog.fromCatalogDict(dictWithT);
  assert.ok(again instanceof DecomposedCatalog);
  assert.ok(new CatalogBuilder(true).buildIndex().files['tools.json'] === '[]');
});

test('instances created and collected leave no growth in memory', () => {
  // Each round makes instances holding some tens of kilobytes of native data;
  // were they never released, the resident size would grow by gigabytes.
  const code = `
    const k = require(${JSON.stringify(addonPath)});
    const colours = Array.from({ length: 40 }, (_, i) => 'colour-' + i);
    const entry = k.prepareToolEntry('s', 't', 'x'.repeat(4000),
      { type: 'object', properties: { c: { type: 'string', enum: colours }, d: { type: 'string' } } });
    const files = {};
    for (let i = 0; i < 40; i++) files['k' + i] = { text: 'y'.repeat(500) };
    function round() {
      for (let i = 0; i < 300; i++) {
        const b = new k.CatalogBuilder(true);
        b.addTool(entry);
        const index = b.buildIndex();
        k.DecomposedCatalog.fromCatalogIndex(index);
        new k.DecomposedCatalog(files);
      }
    }
    async function settle() {
      for (let i = 0; i < 3; i++) {
        global.gc();
        await new Promise((resolve) => setImmediate(resolve));
      }
    }
    (async () => {
      for (let i = 0; i < 10; i++) { round(); await settle(); }
      const before = process.memoryUsage().rss;
      for (let i = 0; i < 40; i++) { round(); await settle(); }
      const after = process.memoryUsage().rss;
      process.stdout.write(JSON.stringify({ before, after }));
    })();
  `;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', code], { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  const { before, after } = JSON.parse(child.stdout);
  const grownMiB = (after - before) / (1024 * 1024);
  assert.ok(grownMiB < 64, `resident size grew by ${grownMiB.toFixed(1)} MiB`);
});
