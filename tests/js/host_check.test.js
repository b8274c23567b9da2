'use strict';

// The checks of JSON values that the retrieval functions make without
// building them run in the host's code where the host can tell a proxy from
// its target, and all in the module otherwise: both must see the same
// properties read in the same order, the same getters and proxy traps called,
// and return or throw the same. host_check_cases.js prints all of that for
// values of every shape; it runs here with and without the host's walker.

const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const cases = path.join(__dirname, 'host_check_cases.js');
const run = (...args) => execFileSync(process.execPath, [cases, ...args], { encoding: 'utf8', maxBuffer: 1 << 26 });

test('checks in the host and in the module see and do the same', () => {
  const withHost = run();
  const without = run('without-host-walker');
  const lines = withHost.trim().split('\n').map((line) => JSON.parse(line));
  assert.ok(lines.length > 500);
  // The values are read, proxies trapped, failures and successes both seen.
  assert.ok(lines.some((l) => l.log.includes('trap p getPrototypeOf')));
  assert.ok(lines.some((l) => l.log.includes('get y0.z')));
  assert.ok(lines.some((l) => l.outcome.message === 'thrown by b'));
  assert.ok(lines.some((l) => /deeper than 127/.test(l.outcome.message)));
  assert.ok(lines.some((l) => l.outcome.returned !== undefined));
  assert.strictEqual(withHost, without);
});
