'use strict';

// Retrieval through the JavaScript API from the synthetic 2,800-tool catalog
// (the generator of bench/synthetic_catalog.hpp, in JavaScript): 20 tools, 60
// scored JSON chunks and 40 scored enum values, as bench/retrieval.cpp. Shows
// how one retrieveTools call splits between converting its arguments and the
// work behind them.
//
//   node bench/retrieval.js            (after building into build/)

const kelvo = require('..');

const TOOLS = 2800;
const RETRIEVED = 20;
const ENUM_VALUES = 500;
const ENUM_POOL = 2000;

function makeTool(i) {
  const props = {
    id: { type: 'string', description: 'Item id' },
    limit: { type: 'integer', description: 'Max results', default: 10 },
    options: { type: 'object', properties: { verbose: { type: 'boolean' }, format: { type: 'string' } }, required: ['format'] },
  };
  if (i % 10 === 0) {
    const start = Math.floor(i / 10) * 97;
    const values = [];
    for (let k = 0; k < ENUM_VALUES; k++) {
      const n = (start + k) % ENUM_POOL;
      values.push(n % 2 === 0 ? `v${n}` : n);
    }
    props.mode = { type: 'string', description: 'Mode', enum: values };
  }
  return {
    name: `srv${i % 40}__tool_${i}`,
    description: `Does operation ${i} on the items of the service.`,
    input_schema: { type: 'object', properties: props, required: ['id'] },
  };
}

function timeIt(fn, minMs = 1500) {
  for (let i = 0; i < 3; i++) fn();
  const samples = [];
  const until = Date.now() + minMs;
  while (Date.now() < until || samples.length < 10) {
    const t0 = process.hrtime.bigint();
    fn();
    samples.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  samples.sort((a, b) => a - b);
  return { median: samples[samples.length >> 1], runs: samples.length };
}

const tools = Array.from({ length: TOOLS }, (_, i) => makeTool(i));
const index = kelvo.buildCatalogFromTools(tools);
const dict = kelvo.catalogIndexToCatalogDict(index);
const byPath = new Map(dict.json.map((chunk) => [chunk.file_path, chunk]));

const json = [];
for (let k = 0; k < RETRIEVED; k++) {
  const base = `catalog/schemas/decomposed/${tools[k * 140 + (k % 3)].name}`;
  for (const [tail, score] of [['.json', 0.9], ['/limit.json', 0.8], ['/options/verbose.json', 0.7]]) {
    json.push({ ...byPath.get(base + tail), score });
  }
}
const md = Array.from({ length: 40 }, (_, n) => {
  const content = n % 2 === 0 ? `v${n * 50}` : String(n * 50 + 1);
  return { content, file_path: `catalog/schemas/decomposed/${content}.md`, score: 1 - n / 100 };
});
const results = { json, md };
const decomposedFiles = Object.fromEntries(
  Object.entries(index.files)
    .filter(([key]) => key.startsWith('schemas/decomposed/') && key.endsWith('.json'))
    .map(([key, text]) => [key, JSON.parse(text)]),
);
const ownChunks = Object.fromEntries(json.map((chunk) => [chunk.file_path.slice('catalog/'.length), chunk.content]));
const options = { pruneOptionalTools: [] };

const check = kelvo.retrieveTools(results, index, true);
if (check.length !== RETRIEVED) throw new Error(`expected ${RETRIEVED} tools, got ${check.length}`);

const rows = [
  ['retrieveTools(results, catalog index, true)', () => kelvo.retrieveTools(results, index, true)],
  ['  conversion: catalog index as a JSON argument', () => kelvo.chunkSurvivorKey(index, 'json')],
  ['  conversion: results as a JSON argument', () => kelvo.chunkSurvivorKey(results, 'json')],
  ['retrieveTools({}, catalog index) (no results)', () => kelvo.retrieveTools({}, index)],
  ['retrieveCore(results, decomposed map, {}, true)', () => kelvo.retrieveCore(results, decomposedFiles, {}, true, options)],
  ['  conversion: decomposed map as a JSON argument', () => kelvo.chunkSurvivorKey(decomposedFiles, 'json')],
  ['retrieveCore(results, {}, results\' own chunks, true)', () => kelvo.retrieveCore(results, {}, ownChunks, true, options)],
];

console.log(`catalog: ${TOOLS} tools, ${Object.keys(index.files).length} files, ${Object.keys(decomposedFiles).length} decomposed JSON files`);
console.log(`request: ${json.length} scored JSON chunks of ${RETRIEVED} tools, ${md.length} scored enum values`);
const measured = {};
for (const [name, fn] of rows) {
  const { median, runs } = timeIt(fn);
  measured[name] = median;
  console.log(`${name.padEnd(56)} ${median.toFixed(3).padStart(9)} ms  (median of ${runs})`);
}
const whole = measured[rows[0][0]];
const conversion = measured[rows[1][0]] + measured[rows[2][0]];
console.log(`retrieveTools split: argument conversion ${conversion.toFixed(1)} ms (${(100 * conversion / whole).toFixed(0)}%), ` +
  `core and result ${(whole - conversion).toFixed(1)} ms (${(100 * (whole - conversion) / whole).toFixed(0)}%)`);
