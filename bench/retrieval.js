'use strict';

// The retrieval calls of the JavaScript API against what a JavaScript user
// compares them to: parsing every decomposed file of the catalog index with
// JSON.parse. Synthetic catalog of 2,800 tools (bench/synthetic_catalog.js);
// a request of 20 tools with 60 scored JSON chunks and 40 scored enum values,
// as bench/retrieval.cpp; then the same road at the real corpus
// (examples/data), and a tool of one wide object.
//
//   node bench/retrieval.js            (after a Release build into build/)
//   BENCH_ROUNDS=9 BENCH_ROUND_MS=500 node bench/retrieval.js

const kelvo = require('..');
const { makeTools, corpusTools, compare } = require('./synthetic_catalog');

const RETRIEVED = 20;

const DESCRIPTIONS = { systemPolicy: 'prune_optional_descriptions', mcpPolicy: 'prune_optional_descriptions' };

// The pieces of one catalog that the rows need.
function setUp(tools, picks, md) {
  const index = kelvo.buildCatalogFromTools(tools);
  const dict = kelvo.catalogIndexToCatalogDict(index);
  const byPath = new Map(dict.json.map((chunk) => [chunk.file_path, chunk]));
  const json = [];
  for (const [name, tails] of picks) {
    for (const [tail, score] of tails) {
      const chunk = byPath.get(`catalog/schemas/decomposed/${name}${tail}`);
      if (chunk) json.push({ ...chunk, score });
    }
  }
  const texts = Object.entries(index.files)
    .filter(([key]) => key.startsWith('schemas/decomposed/') && key.endsWith('.json'))
    .map(([, text]) => text);
  const map = kelvo.DecomposedCatalog.fromCatalogIndex(index).toJsonFiles();
  return { index, results: { json, md }, texts, map };
}

// Bars hold for the synthetic catalog; the corpus is shown beside it.
function run(label, c, note, bars = []) {
  const options = { pruneOptionalTools: [] };
  console.log(note);
  return compare(`retrieval, ${label}`, ['JSON.parse of every decomposed file', () => {
    for (const text of c.texts) JSON.parse(text);
  }], [
    ['retrieveTools(results, index, true)', () => kelvo.retrieveTools(c.results, c.index, true), bars[0]],
    ['retrieveCore(results, map, {}, true, opts)', () => kelvo.retrieveCore(c.results, c.map, {}, true, options), bars[1]],
    ['retrieveTools, prune_optional_descriptions', () => kelvo.retrieveTools(c.results, c.index, true, undefined, DESCRIPTIONS), bars[2]],
  ]);
}

const tools = makeTools(2800);
const picks = Array.from({ length: RETRIEVED }, (_, k) => [
  tools[k * 140 + (k % 3)].name,
  [['.json', 0.9], ['/limit.json', 0.8], ['/options/verbose.json', 0.7]],
]);
const md = Array.from({ length: 40 }, (_, n) => {
  const content = n % 2 === 0 ? `v${n * 50}` : String(n * 50 + 1);
  return { content, file_path: `catalog/schemas/decomposed/${content}.md`, score: 1 - n / 100 };
});
const synthetic = setUp(tools, picks, md);
if (kelvo.retrieveTools(synthetic.results, synthetic.index, true).length !== RETRIEVED) {
  throw new Error('the request does not retrieve its tools');
}
let met = run('2,800 tools', synthetic,
  `catalog: 2,800 tools, ${Object.keys(synthetic.index.files).length} files, ${synthetic.texts.length} decomposed JSON files; ` +
  `request: ${synthetic.results.json.length} JSON chunks of ${RETRIEVED} tools, ${md.length} enum values`, [4, 3, 8]);

// Every tenth tool, its root and whatever optional files it has directly below it.
const corpus = corpusTools();
const built = kelvo.buildCatalogFromTools(corpus);
const keys = Object.keys(built.files);
const corpusPicks = corpus.filter((_, i) => i % 10 === 0).map((tool) => {
  const below = keys.filter((key) => key.startsWith(`schemas/decomposed/${tool.name}/`)).slice(0, 2);
  return [tool.name, [['.json', 0.9], ...below.map((key) => [key.slice(`schemas/decomposed/${tool.name}`.length), 0.8])]];
});
const c = setUp(corpus, corpusPicks, []);
met = run('corpus', c, `corpus: ${corpus.length} tools, ${c.texts.length} decomposed JSON files; request: ${c.results.json.length} JSON chunks`) && met;

// One tool of 64,000 optional properties, every file retrieved in a search's
// order (no pattern): each file's property joins the one wide "properties".
// Beside its floor, the build of the same tool.
const WIDE = 64000;
const properties = {};
for (let i = 0; i < WIDE; i++) properties[`p${i}`] = { type: 'string', description: `Property ${i}.` };
const wide = [{ name: 'mcp__wide__t', description: 'A wide tool.', input_schema: { type: 'object', properties } }];
const wideIndex = kelvo.buildCatalogFromTools(wide);
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
const wideJson = Object.keys(wideIndex.files)
  .filter((key) => key.startsWith('schemas/decomposed/') && key.endsWith('.json'))
  .map((key) => ({ file_path: `catalog/${key}`, score: 1, order: random() }))
  .sort((a, b) => a.order - b.order)
  .map(({ file_path, score }) => ({ file_path, score }));
met = compare(`retrieval, one tool of ${WIDE.toLocaleString('en')} properties`, ['buildCatalogFromTools of the tool', () => kelvo.buildCatalogFromTools(wide)], [
  ['retrieveTools of every file', () => kelvo.retrieveTools({ json: wideJson }, wideIndex, true), 3],
]) && met;
process.exitCode = met ? 0 : 1;
