'use strict';

// A message that quotes an argument shows at most 120 characters (code
// points) of it, then "..." where it was cut, inside the quotes where it
// stands in quotes; a shorter argument is quoted whole.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { tempDir, excerpt } = require('./helpers');
const { fixtureIndex } = require('./skills-fixture');

// The message a call throws or returns as {error}.
function messageOf(call) {
  let result;
  try {
    result = call();
  } catch (err) {
    return err.message;
  }
  assert.ok(result && typeof result.error === 'string', `no error: ${JSON.stringify(result)?.slice(0, 200)}`);
  return result.error;
}

const index = fixtureIndex();
const dir = tempDir();
const FORMATS = 'Use "5-7", "3,8", or "12". Error: ';

// Arguments: a million characters; a four-byte character as the 120th, which
// a cut by bytes or UTF-16 units would split; 120 two-byte characters, whole.
// Paths are relative and name nothing, so the quoted path is the argument.
const ARGUMENTS = {
  million: 'x'.repeat(1_000_000),
  straddling: `${'x'.repeat(119)}\u{1F600}${'y'.repeat(50)}`,
  exactly120: '\u00e9'.repeat(120),
};
// Range items whose sides parse: ideographic spaces (three bytes each) pad
// the start, which is trimmed before it is read but quoted with the item.
const pad = (n) => '\u3000'.repeat(n);
const RANGE_ARGUMENTS = { million: `5${pad(1_000_000)}`, short: `5${pad(10)}` };

// [what, call with the argument, the message for the quoted text, the text
// quoted for an argument when it is not the argument itself, arguments]
const rows = [
  ['scoringPolicy', (a) => kelvo.scoringPolicy(a), (q) => `invalid policy: ${q}`],
  ['parseSkillNodeIdsNapi', (a) => kelvo.parseSkillNodeIdsNapi(a), (q) => `invalid node_id '${q}'`],
  ['parseSkillChunkIdsNapi', (a) => kelvo.parseSkillChunkIdsNapi(a), (q) => `invalid chunk_id '${q}'`],
  ['node id range out of order', (a) => kelvo.parseSkillNodeIdsNapi(`${a}-1`),
    (q) => `invalid node_id range '${q}': start must be <= end`, (a) => `${a}-1`, RANGE_ARGUMENTS],
  ['chunk id range out of order', (a) => kelvo.parseSkillChunkIdsNapi(`${a}-1`),
    (q) => `invalid chunk_id range '${q}': start must be <= end`, (a) => `${a}-1`, RANGE_ARGUMENTS],
  ['line range out of order', (a) => kelvo.getSkillLineContentNapi(index, 'doc', [`${a}-1`]),
    (q) => `Invalid line_num format. ${FORMATS}invalid range '${q}': start must be <= end`, (a) => `${a}-1`,
    RANGE_ARGUMENTS],
  ['range too wide', (a) => kelvo.parseSkillNodeIdsNapi(`${a}-4294967295`),
    (q) => `range '${q}' expands to more than 1000000 numbers in all`, (a) => `${a}-4294967295`, RANGE_ARGUMENTS],
  ['line range start', (a) => kelvo.reconstructSkillMarkdownNapi(index, 'doc', [`${a}-1`]),
    (q) => `invalid line_num range start in '${q}'`, (a) => `${a}-1`],
  ['line range end', (a) => kelvo.reconstructSkillMarkdownNapi(index, 'doc', [`1-${a}`]),
    (q) => `invalid line_num range end in '${q}'`, (a) => `1-${a}`],
  ['getSkillDocumentNapi', (a) => kelvo.getSkillDocumentNapi(index.documents, a), (q) => `Document ${q} not found`],
  ['getSkillStructureNapi', (a) => kelvo.getSkillStructureNapi(index.documents, a), (q) => `Document ${q} not found`],
  ['getSkillLineContentNapi document id', (a) => kelvo.getSkillLineContentNapi(index, a, ['1']),
    (q) => `Document ${q} not found`],
  ['getSkillLineContentNapi line numbers', (a) => kelvo.getSkillLineContentNapi(index, 'doc', [a]),
    (q) => `Invalid line_num format. ${FORMATS}invalid line_num '${q}'`],
  ['getSkillLineContentNapi node ids', (a) => kelvo.getSkillLineContentNapi(index, 'doc', null, [a]),
    (q) => `Invalid node_id format. ${FORMATS}invalid node_id '${q}'`],
  ['getSkillLineContentNapi chunk ids', (a) => kelvo.getSkillLineContentNapi(index, 'doc', null, null, [a]),
    (q) => `Invalid chunk_id format. Error: invalid chunk_id '${q}'`],
  ['getSkillLineContentFromSpecNapi document id', (a) => kelvo.getSkillLineContentFromSpecNapi(index, a, '1'),
    (q) => `Document ${q} not found`],
  ['getSkillLineContentFromSpecNapi spec', (a) => kelvo.getSkillLineContentFromSpecNapi(index, 'doc', a),
    (q) => `Invalid line_num format. ${FORMATS}invalid line_num '${q}'`],
  ['getSkillContentRetrieveResultNapi document id', (a) => kelvo.getSkillContentRetrieveResultNapi(index, a, ['1']),
    (q) => `Document ${q} not found`],
  ['getSkillContentRetrieveResultNapi line numbers',
    (a) => kelvo.getSkillContentRetrieveResultNapi(index, 'doc', [a]), (q) => `invalid line_num '${q}'`],
  ['reconstructSkillMarkdownNapi document id', (a) => kelvo.reconstructSkillMarkdownNapi(index, a, ['1']),
    (q) => `Document ${q} not found`],
  ['reconstructSkillMarkdownNapi chunk ids', (a) => kelvo.reconstructSkillMarkdownNapi(index, 'doc', null, null, [a]),
    (q) => `invalid chunk_id '${q}'`],
  ['writeReconstructedSkillNapi document id', (a) => kelvo.writeReconstructedSkillNapi(dir, index, a, ['1']),
    (q) => `Document ${q} not found`],
  ['writeReconstructedSkillNapi node ids', (a) => kelvo.writeReconstructedSkillNapi(dir, index, 'doc', null, [a]),
    (q) => `invalid node_id '${q}'`],
  ['loadCatalog', (a) => kelvo.loadCatalog(a), (q) => `Directory not found: ${q}`],
  ['loadSkillsIndexFromDirNapi', (a) => kelvo.loadSkillsIndexFromDirNapi(a),
    (q) => `skills decomposed directory not found: ${q}`, (a) => `${a}/skills/decomposed/`],
  ['skillsIndexFromDecomposedDirNapi', (a) => kelvo.skillsIndexFromDecomposedDirNapi(a),
    (q) => `skills decomposed directory not found: ${q}`, (a) => `${a}/skills/decomposed/`],
  ['buildSkillsIndexNapi', (a) => kelvo.buildSkillsIndexNapi([a]), (q) => `skills directory not found: ${q}`],
  ['SkillsBuilderNapi.buildFromDirs', (a) => new kelvo.SkillsBuilderNapi().buildFromDirs([a]),
    (q) => `skills directory not found: ${q}`],
  ['writeCatalogIndex key', (a) => kelvo.writeCatalogIndex({ files: { [`../${a}`]: '{}' } }, dir),
    (q) => `refused catalog file key ${JSON.stringify(q)}: a ".." component is not allowed`, (a) => `../${a}`],
  ['writeSkillsIndexNapi document id',
    (a) => kelvo.writeSkillsIndexNapi({ documents: { [`../${a}`]: index.documents.doc }, files: {} }, dir),
    (q) => `refused skills index document id ${JSON.stringify(q)}: it cannot name a directory`, (a) => `../${a}`],
  ['writeSkillsIndexNapi file key',
    (a) => kelvo.writeSkillsIndexNapi({ documents: {}, files: { [`../${a}`]: 'x' } }, dir),
    (q) => `refused skills index file key ${JSON.stringify(q)}: a ".." component is not allowed`, (a) => `../${a}`],
];

test('a message quotes at most 120 characters of an argument', () => {
  for (const [what, call, message, quoted = (a) => a, args = ARGUMENTS] of rows) {
    for (const [kind, arg] of Object.entries(args)) {
      const got = messageOf(() => call(arg));
      assert.ok(got.length < 1000, `${what}, ${kind}: ${got.length} characters`);
      assert.strictEqual(got, message(excerpt(quoted(arg))), `${what}, ${kind}`);
    }
  }
});

test('an argument is cut only past 120 characters', () => {
  assert.strictEqual(messageOf(() => kelvo.scoringPolicy(ARGUMENTS.exactly120)),
    `invalid policy: ${ARGUMENTS.exactly120}`);
  assert.strictEqual(messageOf(() => kelvo.scoringPolicy(`${ARGUMENTS.exactly120}!`)),
    `invalid policy: ${ARGUMENTS.exactly120}...`);
});
