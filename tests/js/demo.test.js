'use strict';

// Smoke test of `npm run demo`: it runs to the end and reports a reduction.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

test('the demo exits 0 and prints a reduction above zero', () => {
  const demo = path.join(__dirname, '..', '..', 'examples', 'demo.js');
  const run = spawnSync(process.execPath, [demo], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  const reduction = /^\s*reduction\s+(\d+(?:\.\d+)?)%$/m.exec(run.stdout);
  assert.ok(reduction, run.stdout);
  assert.ok(Number(reduction[1]) > 0, reduction[0]);
});
