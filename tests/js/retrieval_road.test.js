'use strict';

// retrieveTools against its road composed from the exported operations that
// define it (catalog dict and decomposed catalog of the index, options from
// the context, description reinstatement, recomposition through retrieveCore),
// over the real corpus and the synthetic benchmark catalog, under several
// contexts, enum lists and score-filter flags; results compared as serialised
// text.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { makeTools } = require('../../bench/synthetic_catalog');

// The real definitions, the tools of the last four servers renamed as MCP tools.
function corpusTools() {
  const { servers } = require('../../examples/data/mcp-tools.json');
  return servers.flatMap((server, s) => server.tools.map((tool) =>
    (s + 4 >= servers.length ? { ...tool, name: `mcp__s${s}__${tool.name}` } : tool)));
}

// The benchmark's tools, every third one an MCP tool.
function syntheticTools() {
  return makeTools(300).map((tool, i) => (i % 3 === 1 ? { ...tool, name: `mcp__${tool.name}` } : tool));
}

// A search's kept chunks: for every seventh tool its root and up to three
// property chunks scored around the filter's threshold, one with its content
// changed, one under another prefix; an unknown file; scored enum values.
function searchResults(dict) {
  const json = [];
  let tool = 0;
  let below = 0;
  let current = null;
  for (const chunk of dict.json) {
    const root = kelvo.getRootToolKey(chunk.file_path);
    if (root !== current) {
      current = root;
      tool += 1;
      below = 0;
    }
    if (tool % 7 !== 1 || below > 3) continue;
    const kept = { ...chunk, score: [0.9, '0.8', 0.5, 0.7][below] };
    if (below === 1) kept.content = { ...chunk.content, inputSchema: { ...chunk.content.inputSchema, changed: true } };
    if (below === 2) kept.file_path = `/srv/other/${kelvo.toDecomposedKey(chunk.file_path)}`;
    json.push(kept);
    below += 1;
  }
  json.push({ file_path: 'catalog/schemas/decomposed/nowhere.json', score: 0.9 });
  const md = dict.md.filter((_, n) => n % 5 === 0).map((chunk, n) => ({ ...chunk, score: 1 - (n % 17) / 20 }));
  return { json, md };
}

// The road as its operations define it.
function composedRoad(results, index, scoreFilter, enums, given) {
  const context = new kelvo.PolicyContext(given.systemPolicy, given.mcpPolicy);
  if (given.perTool) context.perTool = given.perTool;
  const dict = kelvo.catalogIndexToCatalogDict(index);
  const files = kelvo.DecomposedCatalog.fromCatalogIndex(index).toJsonFiles();
  let system = kelvo.systemRequiredEnumValues(dict);
  if (system.length === 0 && enums) system = enums;
  const mcp = kelvo.mcpRequiredEnumValues(dict);
  const pruneOptionalTools = [...new Set(Object.keys(files)
    .map((key) => kelvo.getRootToolKey(key))
    .filter((root) => root !== null)
    .map((root) => kelvo.toolIdFromDecomposedRel(root)))]
    .filter((id) => ['prune_optional', 'prune_optional_descriptions'].includes(kelvo.effectivePolicy(context, id)));
  const data = kelvo.needsDescriptionReinstate(context)
    ? { ...results, json: kelvo.appendDescriptionReinstateEntries(results.json, dict, index, context) }
    : results;
  const overrides = kelvo.DecomposedCatalog.fromCatalogDict(data).toJsonFiles();
  const options = { pruneOptionalTools, requiredByTool: kelvo.requiredEnumValuesByTool(dict) };
  if (system.length > 0) options.systemPreserve = system;
  if (mcp.length > 0) options.mcpPreserve = mcp;
  return kelvo.retrieveCore(data, files, overrides, scoreFilter, options);
}

const serialised = (tools) => tools.map((tool) => JSON.stringify(tool)).sort();

function contexts(tools) {
  const everywhere = (policy) => ({ systemPolicy: policy, mcpPolicy: policy });
  const perTool = Object.fromEntries(tools.filter((_, i) => i % 2 === 0)
    .map((tool, i) => [tool.name, i % 2 === 0 ? 'prune_all_descriptions' : 'prune_optional_descriptions']));
  return [
    ['runtime defaults', {}],
    ['always_include', everywhere('always_include')],
    ['prune_optional_descriptions', everywhere('prune_optional_descriptions')],
    ['prune_all_descriptions', everywhere('prune_all_descriptions')],
    ['per-tool description policies', { systemPolicy: 'always_include', mcpPolicy: 'prune_all', perTool }],
  ];
}

for (const [name, tools] of [['corpus', corpusTools()], ['synthetic catalog', syntheticTools()]]) {
  test(`retrieveTools on the ${name} gives what its composed road gives`, () => {
    const index = kelvo.buildCatalogFromTools(tools);
    const results = searchResults(kelvo.catalogIndexToCatalogDict(index));
    let compared = 0;
    for (const [label, context] of contexts(tools)) {
      for (const enums of [undefined, ['v100', '3', 'absent']]) {
        for (const scoreFilter of [false, true]) {
          const expected = serialised(composedRoad(results, index, scoreFilter, enums, context));
          const actual = serialised(kelvo.retrieveTools(results, index, scoreFilter, enums, context));
          assert.deepStrictEqual(actual, expected, `${label}, enums ${enums !== undefined}, filter ${scoreFilter}`);
          compared += expected.length;
        }
      }
    }
    assert.ok(compared > 100, `${compared} tools compared`);
  });
}
