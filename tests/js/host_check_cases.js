'use strict';

// Values of every shape, each passed where a function checks it without
// building it (retrieveCore's map values its results do not lead to, the
// parts of a catalog index other than its files) and where one converts it
// (a catalog index, the tools of a build, search results); what every call
// returns (its serialised text, hashed when long) or throws, and every
// getter, setter and proxy trap the value sees, printed one JSON line per
// call. host_check.test.js runs this
// twice, once with the module's walker in the host and once without it
// (`node host_check_cases.js without-host-walker` hides the means it needs
// before the module loads), and compares the two outputs.

if (process.argv[2] === 'without-host-walker') delete process.getBuiltinModule;

const crypto = require('node:crypto');
const kelvo = require('../..');

// Kept as text: a setter on Array.prototype must not see the log grow.
let log = '';
const note = (...what) => { log += `${what.map(String).join(' ')}\n`; };

// A value whose every property read is logged.
function watched(name, object) {
  const out = {};
  for (const [key, value] of Object.entries(object)) {
    Object.defineProperty(out, key, {
      enumerable: true,
      configurable: true,
      get() {
        note('get', `${name}.${key}`);
        return value;
      },
    });
  }
  return out;
}

// A proxy that logs every trap it sees and forwards it.
function proxied(name, target) {
  return new Proxy(target, new Proxy({}, {
    get(_, trap) {
      return (...args) => {
        note('trap', name, trap, typeof args[1] === 'symbol' ? 'symbol' : args[1]);
        return Reflect[trap](...args);
      };
    },
  }));
}

function nested(depth, leaf, array) {
  let value = leaf;
  for (let i = 0; i < depth; i++) value = array ? [value] : { a: value };
  return value;
}

const cases = {
  plain: () => ({ a: 1, b: [true, null, 'x', -0, 1.5, 2 ** 40], c: { d: {} }, e: [] }),
  'undefined members': () => ({ a: undefined, b: { c: undefined, d: 1 } }),
  'getters in order': () => watched('o', { a: watched('a', { x: 1, y: [watched('y0', { z: 2 })] }), b: 2, c: watched('c', { q: 3 }) }),
  'getter that throws': () => ({ a: 1, get b() { note('get b'); throw new Error('thrown by b'); }, c: watched('c', { q: 1 }) }),
  'getter deleting a later key': () => {
    const o = { get a() { note('get a'); delete o.b; return 1; }, b: watched('b', { x: 1 }), c: 2 };
    return o;
  },
  'getter adding a key': () => {
    const o = { get a() { note('get a'); o.z = watched('z', { x: 1 }); return 1; }, b: 2 };
    return o;
  },
  'getter changing a later value': () => {
    const o = { get a() { note('get a'); o.b = NaN; return 1; }, b: 2 };
    return o;
  },
  'array element getters': () => {
    const a = [1, 2, 3];
    Object.defineProperty(a, 1, { enumerable: true, get() { note('get [1]'); return watched('e', { x: 1 }); } });
    return { a };
  },
  'array growing while read': () => {
    const a = [1];
    Object.defineProperty(a, 0, { enumerable: true, get() { note('get [0]'); a.push(NaN); return 1; } });
    return a;
  },
  'sparse array': () => ({ a: [1, , 3] }), // eslint-disable-line no-sparse-arrays
  'proxy of an object': () => ({ a: proxied('p', { x: 1, y: { z: [2] } }), b: 1 }),
  'proxy of an array': () => ({ a: proxied('q', [1, { x: 2 }]) }),
  'proxy inside a proxy': () => proxied('outer', { a: proxied('inner', { b: 1 }) }),
  'revoked proxy': () => {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return { a: 1, b: proxy };
  },
  'proxy whose traps throw': () => ({ a: new Proxy({}, { ownKeys() { note('ownKeys'); throw new Error('no keys'); } }) }),
  'null prototype': () => {
    const o = Object.create(null);
    o.a = watched('n', { x: 1 });
    o.b = [Object.create(null)];
    return o;
  },
  'inherited enumerable members': () => {
    const base = watched('base', { inherited: 1 });
    const o = Object.create(base);
    o.own = 2;
    return { o };
  },
  'own non-enumerable shadowing': () => {
    const o = Object.create({ shadowed: 1 });
    Object.defineProperty(o, 'shadowed', { value: NaN, enumerable: false });
    o.seen = 1;
    return o;
  },
  'class instances': () => {
    class Point {
      constructor() { this.x = 1; this.y = 2; }
      get norm() { note('get norm'); return 3; }
    }
    return { p: new Point(), d: new Date(0), m: new Map([[1, 2]]), r: /x/, s: new String('ab'), n: new Number(1) };
  },
  'typed arrays and buffers': () => ({ t: new Uint8Array([1, 2]), b: new ArrayBuffer(4), v: new DataView(new ArrayBuffer(2)) }),
  'boxed and wrapped': () => ({ a: Object(1n), b: Object(Symbol('s')), c: Object(true) }),
  'not finite numbers': () => ({ a: 1, b: [2, Infinity] }),
  NaN: () => ({ a: [NaN] }),
  bigint: () => ({ a: 1n }),
  symbol: () => ({ a: Symbol('s') }),
  function: () => ({ a: () => 1 }),
  'undefined in an array': () => ({ a: [1, undefined] }),
  'arguments object': () => (function () { return { a: arguments }; }(1, 'x', { y: 2 })),
  'number keys and odd keys': () => ({ 2: 'b', 1: 'a', '': 0, __proto__x: 1, ['__proto__']: 2, 'é': 3, '\u{1f600}': 4 }),
  'depth 126 of objects': () => nested(126, 1, false),
  'depth 127 of objects': () => nested(127, 1, false),
  'depth 128 of objects': () => nested(128, 1, false),
  'depth 127 of arrays': () => nested(127, 'x', true),
  'depth 128 of arrays': () => nested(128, 'x', true),
  'deep proxy': () => nested(120, proxied('deep', { a: nested(10, 1, false) }), false),
  cycle: () => {
    const o = { a: 1 };
    o.self = o;
    return o;
  },
  'shared (not cyclic) value': () => {
    const shared = watched('shared', { x: 1 });
    return { a: shared, b: [shared, shared] };
  },
  'texts of every kind': () => ({
    ascii: 'plain',
    latin: 'caf\u00e9',
    wide: '\u4e2d\u6587',
    astral: '\u{1f600}',
    pair: '\ud83d\ude00',
    'lone high': '\ud800',
    'lone low': 'x\udc00y',
    'reversed pair': '\ude00\ud83d',
    nul: 'a\u0000b',
    long: `${'x'.repeat(5000)}\ud83d`,
    '\ud800 key': ['\udfff', 'é'.repeat(3000)],
    empty: '',
  }),
  'long texts': () => ({ a: 'a'.repeat(9e6), b: ['b\u00e9'.repeat(4.5e6), 'c'] }),
  numbers: () => [0, -0, 1, -1, 4294967295, 4294967296, -2147483648, -2147483649, 0.1, 1e21, 2 ** 53, 2 ** 64,
    -1e-7, 5e-324, 1.7976931348623157e308, 123456789.125, -0.5],
  'many members': () => Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`k${(i * 7919) % 3000}`, i % 3 ? i : { v: [i] }])),
  'reentrant call from a getter': () => ({
    get a() {
      note('get a');
      try {
        note('inner', JSON.stringify(kelvo.retrieveCore({ json: [], md: [] }, { k: { x: [NaN] } }, {}, true, {})));
      } catch (e) {
        note('inner threw', e.code, e.message);
      }
      return watched('after', { y: 1 });
    },
    b: 2,
  }),
};

// Object.prototype and Array.prototype as a careless library leaves them.
const pollutions = {
  none: () => () => {},
  'enumerable Object.prototype member': () => {
    Object.prototype.polluted = 1; // eslint-disable-line no-extend-native
    return () => { delete Object.prototype.polluted; };
  },
  'non-enumerable Object.prototype getter': () => {
    Object.defineProperty(Object.prototype, 'hidden', { configurable: true, get() { note('get hidden'); return 1; } });
    return () => { delete Object.prototype.hidden; };
  },
  'Array.prototype element': () => {
    Object.defineProperty(Array.prototype, 1, { configurable: true, get() { note('get Array.prototype[1]'); return 'from prototype'; } });
    Object.defineProperty(Array.prototype, 0, { configurable: true, set(v) { note('set Array.prototype[0]', typeof v); } });
    return () => { delete Array.prototype[0]; delete Array.prototype[1]; };
  },
};

// Where each value is checked: a map value no result leads to (beside one
// that is built), the tools of an index, a file of an index that is no text.
const roads = {
  'retrieveCore map value': (value) => kelvo.retrieveCore(
    { json: [{ file_path: 'catalog/schemas/decomposed/t.json', content: '{}', score: 1 }], md: [] },
    { 'schemas/decomposed/before.json': { x: 1 }, 'schemas/decomposed/o.json': value, 'schemas/decomposed/t.json': { name: 't' } },
    {}, true, {}),
  'retrieveCore map values around kept ones': (value) => kelvo.retrieveCore(
    { json: [{ file_path: 'catalog/schemas/decomposed/t.json', content: '{}', score: 1 }], md: [] },
    { 'schemas/decomposed/t.json': { name: 't' }, 'schemas/decomposed/o.json': value, 'schemas/decomposed/p.json': [value] },
    {}, true, {}),
  'retrieveTools index tools': (value) => kelvo.retrieveTools(
    { json: [], md: [] }, { tools: value, files: { 'schemas/decomposed/t.json': '{"name":"t"}' } }, true),
  'retrieveTools index file': (value) => kelvo.retrieveTools(
    { json: [], md: [] }, { files: { 'a.json': value, 'schemas/decomposed/t.json': '{"name":"t"}' }, tools: [] }, true),
  'retrieveTools index member': (value) => kelvo.retrieveTools(
    { json: [], md: [] }, { other: value, files: {}, tools: [] }, true),
  'catalogIndexToCatalogDict index': (value) => kelvo.catalogIndexToCatalogDict({ tools: [value, 1], files: {} }).tools,
  'buildCatalogFromTools tools': (value) => kelvo.buildCatalogFromTools([
    { name: 't', inputSchema: { type: 'object', properties: { p: { type: 'object', default: value } } } }, value]),
  'retrieveCore results': (value) => kelvo.retrieveCore(
    { json: [{ file_path: 'catalog/schemas/decomposed/t.json', content: { name: 't', value }, score: 1 }], md: [] },
    { 'schemas/decomposed/t.json': { name: 't' } }, {}, true, {}),
};

// A returned value as text, hashed when long.
function shown(value) {
  const text = JSON.stringify(value);
  if (text === undefined || text.length <= 2000) return text;
  return `${text.length} chars, sha256 ${crypto.createHash('sha256').update(text).digest('hex')}`;
}

for (const [pollution, pollute] of Object.entries(pollutions)) {
  for (const [name, make] of Object.entries(cases)) {
    for (const [road, call] of Object.entries(roads)) {
      log = '';
      const value = make();
      const undo = pollute();
      let outcome;
      try {
        outcome = { returned: shown(call(value)) };
      } catch (e) {
        outcome = { threw: String(e && e.code), message: String(e && e.message) };
      } finally {
        undo();
      }
      console.log(JSON.stringify({ pollution, case: name, road, outcome, log }));
    }
  }
}
