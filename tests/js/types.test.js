'use strict';

// index.d.ts against the loaded add-on: every export is declared and every
// declared function or class is exported, and each class declares exactly its
// real members. (That the declarations type-check against a host's use is
// tested by `tsc -p tests/types` in npm test.)

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const kelvo = require('../..');

const root = path.join(__dirname, '..', '..');

// The declarations read line by line, in the layout index.d.ts keeps: top-level
// "export function name(" and "export class Name {" ... "}", class members at
// two spaces ("static name(", "get name(", "set name(", "name(").
function declarations() {
  const typesFile = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).types;
  const lines = fs.readFileSync(path.join(root, typesFile), 'utf8').split('\n');
  const functions = new Set();
  const classes = new Map();
  let members = null;
  for (const line of lines) {
    let m;
    if (members !== null) {
      if (line === '}') members = null;
      else if ((m = /^  static (\w+)\(/.exec(line))) members.statics.add(m[1]);
      else if ((m = /^  [gs]et (\w+)\(/.exec(line))) members.accessors.add(m[1]);
      else if ((m = /^  (\w+)\(/.exec(line)) && m[1] !== 'constructor') members.methods.add(m[1]);
      else assert.ok(!/^  \w/.test(line) || /^  constructor\(/.test(line), `unexpected class member line: ${line}`);
    } else if ((m = /^export function (\w+)\(/.exec(line))) {
      functions.add(m[1]);
    } else if ((m = /^export class (\w+) \{$/.exec(line))) {
      members = { statics: new Set(), methods: new Set(), accessors: new Set() };
      classes.set(m[1], members);
    } else {
      assert.ok(!/^export (?!type |interface )/.test(line), `unexpected declaration line: ${line}`);
    }
  }
  return { functions, classes };
}

const sorted = (names) => [...names].sort();

test('every export is declared and every declared function or class is exported', () => {
  const { functions, classes } = declarations();
  const declared = [...functions, ...classes.keys()];
  const actual = Object.keys(kelvo);
  assert.deepStrictEqual(actual.filter((n) => !declared.includes(n)).sort(), [], 'exports without a declaration');
  assert.deepStrictEqual(declared.filter((n) => !actual.includes(n)).sort(), [], 'declarations without an export');
});

test('every class declares exactly its static methods, methods and accessors', () => {
  const functionOwn = new Set(['length', 'name', 'arguments', 'caller', 'prototype']);
  for (const [name, declared] of declarations().classes) {
    const cls = kelvo[name];
    const statics = Object.getOwnPropertyNames(cls).filter((key) => !functionOwn.has(key));
    const methods = [];
    const accessors = [];
    for (const key of Object.getOwnPropertyNames(cls.prototype)) {
      if (key === 'constructor') continue;
      const d = Object.getOwnPropertyDescriptor(cls.prototype, key);
      (d.get || d.set ? accessors : methods).push(key);
    }
    assert.deepStrictEqual(sorted(declared.statics), sorted(statics), `static methods of ${name}`);
    assert.deepStrictEqual(sorted(declared.methods), sorted(methods), `methods of ${name}`);
    assert.deepStrictEqual(sorted(declared.accessors), sorted(accessors), `accessors of ${name}`);
  }
});
