'use strict';

// Skills indexes from skill folders: building, writing and loading them (one
// wiring row per function), the SkillsBuilderNapi class, the whole road a
// host takes from a folder of skills to a reduced skill, and a worker thread.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const kelvo = require('../..');
const { throwsWith, tempDir, listFiles, excerpt } = require('./helpers');

const { SkillsBuilderNapi } = kelvo;

// The build shortens paths below HOME to "~" and fails without it.
const home = tempDir('kelvo-home-');
process.env.HOME = home;

const REVIEW = `---
name: review
description: Review pull requests
---
Use this skill to review pull requests.

# Review

Read the diff first.

## Checks

Run the tests. Look at the failing ones.

## Comments

Leave short comments.
`;

const NOTES = '# Notes\n\nPlain notes without frontmatter.\n';

// A skill folder below HOME: "review/SKILL.md" and "notes.md" unless other files are given.
function skillFolder(name, files = { 'review/SKILL.md': REVIEW, 'notes.md': NOTES }) {
  const root = path.join(home, name);
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
  return root;
}

const skills = skillFolder('skills');
const built = kelvo.buildSkillsIndexNapi(['~/skills']);

test('skills index functions: one wiring row each', () => {
  const out = tempDir();
  const written = path.join(out, 'written');
  kelvo.writeSkillsIndexNapi(built, written);
  const notADir = path.join(out, 'file');
  fs.writeFileSync(notADir, 'x');
  // The written index again, with one document's chunks/ a link to a folder elsewhere.
  const linkedChunks = path.join(out, 'linked-chunks');
  kelvo.writeSkillsIndexNapi(built, linkedChunks);
  const chunks = path.join(linkedChunks, 'skills', 'decomposed', 'review__skill', 'chunks');
  fs.renameSync(chunks, path.join(out, 'chunks-elsewhere'));
  fs.symlinkSync(path.join(out, 'chunks-elsewhere'), chunks);
  const inDir = (dir, fn) => {
    const cwd = process.cwd();
    process.chdir(dir);
    try {
      return fn();
    } finally {
      process.chdir(cwd);
    }
  };
  const rows = [
    // buildSkillsIndexNapi(roots, options)
    { call: () => Object.keys(built), expect: ['documents', 'files'] },
    { call: () => Object.keys(built.documents).sort(), expect: ['notes', 'review__skill'] },
    { call: () => built.documents.review__skill.path, expect: '~/skills/review/SKILL.md' },
    { call: () => kelvo.buildSkillsIndexNapi([skills]).files, expect: built.files },
    {
      // Node texts stay on the stored structures when asked for.
      call: () => kelvo.buildSkillsIndexNapi([skills], { ifAddNodeText: true }).documents.notes.structure[0].text,
      expect: '# Notes\n\nPlain notes without frontmatter.',
    },
    { call: () => kelvo.buildSkillsIndexNapi(skills), code: 'ArrayExpected', message: 'Failed to get Array length' },
    { call: () => kelvo.buildSkillsIndexNapi([skills, 5]), code: 'StringExpected', message: /`5`/ },
    { call: () => kelvo.buildSkillsIndexNapi([skills], { ifAddNodeId: null }), code: 'BooleanExpected', message: / on PageIndexConfigNapi\.ifAddNodeId$/ },
    { call: () => kelvo.buildSkillsIndexNapi([path.join(out, 'none')]), code: 'GenericFailure', message: `skills directory not found: ${excerpt(path.join(out, 'none'))}` },
    { call: () => kelvo.buildSkillsIndexNapi([skills], { bm25Cohesion: { threshold: 2 } }), code: 'GenericFailure', message: 'threshold must be between 0 and 1' },

    // writeSkillsIndexNapi(index, dir): undefined; the writer's failures thrown
    { call: () => kelvo.writeSkillsIndexNapi(built, path.join(out, 'again')), expect: undefined },
    { call: () => listFiles(written), expect: ['skills_index.json', ...Object.keys(built.files)].sort() },
    { call: () => kelvo.writeSkillsIndexNapi(built, 5), code: 'StringExpected', message: /`5`/ },
    { call: () => kelvo.writeSkillsIndexNapi({ files: { f: NaN } }, out), code: 'InvalidArg', message: /not finite/ },
    { call: () => kelvo.writeSkillsIndexNapi(built, notADir), code: 'GenericFailure', message: /\(os error \d+\)$/ },
    { call: () => kelvo.writeSkillsIndexNapi({ files: { '../x.md': 'x' } }, out), code: 'GenericFailure', message: /"\.\.\/x\.md"/ },
    { call: () => kelvo.writeSkillsIndexNapi({ documents: { '/abs': { id: '/abs' } } }, path.join(out, 'ids')), code: 'GenericFailure', message: 'refused skills index document id "/abs": it cannot name a directory' },
    { call: () => fs.existsSync(path.join(out, 'ids')), expect: false },

    // loadSkillsIndexFromDirNapi(dir), skillsIndexFromDecomposedDirNapi(dir)
    { call: () => kelvo.loadSkillsIndexFromDirNapi(written), expect: built },
    { call: () => kelvo.loadSkillsIndexFromDirNapi(path.join(out, 'none')), code: 'GenericFailure', message: /^skills decomposed directory not found: / },
    { call: () => kelvo.loadSkillsIndexFromDirNapi(), code: 'StringExpected', message: /`Undefined`/ },
    { call: () => kelvo.skillsIndexFromDecomposedDirNapi(written), expect: built },
    { call: () => kelvo.skillsIndexFromDecomposedDirNapi(out), code: 'GenericFailure', message: /^skills decomposed directory not found: / },
    { call: () => kelvo.skillsIndexFromDecomposedDirNapi(['x']), code: 'StringExpected', message: /`Object \["x"\]`/ },
    { call: () => kelvo.loadSkillsIndexFromDirNapi(linkedChunks), expect: built },
    { call: () => kelvo.skillsIndexFromDecomposedDirNapi(linkedChunks), expect: built },
    // "" is the working directory, as "." is.
    { call: () => inDir(written, () => kelvo.loadSkillsIndexFromDirNapi('')), expect: built },
    { call: () => inDir(written, () => kelvo.skillsIndexFromDecomposedDirNapi('')), expect: built },
    { call: () => inDir(out, () => kelvo.skillsIndexFromDecomposedDirNapi('')), code: 'GenericFailure', message: 'skills decomposed directory not found: skills/decomposed/' },
  ];
  for (const [i, row] of rows.entries()) {
    if (row.code) {
      throwsWith(row.call, row.code, row.message);
    } else {
      assert.deepStrictEqual(row.call(), row.expect, `row ${i}: ${row.call.toString().slice(6, 90)}`);
    }
  }
});

test('a built index: files in ascending path order; chunking off gives one chunk per node with text', () => {
  const keys = Object.keys(built.files);
  assert.deepStrictEqual(keys, [...keys].sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b)))));
  const chunksOf = (nodes) => nodes.flatMap((n) => [(n.chunks ?? []).length, ...chunksOf(n.nodes ?? [])]);
  const whole = kelvo.buildSkillsIndexNapi([skills], { enableBm25Chunking: false });
  assert.deepStrictEqual(chunksOf(whole.documents.review__skill.structure), [1, 1, 1, 1, 1]);
});

test('the build needs HOME', () => {
  delete process.env.HOME;
  try {
    throwsWith(() => kelvo.buildSkillsIndexNapi([skills]), 'GenericFailure', 'HOME not set');
    throwsWith(() => new SkillsBuilderNapi().buildFromDirs([skills]), 'GenericFailure', 'HOME not set');
  } finally {
    process.env.HOME = home;
  }
});

test('a socket named like a skill file is passed over by the build and by the loaders', async () => {
  const root = skillFolder('with-socket', { 'a.md': '# A\n\nText.\n' });
  const store = tempDir();
  const servers = [];
  // A socket's path must fit in 108 bytes, which a long TMPDIR overruns (and
  // the host then cuts it): each is bound from inside its folder by its name.
  const listen = async (file) => {
    const server = net.createServer();
    servers.push(server);
    const cwd = process.cwd();
    process.chdir(path.dirname(file));
    try {
      await new Promise((resolve, reject) => server.once('error', reject).listen(path.basename(file), resolve));
    } finally {
      process.chdir(cwd);
    }
  };
  try {
    await listen(path.join(root, 's.md'));
    const index = kelvo.buildSkillsIndexNapi([root]);
    assert.deepStrictEqual(Object.keys(index.documents), ['a']);
    assert.deepStrictEqual(Object.keys(new SkillsBuilderNapi().buildFromDirs([root]).documents), ['a']);

    kelvo.writeSkillsIndexNapi(index, store);
    await listen(path.join(store, 'skills', 'decomposed', 'a', 's.md'));
    await listen(path.join(store, 'skills', 'decomposed', 'a', 'chunks', 's.md'));
    assert.deepStrictEqual(kelvo.loadSkillsIndexFromDirNapi(store), index);
    assert.deepStrictEqual(kelvo.skillsIndexFromDecomposedDirNapi(store), index);
  } finally {
    await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
  }
});

test('a number among the files is skipped on write; the rest is written', () => {
  const out = tempDir();
  const index = { documents: built.documents, files: { 'skills/decomposed/x/1.md': 'one', 'skills/decomposed/x/2.md': 2 } };
  assert.strictEqual(kelvo.writeSkillsIndexNapi(index, out), undefined);
  assert.deepStrictEqual(listFiles(out), ['skills/decomposed/x/1.md', 'skills_index.json']);
});

test('writers refuse a link below their directory, which itself may be a link; loaders follow links', () => {
  const root = tempDir();
  const real = path.join(root, 'real');
  kelvo.writeSkillsIndexNapi(built, real);
  const linkedDir = path.join(root, 'linked-dir');
  fs.symlinkSync(real, linkedDir);
  kelvo.writeSkillsIndexNapi(built, linkedDir);
  const throughLink = new SkillsBuilderNapi(false, linkedDir);
  throughLink.buildFromDirs([skills]);
  assert.deepStrictEqual(throughLink.writeCatalog(), built);

  // An index directory whose skills/ folder is a link to the written index.
  const linkedSkills = path.join(root, 'linked-skills');
  fs.mkdirSync(linkedSkills);
  fs.symlinkSync(path.join(real, 'skills'), path.join(linkedSkills, 'skills'));
  assert.deepStrictEqual(kelvo.skillsIndexFromDecomposedDirNapi(linkedSkills), built);
  const refusal = `refused to write through the symbolic link ${JSON.stringify(path.join(linkedSkills, 'skills'))}: ` +
    'nothing below the target directory is reached through a link';
  throwsWith(() => kelvo.writeSkillsIndexNapi(built, linkedSkills), 'GenericFailure', refusal);
  const builder = new SkillsBuilderNapi(false, linkedSkills);
  builder.buildFromDirs([skills]);
  throwsWith(() => builder.writeCatalog(), 'GenericFailure', refusal);
  assert.deepStrictEqual(kelvo.loadSkillsIndexFromDirNapi(linkedDir), built);
});

// ---- SkillsBuilderNapi -------------------------------------------------------------

test('SkillsBuilderNapi: empty, then built; failures leave it as it was', () => {
  const other = skillFolder('other', { 'deploy.md': '# Deploy\n\nShip it.\n' });
  for (const make of [() => new SkillsBuilderNapi(), () => new SkillsBuilderNapi(null, null), () => new SkillsBuilderNapi(false)]) {
    const builder = make();
    // Empty: nothing to give.
    throwsWith(() => builder.toSkillsDict(), 'GenericFailure', 'index not built');
    throwsWith(() => builder.toSkillsIndexJson(), 'GenericFailure', 'index not built');
    throwsWith(() => builder.writeCatalog(), 'GenericFailure', 'call build_from_dirs before write_catalog');
    // Conversion failures and a failed build keep it empty.
    throwsWith(() => builder.buildFromDirs('~/skills'), 'ArrayExpected', 'Failed to get Array length');
    throwsWith(() => builder.buildFromDirs(['~/skills'], { enableBm25Chunking: 'no' }), 'BooleanExpected', / on PageIndexConfigNapi\.enableBm25Chunking$/);
    throwsWith(() => builder.buildFromDirs(['~/none']), 'GenericFailure', `skills directory not found: ${excerpt(path.join(home, 'none'))}`);
    throwsWith(() => builder.toSkillsIndexJson(), 'GenericFailure', 'index not built');

    // Built: the three forms of the index.
    const first = builder.buildFromDirs(['~/skills']);
    assert.deepStrictEqual(first, built);
    assert.deepStrictEqual(builder.toSkillsIndexJson(), { documents: built.documents });
    const dict = builder.toSkillsDict();
    assert.deepStrictEqual(Object.keys(dict), ['md']);
    assert.deepStrictEqual(dict.md.filter((c) => c.file_path.includes('/chunks/')).every((c) => typeof c.doc_id === 'string'), true);

    // A failed build keeps the index; results are copies.
    throwsWith(() => builder.buildFromDirs(['~/none']), 'GenericFailure', /^skills directory not found: /);
    throwsWith(() => builder.buildFromDirs(['~/skills'], { bm25Cohesion: { threshold: -1 } }), 'GenericFailure', 'threshold must be between 0 and 1');
    first.documents.review__skill.doc_name = 'changed';
    delete first.files[Object.keys(first.files)[0]];
    assert.deepStrictEqual(builder.toSkillsIndexJson(), { documents: built.documents });

    // A second build replaces the first entirely.
    const second = builder.buildFromDirs([other]);
    assert.deepStrictEqual(Object.keys(second.documents), ['deploy']);
    assert.deepStrictEqual(Object.keys(builder.toSkillsIndexJson().documents), ['deploy']);
  }
});

test('SkillsBuilderNapi.writeCatalog: memory-only writes nothing; otherwise into its directory or ".catalog"', () => {
  const cwd = process.cwd();
  const work = tempDir();
  process.chdir(work);
  try {
    const memory = new SkillsBuilderNapi(undefined, path.join(work, 'never'));
    const built1 = memory.buildFromDirs(['~/skills']);
    assert.deepStrictEqual(memory.writeCatalog(), built1);
    assert.deepStrictEqual(fs.readdirSync(work), []);

    const expected = ['skills_index.json', ...Object.keys(built.files)].sort();
    const toDefault = new SkillsBuilderNapi(false);
    toDefault.buildFromDirs(['~/skills']);
    assert.deepStrictEqual(toDefault.writeCatalog(), built);
    assert.deepStrictEqual(listFiles(path.join(work, '.catalog')), expected);

    const out = path.join(work, 'a', 'b', 'out');
    const toDir = new SkillsBuilderNapi(false, out);
    toDir.buildFromDirs(['~/skills']);
    toDir.writeCatalog();
    assert.deepStrictEqual(listFiles(out), expected);
    assert.deepStrictEqual(kelvo.loadSkillsIndexFromDirNapi(out), built);

    // A write error is thrown; the builder keeps its index.
    fs.writeFileSync(path.join(work, 'blocked'), 'x');
    const blocked = new SkillsBuilderNapi(false, path.join(work, 'blocked'));
    blocked.buildFromDirs(['~/skills']);
    throwsWith(() => blocked.writeCatalog(), 'GenericFailure', /\(os error \d+\)$/);
    assert.deepStrictEqual(blocked.toSkillsIndexJson(), { documents: built.documents });
  } finally {
    process.chdir(cwd);
  }
});

test('SkillsBuilderNapi: constructor arguments and this', () => {
  throwsWith(() => new SkillsBuilderNapi('yes'), 'BooleanExpected');
  throwsWith(() => new SkillsBuilderNapi(true, 5), 'StringExpected', /`5`/);
  // `this` is checked before any argument is read: the getter never runs.
  const roots = [];
  Object.defineProperty(roots, 0, { get() { throw new Error('argument read'); }, enumerable: true });
  const unwrap = { message: 'Failed to unwrap exclusive reference of `SkillsBuilderNapi` type from napi value' };
  const proto = SkillsBuilderNapi.prototype;
  for (const self of [{}, new kelvo.CatalogBuilder(), null]) {
    assert.throws(() => proto.buildFromDirs.call(self, roots), unwrap);
    for (const method of ['toSkillsDict', 'toSkillsIndexJson', 'writeCatalog']) assert.throws(() => proto[method].call(self), unwrap);
  }
  throwsWith(() => SkillsBuilderNapi(), 'GenericFailure', /without 'new'/);
});

// ---- The whole road --------------------------------------------------------------------

test('a host indexes a skill folder, stores the index, loads it and reduces a skill to what its search found', () => {
  const store = tempDir();
  const out = tempDir();
  const index = kelvo.buildSkillsIndexNapi(['~/skills']);
  kelvo.writeSkillsIndexNapi(index, store);

  // Per request: load the index and look at one document.
  const loaded = kelvo.loadSkillsIndexFromDirNapi(store);
  assert.deepStrictEqual(loaded, index);
  const id = 'review__skill';
  assert.deepStrictEqual(kelvo.getSkillDocumentNapi(loaded.documents, id),
    { doc_id: id, doc_name: 'SKILL', line_count: 17, status: 'completed', type: 'md' });
  const structure = kelvo.getSkillStructureNapi(loaded.documents, id);
  assert.deepStrictEqual(structure.map((n) => [n.node_id, n.title ?? n.kind]), [[0, 'frontmatter'], [1, 'preamble'], [2, 'Review']]);
  assert.deepStrictEqual(structure[2].nodes.map((n) => [n.node_id, n.line_num, n.title]), [[3, 11, 'Checks'], [4, 15, 'Comments']]);

  // Content by line, by node and by chunk.
  const checks = '## Checks\n\nRun the tests. Look at the failing ones.';
  assert.deepStrictEqual(kelvo.getSkillLineContentNapi(loaded, id, ['11']), [{ content: checks, line_num: 11, node_id: 3 }]);
  assert.deepStrictEqual(kelvo.getSkillLineContentNapi(loaded, id, null, ['3-4']).map((e) => e.node_id), [3, 4]);
  const chunkId = structure[2].nodes[0].chunks[0].chunk_id;
  assert.deepStrictEqual(kelvo.getSkillLineContentNapi(loaded, id, null, null, [String(chunkId)]), [{ chunk_id: chunkId, content: checks }]);

  // The host's search picked the Checks chunk: the reduced skill keeps its ancestors, frontmatter and preamble.
  const written = kelvo.writeReconstructedSkillNapi(out, loaded, id, null, null, [String(chunkId)]);
  assert.strictEqual(written, path.join(out, 'skills', 'retrieve', 'review', 'SKILL.md'));
  assert.strictEqual(fs.readFileSync(written, 'utf8'), [
    '---\nname: review\ndescription: Review pull requests\n---',
    'Use this skill to review pull requests.',
    '# Review\n\nRead the diff first.',
    checks,
  ].join('\n\n'));
});

test('a worker thread builds and queries skills indexes', async () => {
  const store = tempDir();
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const kelvo = require(workerData.addon);
    const index = kelvo.buildSkillsIndexNapi([workerData.skills]);
    kelvo.writeSkillsIndexNapi(index, workerData.store);
    const loaded = kelvo.loadSkillsIndexFromDirNapi(workerData.store);
    const builder = new kelvo.SkillsBuilderNapi();
    builder.buildFromDirs([workerData.skills]);
    parentPort.postMessage({
      same: JSON.stringify(loaded) === JSON.stringify(index),
      json: builder.toSkillsIndexJson(),
      reduced: kelvo.reconstructSkillMarkdownNapi(loaded, 'review__skill', null, ['3']).markdown,
    });
  `;
  const result = await new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { addon: require.resolve('../..'), skills, store } });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.strictEqual(result.same, true);
  assert.deepStrictEqual(result.json, { documents: built.documents });
  assert.strictEqual(result.reduced, kelvo.reconstructSkillMarkdownNapi(built, 'review__skill', null, ['3']).markdown);
});

test('loads beside writers in other threads all succeed and read the complete index', async () => {
  // Writers rewrite every file through a temporary file renamed over it; a
  // load must neither read one of those nor fail when one is renamed away.
  const store = tempDir();
  kelvo.writeSkillsIndexNapi(built, store);
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const kelvo = require(workerData.addon);
    const { role, store, index, expected, until } = workerData;
    const failures = [];
    let runs = 0;
    for (; runs < 300 && Date.now() < until; runs++) {
      try {
        if (role === 'write') {
          kelvo.writeSkillsIndexNapi(index, store);
        } else {
          const loaded = runs % 2 === 0 ? kelvo.loadSkillsIndexFromDirNapi(store) : kelvo.skillsIndexFromDecomposedDirNapi(store);
          if (JSON.stringify(loaded) !== expected) failures.push('loaded: ' + Object.keys(loaded.files).join(' '));
        }
      } catch (err) {
        failures.push(err.message);
      }
    }
    parentPort.postMessage({ role, runs, failed: failures.length, first: failures[0] });
  `;
  const workerData = { addon: require.resolve('../..'), store, index: built, expected: JSON.stringify(built), until: Date.now() + 1500 };
  const results = await Promise.all(['write', 'load', 'write', 'load', 'write', 'load'].map((role) => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { ...workerData, role } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const result of results) {
    assert.ok(result.runs > 0, result.role);
    assert.deepStrictEqual([result.failed, result.first], [0, undefined], `a ${result.role} thread, ${result.runs} runs`);
  }
});
