'use strict';

// Smoke tests of what the README shows: `npm run demo` runs to the end and
// reports a reduction; each example under "Usage" runs as printed, from the
// clone's root, and prints what its comments say.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');

const root = path.join(__dirname, '..', '..');

test('the demo exits 0 and prints a reduction above zero', () => {
  const demo = path.join(root, 'examples', 'demo.js');
  const run = spawnSync(process.execPath, [demo], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  const reduction = /^\s*reduction\s+(\d+(?:\.\d+)?)%$/m.exec(run.stdout);
  assert.ok(reduction, run.stdout);
  assert.ok(Number(reduction[1]) > 0, reduction[0]);
});

// The JavaScript blocks of the README's "Usage" section, by their headings.
function usageExamples() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const usage = readme.slice(readme.indexOf('\n## Usage\n'), readme.indexOf('\n## Exports\n'));
  return [...usage.matchAll(/^### (.+)\n[^]*?^```js\n([^]*?)^```$/gm)].map(([, heading, code]) => [heading, code]);
}

test('the README\'s usage examples run as printed from the clone\'s root', () => {
  const examples = usageExamples();
  assert.deepStrictEqual(examples.map(([heading]) => heading), ['Prune tool schemas', 'Index and query skills', 'Chunk a text']);
  const collapse = (text) => text.replace(/\s+/g, ' ').trim();
  for (const [heading, code] of examples) {
    const tmp = tempDir();
    const run = spawnSync(process.execPath, ['-'], { cwd: root, input: code, encoding: 'utf8', env: { ...process.env, TMPDIR: tmp } });
    assert.strictEqual(run.status, 0, `${heading}: ${run.stderr}`);
    // A printed line's comment is its output, but where it elides with "...".
    const printed = collapse(run.stdout);
    for (const [, shown] of code.matchAll(/^console\.log\(.*\); \/\/ (.+)$/gm)) {
      if (!shown.includes('...')) assert.ok(printed.includes(collapse(shown)), `${heading}: ${shown} in ${run.stdout}`);
    }
    // The skills example writes its index into a fresh folder under TMPDIR.
    const written = fs.readdirSync(tmp);
    if (heading === 'Index and query skills') {
      assert.strictEqual(written.length, 1, heading);
      assert.match(written[0], /^skills-index-/);
      assert.ok(fs.existsSync(path.join(tmp, written[0], 'skills_index.json')));
    } else {
      assert.deepStrictEqual(written, [], heading);
    }
  }
});
