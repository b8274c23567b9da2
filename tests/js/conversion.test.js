'use strict';

// Reading JavaScript values: strings of any length and character.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');

test('strings of every length and kind of character come through whole', () => {
  const pieces = ['a', 'é', '€', '😀', '\u{10FFFF}'];
  const texts = [];
  for (const length of [0, 1, 15, 16, 100, 123, 124, 127, 128, 129, 250, 255, 256, 1000, 4096, 70000]) {
    for (const tail of pieces) {
      texts.push('x'.repeat(length) + tail, tail.repeat(length) + 'x', 'é'.repeat(length >> 1) + tail.repeat(3));
    }
  }
  texts.push('\uD800', 'a\uDC00b', `${'x'.repeat(252)}\uD83D`, `${'x'.repeat(126)}${'😀'.repeat(40)}`);
  for (const text of texts) {
    // What the host's UTF-8 encoder makes of it (lone surrogates become U+FFFD).
    const expected = Buffer.from(text, 'utf8').toString('utf8');
    assert.strictEqual(kelvo.extractMdCatalogDocument({ content: text }), expected, `value of length ${text.length}`);
    assert.deepStrictEqual(Object.keys(new kelvo.DecomposedCatalog({ [text]: {} }).toJsonFiles()), [expected],
      `key of length ${text.length}`);
  }
});
