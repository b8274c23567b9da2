'use strict';

// The retrieval functions: a real round trip from tool definitions through a
// scored search to pruned schemas in request order, the context argument, the
// bare recomposition, the removed-chunk report and survivor keys.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const kelvo = require('../..');
const { throwsWith } = require('./helpers');

const tools = require('../fixtures/policies/tools.json');

const index = kelvo.buildCatalogFromTools(tools);
const dict = kelvo.catalogIndexToCatalogDict(index);

const DEFAULTS = [0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'];

// A search's kept chunks: the dict's chunks under these decomposed tails, with scores.
function scored(section, scores) {
  return dict[section]
    .filter((chunk) => chunk.file_path.split('decomposed/')[1] in scores)
    .map((chunk) => ({ ...chunk, score: scores[chunk.file_path.split('decomposed/')[1]] }));
}

function byName(list) {
  return Object.fromEntries(list.map((tool) => [tool.name, tool]));
}

function sortedByName(list) {
  return [...list].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

const QUERY = { description: 'What to look for.', type: 'string' };
const mode = (values) => ({ description: 'Search mode.', enum: values, type: 'string' });
const KIND = { description: 'Kind of item.', enum: ['doc', 'code'], type: 'string' };
const LIMIT = { description: 'Most results.', type: 'integer' };

function searchTool(properties, modeValues = ['fast', 'deep', 2]) {
  return {
    description: 'Search the index.',
    inputSchema: {
      properties: { ...properties, mode: mode(modeValues), query: QUERY },
      required: ['query', 'mode'],
      type: 'object',
    },
    name: 'search',
  };
}

function mcpTool(properties, levelValues = ['2', 'low']) {
  return {
    description: 'Remote tool.',
    inputSchema: {
      properties: { level: { description: 'Level.', enum: levelValues, type: 'string' }, ...properties },
      required: ['level'],
      type: 'object',
    },
    name: 'mcp__srv__x',
  };
}

const searchRootOnly = { json: scored('json', { 'search.json': 0.9 }), md: [] };

test('round trip: built catalog, scored search, retrieval, request order', () => {
  const results = {
    json: scored('json', {
      'search.json': 0.9,
      'search/filter/kind.json': '0.8',
      'mcp__srv__x.json': 0.7,
      'mcp__srv__x/note.json': 0.3,
    }),
    md: scored('md', { 'deep.md': 0.9, 'code.md': ' 0.6 ' }),
  };
  const retrieved = kelvo.retrieveTools(results, index, true, ['2']);
  const request = [{ name: 'mcp__srv__x' }, { name: 'absent' }, { name: 'search' }];
  const ordered = kelvo.mergeToolsPreservingOrder(request, byName(retrieved), {});
  assert.deepStrictEqual(ordered, [
    // prune_all for MCP tools: no preserve set, so "2" and "low" (both unscored) keep their order;
    // note scored 0.3 fails the score filter.
    mcpTool({}),
    searchTool(
      {
        // The nested kind brings its enclosing filter, whose required limit stands inline.
        filter: {
          description: 'Narrow the results.',
          properties: { kind: { ...KIND, enum: ['code', 'doc'] }, limit: LIMIT },
          required: ['limit'],
          type: 'object',
        },
      },
      // prune_optional: the given system value 2 is preserved first, then by score.
      [2, 'deep', 'fast'],
    ),
  ]);
  // Without the score filter the low-scored note comes back too.
  const unfiltered = byName(kelvo.retrieveTools(results, index, null, ['2']));
  assert.deepStrictEqual(unfiltered.mcp__srv__x.inputSchema.properties.note, { description: 'Free note.', type: 'string' });
});

test('the score filter: at or below the decomposed score drops, above keeps', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(...DEFAULTS));
  const at = (score) => ({ json: scored('json', { 'search.json': score }) });
  const rows = [
    [0.5, true, 0], ['0.5', true, 0], [0.51, true, 1], [' 0.7 ', true, 1], ['nan', true, 1], ['abc', true, 0],
    [true, true, 0], [0.5, false, 1], [0.5, undefined, 1],
  ];
  for (const [score, flag, count] of rows) {
    assert.strictEqual(kelvo.retrieveTools(at(score), index, flag).length, count, `${score} ${flag}`);
  }
  kelvo.configureRuntimeDefaults(0.1, 0.2, 0.003, 3, 'prune_optional', 'prune_all');
  assert.strictEqual(kelvo.retrieveTools(at(0.2), index, true).length, 1);
});

test('results that are not an object yield nothing; retrieveCore takes an array', () => {
  const chunks = searchRootOnly.json;
  assert.deepStrictEqual(kelvo.retrieveTools(chunks, index), []);
  assert.deepStrictEqual(kelvo.retrieveTools('x', index), []);
  const files = Object.fromEntries(
    Object.entries(index.files).filter(([key]) => key.endsWith('.json') && key.startsWith('schemas/decomposed/'))
      .map(([key, text]) => [key, JSON.parse(text)]),
  );
  assert.deepStrictEqual(kelvo.retrieveCore(chunks, files, {}), [searchTool({})]);
});

test('a catalog dict serves the policies only: tools come from the results\' own chunks', () => {
  const results = { json: scored('json', { 'search/filter.json': 0.9 }) };
  const [tool] = kelvo.retrieveTools(results, dict);
  // No root among the results and no decomposed catalog: the placeholder base.
  assert.deepStrictEqual(tool, {
    inputSchema: {
      properties: { filter: { description: 'Narrow the results.', properties: { limit: LIMIT }, required: ['limit'], type: 'object' } },
      type: 'object',
    },
    name: 'search',
  });
});

test('a result chunk\'s content wins over the catalog\'s copy', () => {
  const root = { ...searchRootOnly.json[0] };
  root.content = { ...root.content, description: 'Changed.' };
  const [tool] = kelvo.retrieveTools({ json: [root] }, index);
  assert.strictEqual(tool.description, 'Changed.');
});

test('context argument: absent forms, instances and plain objects', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(...DEFAULTS));
  const results = { json: scored('json', { 'search.json': 0.9 }) };
  const plain = kelvo.retrieveTools(results, index);
  assert.deepStrictEqual(plain, [searchTool({})]);
  for (const absent of [undefined, null]) {
    assert.deepStrictEqual(kelvo.retrieveTools(results, index, undefined, undefined, absent), plain);
  }
  // Unknown names leave the defaults; an array is an object without the fields.
  for (const context of [{ systemPolicy: 'bogus' }, [], { perTool: { search: 'nope' } }]) {
    assert.deepStrictEqual(kelvo.retrieveTools(results, index, undefined, undefined, context), plain);
  }

  // A description policy reinstates the missing optional chunks without their descriptions.
  const reinstated = searchTool({
    filter: { properties: { kind: { enum: ['doc', 'code'], type: 'string' }, limit: { type: 'integer' } }, required: ['limit'], type: 'object' },
  });
  const instance = new kelvo.PolicyContext('always_include', 'prune_all');
  instance.perTool = { search: 'prune_optional_descriptions' };
  const fromObject = { systemPolicy: 'always_include', mcpPolicy: 'prune_all', perTool: { search: 'prune_optional_descriptions' } };
  assert.deepStrictEqual(kelvo.retrieveTools(results, index, false, null, instance), [reinstated]);
  assert.deepStrictEqual(kelvo.retrieveTools(results, index, false, null, fromObject), [reinstated]);

  // The defaults are read at the call.
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional_descriptions', 'prune_all');
  assert.deepStrictEqual(kelvo.retrieveTools(results, index), [reinstated]);
});

test('context argument: anything but an object fails with one message', () => {
  const message = 'Value is none of these types `PolicyContextNapi`, `PolicyContextJs`, ';
  for (const context of ['prune_all', 5, true, () => {}, Symbol('s'), { systemPolicy: 5 },
    { perTool: { t: 1 } }, { mcpPolicy: null }, { systemPolicy: null }, { perTool: null }, { perTool: { t: null } },
    { perTool: { t: Symbol('s') } }, { systemPolicy: { toString() { throw new Error('not shown'); } } }]) {
    throwsWith(() => kelvo.retrieveTools({}, index, false, null, context), 'InvalidArg', message);
  }
  // A throwing getter's exception propagates unchanged, on the context or inside a field.
  const boom = new Error('boom');
  for (const context of [{ get systemPolicy() { throw boom; } }, { perTool: { get t() { throw boom; } } }]) {
    assert.throws(() => kelvo.retrieveTools({}, index, false, [], context), (e) => e === boom);
  }
});

test('argument conversion failures come in order, before anything runs', () => {
  throwsWith(() => kelvo.retrieveTools(), 'InvalidArg');
  throwsWith(() => kelvo.retrieveTools({}, undefined), 'InvalidArg');
  throwsWith(() => kelvo.retrieveTools({}, index, 'yes'), 'BooleanExpected');
  throwsWith(() => kelvo.retrieveTools({}, index, false, 'a'), 'ArrayExpected', 'Failed to get Array length');
  throwsWith(() => kelvo.retrieveTools({}, index, false, ['a', 1]), 'StringExpected');
  throwsWith(() => kelvo.retrieveTools({ json: [NaN] }, index, 'yes'), 'InvalidArg');
  // Either map given null, undefined or nothing fails with a code, as other wrong arguments do.
  for (const args of [[null, {}], [undefined, {}], [], [{}, null], [{}, undefined], [{}]]) {
    throwsWith(() => kelvo.retrieveCore({ json: [], md: [] }, ...args), 'ObjectExpected', 'Failed to get property names of given object');
  }
  throwsWith(() => kelvo.retrieveCore({}, {}, {}, 1), 'BooleanExpected');
  throwsWith(() => kelvo.retrieveCore({}, {}, {}, false, { pruneOptionalTools: null }), 'ArrayExpected',
    'Failed to get Array length on PolicyOptions.pruneOptionalTools');
  throwsWith(() => kelvo.retrieveCore({}, {}, {}, false, { systemPreserve: ['a', 1], mcpPreserve: 2 }), 'StringExpected',
    / on PolicyOptions\.systemPreserve$/);
  throwsWith(() => kelvo.removedChunks(dict, {}, 0), 'BooleanExpected');
  throwsWith(() => kelvo.chunkSurvivorKey({}, 5), 'StringExpected');
});

test('retrieveCore: overrides win, options choose preserve sets', () => {
  const files = { 'schemas/decomposed/search.json': JSON.parse(index.files['schemas/decomposed/search.json']), skip: undefined };
  const results = { json: [{ file_path: 'catalog/schemas/decomposed/search.json' }], md: [{ content: 'deep', score: 0.9 }] };
  const rows = [
    [undefined, ['deep', 'fast', 2]],
    [{}, ['deep', 'fast', 2]],
    [{ pruneOptionalTools: ['search'], systemPreserve: ['2'] }, [2, 'deep', 'fast']],
    [{ pruneOptionalTools: ['search'], systemPreserve: ['2'], requiredByTool: { search: [] } }, ['deep', 'fast', 2]],
    [{ pruneOptionalTools: ['search'], mcpPreserve: ['fast'], requiredEnumValuesByTool: { other: ['2'] } }, ['fast', 'deep', 2]],
    [{ pruneOptionalTools: ['search'], requiredByTool: { search: ['2', 'fast'], t: undefined } }, ['fast', 2, 'deep']],
  ];
  for (const [options, values] of rows) {
    const [tool] = kelvo.retrieveCore(results, files, {}, undefined, options);
    assert.deepStrictEqual(tool.inputSchema.properties.mode.enum, values, JSON.stringify(options));
  }
  const overrides = { 'schemas/decomposed/search.json': { name: 'search', inputSchema: { type: 'object' } } };
  assert.deepStrictEqual(kelvo.retrieveCore(results, files, overrides), [{ inputSchema: { type: 'object' }, name: 'search' }]);
});

test('a result file the catalog lacks warns on standard error, one line each', () => {
  const script = `
    const kelvo = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const out = kelvo.retrieveCore({ json: [{ file_path: 'catalog/schemas/decomposed/gone.json' }, { file_path: 'x/y.json' }] }, {}, {});
    process.stdout.write(JSON.stringify(out));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.stdout, '[]');
  assert.strictEqual(run.stderr,
    'Warning: File not found: catalog/schemas/decomposed/gone.json\nWarning: File not found: x/y.json\n');
});

test('removedChunks: what the search dropped, in catalog order', () => {
  const tails = (list) => list.map((chunk) => chunk.file_path.split('decomposed/')[1]);
  const results = {
    json: [
      { file_path: 'schemas/decomposed/search.json', score: 0.9 },
      { file_path: '/elsewhere/schemas/decomposed/search/filter.json', score: 0.5 },
    ],
    md: [{ file_path: 'schemas/decomposed/deep.md' }, { content: 'fast' }],
  };
  const report = kelvo.removedChunks(dict, results);
  assert.deepStrictEqual(Object.keys(report), ['json', 'md']);
  assert.deepStrictEqual(tails(report.json), ['mcp__srv__x.json', 'mcp__srv__x/note.json', 'search/filter/kind.json']);
  // "fast" as bare content matches only chunks without a file path.
  assert.deepStrictEqual(tails(report.md), ['2.md', 'code.md', 'doc.md', 'fast.md', 'low.md']);
  assert.deepStrictEqual(report.json[0], dict.json[0]);
  // The score filter drops the 0.5 chunk's survival.
  assert.deepStrictEqual(tails(kelvo.removedChunks(dict, results, true).json),
    ['mcp__srv__x.json', 'mcp__srv__x/note.json', 'search/filter.json', 'search/filter/kind.json']);
  for (const notAnObject of [[], 'x', null]) {
    assert.deepStrictEqual(kelvo.removedChunks(dict, notAnObject), { json: dict.json, md: dict.md });
  }
  assert.deepStrictEqual(kelvo.removedChunks([1], {}), { json: [], md: [] });
});

test('chunkSurvivorKey', () => {
  const rows = [
    [{ file_path: 'catalog/schemas/decomposed/t/a.json' }, 'json', 'schemas/decomposed/t/a.json'],
    [{ file_path: 'catalog/schemas/decomposed/t/a.json', content: 'x' }, 'md', 'schemas/decomposed/t/a.json'],
    [{ file_path: 'tools.json' }, 'json', 'tools.json'],
    [{ content: 'red' }, 'md', 'md:content:red'],
    [{ content: 'red' }, 'json', null],
    [{ content: 1 }, 'md', null],
    ['catalog/schemas/decomposed/t.json', 'json', null],
  ];
  for (const [chunk, kind, key] of rows) {
    assert.strictEqual(kelvo.chunkSurvivorKey(chunk, kind), key, JSON.stringify([chunk, kind]));
  }
});

test('one tool per retrieved group, in no set order', () => {
  const results = { json: scored('json', { 'search.json': 0.9, 'mcp__srv__x.json': 0.9 }) };
  assert.deepStrictEqual(sortedByName(kelvo.retrieveTools(results, index)).map((tool) => tool.name), ['mcp__srv__x', 'search']);
});

test('properties of a tagged union come back in their own branches', () => {
  const notify = {
    name: 'notify', description: 'send',
    inputSchema: { type: 'object', required: ['target'], properties: { target: { oneOf: [
      { type: 'object', required: ['kind', 'email'],
        properties: { kind: { const: 'mail' }, email: { type: 'string' }, cc: { type: 'string' } } },
      { type: 'object', required: ['kind', 'phone'],
        properties: { kind: { const: 'sms' }, phone: { type: 'string' }, carrier: { type: 'string' } } },
    ] } } },
  };
  const catalog = kelvo.buildCatalogFromTools([notify]);
  const json = ['notify.json', 'notify/target/cc.json', 'notify/target/carrier.json']
    .map((tail) => ({ file_path: `catalog/schemas/decomposed/${tail}`, score: 1 }));
  const [tool] = kelvo.retrieveTools({ json }, catalog);
  const [mail, sms] = tool.inputSchema.properties.target.oneOf;
  assert.deepStrictEqual(Object.keys(mail.properties).sort(), ['cc', 'email', 'kind']);
  assert.deepStrictEqual(Object.keys(sms.properties).sort(), ['carrier', 'kind', 'phone']);
  assert.deepStrictEqual(mail.required, ['kind', 'email']);
});
