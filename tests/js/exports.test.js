'use strict';

// The add-on's exports: exactly these names, all at the top level.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');

const functions = [
  // settings
  'configurePathConstants', 'configureRuntimeDefaults', 'mdExt', 'jsonExt', 'decomposedPrefix', 'decomposedRoot',
  'catalogPrefix', 'pathDefaultCatalogDir', 'pathBuilderMemoryOnly', 'pathWriteCatalogPrune', 'decomposedScore',
  'enumScore', 'rerankScore', 'emptyOptionalFallbackK',
  // catalog build and documents
  'toDecomposedKey', 'getRootToolKey', 'toolIdFromDecomposedRel', 'collectEnums', 'buildCatalogIndex',
  'buildCatalogFromTools', 'writeCatalogIndex', 'loadCatalog', 'catalogIndexToCatalogDict', 'catalogToolCount',
  'prepareToolEntry', 'anthropicToolToCatalogEntry', 'anthropicToolsToCatalogEntries', 'truncateDescription',
  'extractDocumentText', 'extractLevelInfo', 'extractJsonCatalogDocument', 'extractMdCatalogDocument',
];

test('the export list', () => {
  assert.deepStrictEqual(Object.keys(kelvo).sort(), [...functions].sort());
  for (const name of functions) {
    assert.strictEqual(typeof kelvo[name], 'function', name);
    assert.strictEqual(kelvo[name].name, name);
    const d = Object.getOwnPropertyDescriptor(kelvo, name);
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true], name);
  }
});
