'use strict';

// index.d.ts against the loaded add-on: every export is declared and every
// declared function or class is exported, and each class declares exactly its
// real members. (That the declarations type-check against a host's use is
// tested by `tsc -p tests/types` in npm test.)

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const ts = require('typescript');
const kelvo = require('../..');

const root = path.join(__dirname, '..', '..');

function declarations() {
  const typesFile = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).types;
  const file = path.join(root, typesFile);
  const source = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
  const exported = (node) => (ts.getCombinedModifierFlags(node) & ts.ModifierFlags.Export) !== 0;
  const functions = new Set();
  const classes = new Map();
  for (const statement of source.statements) {
    if (ts.isFunctionDeclaration(statement) && exported(statement)) {
      functions.add(statement.name.text);
    } else if (ts.isClassDeclaration(statement) && exported(statement)) {
      const members = { statics: new Set(), methods: new Set(), accessors: new Set() };
      for (const member of statement.members) {
        if (ts.isConstructorDeclaration(member)) continue;
        const name = member.name.text;
        const isStatic = (ts.getCombinedModifierFlags(member) & ts.ModifierFlags.Static) !== 0;
        if (ts.isMethodDeclaration(member)) (isStatic ? members.statics : members.methods).add(name);
        else if (ts.isGetAccessorDeclaration(member) || ts.isSetAccessorDeclaration(member)) members.accessors.add(name);
        else assert.fail(`unexpected member ${name} of class ${statement.name.text}`);
      }
      classes.set(statement.name.text, members);
    } else if (ts.isVariableStatement(statement) && exported(statement)) {
      assert.fail(`exported variable ${statement.declarationList.declarations[0].name.getText()}: the add-on exports only functions and classes`);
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
