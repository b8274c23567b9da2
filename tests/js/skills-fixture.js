'use strict';

// One small skills index written by hand, as a build leaves it with node text
// off: document "doc" from this source
//
//   1 ---            5 # A         9 B text.     13 C text.
//   2 name: demo     6 A text.    10 More B.     14
//   3 ---            7            11             15 # D
//   4 Intro text.    8 ## B       12 ## C
//
// Nodes: frontmatter 0, preamble 1, A 2 with children B 3 and C 4, and D 5,
// whose node file is missing. Chunks: 0 and 1 for the prefix nodes, 2 for A,
// 3 and 4 for B, 5 for C.

const nodeFile = (node, line, body) => `---\ndoc_id: doc\nnode_id: ${node}\nline_num: ${line}\n---\n${body}`;
const chunkFile = (chunk, node, line, text) =>
  `---\ndoc_id: doc\nnode_id: ${node}\nchunk_id: ${chunk}\nline_num: ${line}\ntoken_count: 3\n---\n${text}`;

const FRONTMATTER = '---\nname: demo\n---';
const PREAMBLE = 'Intro text.';
const A = '# A\nA text.';
const B = '## B\nB text.\nMore B.';
const C = '## C\nC text.';

function fixtureIndex() {
  const document = {
    doc_name: 'SKILL',
    frontmatter: FRONTMATTER,
    id: 'doc',
    line_count: 15,
    path: '~/skills/demo/SKILL.md',
    preamble: PREAMBLE,
    structure: [
      { chunks: [{ chunk_id: 0 }], kind: 'frontmatter', line_num: 1, node_id: 0 },
      { chunks: [{ chunk_id: 1 }], kind: 'preamble', line_num: 4, node_id: 1 },
      {
        chunks: [{ chunk_id: 2 }],
        line_num: 5,
        node_id: 2,
        nodes: [
          { chunks: [{ chunk_id: 3 }, { chunk_id: 4 }], line_num: 8, node_id: 3, title: 'B' },
          { chunks: [{ chunk_id: 5 }], line_num: 12, node_id: 4, title: 'C' },
        ],
        title: 'A',
      },
      { line_num: 15, node_id: 5, title: 'D' },
    ],
    type: 'md',
  };
  const files = {};
  for (const [node, line, body] of [[0, 1, FRONTMATTER], [1, 4, PREAMBLE], [2, 5, A], [3, 8, B], [4, 12, C]]) {
    files[`skills/decomposed/doc/${node}.md`] = nodeFile(node, line, body);
  }
  const chunks = [
    [0, 0, 1, FRONTMATTER], [1, 1, 4, PREAMBLE], [2, 2, 5, A], [3, 3, 8, '## B\nB text.'], [4, 3, 8, 'More B.'], [5, 4, 12, C],
  ];
  for (const [chunk, node, line, text] of chunks) files[`skills/decomposed/doc/chunks/${chunk}.md`] = chunkFile(chunk, node, line, text);
  return { documents: { doc: document }, files };
}

module.exports = { fixtureIndex };
