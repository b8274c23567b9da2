'use strict';

// References survive pruning: for schemas whose references take every form
// (anchors, "$id" sub-schemas, dynamic and recursive references, absolute and
// relative references to an "$id"), every subset of a tool's property files
// retrieved with its root, on the index and on the catalog dict, gives a
// schema that an outside validator compiles. Validators resolve a dangling
// "$dynamicRef" to the root, so there the anchored object is looked for too.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const Ajv2020 = require('ajv/dist/2020');
const Ajv2019 = require('ajv/dist/2019');
const AjvDraft7 = require('ajv');

const shapes = [
  {
    name: 'an anchor',
    schema: { type: 'object', properties: { a: { $anchor: 'A', type: 'string' }, x: { $ref: '#A' } } },
  },
  {
    name: 'an anchor reached from below oneOf',
    schema: {
      type: 'object', required: ['p'],
      $defs: { E: { $anchor: 'E', enum: ['e1', 'e2', 'e3', 'e4', 'e5'] } },
      properties: { p: { oneOf: [{ $ref: '#E' }, { enum: ['e1', 'e4'] }] }, q: { $ref: '#E' } },
    },
  },
  {
    name: 'a pointer inside a sub-schema with its own $id',
    schema: {
      $id: 'https://example.test/outer', type: 'object', properties: {
        a: { $id: 'https://example.test/inner', type: 'object',
          properties: { p: { type: 'integer' }, q: { $ref: '#/properties/p' } } },
        p: { type: 'string' },
      },
    },
  },
  {
    name: 'a local pointer keeps its target, whose optional properties are still cut',
    schema: {
      type: 'object', properties: {
        a: { type: 'object', properties: { b: { type: 'string' }, c: { $ref: '#/properties/a/properties/b' } } },
        x: { $ref: '#/properties/a' },
      },
    },
  },
  {
    name: 'a dynamic reference to a dynamic anchor',
    dynamicAnchor: 'node',
    schema: {
      type: 'object', properties: {
        tree: { $dynamicAnchor: 'node', type: 'object',
          properties: { value: { type: 'integer' }, kids: { type: 'array', items: { $dynamicRef: '#node' } } } },
        other: { type: 'string' },
      },
    },
  },
  {
    name: 'a dynamic anchor two optional levels down',
    dynamicAnchor: 'node',
    schema: {
      type: 'object', properties: {
        outer: { type: 'object', properties: {
          tree: { $dynamicAnchor: 'node', type: 'object', properties: { kids: { type: 'array', items: { $dynamicRef: '#node' } } } },
          more: { type: 'string' },
        } },
      },
    },
  },
  {
    name: 'a fragment-only $id (draft 7)',
    Ajv: AjvDraft7,
    schema: {
      type: 'object', properties: {
        d: { $id: '#D', type: 'object', properties: { e: { type: 'string' } } },
        x: { $ref: '#D' },
      },
    },
  },
  {
    name: '$recursiveRef (2019-09)',
    Ajv: Ajv2019,
    schema: {
      $recursiveAnchor: true, type: 'object',
      properties: { kids: { type: 'array', items: { $recursiveRef: '#' } }, v: { type: 'string' } },
    },
  },
  {
    name: 'an absolute reference to the root $id',
    schema: {
      $id: 'https://example.test/root', type: 'object', properties: {
        a: { type: 'object', properties: { b: { type: 'string' }, c: { type: 'integer' } } },
        x: { $ref: 'https://example.test/root#/properties/a/properties/b' },
        y: { $ref: 'https://example.test/root' },
      },
    },
  },
  {
    name: 'relative references to an $id sub-schema',
    schema: {
      $id: 'https://example.test/dir/root', type: 'object', properties: {
        s: { $id: 'sub/s.json', type: 'object', properties: { t: { type: 'string' }, u: { $ref: '#/properties/t' } } },
        x: { $ref: 'sub/s.json#/properties/t' },
        y: { $ref: '../dir/sub/./s.json' },
      },
    },
  },
];

function compile(Ajv, schema) {
  return new Ajv({ strict: false }).compile(schema);
}

// Whether some object of `value` has "$dynamicAnchor": `name`.
function holdsDynamicAnchor(value, name) {
  if (value === null || typeof value !== 'object') return false;
  if (!Array.isArray(value) && value.$dynamicAnchor === name) return true;
  return Object.values(value).some((member) => holdsDynamicAnchor(member, name));
}

for (const shape of shapes) {
  test(`every retrieved subset compiles: ${shape.name}`, () => {
    const Ajv = shape.Ajv ?? Ajv2020;
    compile(Ajv, shape.schema);
    const index = kelvo.buildCatalogFromTools([{ name: 'refs', description: 'd', inputSchema: shape.schema }]);
    const dict = kelvo.catalogIndexToCatalogDict(index);
    const chunks = dict.json.map((chunk) => ({ ...chunk, score: 1 }));
    const root = chunks.find((chunk) => chunk.file_path.endsWith('/decomposed/refs.json'));
    const properties = chunks.filter((chunk) => chunk !== root);
    assert.ok(properties.length > 0, 'the shape has property files');
    for (let mask = 0; mask < 1 << properties.length; ++mask) {
      const json = [root, ...properties.filter((_, i) => mask & (1 << i))];
      const subset = json.map((chunk) => chunk.file_path.split('/decomposed/')[1]).join(' ');
      for (const [road, catalog] of [['index', index], ['dict', dict]]) {
        const [tool] = kelvo.retrieveTools({ json }, catalog);
        assert.ok(tool, `${road}: ${subset}`);
        assert.doesNotThrow(() => compile(Ajv, tool.inputSchema), `${road}: ${subset}: ${JSON.stringify(tool.inputSchema)}`);
        if (shape.dynamicAnchor) {
          assert.ok(holdsDynamicAnchor(tool.inputSchema, shape.dynamicAnchor), `${road}: ${subset}: anchored object kept`);
        }
      }
    }
  });
}
