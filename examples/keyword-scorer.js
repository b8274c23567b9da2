'use strict';

// A tiny keyword scorer. It stands in for the host's own search (BM25, embeddings,
// an LLM or a reranker), which is not part of kelvo_indexer: the add-on only lists
// the chunks to score and puts back together what the search kept.

const STOP_WORDS = new Set(
  ('a an and are as at be by for from get how i in into is it its me my of on or show ' +
    'the this to use was what when which with you your').split(' '),
);

// Lower-case words of two letters or more, without stop words, a plural "s" dropped.
function terms(text) {
  const words = String(text).toLowerCase().match(/[a-z0-9]+/g) || [];
  return words
    .filter((w) => w.length > 1 && !STOP_WORDS.has(w))
    .map((w) => (w.length > 3 && w.endsWith('s') && !w.endsWith('ss') ? w.slice(0, -1) : w));
}

// Scores texts against a query: the share of the query's weight whose terms occur in a
// text, each term weighted by how rare it is among the texts (0 = no match, 1 = all terms).
function keywordScorer(query, texts) {
  const queryTerms = [...new Set(terms(query))];
  const termSets = texts.map((text) => new Set(terms(text)));
  const weight = new Map(queryTerms.map((term) => {
    const df = termSets.filter((set) => set.has(term)).length;
    return [term, Math.log(1 + texts.length / (1 + df))];
  }));
  const total = queryTerms.reduce((sum, term) => sum + weight.get(term), 0) || 1;
  return termSets.map((set) => queryTerms.reduce((sum, term) => sum + (set.has(term) ? weight.get(term) : 0), 0) / total);
}

module.exports = { keywordScorer, terms };
