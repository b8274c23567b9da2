'use strict';

// The skills functions: one wiring row per function (its result, the
// conversion failure of each argument kind, thrown versus returned errors),
// the option records, and how an index argument is read.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const kelvo = require('../..');
const { throwsWith, tempDir } = require('./helpers');
const { fixtureIndex } = require('./skills-fixture');

const index = fixtureIndex();
const notFound = { error: 'Document nope not found' };
const noSpec = { error: 'content query requires at least one --line_num, --node_id, or --chunk_id' };
const md = '---\nname: t\n---\nIntro.\n# T\nt text\n## U\nu text\n';

test('skills functions: one wiring row each', () => {
  const dir = tempDir();
  const rows = [
    // mdToTreeNapi(markdown, path, options)
    {
      call: () => kelvo.mdToTreeNapi('# T\nx\n## U\ny\n', 'docs/Tool.md'),
      expect: {
        doc_name: 'Tool',
        line_count: 4,
        structure: [{
          line_num: 1, node_id: 2, nodes: [{ line_num: 3, node_id: 3, text: '## U\ny', title: 'U' }], text: '# T\nx', title: 'T',
        }],
      },
    },
    // Node texts stay whatever ifAddNodeText says; ids go with ifAddNodeId false.
    {
      call: () => kelvo.mdToTreeNapi('# T\nx', 'T.md', { ifAddNodeId: false, ifAddNodeText: false }).structure,
      expect: [{ line_num: 1, text: '# T\nx', title: 'T' }],
    },
    { call: () => kelvo.mdToTreeNapi(5, 'p'), code: 'StringExpected', message: /`5`/ },
    { call: () => kelvo.mdToTreeNapi('x', {}), code: 'StringExpected', message: /`Object \{\}`/ },
    { call: () => kelvo.mdToTreeNapi('x', 'p', { ifAddNodeId: 'yes' }), code: 'BooleanExpected', message: / on PageIndexConfigNapi\.ifAddNodeId$/ },

    // getSkillDocumentNapi(documents, docId): thrown for a documents value that is no object, returned when not found
    {
      call: () => kelvo.getSkillDocumentNapi(index.documents, 'doc'),
      expect: { doc_id: 'doc', doc_name: 'SKILL', line_count: 15, status: 'completed', type: 'md' },
    },
    { call: () => kelvo.getSkillDocumentNapi(index.documents, 'nope'), expect: notFound },
    { call: () => kelvo.getSkillDocumentNapi('documents', 'doc'), code: 'GenericFailure', message: 'documents must be object' },
    { call: () => kelvo.getSkillDocumentNapi({ d: () => 1 }, 'doc'), code: 'InvalidArg', message: /function/ },
    { call: () => kelvo.getSkillDocumentNapi({}, null), code: 'StringExpected', message: /`Null`/ },

    // getSkillStructureNapi(documents, docId): the structure without node texts
    {
      call: () => kelvo.getSkillStructureNapi({ d: { id: 'd', structure: [{ node_id: 2, text: 'gone', nodes: [{ text: 'gone' }] }] } }, 'd'),
      expect: [{ node_id: 2, nodes: [{}] }],
    },
    { call: () => kelvo.getSkillStructureNapi({}, 'nope'), expect: notFound },
    { call: () => kelvo.getSkillStructureNapi([index.documents], 'doc'), code: 'GenericFailure', message: 'documents must be object' },
    { call: () => kelvo.getSkillStructureNapi(undefined, 'doc'), code: 'InvalidArg', message: /undefined/ },

    // parseSkillNodeIdsNapi(spec), parseSkillChunkIdsNapi(spec): the parser's errors are thrown
    { call: () => kelvo.parseSkillNodeIdsNapi('3,1-2,3'), expect: [1, 2, 3] },
    { call: () => kelvo.parseSkillNodeIdsNapi('5-3'), code: 'GenericFailure', message: "invalid node_id range '5-3': start must be <= end" },
    { call: () => kelvo.parseSkillNodeIdsNapi(3), code: 'StringExpected', message: /`3`/ },
    { call: () => kelvo.parseSkillChunkIdsNapi(' 7, 2-3 '), expect: [2, 3, 7] },
    { call: () => kelvo.parseSkillChunkIdsNapi('x'), code: 'GenericFailure', message: "invalid chunk_id 'x'" },
    { call: () => kelvo.parseSkillChunkIdsNapi([]), code: 'StringExpected', message: /`Object \[\]`/ },

    // getSkillLineContentNapi(index, docId, lineNums, nodeIds, chunkIds): every failure of the query is returned
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', ['8']), expect: [{ content: '## B\nB text.\nMore B.', line_num: 8, node_id: 3 }] },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', null, ['2']), expect: [{ content: '# A\nA text.', line_num: 5, node_id: 2 }] },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', ['8'], null, ['4']), expect: [{ chunk_id: 4, content: 'More B.' }] },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc'), expect: noSpec },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', null, null, null), expect: noSpec },
    { call: () => kelvo.getSkillLineContentNapi(index, 'nope'), expect: notFound },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', ['x']), expect: { error: `Invalid line_num format. Use "5-7", "3,8", or "12". Error: invalid line_num 'x'` } },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', '8'), code: 'ArrayExpected', message: 'Failed to get Array length' },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', null, ['1', 2]), code: 'StringExpected', message: /`2`/ },
    { call: () => kelvo.getSkillLineContentNapi(index, 'doc', null, null, {}), code: 'ArrayExpected', message: 'Failed to get Array length' },
    { call: () => kelvo.getSkillLineContentNapi({ files: { f: Symbol('s') } }, 'doc'), code: 'InvalidArg', message: /symbol/ },
    // Converted in order: the id fails before the line list is looked at.
    { call: () => kelvo.getSkillLineContentNapi(index, 5, 'x'), code: 'StringExpected', message: /`5`/ },

    // getSkillLineContentFromSpecNapi(index, docId, spec)
    { call: () => kelvo.getSkillLineContentFromSpecNapi(index, 'doc', '12-13'), expect: [{ content: '## C\nC text.', line_num: 12, node_id: 4 }] },
    { call: () => kelvo.getSkillLineContentFromSpecNapi(index, 'doc', ''), expect: [] },
    { call: () => kelvo.getSkillLineContentFromSpecNapi(index, 'nope', '1'), expect: notFound },
    { call: () => kelvo.getSkillLineContentFromSpecNapi(index, 'doc', ['1']), code: 'StringExpected', message: /`Object \["1"\]`/ },

    // writeReconstructedSkillNapi(outputDir, index, docId, lineNums, nodeIds, chunkIds, options)
    {
      call: () => {
        const written = kelvo.writeReconstructedSkillNapi(dir, index, 'doc', null, ['4']);
        return [path.relative(dir, written), fs.readFileSync(written, 'utf8')];
      },
      expect: [path.join('skills', 'retrieve', 'demo', 'SKILL.md'), '---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.\n\n## C\nC text.'],
    },
    { call: () => kelvo.writeReconstructedSkillNapi(dir, index, 'nope', ['1']), code: 'GenericFailure', message: 'Document nope not found' },
    { call: () => kelvo.writeReconstructedSkillNapi(dir, index, 'doc'), code: 'GenericFailure', message: 'content query requires at least one --line_num or --node_id' },
    { call: () => kelvo.writeReconstructedSkillNapi(null, index, 'doc', ['1']), code: 'StringExpected', message: /`Null`/ },
    {
      call: () => kelvo.writeReconstructedSkillNapi(dir, index, 'doc', ['1'], null, null, { keepAllHeaders: 'yes' }),
      code: 'BooleanExpected',
      message: / on ReconstructOptionsNapi\.keepAllHeaders$/,
    },

    // reconstructSkillMarkdownNapi(index, docId, lineNums, nodeIds, chunkIds, options): failures thrown
    {
      call: () => kelvo.reconstructSkillMarkdownNapi(index, 'doc', null, null, ['4']),
      expect: {
        markdown: '---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.\n\nMore B.',
        matched_chunk_ids: [4],
        matched_node_ids: [3],
        node_ids: [2, 3],
        output_rel_path: 'demo/SKILL.md',
      },
    },
    {
      call: () => kelvo.reconstructSkillMarkdownNapi(index, 'doc', null, ['4'], null, { keepAllHeaders: true }).markdown,
      expect: '---\n\nIntro text.\n\n# A\nA text.\n\n## B\n\n## C\nC text.\n\n# D',
    },
    { call: () => kelvo.reconstructSkillMarkdownNapi(index, 'nope', ['1']), code: 'GenericFailure', message: 'Document nope not found' },
    { call: () => kelvo.reconstructSkillMarkdownNapi(index, 'doc', ['1-x']), code: 'GenericFailure', message: "invalid line_num range end in '1-x'" },
    { call: () => kelvo.reconstructSkillMarkdownNapi(index, 'doc', null, null, [7]), code: 'StringExpected', message: /`7`/ },
    { call: () => kelvo.reconstructSkillMarkdownNapi(index, 'doc', ['1'], null, null, { keepAllHeaders: null }), code: 'BooleanExpected', message: / on ReconstructOptionsNapi\.keepAllHeaders$/ },

    // getSkillContentRetrieveResultNapi(index, docId, lineNums, nodeIds, chunkIds, options): failures returned
    {
      call: () => kelvo.getSkillContentRetrieveResultNapi(index, 'doc', null, ['4']),
      expect: {
        doc_id: 'doc',
        matched_chunk_ids: [],
        matched_node_ids: [4],
        node_ids: [2, 4],
        nodes: [{ content: '# A\nA text.', line_num: 5, node_id: 2 }, { content: '## C\nC text.', line_num: 12, node_id: 4 }],
        restored_markdown: '---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.\n\n## C\nC text.',
        restored_path: 'skills/retrieve/demo/SKILL.md',
      },
    },
    { call: () => kelvo.getSkillContentRetrieveResultNapi(index, 'nope', ['1']), expect: notFound },
    { call: () => kelvo.getSkillContentRetrieveResultNapi(index, 'doc', ['x']), expect: { error: "invalid line_num 'x'" } },
    { call: () => kelvo.getSkillContentRetrieveResultNapi(index, 'doc', ['1'], null, null, { keepAllHeaders: 1 }), code: 'BooleanExpected', message: / on ReconstructOptionsNapi\.keepAllHeaders$/ },
  ];
  for (const [i, row] of rows.entries()) {
    const label = `row ${i}: ${row.call.toString().slice(6, 90)}`;
    if (row.code) {
      throwsWith(row.call, row.code, row.message);
    } else {
      assert.deepStrictEqual(row.call(), row.expect, label);
    }
  }
});

test('a doc_name gives one plain file name, the same to the pure reconstructions and to the writer', () => {
  const rows = [
    ['../../../home/x/.bashrc', '.bashrc.md'],
    ['a/b', 'b.md'],
    ['x', 'x.md'],
    ['', 'document.md'],
    ['.', 'document.md'],
    ['..', 'document.md'],
    ['a/', 'document.md'],
  ];
  for (const [docName, file] of rows) {
    const odd = { documents: { d: { id: 'd', path: '', doc_name: docName, structure: [{ node_id: 2, line_num: 1, text: '# T' }] } } };
    assert.strictEqual(kelvo.reconstructSkillMarkdownNapi(odd, 'd', null, ['2']).output_rel_path, file, docName);
    assert.strictEqual(kelvo.getSkillContentRetrieveResultNapi(odd, 'd', null, ['2']).restored_path, `skills/retrieve/${file}`, docName);
    const dir = tempDir();
    assert.strictEqual(kelvo.writeReconstructedSkillNapi(dir, odd, 'd', null, ['2']), path.join(dir, 'skills/retrieve', file), docName);
    assert.deepStrictEqual(fs.readdirSync(path.join(dir, 'skills/retrieve')), [file], docName);
  }
});

test('the option records name the property that fails, the first in reading order', () => {
  const mdRows = [
    [{ ifAddNodeId: null }, 'BooleanExpected', 'ifAddNodeId'],
    [{ ifAddNodeText: 'true' }, 'BooleanExpected', 'ifAddNodeText'],
    [{ enableBm25Chunking: 1 }, 'BooleanExpected', 'enableBm25Chunking'],
    [{ bm25Cohesion: () => 1 }, 'InvalidArg', 'bm25Cohesion'],
    [{ bm25Cohesion: [undefined] }, 'InvalidArg', 'bm25Cohesion'],
    [{ bm25Cohesion: 1n, enableBm25Chunking: 'x', ifAddNodeText: null }, 'BooleanExpected', 'ifAddNodeText'],
  ];
  for (const [options, code, field] of mdRows) {
    throwsWith(() => kelvo.mdToTreeNapi(md, 'T.md', options), code, new RegExp(` on PageIndexConfigNapi\\.${field}$`));
  }
  // Absent: undefined properties, a record of another type, null or undefined as the argument;
  // a null bm25Cohesion is a JSON value like any other.
  const plain = kelvo.mdToTreeNapi(md, 'T.md');
  for (const options of [{}, { ifAddNodeId: undefined }, 'text', 5, null, undefined, { bm25Cohesion: null }]) {
    assert.deepStrictEqual(kelvo.mdToTreeNapi(md, 'T.md', options), plain, String(options));
  }
  // A getter that throws reaches the caller unchanged.
  const boom = new Error('boom');
  assert.throws(() => kelvo.mdToTreeNapi(md, 'T.md', { get ifAddNodeText() { throw boom; } }), (err) => err === boom);

  // keepAllHeaders: only true keeps them; an empty record, false and no record do not.
  const reduce = (options) => kelvo.reconstructSkillMarkdownNapi(index, 'doc', null, ['4'], null, options).markdown;
  const reduced = reduce();
  for (const options of [{}, { keepAllHeaders: false }, { keepAllHeaders: undefined }, null]) {
    assert.strictEqual(reduce(options), reduced);
  }
  assert.notStrictEqual(reduce({ keepAllHeaders: true }), reduced);
});

test('an index argument is read tolerantly', () => {
  const doc = index.documents.doc;
  const lineOf = (value, id = 'doc') => kelvo.getSkillLineContentFromSpecNapi(value, id, '5');
  const aText = [{ content: '# A\nA text.', line_num: 5, node_id: 2 }];

  // Documents are filed under their entry keys, not their "id" (the node file is then looked up
  // under the key too, and missing here).
  assert.deepStrictEqual(lineOf({ documents: { other: doc }, files: index.files }, 'other'), [{ content: '', line_num: 5, node_id: 2 }]);
  assert.deepStrictEqual(lineOf({ documents: { other: doc }, files: {} }, 'doc'), { error: 'Document doc not found' });

  // Only string files are kept: the node file of a number entry is missing, so the content is empty.
  const files = { ...index.files, 'skills/decomposed/doc/2.md': 5 };
  assert.deepStrictEqual(lineOf({ documents: index.documents, files }), [{ content: '', line_num: 5, node_id: 2 }]);

  // Entries that are no document are skipped; everything else is ignored.
  assert.deepStrictEqual(lineOf({ documents: { doc, bad: { id: 5 }, worse: 'x' }, files: index.files, extra: [1] }), aText);
  for (const value of [null, 'index', 5, [], {}, { documents: [doc] }, { documents: null, files: null }]) {
    assert.deepStrictEqual(lineOf(value), { error: 'Document doc not found' }, JSON.stringify(value));
  }
});

test('documents arguments: an index in their place finds nothing; an entry without a string id is skipped', () => {
  assert.deepStrictEqual(kelvo.getSkillDocumentNapi(index, 'doc'), { error: 'Document doc not found' });
  assert.deepStrictEqual(kelvo.getSkillStructureNapi(index, 'doc'), { error: 'Document doc not found' });
  const documents = { doc: index.documents.doc, broken: { doc_name: 'no id' } };
  assert.strictEqual(kelvo.getSkillDocumentNapi(documents, 'doc').doc_name, 'SKILL');
  assert.deepStrictEqual(kelvo.getSkillDocumentNapi(documents, 'broken'), { error: 'Document broken not found' });
  for (const value of [5, 'x', [], null, true]) {
    throwsWith(() => kelvo.getSkillDocumentNapi(value, 'doc'), 'GenericFailure', 'documents must be object');
    throwsWith(() => kelvo.getSkillStructureNapi(value, 'doc'), 'GenericFailure', 'documents must be object');
  }
});

test('an index argument fails exactly where any JSON value argument fails', () => {
  // The index is read without building its files as JSON; the checks must stay those of a JSON
  // value: compare with a plain JSON argument (the documents of getSkillDocumentNapi).
  const outcome = (fn) => {
    try {
      fn();
      return 'converted';
    } catch (err) {
      return err.message === 'documents must be object' ? 'converted' : `${err.code}: ${err.message}`;
    }
  };
  const deep = (levels, leaf) => {
    let value = leaf;
    for (let i = 0; i < levels; i++) value = [value];
    return value;
  };
  const cyclic = {};
  cyclic.self = cyclic;
  const values = [
    undefined, [undefined], { files: { a: 'x', b: () => 1 } }, { files: { a: Symbol('s') } }, { files: { a: [1, undefined] } },
    { files: { a: undefined, b: 'kept' } }, { files: [1, , 3] }, { documents: { d: NaN } }, { documents: 1n }, { other: cyclic },
    { files: cyclic }, { files: { a: cyclic } },
    ...[125, 126, 127].flatMap((n) => [{ files: { a: deep(n, 'x') } }, { documents: deep(n, 1) }, { other: { x: deep(n, 1) } }, deep(n + 1, 1)]),
  ];
  for (const value of values) {
    const asIndex = outcome(() => kelvo.getSkillLineContentNapi(value, 'd'));
    const asJson = outcome(() => kelvo.getSkillDocumentNapi(value, 'd'));
    assert.strictEqual(asIndex, asJson);
  }
  const boom = new Error('boom');
  const files = { get a() { throw boom; } };
  assert.throws(() => kelvo.getSkillLineContentNapi({ files }, 'doc'), (err) => err === boom);
});
