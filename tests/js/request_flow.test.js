'use strict';

// A whole request as a host runs it with the policy functions: split the
// request's tools into system and MCP, keep the pass-through tools aside,
// partition the catalog, search the rest, merge the partition back, rerank,
// mitigate tools left without properties, retrieve, and put the tools back in
// request order.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');

const requestTools = [
  {
    name: 'search',
    description: 'Search the index.',
    input_schema: {
      type: 'object',
      properties: {
        query: { type: 'string', description: 'What to look for.' },
        mode: { type: 'string', description: 'Search mode.', enum: ['fast', 'deep'] },
        filter: {
          type: 'object',
          description: 'Narrow the results.',
          properties: { kind: { type: 'string', description: 'Kind of item.' } },
        },
      },
      required: ['query', 'mode'],
    },
  },
  {
    name: 'mcp__srv__x',
    description: 'Remote tool.',
    input_schema: {
      type: 'object',
      properties: { level: { type: 'string', enum: ['low', 'high'] }, note: { type: 'string' } },
      required: ['level'],
    },
  },
  {
    name: 'opt',
    description: 'Only optional properties.',
    input_schema: { type: 'object', properties: { a: { type: 'string' }, b: { type: 'string' } } },
  },
  {
    name: 'mcp__srv__keep',
    description: 'Always sent as it is.',
    input_schema: { type: 'object', properties: { x: { type: 'string' } } },
  },
];

const settings = {
  pruning: {
    tools: {
      policy: { system_tool: 'prune_optional', mcp_tool: 'prune_all', per_tool: { mcp__srv__keep: 'always_include' } },
    },
  },
};

const byTail = (list, tail) => list.find((c) => c.file_path === `catalog/schemas/decomposed/${tail}`);
const tails = (list) => list.map((c) => c.file_path.replace('catalog/schemas/decomposed/', ''));
const byName = (tools) => Object.fromEntries(tools.map((t) => [t.name, t]));
const scored = (c, score) => ({ ...c, score });

// Everything up to the search stages' results: the catalog of the tools that
// need it, its partition, and what a search over the rest brought back.
function prepare() {
  const context = kelvo.policyContextFromValues(settings);
  assert.strictEqual(kelvo.requestPassThrough(context, requestTools), false);

  const { nonSystem, system } = kelvo.splitAnthropicTools(requestTools);
  assert.deepStrictEqual(system.map((t) => t.name), ['search', 'opt']);
  assert.deepStrictEqual(nonSystem.map((t) => t.name), ['mcp__srv__x', 'mcp__srv__keep']);
  assert.deepStrictEqual(kelvo.stashSystemTools(requestTools), system);
  assert.deepStrictEqual(kelvo.stashMcpTools(requestTools), nonSystem);

  const passThrough = requestTools.filter((t) => kelvo.toolPassThrough(context, t.name));
  const forCatalog = kelvo.toolsForCatalog(context, requestTools);
  assert.deepStrictEqual(passThrough.map((t) => t.name), ['mcp__srv__keep']);
  assert.deepStrictEqual(forCatalog.map((t) => t.name), ['search', 'mcp__srv__x', 'opt']);

  const index = kelvo.buildCatalogFromTools(forCatalog);
  const dict = kelvo.catalogIndexToCatalogDict(index, 'catalog');
  assert.strictEqual(kelvo.catalogNeedsPartition(dict, context), true);
  const [rest, part] = kelvo.partitionCatalog(dict, context);
  // The prune_optional tools' roots and their enum values travel in the partition.
  assert.deepStrictEqual(tails(part.json), ['opt.json', 'search.json']);
  assert.deepStrictEqual(part.system_required_enum_values, ['deep', 'fast']);
  assert.ok(!tails(rest.json).includes('search.json'));

  // The host's search over the rest: the MCP tool's root and note, search's
  // filter and, scored below the rerank threshold, its nested kind.
  const found = {
    json: [
      scored(byTail(rest.json, 'mcp__srv__x.json'), 0.9),
      scored(byTail(rest.json, 'mcp__srv__x/note.json'), 0.8),
      scored(byTail(rest.json, 'search/filter.json'), 0.7),
      scored(byTail(rest.json, 'search/filter/kind.json'), 0.001),
    ],
    md: [{ ...rest.md.find((c) => c.content === 'low'), score: 0.9 }],
  };
  const results = kelvo.mergeCatalog(found, part);
  // opt's property chunks as the candidates of a later stage.
  const candidates = { json: [scored(byTail(rest.json, 'opt/b.json'), 0.2), scored(byTail(rest.json, 'opt/a.json'), 0.4)] };
  return { context, index, results, candidates, passThrough };
}

function finish({ context, index, results, passThrough }, entries) {
  const recomposed = kelvo.retrieveTools({ json: entries, md: results.md }, index, false, undefined, context);
  const kept = kelvo.dropRecomposedToolsWithEmptyProperties(recomposed, index, context);
  return kelvo.mergeToolsPreservingOrder(requestTools, byName(kept), byName(passThrough));
}

test('a request through every policy step, a rerank stage last', () => {
  const flow = prepare();
  const { context, index, results, candidates } = flow;

  const reranked = kelvo.filterRecomposeJsonEntries(results.json, context);
  assert.deepStrictEqual(tails(reranked), ['mcp__srv__x.json', 'mcp__srv__x/note.json', 'search/filter.json', 'opt.json', 'search.json']);

  const mitigated = kelvo.mitigateEmptyOptionalProperties(reranked, index, context, candidates, ['bm25', 'rerank']);
  assert.deepStrictEqual(tails(mitigated).slice(reranked.length), ['opt/a.json', 'opt/b.json']);

  const tools = finish(flow, mitigated);
  assert.deepStrictEqual(tools.map((t) => t.name), ['search', 'mcp__srv__x', 'opt', 'mcp__srv__keep']);
  const [search, remote, opt, keep] = tools;
  assert.deepStrictEqual(Object.keys(search.inputSchema.properties).sort(), ['filter', 'mode', 'query']);
  assert.deepStrictEqual(search.inputSchema.properties.filter.properties, {});
  // search is prune_optional: its required enum values are all kept.
  assert.deepStrictEqual(search.inputSchema.properties.mode.enum, ['fast', 'deep']);
  assert.deepStrictEqual(Object.keys(remote.inputSchema.properties).sort(), ['level', 'note']);
  assert.deepStrictEqual(remote.inputSchema.properties.level.enum[0], 'low');
  assert.deepStrictEqual(Object.keys(opt.inputSchema.properties).sort(), ['a', 'b']);
  assert.deepStrictEqual(keep, requestTools[3]);
  for (const tool of tools.slice(0, 3)) assert.ok(!('id' in tool), tool.name);
});

test('a request whose last stage is an LLM drops the tool left without properties', () => {
  const flow = prepare();
  const { context, index, results } = flow;
  const reranked = kelvo.filterRecomposeJsonEntries(results.json, context);
  const mitigated = kelvo.mitigateEmptyOptionalProperties(reranked, index, context, null, ['bm25', 'llm']);
  assert.deepStrictEqual(tails(mitigated), ['mcp__srv__x.json', 'mcp__srv__x/note.json', 'search/filter.json', 'search.json']);

  const tools = finish(flow, mitigated);
  assert.deepStrictEqual(tools.map((t) => t.name), ['search', 'mcp__srv__x', 'mcp__srv__keep']);
});

test('without mitigation the empty tool is dropped after recomposition', () => {
  const flow = prepare();
  const reranked = kelvo.filterRecomposeJsonEntries(flow.results.json, flow.context);
  const recomposed = kelvo.retrieveTools({ json: reranked, md: flow.results.md }, flow.index, false, undefined, flow.context);
  const opt = recomposed.find((t) => t.name === 'opt');
  assert.deepStrictEqual(opt.inputSchema.properties, {});
  assert.deepStrictEqual(finish(flow, reranked).map((t) => t.name), ['search', 'mcp__srv__x', 'mcp__srv__keep']);
});
