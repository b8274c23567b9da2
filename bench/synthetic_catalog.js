'use strict';

// The synthetic tool catalog of bench/synthetic_catalog.hpp, in JavaScript,
// and the side-by-side timing shared by the JavaScript benchmarks.

const fs = require('node:fs');
const path = require('node:path');

const ENUM_VALUES = 500;
const ENUM_POOL = 2000;

// Tool i: a required id, an optional limit with a default, an optional object
// with one optional and one required member; every tenth tool also has an
// optional 500-value enum drawn from a shared pool of strings and numbers.
function makeTool(i) {
  const props = {
    id: { type: 'string', description: 'Item id' },
    limit: { type: 'integer', description: 'Max results', default: 10 },
    options: { type: 'object', properties: { verbose: { type: 'boolean' }, format: { type: 'string' } }, required: ['format'] },
  };
  if (i % 10 === 0) {
    const start = Math.floor(i / 10) * 97;
    const values = [];
    for (let k = 0; k < ENUM_VALUES; k++) {
      const n = (start + k) % ENUM_POOL;
      values.push(n % 2 === 0 ? `v${n}` : n);
    }
    props.mode = { type: 'string', description: 'Mode', enum: values };
  }
  return {
    name: `srv${i % 40}__tool_${i}`,
    description: `Does operation ${i} on the items of the service.`,
    input_schema: { type: 'object', properties: props, required: ['id'] },
  };
}

function makeTools(count) {
  return Array.from({ length: count }, (_, i) => makeTool(i));
}

// The 200 real tool definitions of examples/data.
function corpusTools() {
  const file = path.join(__dirname, '..', 'examples', 'data', 'mcp-tools.json');
  return JSON.parse(fs.readFileSync(file, 'utf8')).servers.flatMap((server) => server.tools);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Median milliseconds of fn over one round: at least `minMs` and 3 runs.
function round(fn, minMs) {
  const samples = [];
  const until = process.hrtime.bigint() + BigInt(minMs) * 1000000n;
  while (samples.length < 3 || process.hrtime.bigint() < until) {
    const t0 = process.hrtime.bigint();
    fn();
    samples.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(samples);
}

// Times each call in rounds that alternate with rounds of the floor (a busy
// machine slows them alike; no call runs amid the garbage another call left)
// and prints each median, the floor's over all its rounds, and the median of
// the ratios of a call's rounds to the floor rounds beside them. Rows are
// [name, fn, bar]; the bar may be left out. False when a bar is missed.
function compare(title, [floorName, floorFn], rows) {
  const rounds = Number(process.env.BENCH_ROUNDS || 7);
  const minMs = Number(process.env.BENCH_ROUND_MS || 300);
  for (const [, fn] of [[floorName, floorFn], ...rows]) {
    fn();
    fn();
  }
  const floors = [];
  const measured = rows.map(([, fn]) => {
    const times = [];
    const ratios = [];
    for (let r = 0; r < rounds; r++) {
      const floor = round(floorFn, minMs);
      const time = round(fn, minMs);
      floors.push(floor);
      times.push(time);
      ratios.push(time / floor);
    }
    return { time: median(times), ratio: median(ratios) };
  });
  const width = Math.max(floorName.length, ...rows.map(([name]) => name.length));
  const line = (kind, name, ms) => `  ${kind} ${name.padEnd(width)} ${ms.toFixed(2).padStart(9)} ms`;
  console.log(`${title} (medians of ${rounds} rounds each)`);
  console.log(line('floor', floorName, median(floors)));
  let met = true;
  rows.forEach(([name, , bar], i) => {
    const { time, ratio } = measured[i];
    if (bar !== undefined && ratio > bar) met = false;
    const verdict = bar === undefined ? '' : `  (bar ${bar}x: ${ratio <= bar ? 'met' : 'NOT met'})`;
    console.log(`${line('call ', name, time)}  ${ratio.toFixed(2).padStart(6)}x${verdict}`);
  });
  return met;
}

module.exports = { makeTool, makeTools, corpusTools, compare };
