'use strict';

// Inputs that claim more than they hold: a sparse array says it is 2**32-1
// elements long. Conversion must neither reserve that much nor abort.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const addon = path.join(__dirname, '..', '..');

// Runs `call` with `k` the add-on in a child process (an abort ends only the
// child) and returns [code, message] of the error it throws, or how it died.
function thrownInChild(call) {
  const script = `const k = require(${JSON.stringify(addon)});
    const sparse = (n) => { const a = []; a.length = n; return a; };
    try { ${call}; console.log('null'); } catch (e) { console.log(JSON.stringify([e.code, e.message])); }`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60_000 });
  if (child.status !== 0) return `died: ${child.signal ?? child.status} ${child.stderr.trim()}`;
  return JSON.parse(child.stdout);
}

test('long sparse arrays fail on their first hole, without reserving their length', () => {
  const notJson = ['InvalidArg', 'undefined cannot be represented as a JSON value'];
  const rows = [
    ['JSON argument', 'k.collectEnums(new Array(2 ** 31))', notJson],
    ['array inside a JSON argument', 'k.retrieveTools({ json: sparse(2 ** 32 - 1) }, {})', notJson],
    ['list of JSON values', 'k.buildCatalogFromTools(sparse(2 ** 32 - 1))', notJson],
    ['list after real elements', 'k.buildCatalogFromTools(Object.assign([{}, {}], { length: 2 ** 32 - 1 }))', notJson],
    ['list of strings', 'k.retrieveTools({}, {}, false, sparse(2 ** 32 - 1))',
      ['StringExpected', 'Failed to convert JavaScript value `Undefined` into type `string`']],
    ['constructor argument', 'new k.DecomposedCatalog({ a: sparse(2 ** 32 - 1) })', notJson],
    ['method argument', 'new k.CatalogBuilder().addTool(sparse(2 ** 32 - 1))', notJson],
  ];
  assert.deepStrictEqual(rows.map(([what, call]) => [what, thrownInChild(call)]),
    rows.map(([what, , expected]) => [what, expected]));
});
