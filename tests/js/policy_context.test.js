'use strict';

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { throwsWith } = require('./helpers');

const { PolicyContext } = kelvo;

test('a new context takes the runtime defaults read at construction', (t) => {
  t.after(() => kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all'));
  const older = new PolicyContext();
  assert.deepStrictEqual([older.systemPolicy, older.mcpPolicy, older.perTool], ['prune_optional', 'prune_all', {}]);
  kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_all', 'not a policy');
  const newer = new PolicyContext();
  assert.deepStrictEqual([newer.systemPolicy, newer.mcpPolicy], ['prune_all', 'prune_all']);
  assert.strictEqual(older.systemPolicy, 'prune_optional');
});

test('constructor names: given names that parse override, others are ignored', () => {
  const rows = [
    [[null, 'prune_all_descriptions'], ['prune_optional', 'prune_all_descriptions']],
    [['PRUNE_ALL', undefined], ['prune_optional', 'prune_all']],
    [['always_include', 'prune_optional_descriptions'], ['always_include', 'prune_optional_descriptions']],
  ];
  for (const [args, expected] of rows) {
    const c = new PolicyContext(...args);
    assert.deepStrictEqual([c.systemPolicy, c.mcpPolicy], expected, JSON.stringify(args));
  }
  throwsWith(() => new PolicyContext(5), 'StringExpected');
});

test('setters: unknown names change nothing, wrong kinds throw', () => {
  const c = new PolicyContext();
  c.systemPolicy = 'bogus';
  assert.strictEqual(c.systemPolicy, 'prune_optional');
  c.mcpPolicy = 'always_include';
  assert.strictEqual(c.mcpPolicy, 'always_include');
  throwsWith(() => { c.systemPolicy = null; }, 'StringExpected');

  c.perTool = { a: 'prune_all', b: 'bogus' };
  assert.deepStrictEqual(c.perTool, { a: 'prune_all' });
  c.perTool.a = 'always_include';
  assert.deepStrictEqual(c.perTool, { a: 'prune_all' }, 'the getter returns a copy');
  throwsWith(() => { c.perTool = { x: 1 }; }, 'StringExpected');
  throwsWith(() => { c.perTool = null; }, 'ObjectExpected', 'Failed to get property names of given object');
  throwsWith(() => { c.perTool = undefined; }, 'ObjectExpected', 'Failed to get property names of given object');
  assert.deepStrictEqual(c.perTool, { a: 'prune_all' });
  c.perTool = {};
  assert.deepStrictEqual(c.perTool, {});
});

test('accessors live on the prototype and check their receiver', () => {
  const c = new PolicyContext();
  assert.deepStrictEqual(Object.keys(c), []);
  assert.deepStrictEqual(Object.keys(PolicyContext.prototype), ['mcpPolicy', 'perTool', 'systemPolicy']);
  const getter = Object.getOwnPropertyDescriptor(PolicyContext.prototype, 'systemPolicy').get;
  throwsWith(() => getter.call({}), 'InvalidArg', 'Failed to unwrap exclusive reference of `PolicyContextNapi` type from napi value');
  throwsWith(() => PolicyContext(), 'GenericFailure', /without 'new'/);
});
