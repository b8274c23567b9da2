'use strict';

const assert = require('node:assert');
const path = require('node:path');

const buildDir = path.join(__dirname, '..', '..', 'build');

// Asserts that fn throws an Error with this code and message (a RegExp or the exact text).
function throwsWith(fn, code, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${err}`);
    assert.strictEqual(err.code, code, `code of: ${err.message}`);
    if (message instanceof RegExp) assert.match(err.message, message);
    else if (message !== undefined) assert.strictEqual(err.message, message);
    return true;
  });
}

module.exports = { buildDir, throwsWith };
