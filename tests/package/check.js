'use strict';

// The package as a host that depends on it has it: required from the project
// tests/package/check.sh installed the tarball into (KELVO_PACKAGE_PROJECT),
// and set beside the clone's own build; and required from the project it was
// installed into without its install script (KELVO_PACKAGE_UNBUILT).

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');

const project = fs.realpathSync(process.env.KELVO_PACKAGE_PROJECT);
const fromProject = createRequire(path.join(project, 'package.json'));
const installed = path.join(project, 'node_modules', 'kelvo_indexer');
const kelvo = fromProject('kelvo_indexer');

test('the project requires the installed package, which keeps only the add-on of its build', () => {
  assert.strictEqual(fromProject.resolve('kelvo_indexer'), path.join(installed, 'index.js'));
  assert.deepStrictEqual(fs.readdirSync(path.join(installed, 'build')), ['kelvo_indexer.node']);
});

test('a package installed without its install script says how to build the add-on', () => {
  const unbuilt = fs.realpathSync(process.env.KELVO_PACKAGE_UNBUILT);
  const fromUnbuilt = createRequire(path.join(unbuilt, 'package.json'));
  const readme = path.join(unbuilt, 'node_modules', 'kelvo_indexer', 'README.md');
  assert.ok(fs.existsSync(readme));
  assert.throws(() => fromUnbuilt('kelvo_indexer'), (error) => {
    assert.match(error.message, /the add-on .* has not been built/);
    assert.match(error.message, /`npm rebuild kelvo_indexer`/);
    assert.ok(error.message.includes(readme), error.message);
    assert.strictEqual(error.cause.code, 'MODULE_NOT_FOUND');
    return true;
  });
});

test('the installed add-on exports the names of the clone\'s own build', () => {
  const own = require('../../build/kelvo_indexer.node');
  assert.notStrictEqual(kelvo, own);
  assert.deepStrictEqual(Object.keys(kelvo).sort(), Object.keys(own).sort());
});

test('a catalog build and a retrieval', () => {
  const tools = [
    {
      name: 'mcp__tracker__list_issues',
      description: 'List the issues of a project',
      inputSchema: {
        type: 'object',
        properties: {
          project: { type: 'string' },
          labels: { type: 'array', items: { type: 'string' }, description: 'Only issues with these labels' },
          page: { type: 'number', description: 'Page of results' },
        },
        required: ['project'],
      },
    },
    { name: 'mcp__mail__send', description: 'Send an email', inputSchema: { type: 'object', properties: { to: { type: 'string' } } } },
  ];
  const index = kelvo.buildCatalogFromTools(tools);
  assert.strictEqual(kelvo.catalogToolCount(index), 2);

  const catalog = kelvo.catalogIndexToCatalogDict(index);
  const score = (text) => (/issue|label/i.test(text ?? '') ? 0.9 : 0);
  const results = {
    json: catalog.json.map((c) => ({ ...c, score: score(kelvo.extractJsonCatalogDocument(c)) })).filter((c) => c.score > 0),
    md: [],
  };
  const kept = kelvo.retrieveTools(results, index);
  assert.deepStrictEqual(kept.map((tool) => [tool.name, Object.keys(tool.inputSchema.properties).sort()]),
    [['mcp__tracker__list_issues', ['labels', 'project']]]);
});

test('a skills index of a small folder', (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvo-package-skills-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  fs.mkdirSync(path.join(root, 'notes'));
  fs.writeFileSync(path.join(root, 'notes', 'SKILL.md'),
    '---\nname: notes\ndescription: Keep notes.\n---\n# Write\n\nWrite one note a day.\n\n# Read\n\nRead them on Fridays.\n');

  const index = kelvo.buildSkillsIndexNapi([root]);
  assert.deepStrictEqual(Object.keys(index.documents), ['notes__skill']);
  const titles = kelvo.getSkillStructureNapi(index.documents, 'notes__skill').map((node) => node.title ?? node.kind);
  assert.deepStrictEqual(titles, ['frontmatter', 'Write', 'Read']);
});

test('the chunker', () => {
  const text =
    'Cats sleep for most of the day. A cat hunts at dawn and at dusk. Cats groom their fur with their rough tongues. ' +
    'The stock market fell sharply on Monday. Investors sold shares of banks. The market index lost four percent. ';
  const chunks = kelvo.bm25CohesionChunkNapi(text, { chunk_size: 64 });
  assert.deepStrictEqual(chunks.map((c) => [c.start_index, c.end_index]), [[0, 112], [112, 221]]);
  assert.strictEqual(chunks.map((c) => c.text).join(''), text);
});
