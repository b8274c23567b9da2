'use strict';

// The add-on's exports: exactly these names, all at the top level, and the
// members of each class.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { tempDir, pathSettings } = require('./helpers');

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
  // retrieval
  'retrieveTools', 'retrieveCore', 'removedChunks', 'chunkSurvivorKey',
  // policies
  'toolPolicies', 'scoringPolicy', 'isDescriptionPolicy', 'effectivePolicy', 'toolPassThrough', 'fullPassThrough',
  'systemToolsPassThrough', 'mcpToolsPassThrough', 'needsPrunedRecompose', 'needsPartition',
  'needsDescriptionReinstate', 'requestPassThrough', 'partitionCatalog', 'mergeCatalog', 'catalogNeedsPartition',
  'catalogNeedsPrunedRecompose', 'toolsForCatalog', 'entriesForPolicy', 'filterRecomposeJsonEntries',
  'optionalLeafSurvivedRerank', 'mitigateEmptyOptionalProperties', 'appendDescriptionReinstateEntries',
  'dropRecomposedToolsWithEmptyProperties', 'toolIdHasEmptyDecomposedRoot', 'toolIdHadEmptyOriginalRootProperties',
  'directRootOptionalChunksForTool', 'policyContextFromValues', 'chunkToolId', 'rootToolIdFromChunk',
  'isSystemToolId', 'isNonSystemToolId', 'isSystemChunk', 'isNonSystemChunk', 'isSystemRootChunk', 'isMcpRootChunk',
  'isSystemOptionalChunk', 'isMcpOptionalChunk', 'isDecomposedToolRootChunk', 'isDecomposedOptionalPropertyChunk',
  'isDirectRootOptionalPropertyChunk', 'rootChunkPropertiesEmpty', 'anthropicToolIsSystem', 'anthropicToolIsMcp',
  'splitAnthropicTools', 'stashSystemTools', 'stashMcpTools', 'restoreSystemTools', 'restoreMcpTools',
  'mergeToolsPreservingOrder', 'systemRequiredEnumValues', 'mcpRequiredEnumValues', 'requiredEnumValuesByTool',
  // skills page index and chunker
  'mdToTreeNapi', 'buildSkillsIndexNapi', 'getSkillDocumentNapi', 'writeSkillsIndexNapi', 'getSkillStructureNapi',
  'parseSkillNodeIdsNapi', 'parseSkillChunkIdsNapi', 'getSkillLineContentNapi', 'getSkillLineContentFromSpecNapi',
  'loadSkillsIndexFromDirNapi', 'skillsIndexFromDecomposedDirNapi', 'writeReconstructedSkillNapi',
  'reconstructSkillMarkdownNapi', 'getSkillContentRetrieveResultNapi', 'bm25CohesionChunkNapi',
];

// Classes: instance methods and accessors on the prototype (writable,
// enumerable, configurable), static methods on the constructor with the static
// attribute alone (neither writable, enumerable nor configurable).
const classes = [
  {
    name: 'PolicyContext',
    statics: [],
    methods: [],
    accessors: ['mcpPolicy', 'perTool', 'systemPolicy'],
  },
  {
    name: 'DecomposedCatalog',
    statics: ['fromCatalogDict', 'fromCatalogIndex'],
    methods: ['getJson', 'hasJson', 'resolveKey', 'toJsonFiles'],
    accessors: [],
  },
  {
    name: 'CatalogBuilder',
    statics: [],
    methods: ['addTool', 'buildIndex', 'getToolInfo', 'toCatalogDict', 'writeCatalog'],
    accessors: [],
  },
  {
    name: 'SkillsBuilderNapi',
    statics: [],
    methods: ['buildFromDirs', 'toSkillsDict', 'toSkillsIndexJson', 'writeCatalog'],
    accessors: [],
  },
];

test('the export list', () => {
  // The whole system: 88 functions of the catalog, retrieval and policy API, 15 of the skills API.
  assert.deepStrictEqual([functions.length, classes.length], [103, 4]);
  const names = [...functions, ...classes.map((c) => c.name)];
  assert.deepStrictEqual(Object.keys(kelvo).sort(), names.sort());
  for (const name of names) {
    assert.strictEqual(typeof kelvo[name], 'function', name);
    assert.strictEqual(kelvo[name].name, name);
    const d = Object.getOwnPropertyDescriptor(kelvo, name);
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true], name);
  }
});

test('class members and their property attributes', () => {
  // What every host-made constructor function carries of its own.
  const functionOwn = new Set(['length', 'name', 'arguments', 'caller', 'prototype']);
  for (const { name, statics, methods, accessors } of classes) {
    const cls = kelvo[name];
    const proto = cls.prototype;
    assert.deepStrictEqual(Object.getOwnPropertyNames(proto).sort(), ['constructor', ...methods, ...accessors].sort(), name);
    assert.strictEqual(proto.constructor, cls);
    for (const method of methods) {
      const d = Object.getOwnPropertyDescriptor(proto, method);
      assert.strictEqual(typeof d.value, 'function', `${name}.prototype.${method}`);
      assert.strictEqual(d.value.name, method);
      assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true], `${name}.prototype.${method}`);
    }
    for (const accessor of accessors) {
      const d = Object.getOwnPropertyDescriptor(proto, accessor);
      assert.deepStrictEqual([typeof d.get, typeof d.set, d.enumerable, d.configurable],
        ['function', 'function', true, true], `${name}.prototype.${accessor}`);
    }

    const ownStatics = Object.getOwnPropertyNames(cls).filter((key) => !functionOwn.has(key));
    assert.deepStrictEqual(ownStatics.sort(), [...statics].sort(), name);
    assert.deepStrictEqual(Object.keys(cls), [], `statics of ${name} are not enumerable`);
    for (const method of statics) {
      const d = Object.getOwnPropertyDescriptor(cls, method);
      assert.strictEqual(typeof d.value, 'function', `${name}.${method}`);
      assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [false, false, false], `${name}.${method}`);
    }
  }
});

test('null, undefined or nothing at any argument position fails, if at all, with an Error that has a code', () => {
  // Every position of every export and member, the others given values of
  // the common shapes; writers write below a fresh working directory.
  const fillers = [{}, [], 'x'];
  const nothings = [['null', null], ['undefined', undefined]];
  const positions = 6;
  const failures = [];
  const attempt = (what, call) => {
    try {
      call();
    } catch (err) {
      if (!(err instanceof Error) || typeof err.code !== 'string') failures.push(`${what}: ${err}`);
    }
  };
  const sweep = (name, fn) => {
    for (const filler of fillers) {
      for (let i = 0; i < positions; i++) {
        const shown = JSON.stringify(filler);
        for (const [label, nothing] of nothings) {
          const args = Array(positions).fill(filler);
          args[i] = nothing;
          attempt(`${name}, ${label} at ${i}, others ${shown}`, () => fn(...args));
        }
        attempt(`${name}, ${i} arguments of ${shown}`, () => fn(...Array(i).fill(filler)));
      }
    }
  };
  const cwd = process.cwd();
  const paths = pathSettings();
  process.chdir(tempDir());
  try {
    for (const name of functions) sweep(name, kelvo[name]);
    for (const { name, statics, methods, accessors } of classes) {
      const cls = kelvo[name];
      sweep(`new ${name}`, (...args) => new cls(...args));
      for (const method of statics) sweep(`${name}.${method}`, (...args) => cls[method](...args));
      for (const method of methods) sweep(`${name}.prototype.${method}`, (...args) => new cls()[method](...args));
      for (const accessor of accessors) {
        for (const [label, nothing] of nothings) {
          attempt(`${name}.prototype.${accessor} = ${label}`, () => { new cls()[accessor] = nothing; });
        }
      }
    }
  } finally {
    process.chdir(cwd);
    kelvo.configurePathConstants(paths);
  }
  assert.deepStrictEqual(failures, []);
});
