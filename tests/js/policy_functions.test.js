'use strict';

// The policy functions, one table row per function: its argument count, cases
// (arguments and result) and failures. Every row is also checked for the rules
// they all share: extra arguments are ignored, inputs are left unchanged, and
// a context argument takes nothing but a PolicyContext instance.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { throwsWith } = require('./helpers');

const { PolicyContext } = kelvo;

const NOT_A_CONTEXT = 'Failed to recover `PolicyContextNapi` type from napi value';
const POLICIES = ['always_include', 'prune_optional', 'prune_all', 'prune_optional_descriptions', 'prune_all_descriptions'];

// "search": required query and mode (enum), optional filter holding an optional
// kind; "mcp__srv__x": required level (enum), optional note; "opt": optional
// properties only, so its decomposed root is empty.
const tools = [
  {
    name: 'search',
    description: 'Search.',
    input_schema: {
      type: 'object',
      properties: {
        query: { type: 'string', description: 'What.' },
        mode: { type: 'string', description: 'Mode.', enum: ['fast', 'deep'] },
        filter: { type: 'object', description: 'Narrow.', properties: { kind: { type: 'string', description: 'Kind.' } } },
      },
      required: ['query', 'mode'],
    },
  },
  {
    name: 'mcp__srv__x',
    description: 'Remote.',
    input_schema: {
      type: 'object',
      properties: { level: { type: 'string', enum: ['low', 'high'] }, note: { type: 'string', description: 'Note.' } },
      required: ['level'],
    },
  },
  {
    name: 'opt',
    description: 'Only optional.',
    input_schema: { type: 'object', properties: { a: { type: 'string' }, b: { type: 'string' } } },
  },
];
const index = kelvo.buildCatalogFromTools(tools);
const dict = kelvo.catalogIndexToCatalogDict(index, 'catalog');

// The catalog's chunk for a key tail such as "search/filter.json", with a score.
function chunk(tail, score) {
  const found = dict.json.find((c) => c.file_path === `catalog/schemas/decomposed/${tail}`);
  assert.ok(found, tail);
  const out = structuredClone(found);
  delete out.score;
  if (score !== undefined) out.score = score;
  return out;
}
const tails = (list) => list.map((c) => (c && c.file_path ? c.file_path.replace('catalog/schemas/decomposed/', '') : c));

function ctx(system, mcp, perTool = {}) {
  const c = new PolicyContext(system, mcp);
  c.perTool = perTool;
  return c;
}

const searchRoot = chunk('search.json');
const mcpRoot = chunk('mcp__srv__x.json');
const optRoot = chunk('opt.json');
const searchLeaf = chunk('search/filter.json');
const mcpLeaf = chunk('mcp__srv__x/note.json');
const prunes = () => ctx('prune_optional', 'prune_all');
const allIncluded = () => ctx('always_include', 'always_include');
const sorted = (list) => [...list].sort();

// want: the expected result, or a function that checks the result.
const rows = [
  // policy names and context decisions
  { fn: 'toolPolicies', arity: 0, cases: [[[], POLICIES]] },
  {
    fn: 'scoringPolicy',
    arity: 1,
    cases: [[['prune_all_descriptions'], 'prune_all'], [['prune_optional_descriptions'], 'prune_optional'],
      [['always_include'], 'always_include']],
    errors: [[['Prune_all'], 'GenericFailure', 'invalid policy: Prune_all'], [[''], 'GenericFailure', 'invalid policy: '],
      [[5], 'StringExpected']],
  },
  {
    fn: 'isDescriptionPolicy',
    arity: 1,
    cases: [[['prune_optional_descriptions'], true], [['prune_all_descriptions'], true], [['prune_all'], false],
      [['Prune_all_descriptions'], false]],
  },
  { fn: 'isSystemToolId', arity: 1, cases: [[['mcp__'], false], [['mcp_x'], true], [[''], true]], errors: [[[undefined], 'StringExpected']] },
  { fn: 'isNonSystemToolId', arity: 1, cases: [[['mcp__'], true], [['mcp_x'], false], [[''], false]] },
  {
    fn: 'effectivePolicy',
    arity: 2,
    cases: [
      [[ctx('prune_optional', 'prune_all_descriptions', { mcp__t: 'always_include' }), 'mcp__u'], 'prune_all_descriptions'],
      [[ctx('prune_optional', 'prune_all_descriptions', { mcp__t: 'always_include' }), 'mcp__t'], 'always_include'],
      [[ctx('prune_optional', 'prune_all'), ''], 'prune_optional'],
    ],
    errors: [[[{}, 't'], 'InvalidArg', NOT_A_CONTEXT], [[prunes(), 5], 'StringExpected']],
  },
  {
    fn: 'toolPassThrough',
    arity: 2,
    cases: [[[ctx('always_include', 'always_include', { t: 'prune_all' }), 't'], false],
      [[ctx('always_include', 'always_include', { t: 'prune_all' }), 'u'], true]],
  },
  {
    fn: 'fullPassThrough',
    arity: 1,
    cases: [[[ctx('always_include', 'always_include', { t: 'prune_all' })], true], [[ctx('always_include', 'prune_all')], false]],
    errors: [[[{ systemPolicy: 'always_include', mcpPolicy: 'always_include' }], 'InvalidArg', NOT_A_CONTEXT]],
  },
  { fn: 'systemToolsPassThrough', arity: 1, cases: [[[ctx('always_include', 'prune_all')], true], [[prunes()], false]] },
  { fn: 'mcpToolsPassThrough', arity: 1, cases: [[[ctx('prune_all', 'always_include')], true], [[prunes()], false]] },
  {
    fn: 'needsPrunedRecompose',
    arity: 1,
    cases: [[[ctx('always_include', 'always_include', { t: 'prune_all' })], false], [[ctx('always_include', 'prune_all')], true]],
  },
  {
    fn: 'needsPartition',
    arity: 1,
    cases: [[[ctx('prune_all', 'prune_all', { t: 'prune_optional_descriptions' })], false],
      [[ctx('prune_all', 'prune_optional_descriptions')], true]],
  },
  {
    fn: 'needsDescriptionReinstate',
    arity: 1,
    cases: [[[ctx('prune_all', 'prune_all', { t: 'prune_optional_descriptions' })], true], [[prunes()], false]],
  },
  {
    fn: 'policyContextFromValues',
    arity: 1,
    cases: [
      [[{ pruning: { policy: { system_tool: 'always_include' }, per_tool: { t: 'prune_all', u: 'bogus', v: 1 } } }],
        (c) => {
          assert.ok(c instanceof PolicyContext);
          assert.deepStrictEqual([c.systemPolicy, c.mcpPolicy, c.perTool], ['always_include', 'prune_all', { t: 'prune_all' }]);
        }],
      [[null], (c) => assert.deepStrictEqual([c.systemPolicy, c.mcpPolicy, c.perTool], ['prune_optional', 'prune_all', {}])],
    ],
    errors: [[[undefined], 'InvalidArg']],
  },
  // classification of tool ids, tool definitions and chunks
  {
    fn: 'chunkToolId',
    arity: 1,
    cases: [[[{ id: '', name: 'mcp__x' }], ''], [[{ id: null }], 'null'], [[{ name: 7 }], '7'], [[5], '']],
    errors: [[[undefined], 'InvalidArg']],
  },
  {
    fn: 'rootToolIdFromChunk',
    arity: 1,
    cases: [[[{ file_path: 'catalog/schemas/decomposed/search/query.json', id: 'other' }], 'search'],
      [[{ file_path: '', name: 't' }], 't'], [['x'], '']],
  },
  { fn: 'isSystemChunk', arity: 1, cases: [[[{ id: 'mcp__a' }], false], [[{}], true], [[3], true]] },
  { fn: 'isNonSystemChunk', arity: 1, cases: [[[{ id: 'mcp__a' }], true], [[{ id: '', name: 'mcp__a' }], false]] },
  { fn: 'isSystemRootChunk', arity: 1, cases: [[[searchRoot], true], [[mcpRoot], false], [[searchLeaf], false]] },
  { fn: 'isMcpRootChunk', arity: 1, cases: [[[mcpRoot], true], [[searchRoot], false], [[mcpLeaf], false]] },
  { fn: 'isSystemOptionalChunk', arity: 1, cases: [[[searchLeaf], true], [[mcpLeaf], false], [[searchRoot], false]] },
  { fn: 'isMcpOptionalChunk', arity: 1, cases: [[[mcpLeaf], true], [[searchLeaf], false], [[mcpRoot], false]] },
  {
    fn: 'isDecomposedToolRootChunk',
    arity: 1,
    cases: [[[searchRoot], true], [[searchLeaf], false], [[{ file_path: 'schemas/decomposed' }], false]],
  },
  {
    fn: 'isDecomposedOptionalPropertyChunk',
    arity: 1,
    cases: [[[searchLeaf], true], [[chunk('search/filter/kind.json')], true], [[searchRoot], false], [[{ file_path: '', name: 't' }], false]],
  },
  {
    fn: 'isDirectRootOptionalPropertyChunk',
    arity: 1,
    cases: [[[searchLeaf], true], [[chunk('search/filter/kind.json')], false], [[searchRoot], false]],
  },
  {
    fn: 'rootChunkPropertiesEmpty',
    arity: 1,
    cases: [[[optRoot], true], [[searchRoot], false], [[chunk('opt/a.json')], false]],
  },
  { fn: 'anthropicToolIsSystem', arity: 1, cases: [[[{}], true], [[1], false], [[{ name: 'mcp__x' }], false], [[{ name: 7 }], true]] },
  { fn: 'anthropicToolIsMcp', arity: 1, cases: [[[{ name: 'mcp__x' }], true], [[{}], false], [[1], false]] },
  {
    fn: 'splitAnthropicTools',
    arity: 1,
    cases: [[[[1, { name: 'mcp__a' }, { name: 'b' }, {}]], (r) => {
      assert.deepStrictEqual(Object.keys(r), ['nonSystem', 'system']);
      assert.deepStrictEqual(r, { nonSystem: [1, { name: 'mcp__a' }], system: [{ name: 'b' }, {}] });
    }]],
    errors: [[[{}], 'ArrayExpected', 'Failed to get Array length'], [[[undefined]], 'InvalidArg']],
  },
  {
    fn: 'stashSystemTools',
    arity: 1,
    cases: [[[[1, {}, { name: 'mcp__a' }, { name: 'b' }, { name: 7 }]], [{}, { name: 'b' }, { name: 7 }]]],
  },
  { fn: 'stashMcpTools', arity: 1, cases: [[[[1, {}, { name: 'mcp__a' }, { name: 'b' }, { name: 7 }]], [{ name: 'mcp__a' }]]] },
  ...['restoreSystemTools', 'restoreMcpTools'].map((fn) => ({
    fn,
    arity: 1,
    cases: [[[[{ b: 1, a: 2 }, 3]], (r) => {
      assert.deepStrictEqual(r, [{ a: 2, b: 1 }, 3]);
      assert.deepStrictEqual(Object.keys(r[0]), ['a', 'b']);
    }]],
  })),
  {
    fn: 'mergeToolsPreservingOrder',
    arity: 3,
    cases: [
      [[[{ name: 'a' }], { a: 1 }, { a: 2 }], [2]],
      [[[{ name: 'a' }, { name: 'b' }, { name: 'a' }, { name: 'c' }, { name: '' }, 4], { a: 'first a', b: 'first b' }, { a: 'second a' }],
        ['second a', 'first b', 'second a']],
    ],
    // A map argument that cannot list its properties fails with a code.
    errors: [[[], null, {}], [[], undefined, {}], [[], {}, null], [[], {}]].map((args) =>
      [args, 'ObjectExpected', 'Failed to get property names of given object']),
  },
  {
    fn: 'directRootOptionalChunksForTool',
    arity: 2,
    cases: [[[[
      { file_path: 'catalog/schemas/decomposed/search/query.json' },
      { file_path: 'schemas/decomposed/search/filter/kind.json' },
      { file_path: 'catalog/schemas/decomposed/search.json' },
      { file_path: 'catalog/schemas/decomposed/other/query.json' },
      5,
    ], 'search'], [{ file_path: 'catalog/schemas/decomposed/search/query.json' }]]],
  },
  // catalog-level policy operations
  {
    fn: 'requestPassThrough',
    arity: 2,
    cases: [[[ctx('always_include', 'always_include', { t: 'prune_all' }), [{ name: 'a' }, { name: '' }, 3]], true],
      [[ctx('always_include', 'always_include', { t: 'prune_all' }), [{ name: 'a' }, { name: 't' }]], false],
      [[prunes(), []], true]],
    errors: [[[prunes(), {}], 'ArrayExpected']],
  },
  {
    fn: 'toolsForCatalog',
    arity: 2,
    cases: [[[ctx('prune_all', 'prune_all', { t: 'always_include' }), [3, { name: '' }, { name: 't' }, { name: 'u' }]],
      [3, { name: '' }, { name: 'u' }]]],
  },
  {
    fn: 'entriesForPolicy',
    arity: 2,
    cases: [[[ctx('prune_all', 'prune_all', { t: 'always_include' }), [{ id: 't' }, { name: 't' }, { id: 'u' }]],
      [{ name: 't' }, { id: 'u' }]]],
  },
  {
    fn: 'partitionCatalog',
    arity: 2,
    cases: [
      [[dict, allIncluded()], (r) => {
        assert.strictEqual(r.length, 2);
        assert.deepStrictEqual(r, [dict, {}]);
      }],
      [[dict, prunes()], ([rest, part]) => {
        assert.deepStrictEqual(tails(part.json), ['opt.json', 'search.json']);
        assert.deepStrictEqual(tails(part.md), ['deep.md', 'fast.md']);
        assert.deepStrictEqual([part.system_required_enum_values, part.mcp_required_enum_values], [['deep', 'fast'], []]);
        assert.deepStrictEqual(part.required_enum_values_by_tool, { opt: [], search: ['deep', 'fast'] });
        assert.strictEqual(rest.json.length + part.json.length, dict.json.length);
        assert.deepStrictEqual(rest.tools, dict.tools);
      }],
    ],
    errors: [[[undefined, {}], 'InvalidArg', /JSON/], [[{}, {}], 'InvalidArg', NOT_A_CONTEXT]],
  },
  {
    fn: 'mergeCatalog',
    arity: 2,
    cases: [[[{ json: [1], md: 'kept' }, { json: [2], md: [3], system_required_enum_values: ['a'] }],
      { json: [1, 2], md: 'kept', system_required_enum_values: ['a'] }], [[5, { json: [2] }], 5]],
  },
  {
    fn: 'catalogNeedsPartition',
    arity: 2,
    cases: [[[dict, ctx('prune_all', 'prune_all')], false], [[dict, ctx('prune_all', 'prune_all', { search: 'prune_optional' })], true],
      [[{}, ctx('prune_optional_descriptions', 'prune_all')], true]],
  },
  {
    fn: 'catalogNeedsPrunedRecompose',
    arity: 2,
    cases: [[[dict, allIncluded()], false],
      [[dict, ctx('always_include', 'always_include', { search: 'prune_optional_descriptions' })], true],
      [[5, ctx('prune_all', 'always_include')], true]],
  },
  {
    fn: 'systemRequiredEnumValues',
    arity: 1,
    cases: [[[{ system_required_enum_values: ['b', 'a', 'b', 1] }], (r) => assert.deepStrictEqual(sorted(r), ['1', 'a', 'b'])],
      [[{ system_required_enum_values: 'b' }], []]],
  },
  {
    fn: 'mcpRequiredEnumValues',
    arity: 1,
    cases: [[[{ mcp_required_enum_values: ['b', 'a', 'b'], system_required_enum_values: ['c'] }],
      (r) => assert.deepStrictEqual(sorted(r), ['a', 'b'])]],
  },
  {
    fn: 'requiredEnumValuesByTool',
    arity: 1,
    cases: [[[{ required_enum_values_by_tool: { t: ['b', 'a', 'b'], u: null, v: [] } }],
      (r) => assert.deepStrictEqual({ t: sorted(r.t), v: r.v, keys: sorted(Object.keys(r)) }, { t: ['a', 'b'], v: [], keys: ['t', 'v'] })]],
  },
  {
    fn: 'filterRecomposeJsonEntries',
    arity: 4,
    cases: [
      [[[searchRoot, chunk('search/filter.json', 0.003), chunk('search/filter/kind.json', 0.0029), 7], prunes(), undefined, undefined],
        (r) => assert.deepStrictEqual(tails(r), ['search.json', 'search/filter.json'])],
      [[[searchRoot, chunk('search/filter.json', 0.003), chunk('search/filter/kind.json', 0.6)], prunes(), 0.5,
        ['catalog/schemas/decomposed/search/filter.json']],
        (r) => assert.deepStrictEqual(tails(r), ['search.json', 'search/filter.json', 'search/filter/kind.json'])],
      [[[searchRoot, chunk('search/filter.json', 1)], ctx('always_include', 'prune_all'), null, []],
        (r) => assert.deepStrictEqual(tails(r), ['search.json'])],
    ],
    errors: [[[[], prunes(), 'high', undefined], 'NumberExpected'], [[[], prunes(), undefined, [1]], 'StringExpected']],
  },
  {
    fn: 'optionalLeafSurvivedRerank',
    arity: 4,
    cases: [
      [[chunk('search/filter.json', 0.003), prunes(), undefined, undefined], true],
      [[chunk('search/filter.json', 0.0029), prunes(), null, null], false],
      [[chunk('search/filter.json', '0.9'), prunes(), undefined, undefined], false],
      [[chunk('search/filter.json', '0.9'), prunes(), undefined, ['catalog/schemas/decomposed/search/filter.json']], true],
      [[chunk('search/filter.json', 0.9), prunes(), undefined, ['schemas/decomposed/search/filter.json']], true],
      [[chunk('search/filter.json'), ctx('always_include', 'prune_all'), undefined, ['schemas/decomposed/search/filter.json']], false],
      [[mcpLeaf, prunes(), undefined, undefined], true],
      [[searchRoot, prunes(), undefined, undefined], false],
    ],
  },
  {
    fn: 'appendDescriptionReinstateEntries',
    arity: 4,
    cases: [
      ...[null, 'whatever', index].map((third) => [[[searchRoot], dict, third, ctx('prune_all', 'prune_all', { search: 'prune_optional_descriptions' })],
        (r) => {
          assert.deepStrictEqual(tails(r), ['search.json', 'search/filter.json', 'search/filter/kind.json']);
          assert.deepStrictEqual(r[0], searchRoot);
          assert.ok(!JSON.stringify(r.slice(1)).includes('"description"'));
        }]),
      [[[searchLeaf], dict, null, ctx('prune_all', 'prune_all', { search: 'prune_all_descriptions' })],
        (r) => assert.deepStrictEqual(tails(r), ['search.json'])],
      [[[searchLeaf, 7], dict, null, prunes()], [searchLeaf, 7]],
    ],
    errors: [[[[], dict, undefined, prunes()], 'InvalidArg'], [[[], dict, null, {}], 'InvalidArg', NOT_A_CONTEXT]],
  },
  {
    fn: 'mitigateEmptyOptionalProperties',
    arity: 5,
    cases: [
      [[[optRoot, searchRoot, 7], index, ctx('prune_all', 'prune_all'), null, ['llm']], [searchRoot]],
      [[[optRoot, searchRoot, 7], index, ctx('prune_all', 'prune_all'), { json: [chunk('opt/a.json', 0.2), chunk('opt/b.json', 0.9)] },
        ['bm25', 'rerank']], (r) => assert.deepStrictEqual(tails(r), ['opt.json', 'search.json', 7, 'opt/b.json', 'opt/a.json'])],
      [[[optRoot], index, ctx('prune_all_descriptions', 'prune_all'), null, ['llm']], [optRoot]],
      [[[optRoot], index, ctx('prune_all', 'prune_all'), null, ['LLM']], [optRoot]],
      [[[optRoot], 'no index', ctx('prune_all', 'prune_all'), null, ['llm']], [optRoot]],
    ],
    errors: [[[[optRoot], index, prunes(), null], 'ArrayExpected'], [[[optRoot], index, prunes(), undefined, [1]], 'StringExpected']],
  },
  {
    fn: 'dropRecomposedToolsWithEmptyProperties',
    arity: 3,
    cases: [
      [[[{ name: 'opt', inputSchema: { properties: {} } }, { name: 'search', inputSchema: { properties: {} } }, 1], index, ctx('prune_all', 'prune_all')],
        [{ name: 'search', inputSchema: { properties: {} } }, 1]],
      [[[{ name: 'opt', inputSchema: {} }], index, ctx('prune_all', 'prune_all', { opt: 'prune_all_descriptions' })],
        [{ name: 'opt', inputSchema: {} }]],
    ],
  },
  {
    fn: 'toolIdHasEmptyDecomposedRoot',
    arity: 2,
    cases: [[[index, 'opt'], true], [[index, 'search'], false], [[index, 'nope'], false], [[null, 'opt'], false],
      [[{ files: { 'schemas/decomposed/t.json': '{oops' } }, 't'], true]],
  },
  {
    fn: 'toolIdHadEmptyOriginalRootProperties',
    arity: 2,
    cases: [[[index, 'opt'], false], [[index, 'nope'], true], [[{ tools: index.tools }, 'search'], false], [[[], 'opt'], true]],
  },
];

// A context instance is compared by what it holds.
function plain(value) {
  if (value instanceof PolicyContext) return { systemPolicy: value.systemPolicy, mcpPolicy: value.mcpPolicy, perTool: value.perTool };
  return value;
}
const snapshot = (args) => args.map((arg) => (arg instanceof PolicyContext ? plain(arg) : structuredClone(arg)));

function check(want, result, label) {
  if (typeof want === 'function') want(result);
  else assert.deepStrictEqual(result, want, label);
}

test('the table covers the 52 policy functions', () => {
  const names = rows.map((r) => r.fn);
  assert.strictEqual(new Set(names).size, 52);
  for (const name of names) assert.strictEqual(typeof kelvo[name], 'function', name);
});

for (const { fn, arity, cases, errors = [] } of rows) {
  test(fn, () => {
    const f = kelvo[fn];
    for (const [args, want] of cases) {
      const label = `${fn}(${args.map((a) => JSON.stringify(plain(a))).join(', ')})`.slice(0, 200);
      assert.strictEqual(args.length, arity, `${label}: every position is listed`);
      const before = snapshot(args);
      const result = f(...args);
      check(want, result, label);
      assert.deepStrictEqual(snapshot(args), before, `${label} leaves its arguments unchanged`);
      // Positions beyond the function's are never read.
      assert.deepStrictEqual(plain(f(...args, 'extra', undefined)), plain(result), `${label} with an extra argument`);

      args.forEach((arg, i) => {
        if (!(arg instanceof PolicyContext)) return;
        for (const stranger of [plain(arg), new kelvo.DecomposedCatalog(), null]) {
          const changed = [...args];
          changed[i] = stranger;
          throwsWith(() => f(...changed), 'InvalidArg', NOT_A_CONTEXT);
        }
      });
    }
    for (const [args, code, message] of errors) {
      if (code === undefined) assert.throws(() => f(...args));
      else throwsWith(() => f(...args), code, message);
    }
  });
}

test('toolPolicies gives a new array at every call', () => {
  const first = kelvo.toolPolicies();
  first.pop();
  first[0] = 'changed';
  assert.deepStrictEqual(kelvo.toolPolicies(), POLICIES);
});

test('the rerank threshold defaults to the runtime rerank score read at each call', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'));
  const leaf = chunk('search/filter.json', 0.4);
  const context = prunes();
  assert.strictEqual(kelvo.optionalLeafSurvivedRerank(leaf, context), true);
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.5, 3, 'prune_optional', 'prune_all');
  assert.strictEqual(kelvo.optionalLeafSurvivedRerank(leaf, context), false);
  assert.strictEqual(kelvo.optionalLeafSurvivedRerank(leaf, context, null), false);
  assert.strictEqual(kelvo.optionalLeafSurvivedRerank(leaf, context, 0.4), true);
  assert.deepStrictEqual(tails(kelvo.filterRecomposeJsonEntries([searchRoot, leaf], context)), ['search.json']);
  assert.deepStrictEqual(tails(kelvo.filterRecomposeJsonEntries([searchRoot, leaf], context, null)), ['search.json']);
  assert.deepStrictEqual(tails(kelvo.filterRecomposeJsonEntries([searchRoot, leaf], context, NaN)), ['search.json']);
});

test('the fallback count of the mitigation is the runtime one, read at each call', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'));
  const candidates = { json: [chunk('opt/a.json', 0.2), chunk('opt/b.json', 0.9)] };
  const run = () => tails(kelvo.mitigateEmptyOptionalProperties([optRoot], index, ctx('prune_all', 'prune_all'), candidates, ['rerank']));
  assert.deepStrictEqual(run(), ['opt.json', 'opt/b.json', 'opt/a.json']);
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 1, 'prune_optional', 'prune_all');
  assert.deepStrictEqual(run(), ['opt.json', 'opt/b.json']);
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 0, 'prune_optional', 'prune_all');
  assert.deepStrictEqual(run(), ['opt.json']);
});

test('policyContextFromValues reads the runtime defaults at the call and returns an independent instance', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'));
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'always_include', 'prune_optional_descriptions');
  const a = kelvo.policyContextFromValues({});
  const b = kelvo.policyContextFromValues({});
  assert.deepStrictEqual([a.systemPolicy, a.mcpPolicy], ['always_include', 'prune_optional_descriptions']);
  a.systemPolicy = 'prune_all';
  assert.strictEqual(b.systemPolicy, 'always_include');
  assert.strictEqual(kelvo.needsPartition(b), true);
  assert.strictEqual(kelvo.fullPassThrough(a), false);
});
