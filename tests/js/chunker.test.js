'use strict';

// bm25CohesionChunkNapi: the chunker from JavaScript.

const test = require('node:test');
const assert = require('node:assert');
const kelvo = require('../..');
const { throwsWith } = require('./helpers');

const chunk = kelvo.bm25CohesionChunkNapi;

// Sentence mode cut into chunks of at most six tokens.
const small = {
  similarity_window: 1, filter_window: 1, filter_polyorder: 0, min_characters_per_sentence: 0,
  chunk_size: 6, minimum_words: 0,
};

test('chunks carry UTF-8 byte offsets in text order', () => {
  const text = '\u00e4. \u00f1. \u{1F600}. dd. \u20ac.';
  const chunks = chunk(text, small);
  assert.deepStrictEqual(chunks, [
    { end_index: 8, start_index: 0, text: '\u00e4. \u00f1. ', token_count: 6 },
    { end_index: 18, start_index: 8, text: '\u{1F600}. dd. ', token_count: 6 },
    { end_index: 22, start_index: 18, text: '\u20ac.', token_count: 2 },
  ]);
  const bytes = Buffer.from(text);
  for (const c of chunks) {
    assert.deepStrictEqual(Object.keys(c), ['end_index', 'start_index', 'text', 'token_count']);
    assert.strictEqual(bytes.subarray(c.start_index, c.end_index).toString(), c.text);
  }
  assert.deepStrictEqual(chunk('h\u00e9llo w\u00f6rld'), [{ end_index: 13, start_index: 0, text: 'h\u00e9llo w\u00f6rld', token_count: 7 }]);
});

test('a long text: many chunks, each the bytes between its offsets', () => {
  const sentences = ['Caf\u00e9 au lait. ', 'Stra\u00dfe und Br\u00fccke! ', 'Why not? ', '\u6771\u4eac\u306e\u96fb\u8eca\u3002\n'];
  const text = Array.from({ length: 400 }, (_, i) => sentences[i % 4] + `Item ${i} follows here. `).join('');
  const chunks = chunk(text, { window_mode: 'word', chunk_size: 40 });
  assert.ok(chunks.length > 16, `${chunks.length} chunks`);
  const bytes = Buffer.from(text);
  let end = chunks[0].start_index;
  for (const c of chunks) {
    assert.strictEqual(c.start_index, end);
    assert.strictEqual(bytes.subarray(c.start_index, c.end_index).toString(), c.text);
    end = c.end_index;
  }
  assert.strictEqual(end, bytes.length);
});

test('blank text gives no chunks', () => {
  for (const text of ['', ' ', ' \n\t\u3000\u00a0']) assert.deepStrictEqual(chunk(text), []);
});

test('null and undefined settings are the defaults; other values are read tolerantly', () => {
  const text = 'One sentence here. Another one there. A third to finish.';
  const defaults = chunk(text);
  for (const settings of [null, undefined, {}, 5, 'word', [1]]) {
    assert.deepStrictEqual(chunk(text, settings), defaults, String(settings));
  }
  // chunk_size 0 turns chunking off, whatever else is wrong.
  assert.deepStrictEqual(chunk('a. b. c.', { chunk_size: 0, similarity_window: 0 }),
    [{ end_index: 8, start_index: 0, text: 'a. b. c.', token_count: 5 }]);
});

test('settings that fail validation throw the validation text', () => {
  const rows = [
    [{ similarity_window: 0 }, 'similarity_window must be positive'],
    [{ threshold: 1 }, 'threshold must be between 0 and 1'],
    [{ bm25_cohesion: { filter_window: 4, filter_polyorder: 4 } }, 'filter_polyorder must be less than filter_window'],
  ];
  for (const [settings, message] of rows) throwsWith(() => chunk('text', settings), 'GenericFailure', message);
});

test('arguments that cannot be converted', () => {
  throwsWith(() => chunk(5), 'StringExpected', 'Failed to convert JavaScript value `5` into type `string`');
  throwsWith(() => chunk(), 'StringExpected', /`Undefined`/);
  // The text is converted first.
  throwsWith(() => chunk(null, () => 1), 'StringExpected', /`Null`/);
  for (const settings of [() => 1, Symbol('s'), { chunk_size: NaN }, { delimiters: [undefined] }, 10n]) {
    throwsWith(() => chunk('text', settings), 'InvalidArg', /cannot be represented as a JSON value/);
  }
});
