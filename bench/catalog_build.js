'use strict';

// buildCatalogFromTools against what a JavaScript user compares it to: a deep
// copy of the tool definitions through JSON (JSON.parse(JSON.stringify(tools))).
// Synthetic catalog of 2,800 tools (bench/synthetic_catalog.js), then the real
// corpus (examples/data).
//
//   node bench/catalog_build.js        (after a Release build into build/)

const kelvo = require('..');
const { makeTools, corpusTools, compare } = require('./synthetic_catalog');

// The bar holds for the synthetic catalog; the corpus is shown beside it.
function run(label, tools, bar) {
  return compare(`catalog build, ${label}`, ['JSON.parse(JSON.stringify(tools))', () => JSON.parse(JSON.stringify(tools))], [
    ['buildCatalogFromTools(tools)', () => kelvo.buildCatalogFromTools(tools), bar],
  ]);
}

let met = run('2,800 tools', makeTools(2800), 8);
met = run('corpus', corpusTools()) && met;
process.exitCode = met ? 0 : 1;
