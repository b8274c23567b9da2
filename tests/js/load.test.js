'use strict';

const test = require('node:test');
const assert = require('node:assert');

test('the add-on loads', () => {
  const addon = require('../..');
  assert.strictEqual(typeof addon, 'object');
});
