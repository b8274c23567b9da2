'use strict';

// bm25CohesionChunkNapi on about 1 MB of real text (the Markdown of the
// Node.js API documentation, which the nodejs package ships) against the
// chunker alone on the same text and settings. The floor is timed inside this
// process by a bench-only add-on (build/kelvo_bench_floor.node), which reads
// the text once and then runs what the call runs between its argument and its
// result; the JavaScript call is timed here. Both as the mean time of a call
// over batches of about 0.2 s, each keeping its fastest batch, so that a busy
// spell of the machine counts on neither side; the rounds alternate between
// the two. The boundary (the text in, the chunks out) must add at most 10 %.
//
//   KELVO_MARKDOWN_DIR=<folder> node bench/chunker.js     (or the folder as argument)
//
// The folder holds the API documentation's .md files; on Debian
// `dpkg -L nodejs | grep api/n-api.md` shows where it is.

const fs = require('node:fs');
const path = require('node:path');
const kelvo = require('..');

const BAR = 0.10;
const SETTINGS = [{}, { window_mode: 'word' }];
const ROUNDS = 4;
const BATCHES = 8;
const BATCH_MS = 200;
const TARGET_BYTES = 1 << 20;

const docs = process.argv[2] || process.env.KELVO_MARKDOWN_DIR;
if (!docs || !fs.existsSync(docs)) {
  console.log('skipped: name a folder of Markdown files (the Node.js API documentation) in KELVO_MARKDOWN_DIR or as the argument');
  process.exit(0);
}
const floorAddon = path.join(__dirname, '..', 'build', 'kelvo_bench_floor.node');
if (!fs.existsSync(floorAddon)) {
  console.log(`skipped: ${floorAddon} is missing (build with the benchmarks on)`);
  process.exit(0);
}
const floor = require(floorAddon);

// The first 1 MiB of the .md files in name order, cut at a character boundary.
function loadText() {
  const parts = [];
  let bytes = 0;
  for (const name of fs.readdirSync(docs).filter((f) => f.endsWith('.md')).sort()) {
    if (bytes >= TARGET_BYTES) break;
    const buffer = fs.readFileSync(path.join(docs, name));
    parts.push(buffer);
    bytes += buffer.length;
  }
  const whole = Buffer.concat(parts);
  let end = Math.min(TARGET_BYTES, whole.length);
  while (end > 0 && end < whole.length && (whole[end] & 0xc0) === 0x80) end--;
  return whole.subarray(0, end).toString('utf8');
}

// Fastest batch mean, in ms per call.
function timeJs(fn) {
  for (let i = 0; i < 3; i++) fn();
  let best = Infinity;
  let calls = 0;
  for (let b = 0; b < BATCHES; b++) {
    let n = 0;
    const t0 = process.hrtime.bigint();
    let elapsed = 0;
    do {
      fn();
      n++;
      elapsed = Number(process.hrtime.bigint() - t0) / 1e6;
    } while (elapsed < BATCH_MS);
    best = Math.min(best, elapsed / n);
    calls += n;
  }
  return { ms: best, calls };
}

function timeCore(settings) {
  let best = Infinity;
  let calls = 0;
  let chunks = 0;
  for (let b = 0; b < BATCHES; b++) {
    const t = floor.timeChunker(text, settings, BATCH_MS);
    best = Math.min(best, t.ms);
    calls += t.calls;
    chunks = t.chunks;
  }
  return { ms: best, calls, chunks };
}

const text = loadText();
let worst = 0;
console.log(`text: ${Buffer.byteLength(text)} bytes (${text.length} UTF-16 units) of ${docs}/*.md`);
for (const settings of SETTINGS) {
  const chunks = kelvo.bm25CohesionChunkNapi(text, settings);
  let core = { ms: Infinity, calls: 0 };
  let js = { ms: Infinity, calls: 0 };
  for (let round = 0; round < ROUNDS; round++) {
    const c = timeCore(settings);
    if (c.chunks !== chunks.length) throw new Error(`core made ${c.chunks} chunks, JavaScript ${chunks.length}`);
    core = { ms: Math.min(core.ms, c.ms), calls: core.calls + c.calls };
    const j = timeJs(() => kelvo.bm25CohesionChunkNapi(text, settings));
    js = { ms: Math.min(js.ms, j.ms), calls: js.calls + j.calls };
  }
  const ratio = js.ms / core.ms;
  worst = Math.max(worst, ratio);
  console.log(`settings ${JSON.stringify(settings)}: ${chunks.length} chunks`);
  console.log(`  floor: chunker alone         ${core.ms.toFixed(2).padStart(8)} ms  (${core.calls} calls)`);
  console.log(`  bm25CohesionChunkNapi        ${js.ms.toFixed(2).padStart(8)} ms  (${js.calls} calls)`);
  console.log(`  ratio ${ratio.toFixed(3)}: the boundary adds ${(100 * (ratio - 1)).toFixed(1)} % (bar ${100 * BAR} %)`);
}
if (worst > 1 + BAR) {
console.log('over the bar');
process.exitCode = 1;
}
