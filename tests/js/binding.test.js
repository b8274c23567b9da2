'use strict';

// The binding frame on its own, through a test-only add-on that echoes every
// conversion kind back.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { buildDir, throwsWith } = require('./helpers');

const probePath = path.join(buildDir, 'kelvo_binding_probe.node');
const probe = require(probePath);

test('string conversion failures render the received value', () => {
  const rows = [
    [5, '`5`'],
    [true, '`true`'],
    [1.5, '`1.5`'],
    [{}, '`Object {}`'],
    [[1, 'a'], '`Object [1,"a"]`'],
    [undefined, '`Undefined`'],
    [null, '`Null`'],
    [Symbol('s'), '`Symbol`'],
    [10n, '`Unknown`'],
    [function named() {}, '`function named(..) `'],
    [() => 1, '`function anonymous(..) `'],
  ];
  for (const [value, shown] of rows) {
    throwsWith(() => probe.echoString(value), 'StringExpected',
      `Failed to convert JavaScript value ${shown} into type \`string\``);
  }
  // A cyclic object cannot be shown as JSON: the conversion failure still wins.
  const cyclic = {};
  cyclic.self = cyclic;
  throwsWith(() => probe.echoString(cyclic), 'StringExpected', /^Failed to convert JavaScript value `Object /);
});

// The JSON text of an object, as a message shows it: cut after 120
// characters, never inside a surrogate pair.
function shownJson(text) {
  if (text.length <= 120) return text;
  const end = /[\ud800-\udbff]/.test(text[119]) ? 119 : 120;
  return `${text.slice(0, end)}...`;
}

function stringMessage(value) {
  try {
    probe.echoString(value);
  } catch (err) {
    return err.message;
  }
  return 'no failure';
}

const messageOf = (shown) => `Failed to convert JavaScript value \`Object ${shown}\` into type \`string\``;

test('an object is shown by at most 120 characters of its JSON text, read no further', () => {
  let reads = 0;
  // An array of that length whose first elements are getters that count.
  const counted = (length) => {
    const array = [];
    array.length = length;
    for (let i = 0; i < 200; i++) Object.defineProperty(array, i, { enumerable: true, get: () => { reads += 1; } });
    return array;
  };
  const rows = [
    // [name, value, the JSON text it starts, most properties read]
    ['a sparse array of length 10^6', new Array(1e6), JSON.stringify(new Array(40))],
    ['a long string', { a: 'x'.repeat(1e6) }, JSON.stringify({ a: 'x'.repeat(200) })],
    ['an array with a huge length', counted(1e9), JSON.stringify(new Array(40)), 40],
    ['a long string from a getter', { get s() { reads += 1; return 'y'.repeat(1e6); }, get t() { reads += 1; return 1; } },
      JSON.stringify({ s: 'y'.repeat(200) }), 1],
    ['deep nesting', JSON.parse('['.repeat(5000) + ']'.repeat(5000)), '['.repeat(200)],
    ['a pair across the cut', ['\u{1F600}'.repeat(100)], JSON.stringify(['\u{1F600}'.repeat(100)])],
    ['a cycle past the cut', (() => { const a = new Array(1e6).fill(1); a[1e6 - 1] = a; return a; })(), JSON.stringify(new Array(100).fill(1))],
  ];
  for (const [name, value, text, most] of rows) {
    reads = 0;
    assert.strictEqual(stringMessage(value), messageOf(shownJson(text)), name);
    if (most !== undefined) assert.ok(reads <= most, `${name}: ${reads} reads`);
  }
  // The repro through a real export.
  const kelvo = require('../..');
  reads = 0;
  throwsWith(() => kelvo.loadCatalog(counted(1e9)), 'StringExpected', messageOf(shownJson(JSON.stringify(new Array(40)))));
  assert.ok(reads <= 40, `loadCatalog: ${reads} reads`);
});

test('an object whose JSON text fits is shown as JSON.stringify writes it', () => {
  const withToJSON = { toJSON: (key) => ({ key }) };
  const boxed = [Object(5), Object('s'), Object(false), new Number(NaN)];
  const accessor = { get a() { return 1; }, b: undefined, c: () => 1, [Symbol('s')]: 2 };
  const rows = [
    {},
    [],
    [1, 'a'],
    { b: 1, a: [true, null, { c: 'd' }] },
    [undefined, () => 1, Symbol('x'), NaN, -0, Infinity, 1e21, 1.5],
    new Array(3),
    withToJSON,
    { nested: withToJSON },
    new Date(0),
    new Date(NaN),
    boxed,
    accessor,
    Object.create({ inherited: 1 }, { own: { value: 2, enumerable: true }, hidden: { value: 3 } }),
    { 2: 'two', 1: 'one', b: 'b', a: 'a' },
    new Map([[1, 2]]),
    /re/g,
    Object(Symbol('boxed')),
    ['"\\\n\u0001\u2028\ud800\u{1F600}é'],
    { s: 'x'.repeat(112) },   // 120 characters: not cut
    { s: 'x'.repeat(113) },   // 121: cut
  ];
  for (const value of rows) {
    assert.strictEqual(stringMessage(value), messageOf(shownJson(JSON.stringify(value))), JSON.stringify(value));
  }
});

test('what JSON.stringify would read whole or refuse shows a short stand-in', () => {
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  cyclic.list = [cyclic, { cyclic }];
  const named = (name) => Object.defineProperty(() => 1, 'name', { value: name });
  class Renamed extends Uint16Array {}
  Object.defineProperty(Renamed, 'name', { value: 'Evil' });
  const dressed = Object.defineProperties(new Uint8Array(4), {
    [Symbol.toStringTag]: { value: 'Evil' },
    length: { value: 99 },
    toJSON: { value: () => 'read' },
    constructor: { value: Renamed },
  });
  const detached = new Uint8Array(8);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const byteTypes = [new Float64Array(2), new BigInt64Array(1), new Uint8ClampedArray(3)];
  const rows = [
    // [name, value, what the message shows]
    ['a typed array', new Uint8Array(5), 'Object Uint8Array(5)'],
    ['a Buffer', Buffer.from('abc'), 'Object Buffer(3)'],
    ['typed arrays nested', { b: [new Int32Array(2), Buffer.alloc(0)] }, 'Object {"b":[Int32Array(2),Buffer(0)]}'],
    ['every kind by its built-in name', byteTypes, 'Object [Float64Array(2),BigInt64Array(1),Uint8ClampedArray(3)]'],
    ['a subclass by its built-in name', [new Renamed(3)], 'Object [Uint16Array(3)]'],
    ['own tag, length, toJSON and constructor ignored', dressed, 'Object Uint8Array(4)'],
    ['a detached typed array', [detached], 'Object [Uint8Array(0)]'],
    ['a typed array from toJSON', { toJSON: () => new Uint8Array(2) }, 'Object Uint8Array(2)'],
    ['ArrayBuffer and DataView as before', [new ArrayBuffer(8), new DataView(new ArrayBuffer(8))], 'Object [{},{}]'],
    ['BigInts as digits', { n: 1n, m: -12n, o: Object(7n) }, 'Object {"n":1,"m":-12,"o":7}'],
    ['a BigInt of 400 bits', [-(2n ** 400n - 1n)], `Object ${shownJson(`[-${2n ** 400n - 1n}]`)}`],
    ['BigInts of more than 400 bits by size', [2n ** 400n, -(2n ** 400n), 2n ** 100000n], 'Object [BigInt(401 bits),BigInt(401 bits),BigInt(100001 bits)]'],
    ['a BigInt at the top, boxed', Object(-5n), 'Object -5'],
    ['a cycle', (() => { const a = [1]; a.push(a); return a; })(), 'Object [1,[Circular]]'],
    ['cycles in an object', cyclic, 'Object {"a":1,"self":[Circular],"list":[[Circular],{"cyclic":[Circular]}]}'],
    ['the same object twice is no cycle', (() => { const o = { x: 1 }; return [o, o]; })(), 'Object [{"x":1},{"x":1}]'],
    ['a long text with a BigInt', ['x'.repeat(200), 1n], `Object ${shownJson(JSON.stringify(['x'.repeat(200)]))}`],
    ['a throwing getter', { a: 1, get boom() { throw new Error('boom'); } }, 'Object '],
    ['a throwing toJSON', [{ toJSON() { throw new Error('boom'); } }], 'Object '],
    ['no JSON text at the top', { toJSON: () => undefined }, 'Object '],
    ['a function name', named('f'.repeat(121)), `function ${'f'.repeat(120)}...(..) `],
    ['a function name of 120', named('f'.repeat(120)), `function ${'f'.repeat(120)}(..) `],
    ['a function name across a pair', named(`x${'\u{1F600}'.repeat(60)}`), `function x${'\u{1F600}'.repeat(59)}...(..) `],
    ['an empty function name', named(''), 'function anonymous(..) '],
    ['a throwing function name', Object.defineProperty(() => 1, 'name', { get() { throw new Error('boom'); } }), 'function anonymous(..) '],
  ];
  for (const [name, value, shown] of rows) {
    assert.strictEqual(stringMessage(value), `Failed to convert JavaScript value \`${shown}\` into type \`string\``, name);
  }
});

test('a proxy shows as Proxy, its traps not called, and Buffer.prototype.toJSON is never called', () => {
  const traps = [];
  // A proxy that logs every trap it sees and forwards it.
  const watched = (target) => new Proxy(target, new Proxy({}, {
    get: (_, trap) => (...args) => {
      traps.push(`${trap} ${typeof args[1] === 'string' ? args[1] : ''}`.trim());
      return Reflect[trap](...args);
    },
  }));
  const { proxy: revoked, revoke } = Proxy.revocable({}, {});
  revoke();
  const nameless = function named() {};
  delete nameless.name;
  const onBuffer = (object) => Object.setPrototypeOf(object, Buffer.prototype);
  const rows = [
    // [name, value, what the message shows, the traps called]
    ['at the top', watched({ a: 1 }), 'Object Proxy', []],
    ['of an array', watched([1, 2]), 'Object Proxy', []],
    ['of a typed array', watched(new Uint8Array(4)), 'Object Proxy', []],
    ['in an object', { x: watched({ a: 1 }) }, 'Object {"x":Proxy}', []],
    ['in an array', [watched([1])], 'Object [Proxy]', []],
    ['revoked', [1, revoked], 'Object [1,Proxy]', []],
    ['from toJSON', { toJSON: () => watched({ a: 1 }) }, 'Object Proxy', []],
    ['callable at the top', watched(function named() {}), 'function anonymous(..) ', []],
    ['callable in an object, left out', { f: watched(() => 1), a: 1 }, 'Object {"a":1}', []],
    ['callable in an array, null', [watched(() => 1)], 'Object [null]', []],
    ['the prototype of an object', Object.create(watched({ a: 1 })), 'Object {}', ['get toJSON']],
    ['the prototype of an array with a hole', Object.setPrototypeOf([, 1], watched([7])), 'Object [null,1]', ['get toJSON']],
    ['in the chain of a typed array', Object.setPrototypeOf(new Uint8Array(2), watched(Buffer.prototype)), 'Object Uint8Array(2)', []],
    ['in the chain of a function with no own name', Object.setPrototypeOf(nameless, watched(Function.prototype)),
      'function anonymous(..) ', []],
    ['Buffer.prototype.toJSON of its own', { toJSON: Buffer.prototype.toJSON, length: 3 }, 'Object {"length":3}', []],
    ['Buffer.prototype.toJSON inherited', onBuffer({ length: 3 }), 'Object {"length":3}', []],
    ['Buffer.prototype.toJSON inherited, nested', { b: [onBuffer({ length: 2, c: 1 })] }, 'Object {"b":[{"length":2,"c":1}]}', []],
  ];
  for (const [name, value, shown, seen] of rows) {
    traps.length = 0;
    assert.strictEqual(stringMessage(value), `Failed to convert JavaScript value \`${shown}\` into type \`string\``, name);
    assert.deepStrictEqual(traps, seen, name);
  }
});

test('without process.getBuiltinModule a proxy shows the JSON text read through its traps', () => {
  // As on Node.js before 20.16: the module cannot tell a proxy there.
  const script = `delete process.getBuiltinModule;
    const probe = require(${JSON.stringify(probePath)});
    const shown = (value) => { try { probe.echoString(value); } catch (e) { return e.message; } };
    console.log(JSON.stringify([new Proxy({ a: 1 }, {}), { x: new Proxy([1], {}) },
      { toJSON: Buffer.prototype.toJSON, length: 3 }].map(shown)));`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
  assert.deepStrictEqual(JSON.parse(child.stdout), ['Object {"a":1}', 'Object {"x":[1]}', 'Object {"length":3}'].map(
    (text) => `Failed to convert JavaScript value \`${text}\` into type \`string\``));
});

test('the builtins the messages rely on are the ones found at load', () => {
  const saved = [Buffer.prototype, Object.getOwnPropertyDescriptor(Buffer, Symbol.hasInstance)];
  const tag = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  try {
    Object.defineProperty(Buffer, Symbol.hasInstance, { value: () => true, configurable: true });
    Buffer.prototype = Uint16Array.prototype;
    Object.defineProperty(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag, { get: () => 'Evil' });
    assert.strictEqual(stringMessage([new Uint16Array(2), Buffer.alloc(3)]), messageOf('[Uint16Array(2),Buffer(3)]'));
  } finally {
    Object.defineProperty(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag, tag);
    Buffer.prototype = saved[0];
    delete Buffer[Symbol.hasInstance];
  }
});

test('huge values are shown at the cost of small ones', () => {
  // Each in its own process with a time and heap limit: a walk that reads
  // the whole value fails here in seconds rather than by running out of memory.
  const cut = (text) => shownJson(text).slice(0, 123);
  const rows = [
    // [name, the failing call, what the message shows]
    ['16 MB of text as bytes', "kelvo.mdToTreeNapi(new TextEncoder().encode('a'.repeat(2 ** 24)), 'doc.md')",
      'Object Uint8Array(16777216)'],
    ['a 32 MB Buffer', "kelvo.mdToTreeNapi(Buffer.alloc(2 ** 25, 97), 'doc.md')", 'Object Buffer(33554432)'],
    ['a nested 4 MB typed array', 'kelvo.toDecomposedKey({ b: new Uint8Array(2 ** 22) })', 'Object {"b":Uint8Array(4194304)}'],
    ['a BigInt in an array of length 10^9', 'kelvo.toDecomposedKey(Object.assign([1n], { length: 1e9 }))',
      `Object ${cut(`[1${',null'.repeat(30)}]`)}`],
    ['a cyclic sparse array of length 10^9', 'const a = []; a.length = 1e9; a[0] = a; kelvo.toDecomposedKey(a)',
      `Object ${cut(`[[Circular]${',null'.repeat(30)}]`)}`],
    ['a proxy with a BigInt and length 10^9',
      'kelvo.toDecomposedKey(new Proxy(Object.assign([1n], { length: 1e9 }), {}))', 'Object Proxy'],
    ['a proxy of a 4 MB typed array', 'kelvo.toDecomposedKey(new Proxy(new Uint8Array(4e6), {}))', 'Object Proxy'],
    ['that proxy nested', 'kelvo.toDecomposedKey({ x: new Proxy(new Uint8Array(4e6), {}) })', 'Object {"x":Proxy}'],
    ['a proxy listing 10^6 keys',
      "kelvo.toDecomposedKey(new Proxy({}, { ownKeys: () => Array.from({ length: 1e6 }, (_, i) => `k${i}`) }))",
      'Object Proxy'],
    ['length 10^8 on Buffer.prototype', 'kelvo.toDecomposedKey(Object.setPrototypeOf({ length: 1e8 }, Buffer.prototype))',
      'Object {"length":100000000}'],
    ['length 10^8 with Buffer.prototype.toJSON of its own',
      'kelvo.toDecomposedKey({ toJSON: Buffer.prototype.toJSON, length: 1e8 })', 'Object {"length":100000000}'],
    ['a name of 10^6 characters',
      "kelvo.toDecomposedKey(Object.defineProperty(() => 1, 'name', { value: 'f'.repeat(1e6) }))",
      `function ${'f'.repeat(120)}...(..) `],
  ];
  const root = JSON.stringify(path.join(__dirname, '..', '..'));
  for (const [name, call, shown] of rows) {
    const script = `const kelvo = require(${root});
      try { ${call}; console.log('no failure'); } catch (e) { console.log(JSON.stringify([e.code, e.message])); }`;
    const child = spawnSync(process.execPath, ['--max-old-space-size=128', '-e', script],
      { encoding: 'utf8', timeout: 10000 });
    assert.strictEqual(child.signal, null, `${name}: ${child.error ?? child.signal}`);
    assert.deepStrictEqual(JSON.parse(child.stdout),
      ['StringExpected', `Failed to convert JavaScript value \`${shown}\` into type \`string\``], name);
  }
});

test('random objects are shown as the cut JSON.stringify text', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const leaf = () => [
    () => null, () => true, () => Math.floor(random() * 1000) - 500, () => random() * 1e6, () => NaN,
    () => 'é"\\'.repeat(Math.floor(random() * 30)), () => undefined, () => () => 1, () => Object(random()),
    () => new Date(Math.floor(random() * 1e12)), () => ({ toJSON: (key) => `k${key}` }),
  ][Math.floor(random() * 11)]();
  const make = (depth) => {
    if (depth > 3 || random() < 0.3) return leaf();
    const length = Math.floor(random() * 12);
    if (random() < 0.5) return Array.from({ length }, () => make(depth + 1));
    const out = {};
    for (let i = 0; i < length; i++) out[random() < 0.2 ? String(i) : `k${Math.floor(random() * 50)}`] = make(depth + 1);
    return out;
  };
  for (let i = 0; i < 500; i++) {
    const value = random() < 0.5 ? [make(0)] : { v: make(0) };
    assert.strictEqual(stringMessage(value), messageOf(shownJson(JSON.stringify(value))), JSON.stringify(value));
  }
});

test('scalar conversions', () => {
  assert.strictEqual(probe.echoString('h\u00e9llo \u{1F600}'), 'h\u00e9llo \u{1F600}');
  assert.strictEqual(probe.echoString('a\u0000b'), 'a\u0000b');
  assert.strictEqual(probe.echoString('\ud800'), '\ufffd');
  assert.ok(Number.isNaN(probe.echoNumber(NaN)));
  assert.strictEqual(probe.echoNumber(-Infinity), -Infinity);
  assert.strictEqual(probe.echoU32(-1), 4294967295);
  assert.strictEqual(probe.echoU32(7.9), 7);
  assert.strictEqual(probe.echoBool(false), false);
  throwsWith(() => probe.echoNumber('1'), 'NumberExpected', /String.*double/);
  throwsWith(() => probe.echoU32(undefined), 'NumberExpected', /Undefined.*uint32/);
  throwsWith(() => probe.echoBool(1), 'BooleanExpected', /boolean/);
});

test('long strings come through as short ones do, lone surrogates replaced', () => {
  for (const unit of ['a', '\u00e9', '\u20ac', '\u{1F600}', 'x\ud800', '\udc00', '\ud83d']) {
    for (const repeat of [3, 5000]) {
      const text = unit.repeat(repeat) + 'end';
      assert.strictEqual(probe.echoString(text), Buffer.from(text, 'utf8').toString('utf8'), `${repeat} x ${escape(unit)}`);
    }
  }
});

test('maps of texts, short or built from one parse of their keys, give the same plain objects', () => {
  const keys = ['__proto__', '123', '0', '', 'caf\u00e9', 'a\u{1F600}', 'x\ud800', 'constructor', 'toString', 'k"\\\n'];
  const texts = ['', 'plain', 'caf\u00e9 \u{1F600}', 'y\udc00', '{\n  "a": 1\n}', 'z'.repeat(5000)];
  // Inherited setters must not see the properties.
  Object.defineProperty(Object.prototype, 'k12', { set() { throw new Error('setter called'); }, configurable: true });
  try {
    for (const size of [keys.length, 16, 200]) {
      const input = JSON.parse('{}');
      const expected = [];
      for (let i = 0; i < size; i++) {
        const key = i < keys.length ? keys[i] : `k${i}`;
        const text = texts[i % texts.length] + (i >= keys.length ? i : '');
        Object.defineProperty(input, key, { value: text, enumerable: true, writable: true, configurable: true });
        expected.push([key.replace('\ud800', '\ufffd'), text.replace('\udc00', '\ufffd')]);
      }
      const out = probe.echoTexts(input);
      assert.strictEqual(Object.getPrototypeOf(out), Object.prototype, `${size}`);
      assert.deepStrictEqual(Object.entries(out).sort(), expected.sort(), `${size}`);
      for (const key of Object.keys(out)) {
        const descriptor = Object.getOwnPropertyDescriptor(out, key);
        assert.deepStrictEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [true, true, true]);
      }
      assert.ok(Object.hasOwn(out, '__proto__') && Object.hasOwn(out, '123'), `${size}`);
    }
  } finally {
    delete Object.prototype.k12;
  }
});

test('large maps of texts, ASCII ones sliced from shared chunks, give every text whole', () => {
  // Texts of every size around the chunk's: empty, short, long, ASCII or not,
  // alone over a megabyte or many adding up past several.
  const kinds = [
    (i) => '',
    (i) => `t${i}`,
    (i) => `{\n  "id": "tool_${i}"\n}`.repeat(1 + (i % 40)),
    (i) => `caf\u00e9 ${i} \u{1F600}`,
    (i) => 'x'.repeat(i < 16 ? 300000 + i : 30000 + i),
    (i) => 'y'.repeat(i < 16 ? (1 << 20) + i : i),
    (i) => '\u00e9'.repeat(i < 16 ? (1 << 20) + i : i),
    (i) => `k${i}`.repeat(12),
  ];
  const slice = String.prototype.slice;
  const call = Function.prototype.call;
  // The host's own methods, changed later, are not the ones used.
  String.prototype.slice = () => 'patched';
  Function.prototype.call = () => 'patched';
  try {
    for (const size of [40, 300]) {
      const input = {};
      for (let i = 0; i < size; i++) input[i % 97 === 0 ? `__proto__${i}` : `f/${i}.json`] = kinds[i % kinds.length](i);
      Object.defineProperty(input, '__proto__', { value: 'p', enumerable: true, writable: true, configurable: true });
      const out = probe.echoTexts(input);
      assert.strictEqual(Object.getPrototypeOf(out), Object.prototype);
      assert.deepStrictEqual(Object.keys(out).sort(), Object.keys(input).sort(), `${size}`);
      for (const key of Object.keys(input)) {
        if (out[key] !== input[key]) assert.fail(`${size}: ${key} is ${out[key].length} long, not ${input[key].length}`);
      }
    }
  } finally {
    String.prototype.slice = slice;
    Function.prototype.call = call;
  }
});

test('record lists, short or built from columns, give the same plain objects', () => {
  const row = (i) => ({
    id: 2 ** (i % 60),
    score: i % 3 === 0 ? -0 : i / 4,
    name: `r\u00e9${i}`,
    note: i % 2 === 0 ? `n${i}` : null,
    flag: i % 2 === 1,
    small: 4294967295 - i,
  });
  // A setter inherited from Object.prototype must not see the fields.
  Object.defineProperty(Object.prototype, 'name', { set() { throw new Error('setter called'); }, configurable: true });
  try {
    for (const n of [0, 15, 16, 40]) {
      const rows = probe.rows(n, false);
      assert.deepStrictEqual(rows, Array.from({ length: n }, (_, i) => row(i)), `${n} rows`);
      for (const r of rows) {
        assert.strictEqual(Object.getPrototypeOf(r), Object.prototype);
        assert.deepStrictEqual(Object.keys(r), ['id', 'score', 'name', 'note', 'flag', 'small']);
        const d = Object.getOwnPropertyDescriptor(r, 'name');
        assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
      }
    }
  } finally {
    delete Object.prototype.name;
  }
  // An id above the signed 64-bit range leaves as digits, in a short list or a long one.
  for (const n of [3, 40]) {
    const rows = probe.rows(n, true);
    assert.strictEqual(rows[n - 1].id, '18446744073709551615');
    assert.deepStrictEqual(rows.slice(0, -1), Array.from({ length: n - 1 }, (_, i) => row(i)));
  }
});

test('optional, list and map arguments', () => {
  assert.strictEqual(probe.echoOptional(null), null);
  assert.strictEqual(probe.echoOptional(undefined), null);
  assert.strictEqual(probe.echoOptional('x'), 'x');
  throwsWith(() => probe.echoOptional(3), 'StringExpected');
  assert.deepStrictEqual(probe.echoList(['a', 'b']), ['a', 'b']);
  for (const notArray of [undefined, null, 'ab', { length: 1, 0: 'a' }]) {
    throwsWith(() => probe.echoList(notArray), 'ArrayExpected', 'Failed to get Array length');
  }
  throwsWith(() => probe.echoList(['a', 2]), 'StringExpected', /`2`/);
  // A hole reads as undefined, which a string element refuses.
  throwsWith(() => probe.echoList([, 'a']), 'StringExpected', /`Undefined`/); // eslint-disable-line no-sparse-arrays
  assert.deepStrictEqual(probe.echoMap({ a: 1, b: undefined }), { a: 1 });
  // Inherited enumerable properties are listed too.
  assert.deepStrictEqual(probe.echoMap(Object.create({ inherited: 2 })), { inherited: 2 });
  throwsWith(() => probe.echoMap({ a: 'x' }), 'NumberExpected');
  // Null and undefined list no names: a failure with a code, not the host's TypeError.
  throwsWith(() => probe.echoMap(null), 'ObjectExpected', 'Failed to get property names of given object');
  throwsWith(() => probe.echoMap(), 'ObjectExpected', 'Failed to get property names of given object');
});

test('JSON values from JavaScript', () => {
  const rows = [
    [{ b: 1, a: 2 }, '{"a":2,"b":1}'],
    [{ a: undefined, b: 1 }, '{"b":1}'],
    [[4294967295, 4294967296], '[4294967295,4294967296.0]'],
    [[-2147483648, -2147483649], '[-2147483648,-2147483649.0]'],
    [[-0, 0, 4.5, 5000000000], '[0,0,4.5,5000000000.0]'],
    [null, 'null'],
    [[true, 'x\n'], '[true,"x\\n"]'],
  ];
  for (const [value, text] of rows) assert.strictEqual(probe.jsonText(value), text);

  const failures = [
    [undefined, 'undefined cannot be represented as a JSON value'],
    [[1, undefined], 'undefined cannot be represented as a JSON value'],
    [[, 1], 'undefined cannot be represented as a JSON value'], // eslint-disable-line no-sparse-arrays
    [NaN, 'a number that is not finite cannot be represented as a JSON value'],
    [{ x: Infinity }, 'a number that is not finite cannot be represented as a JSON value'],
    [Symbol('s'), 'a symbol cannot be represented as a JSON value'],
    [() => 1, 'a function cannot be represented as a JSON value'],
    [1n, 'a value of this kind cannot be represented as a JSON value'],
  ];
  for (const [value, message] of failures) throwsWith(() => probe.jsonText(value), 'InvalidArg', message);
});

test('JSON nesting is limited to 127 levels, so cycles fail instead of overflowing', () => {
  let deep = 1;
  for (let i = 0; i < 127; i++) deep = [deep];
  assert.strictEqual(probe.jsonText(deep).length, 127 * 2 + 1);
  throwsWith(() => probe.jsonText([deep]), 'InvalidArg', /deeper than 127 levels/);
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  throwsWith(() => probe.jsonText(cyclic), 'InvalidArg', /deeper than 127 levels/);
});

test('lists of JSON values come out whole and in order, also with a value JSON text cannot carry', () => {
  const none = 2 ** 32 - 1;
  for (const n of [0, 1, 255, 256, 1001]) {
    for (const odd of [none, 0, n >> 1, n - 1]) {
      if (odd !== none && odd >= n) continue;
      const expected = Array.from({ length: n }, (_, i) => (i === odd ? NaN : { i, t: `\u00e9${i}` }));
      assert.deepStrictEqual(probe.jsonList(n, odd), expected, `${n} values, NaN at ${odd}`);
    }
  }
});

test('JSON values to JavaScript', () => {
  assert.deepStrictEqual(probe.bigNumbers(), ['18446744073709551615', 9223372036854775807, -5, 2.5]);
  const echoed = probe.echoJson({ b: { d: 1, c: [1, 'x', null] }, a: true });
  assert.deepStrictEqual(Object.keys(echoed), ['a', 'b']);
  assert.deepStrictEqual(Object.keys(echoed.b), ['c', 'd']);
  // "__proto__" stays an ordinary own property and never changes the prototype.
  const tricky = probe.echoJson(JSON.parse('{"__proto__": {"polluted": 1}, "z": 0}'));
  assert.deepStrictEqual(Object.keys(tricky), ['__proto__', 'z']);
  assert.strictEqual(Object.getPrototypeOf(tricky), Object.prototype);
  assert.strictEqual({}.polluted, undefined);
});

test('object records: field order, suffixes, missing and null fields', () => {
  const full = probe.echoOptions({ name: 'n', tags: ['t'], groups: { g: ['x'], h: undefined }, extra: null, flag: true });
  assert.deepStrictEqual(Object.keys(full), ['name', 'tags', 'groups', 'extra', 'flag']);
  assert.deepStrictEqual(full, { name: 'n', tags: ['t'], groups: { g: ['x'] }, extra: null, flag: true });
  // Absent optional fields come back as null.
  assert.deepStrictEqual(probe.echoOptions({ name: 'n' }), { name: 'n', tags: null, groups: null, extra: null, flag: null });

  throwsWith(() => probe.echoOptions({}), 'InvalidArg', 'Missing field `name`');
  throwsWith(() => probe.echoOptions({ name: undefined }), 'InvalidArg', 'Missing field `name`');
  throwsWith(() => probe.echoOptions('a string has no fields'), 'InvalidArg', 'Missing field `name`');
  throwsWith(() => probe.echoOptions({ name: 'n', tags: null }), 'ArrayExpected',
    'Failed to get Array length on ProbeOptions.tags');
  throwsWith(() => probe.echoOptions({ name: 'n', tags: ['a', 1] }), 'StringExpected',
    'Failed to convert JavaScript value `1` into type `string` on ProbeOptions.tags');
  throwsWith(() => probe.echoOptions({ name: 'n', flag: null }), 'BooleanExpected', / on ProbeOptions\.flag$/);
  // The first bad field in declared order is the one reported.
  throwsWith(() => probe.echoOptions({ flag: 1, name: 2 }), 'StringExpected', / on ProbeOptions\.name$/);
  // Null, undefined or no argument fails on the first field, with a code.
  for (const args of [[null], [undefined], []]) {
    throwsWith(() => probe.echoOptions(...args), 'ObjectExpected', 'Failed to get property with field `name` on ProbeOptions.name');
  }
});

test('an exception raised while reading an argument propagates unchanged', () => {
  const boom = new RangeError('boom');
  const throwing = { get name() { throw boom; } };
  assert.throws(() => probe.echoOptions(throwing), (err) => err === boom);
  const list = ['a'];
  Object.defineProperty(list, 0, { get() { throw boom; } });
  assert.throws(() => probe.echoList(list), (err) => err === boom);
  assert.throws(() => probe.jsonText({ get x() { throw boom; } }), (err) => err === boom);
});

test('arguments: missing positions are undefined, extra ones ignored, core errors are GenericFailure', () => {
  assert.strictEqual(probe.arityTwo('a'), 'a|<absent>');
  assert.strictEqual(probe.arityTwo('a', null), 'a|<absent>');
  assert.strictEqual(probe.arityTwo('a', 'b', { ignored: true }), 'a|b');
  throwsWith(() => probe.arityTwo(), 'StringExpected', /`Undefined`/);
  throwsWith(() => probe.failWith('it went wrong'), 'GenericFailure', 'it went wrong');
  assert.strictEqual(probe.succeed(), undefined);
});

test('classes: construction, methods, accessors, statics and attributes', () => {
  const c = new probe.Counter(2);
  assert.strictEqual(c.add(3), 5);
  assert.strictEqual(c.count, 5);
  c.count = 9;
  assert.strictEqual(c.count, 9);
  assert.strictEqual(new probe.Counter().count, 0);

  const made = probe.Counter.from(4);
  assert.ok(made instanceof probe.Counter);
  assert.strictEqual(made.count, 40);
  const copy = c.copy();
  copy.count = 1;
  assert.strictEqual(c.count, 9, 'a result never shares state with the instance');

  assert.deepStrictEqual(Object.getOwnPropertyDescriptor(probe.Counter, 'from'),
    { value: probe.Counter.from, writable: false, enumerable: false, configurable: false });
  const add = Object.getOwnPropertyDescriptor(probe.Counter.prototype, 'add');
  assert.deepStrictEqual([add.writable, add.enumerable, add.configurable], [true, true, true]);
  const count = Object.getOwnPropertyDescriptor(probe.Counter.prototype, 'count');
  assert.deepStrictEqual([count.enumerable, count.configurable, typeof count.set], [true, true, 'function']);

  throwsWith(() => new probe.Other('no'), 'GenericFailure', 'not ok: no');
  throwsWith(() => new probe.Counter('x'), 'NumberExpected');
});

test('classes: a constructor without new throws instead of wrapping the global object', () => {
  throwsWith(() => probe.Counter(1), 'GenericFailure', "Class constructor Counter cannot be invoked without 'new'");
  throwsWith(() => probe.Counter.call({}, 1), 'GenericFailure', /without 'new'/);
});

test('classes: an instance argument must be of its own class', () => {
  assert.strictEqual(probe.readCounter(new probe.Counter(3)), 3);
  const wrong = [new probe.Other('ok'), {}, Object.create(probe.Counter.prototype), null, undefined, 1];
  for (const value of wrong) {
    throwsWith(() => probe.readCounter(value), 'InvalidArg', 'Failed to recover `CounterNapi` type from napi value');
  }
});

test('classes: a method or accessor on anything but its own instance names the native type', () => {
  const unwrap = 'Failed to unwrap exclusive reference of `CounterNapi` type from napi value';
  const strangers = [new probe.Other('ok'), {}, Object.create(probe.Counter.prototype), undefined];
  const getCount = Object.getOwnPropertyDescriptor(probe.Counter.prototype, 'count').get;
  for (const stranger of strangers) {
    throwsWith(() => probe.Counter.prototype.add.call(stranger, 1), 'InvalidArg', unwrap);
    throwsWith(() => getCount.call(stranger), 'InvalidArg', unwrap);
  }
  // Methods are ordinary named functions on the prototype.
  assert.strictEqual(probe.Counter.prototype.add.name, 'add');
  assert.deepStrictEqual(Object.getOwnPropertyNames(probe.Counter.prototype).sort(), ['add', 'constructor', 'copy', 'count']);
});

test('a C++ exception inside a call is a fault: message on stderr, then abort', () => {
  const child = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(probePath)}).throwInside('x')`],
    { encoding: 'utf8' });
  assert.strictEqual(child.signal, 'SIGABRT');
  assert.match(child.stderr, /kelvo_indexer: fatal error in exported function: probe fault/);
});

test('running out of memory in any exported call throws instead of aborting', () => {
  // Each row runs in its own process, so a row that aborts shows as a failure here.
  const rows = [
    ['a function', 'p.allocate(2 ** 60)'],
    ['a constructor', 'new p.Block(2 ** 60)'],
    ['a method', 'new p.Block(1).grow(2 ** 60)'],
    ['an accessor', 'new p.Block(1).huge'],
  ];
  const outcome = (call) => {
    const script = `const p = require(${JSON.stringify(probePath)});
      try { ${call}; console.log('no error'); } catch (e) { console.log(JSON.stringify([e.code, e.message])); }
      console.log(p.allocate(16));`;
    const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    return child.status === 0 ? child.stdout.trim().split('\n') : `died: ${child.signal} ${child.stderr.trim()}`;
  };
  assert.deepStrictEqual(rows.map(([what, call]) => [what, outcome(call)]),
    rows.map(([what]) => [what, ['["GenericFailure","out of memory"]', '16']]));
});

test('worker threads load the module with their own classes', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const p = require(${JSON.stringify(probePath)});
    const c = p.Counter.from(2);
    parentPort.postMessage([c instanceof p.Counter, c.count, p.jsonText({ b: [1], a: 1.5 }), p.rows(20, false)[19].name]);
  `;
  const results = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const r of results) assert.deepStrictEqual(r, [true, 20, '{"a":1.5,"b":[1]}', 'r\u00e919']);
  // The main thread's classes and lists still work after the workers are gone.
  assert.strictEqual(probe.Counter.from(1).count, 10);
  assert.strictEqual(probe.rows(20, false)[19].name, 'r\u00e919');
});
