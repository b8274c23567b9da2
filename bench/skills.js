'use strict';

// Skills indexes through the JavaScript API over real Markdown: every .md file
// below the folder named by KELVO_MARKDOWN_DIR (or the first argument), for
// instance the Node.js docs the nodejs package installs
// (dpkg -L nodejs | grep '\.md$'). Shows how buildSkillsIndexNapi splits
// between the core build and converting the index into JavaScript, and what
// handing the index back as an argument costs, each beside a plain JavaScript
// floor that moves the same text in the same process.
//
//   KELVO_MARKDOWN_DIR=/usr/share/doc/nodejs node bench/skills.js

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const kelvo = require('..');

const dir = process.argv[2] || process.env.KELVO_MARKDOWN_DIR;
if (!dir || !fs.existsSync(dir)) {
  console.log('skipped: set KELVO_MARKDOWN_DIR (or pass a folder) to a folder of Markdown files');
  process.exit(0);
}
// The build reads HOME to shorten the paths it records.
if (!process.env.HOME) process.env.HOME = os.homedir();

function timeIt(fn, minMs = 3000, minRuns = 5) {
  fn();
  const samples = [];
  const until = Date.now() + minMs;
  while (Date.now() < until || samples.length < minRuns) {
    const t0 = process.hrtime.bigint();
    fn();
    samples.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  samples.sort((a, b) => a - b);
  return samples[samples.length >> 1];
}

const root = path.resolve(dir);
const index = kelvo.buildSkillsIndexNapi([root]);
const fileCount = Object.keys(index.files).length;
const docCount = Object.keys(index.documents).length;
const fileBytes = Object.values(index.files).reduce((sum, text) => sum + Buffer.byteLength(text), 0);
const docId = Object.keys(index.documents)[0];
console.log(`${root}: ${docCount} documents, ${fileCount} index files, ${(fileBytes / 1e6).toFixed(1)} MB of file text`);

// A memory-only builder's writeCatalog converts its kept index and does nothing else,
// so a build through the builder less that conversion is the core build.
const builder = new kelvo.SkillsBuilderNapi();
builder.buildFromDirs([root]);
const indexText = JSON.stringify(index);

const rows = [];
const call = timeIt(() => kelvo.buildSkillsIndexNapi([root]));
const viaBuilder = timeIt(() => builder.buildFromDirs([root]));
const toJs = timeIt(() => builder.writeCatalog());
const toJsFloor = timeIt(() => JSON.parse(indexText));
const fromJs = timeIt(() => kelvo.getSkillLineContentFromSpecNapi(index, docId, '1'));
const fromJsFloor = timeIt(() => JSON.stringify(index));

const core = viaBuilder - toJs;
rows.push(['buildSkillsIndexNapi (whole call)', call, null]);
rows.push(['  core build (builder build less conversion)', core, null]);
rows.push(['  index into JavaScript (writeCatalog, memory-only)', toJs, toJsFloor]);
rows.push(['index argument into C++ (a line query)', fromJs, fromJsFloor]);

console.log(`${'call'.padEnd(52)} ${'median ms'.padStart(10)} ${'floor ms'.padStart(10)} ${'ratio'.padStart(7)}`);
for (const [label, ms, floor] of rows) {
  const floorText = floor === null ? '' : floor.toFixed(2);
  const ratio = floor === null ? '' : (ms / floor).toFixed(2);
  console.log(`${label.padEnd(52)} ${ms.toFixed(2).padStart(10)} ${floorText.padStart(10)} ${ratio.padStart(7)}`);
}
console.log(`conversion share of buildSkillsIndexNapi: ${((100 * toJs) / call).toFixed(1)} %` +
  ` (core ${((100 * core) / call).toFixed(1)} %)`);
console.log('floors: JSON.parse of the index text (into JavaScript), JSON.stringify of the index (out of it)');
