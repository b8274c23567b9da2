/*
 * Builds the cohesion curve, where each position scores how much a window of k units before it
 * shares with what comes next, scaled to 0..1. In sentence mode the documents are single sentences
 * and a window is scored against the one sentence after it. In word mode the documents are all
 * runs of m consecutive words and a window is scored against the m words after it. The fast forms
 * analyse each unit once through a Vocabulary, keep sorted term counts in UnitTerms, and slide
 * count arrays along. similarity_curve_direct instead joins and rescores every window through
 * Bm25Scorer.
 */
#include "bm25_cohesion/similarity.hpp"

#include <algorithm>
#include <cfloat>
#include <numeric>
#include <unordered_map>

#include "bm25_cohesion/scorer.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace bm25_cohesion::similarity {

namespace {

using config::WindowMode;
using types::TextUnit;

// Units [begin, end) as one scorer input (see join_for_scoring).
template <class Units>
std::string join_range(const Units& units, std::size_t begin, std::size_t end, WindowMode mode) {
  std::string out;
  for (std::size_t u = begin; u < end; ++u) {
    // Word units get one blank between neighbours and none at the ends, so "a","b" give "a b".
    // Sentences are joined with nothing between them.
    if (mode == WindowMode::Word && u > begin) out.push_back(' ');
    out += units.text(u);
  }
  return out;
}

constexpr std::uint32_t kNoTerm = UINT32_MAX;

// Term ids for one curve. Raw tokens map to ids through the analyser once
// each; after all units are read the ids are renumbered in byte order of the
// term text, so walking a sorted id list sums terms in the scorer's order.
class Vocabulary {
 public:
  explicit Vocabulary(const tokenizer::TextAnalyzerPipeline& analyser) : cache_(analyser) {}

  // The id of the token's term, kNoTerm for a dropped stop word.
  std::uint32_t id_of(std::string_view raw_token) {
    // Raw tokens are cached even when they yield no term, so a repeated stop word costs one
    // lookup.
    const auto hit = token_ids_.find(raw_token);
    if (hit != token_ids_.end()) return hit->second;
    std::uint32_t id = kNoTerm;
    if (const std::string* term = cache_.term(raw_token)) {
      // A new term takes the next id in order of first appearance. ranks() later reorders these
      // provisional ids.
      const auto [it, added] = term_ids_.try_emplace(*term, static_cast<std::uint32_t>(names_.size()));
      // The key's address stays valid as term_ids_ grows, because unordered_map rehashing keeps
      // references to elements intact.
      if (added) names_.push_back(&it->first);
      id = it->second;
    }
    token_ids_.emplace(std::string(raw_token), id);
    return id;
  }

  // Ranks of the ids known so far by term text.
  std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> order(names_.size());
    std::iota(order.begin(), order.end(), 0u);
    // For terms "run", "apple" and "cat" with ids 0, 1 and 2, order becomes [1, 2, 0] and rank
    // becomes [2, 0, 1]. So rank[id] is the term's position in byte order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return *names_[a] < *names_[b]; });
    std::vector<std::uint32_t> rank(names_.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  }

 private:
  tokenizer::TermCache cache_;
  std::unordered_map<std::string, std::uint32_t, tokenizer::StringHash, std::equal_to<>> token_ids_;
  std::unordered_map<std::string, std::uint32_t, tokenizer::StringHash, std::equal_to<>> term_ids_;
  std::vector<const std::string*> names_;
};

struct TermCount {
  std::uint32_t id;
  std::uint32_t count;
};

// The distinct terms of every unit with their counts, sorted by (ranked) id.
// Units that repeat a text (words do) share one entry: `entry_of` maps each
// unit to its entry, a 4-byte index where a copy of the terms would cost
// several times that. Without sharing, entry u belongs to unit u.
struct UnitTerms {
  std::vector<std::uint32_t> entry_of;
  // Entry e owns entries[offsets[e], offsets[e + 1]), so offsets holds one more element than there
  // are entries.
  std::vector<std::size_t> offsets{0};
  std::vector<TermCount> entries;
  std::vector<std::uint32_t> lengths;  // terms per entry
  std::size_t vocabulary_size = 0;

  std::size_t entry(std::size_t unit) const { return entry_of.empty() ? unit : entry_of[unit]; }
  std::span<const TermCount> of(std::size_t unit) const {
    const std::size_t e = entry(unit);
    return {entries.data() + offsets[e], offsets[e + 1] - offsets[e]};
  }
  std::uint32_t length(std::size_t unit) const { return lengths[entry(unit)]; }
};

void append_ids(Vocabulary& vocabulary, std::string_view text, std::vector<std::uint32_t>& ids) {
  tokenizer::SimpleTokenSplit split(text);
  while (auto token = split.next()) {
    const std::uint32_t id = vocabulary.id_of(*token);
    if (id != kNoTerm) ids.push_back(id);
  }
}

// Sorted (id, count) pairs of a list of ids.
void count_ids(std::vector<std::uint32_t>& ids, std::vector<TermCount>& out) {
  // A single id needs no sort. An empty list adds no pairs, which leaves the unit's entry empty.
  if (ids.size() == 1) {
    out.push_back({ids[0], 1});
    return;
  }
  // Sorting groups equal ids, so [5, 2, 5] becomes [2, 5, 5] and yields {2, 1} then {5, 2}.
  std::sort(ids.begin(), ids.end());
  for (std::size_t k = 0; k < ids.size();) {
    std::size_t e = k;
    while (e < ids.size() && ids[e] == ids[k]) ++e;
    out.push_back({ids[k], static_cast<std::uint32_t>(e - k)});
    k = e;
  }
}

// `repeat_units`: units recur verbatim (words do), so a unit met before
// shares the entry made the first time.
template <class Units>
UnitTerms analyse_units(const Units& units, Vocabulary& vocabulary, std::vector<std::uint32_t>& rank,
                        bool repeat_units) {
  UnitTerms terms;
  // Entry indices are 32-bit; a list too long for them is analysed unit by unit.
  const bool share = repeat_units && units.size() <= UINT32_MAX;
  if (share) {
    terms.entry_of.reserve(units.size());
  } else {
    terms.offsets.reserve(units.size() + 1);
    terms.entries.reserve(units.size());
    terms.lengths.reserve(units.size());
  }
  std::unordered_map<std::string_view, std::uint32_t> entry_of_text;
  std::vector<std::uint32_t> ids;
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (share) {
      const auto next = static_cast<std::uint32_t>(terms.lengths.size());
      const auto [it, added] = entry_of_text.try_emplace(units.text(u), next);
      terms.entry_of.push_back(it->second);
      // A text met before reuses its earlier entry and is not split or analysed again.
      if (!added) continue;
    }
    ids.clear();
    append_ids(vocabulary, units.text(u), ids);
    terms.lengths.push_back(static_cast<std::uint32_t>(ids.size()));
    count_ids(ids, terms.entries);
    terms.offsets.push_back(terms.entries.size());
  }
  // Ranks are taken only after every unit is read, because a term's rank depends on all terms of
  // the curve. rank is handed back so that ids met later can be translated.
  rank = vocabulary.ranks();
  terms.vocabulary_size = rank.size();
  for (TermCount& tc : terms.entries) tc.id = rank[tc.id];
  // Renumbering breaks the id order inside each entry, so each entry is sorted again. Scoring then
  // visits terms in term-text order.
  for (std::size_t e = 0; e + 1 < terms.offsets.size(); ++e) {
    std::sort(terms.entries.begin() + static_cast<std::ptrdiff_t>(terms.offsets[e]),
              terms.entries.begin() + static_cast<std::ptrdiff_t>(terms.offsets[e + 1]),
              [](const TermCount& a, const TermCount& b) { return a.id < b.id; });
  }
  return terms;
}

bool starts_alnum(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return support::unicode::is_alphanumeric(support::utf8::decode(text, pos));
}

bool ends_alnum(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  const char32_t cp = support::utf8::decode(text, pos);
  // The decode must end exactly at the text's end. Otherwise the bytes read were not one whole
  // final character, and the text is not taken as ending in an alphanumeric.
  return pos == text.size() && support::unicode::is_alphanumeric(cp);
}

// remove_unit undoes exactly this, so a window's counts always equal the sum of its current units.
void add_unit(std::vector<std::uint32_t>& counts, std::uint64_t& total, std::span<const TermCount> terms) {
  for (const TermCount& tc : terms) {
    counts[tc.id] += tc.count;
    total += tc.count;
  }
}

void remove_unit(std::vector<std::uint32_t>& counts, std::uint64_t& total, std::span<const TermCount> terms) {
  for (const TermCount& tc : terms) {
    counts[tc.id] -= tc.count;
    total -= tc.count;
  }
}

template <class Units>
std::vector<double> sentence_curve(const Units& units, std::uint64_t window,
                                   const tokenizer::TextAnalyzerPipeline& analyser) {
  const std::size_t n = units.size();
  const std::size_t k = window;
  Vocabulary vocabulary(analyser);
  std::vector<std::uint32_t> rank;
  const UnitTerms terms = analyse_units(units, vocabulary, rank, false);

  // Sentences share no entries: entry u is unit u.
  std::vector<std::uint64_t> df(terms.vocabulary_size, 0);
  // Each entry is one sentence with distinct ids, so counting pairs counts the sentences that hold
  // the term.
  for (const TermCount& tc : terms.entries) ++df[tc.id];
  std::vector<double> idf(terms.vocabulary_size);
  for (std::size_t t = 0; t < idf.size(); ++t) idf[t] = scorer::idf_of(n, df[t]);
  const std::uint64_t total_length = std::accumulate(terms.lengths.begin(), terms.lengths.end(), std::uint64_t{0});
  // Floored at 1, so units that hold no terms still give a positive average.
  const double average = std::max(1.0, static_cast<double>(total_length) / static_cast<double>(n));

  // Sentences are joined without a separator, so a word cut by an unusual
  // delimiter re-forms across two units; windows holding such a seam are
  // analysed as joined text.
  std::vector<std::size_t> seams_before(n, 0);
  for (std::size_t j = 1; j < n; ++j) {
    const bool seam = ends_alnum(units.text(j - 1)) && starts_alnum(units.text(j));
    // seams_before[j] counts the seams at boundaries 1..j, where boundary j lies between unit j-1
    // and unit j. This prefix count lets each window test for a seam in constant time.
    seams_before[j] = seams_before[j - 1] + (seam ? 1 : 0);
  }

  std::vector<std::uint32_t> counts(terms.vocabulary_size, 0);
  std::uint64_t total = 0;
  for (std::size_t u = 0; u < k; ++u) add_unit(counts, total, terms.of(u));

  std::vector<double> curve;
  curve.reserve(n - k);
  std::unordered_map<std::uint32_t, std::uint32_t> joined_counts;
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i + k < n; ++i) {
    const std::size_t doc = i + k;
    // True when a seam lies at a boundary j with i < j <= i+k-1, that is, inside the window. For
    // example, k = 3 and i = 2 test boundaries 3 and 4. The boundary between the window and doc is
    // never joined, so it is not checked.
    const bool seamed = seams_before[i + k - 1] != seams_before[i];
    if (seamed) {
      const std::string joined = join_range(units, i, i + k, WindowMode::Sentence);
      ids.clear();
      append_ids(vocabulary, joined, ids);
      joined_counts.clear();
      for (std::uint32_t id : ids) {
        // Ids at or beyond rank.size() were first met in the joined text. No sentence holds them,
        // so they cannot match a term of doc.
        if (id < rank.size()) ++joined_counts[rank[id]];
      }
    }
    const double norm = scorer::length_norm(static_cast<double>(terms.length(doc)), average);
    double score = 0.0;
    for (const TermCount& tc : terms.of(doc)) {
      std::uint32_t q = 0;
      if (seamed) {
        const auto it = joined_counts.find(tc.id);
        if (it != joined_counts.end()) q = it->second;
      } else {
        q = counts[tc.id];
      }
      // q is the window's count of the term. Terms absent from the window add nothing.
      if (q > 0) score = scorer::add_term(score, tc.count, q, norm, idf[tc.id]);
    }
    curve.push_back(score);
    // Slides to window [i+1, i+k+1): unit i leaves, and the sentence just scored joins.
    remove_unit(counts, total, terms.of(i));
    add_unit(counts, total, terms.of(doc));
  }
  return curve;
}

template <class Units>
std::vector<double> word_curve(const Units& units, std::uint64_t window, std::uint64_t next,
                               const tokenizer::TextAnalyzerPipeline& analyser) {
  const std::size_t n = units.size();
  // Fewer words than window + next leave no full window with full followers. saturating_add keeps
  // huge settings from wrapping.
  if (n < saturating_add(window, next)) return {};
  const std::size_t k = window;
  const std::size_t m = next;
  Vocabulary vocabulary(analyser);
  std::vector<std::uint32_t> rank;
  const UnitTerms terms = analyse_units(units, vocabulary, rank, true);

  // The corpus is every run of m consecutive words. A term's document
  // frequency is the number of runs that hold one of its occurrences: the
  // union of the run ranges [u - m + 1, u] over its occurrences u.
  const std::size_t runs = n - m + 1;
  std::vector<std::uint64_t> df(terms.vocabulary_size, 0);
  std::vector<std::int64_t> last_run(terms.vocabulary_size, -1);
  for (std::size_t u = 0; u < n; ++u) {
    const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(u) - static_cast<std::int64_t>(m) + 1, 0);
    const std::int64_t hi = static_cast<std::int64_t>(std::min(u, n - m));
    for (const TermCount& tc : terms.of(u)) {
      // Runs up to last_run were already counted, so only the new part of the range is added. With
      // m = 3 and a term at words 4 and 5, word 4 adds runs 2..4 and word 5 adds only run 5,
      // giving df 4.
      const std::int64_t lo = std::max(first, last_run[tc.id] + 1);
      if (hi >= lo) {
        df[tc.id] += static_cast<std::uint64_t>(hi - lo + 1);
        last_run[tc.id] = hi;
      }
    }
  }
  std::vector<double> idf(terms.vocabulary_size);
  for (std::size_t t = 0; t < idf.size(); ++t) idf[t] = scorer::idf_of(runs, df[t]);

  // Summed over all runs, each unit's length counts once per run holding it.
  std::uint64_t total_length = 0;
  for (std::size_t u = 0; u < n; ++u) {
    const std::size_t first = u + 1 >= m ? u + 1 - m : 0;
    // Word u lies in runs max(0, u-m+1) through min(u, n-m). With n = 10 and m = 3, word 5 is in
    // three runs and word 9 is in one.
    total_length += std::uint64_t{terms.length(u)} * (std::min(u, n - m) - first + 1);
  }
  const double average = std::max(1.0, static_cast<double>(total_length) / static_cast<double>(runs));

  std::vector<std::uint32_t> window_counts(terms.vocabulary_size, 0);
  std::vector<std::uint32_t> follower_counts(terms.vocabulary_size, 0);
  // seen[id] is the last step at which the id was met among the followers. SIZE_MAX matches no
  // step, so nothing is reset between steps.
  std::vector<std::size_t> seen(terms.vocabulary_size, SIZE_MAX);
  std::uint64_t window_total = 0;
  std::uint64_t follower_total = 0;
  for (std::size_t u = 0; u < k; ++u) add_unit(window_counts, window_total, terms.of(u));
  for (std::size_t u = k; u < k + m; ++u) add_unit(follower_counts, follower_total, terms.of(u));

  std::vector<double> curve;
  curve.reserve(n - k - m + 1);
  std::vector<std::uint32_t> shared;
  for (std::size_t i = 0;; ++i) {
    double score = 0.0;
    if (window_total > 0 && follower_total > 0) {
      shared.clear();
      for (std::size_t u = i + k; u < i + k + m; ++u) {
        for (const TermCount& tc : terms.of(u)) {
          // Each follower term is collected once per step, and only if the window holds it.
          if (seen[tc.id] != i && window_counts[tc.id] > 0) shared.push_back(tc.id);
          seen[tc.id] = i;
        }
      }
      // Sorting by rank adds terms in term-text order, as sentence_curve does.
      if (shared.size() > 1) std::sort(shared.begin(), shared.end());
      const double norm = scorer::length_norm(static_cast<double>(follower_total), average);
      for (std::uint32_t id : shared) score = scorer::add_term(score, follower_counts[id], window_counts[id], norm, idf[id]);
    }
    curve.push_back(score);
    // Breaking after scoring and before sliding reads no word past n - 1 and yields n - k - m + 1
    // values.
    if (i + k + m >= n) break;
    // Both runs move one word right: word i+k leaves the followers and joins the window.
    remove_unit(window_counts, window_total, terms.of(i));
    add_unit(window_counts, window_total, terms.of(i + k));
    remove_unit(follower_counts, follower_total, terms.of(i + k));
    add_unit(follower_counts, follower_total, terms.of(i + k + m));
  }
  return curve;
}

template <class Units>
std::vector<double> curve_of(const Units& units, const config::Bm25CohesionConfig& config,
                             const tokenizer::TextAnalyzerPipeline& analyser) {
  if (units.size() <= config.similarity_window) return {};
  std::vector<double> curve = config.window_mode == WindowMode::Word
                                  ? word_curve(units, config.similarity_window, config.next_unit_size, analyser)
                                  : sentence_curve(units, config.similarity_window, analyser);
  normalise(curve);
  return curve;
}

}  // namespace

std::string join_for_scoring(std::span<const TextUnit> units, WindowMode mode) {
  return join_range(types::TextUnitView{units}, 0, units.size(), mode);
}

std::string join_for_scoring(const types::UnitSpans& units, std::size_t begin, std::size_t end, WindowMode mode) {
  return join_range(units, begin, end, mode);
}

void normalise(std::vector<double>& curve) {
  if (curve.empty()) return;
  const auto [lo_it, hi_it] = std::minmax_element(curve.begin(), curve.end());
  const double lo = *lo_it;
  const double hi = *hi_it;
  if (hi - lo < DBL_EPSILON) {
    // A spread near zero cannot be divided by, so the curve becomes flat at 0.5.
    std::fill(curve.begin(), curve.end(), 0.5);
    return;
  }
  // Min-max scaling: [2, 4, 3] becomes [0, 1, 0.5].
  for (double& v : curve) v = (v - lo) / (hi - lo);
}

std::vector<double> similarity_curve(const std::vector<TextUnit>& units, const config::Bm25CohesionConfig& config,
                                     const tokenizer::TextAnalyzerPipeline& analyser) {
  return curve_of(types::TextUnitView{units}, config, analyser);
}

std::vector<double> similarity_curve(const types::UnitSpans& units, const config::Bm25CohesionConfig& config,
                                     const tokenizer::TextAnalyzerPipeline& analyser) {
  return curve_of(units, config, analyser);
}

std::vector<double> similarity_curve_direct(const std::vector<TextUnit>& units,
                                            const config::Bm25CohesionConfig& config,
                                            const tokenizer::TextAnalyzerPipeline& analyser) {
  const std::uint64_t n = units.size();
  const std::uint64_t k = config.similarity_window;
  if (n <= k) return {};
  const std::span<const TextUnit> all(units);
  std::vector<double> curve;
  if (config.window_mode == WindowMode::Sentence) {
    std::vector<std::string> corpus;
    for (const TextUnit& u : units) corpus.emplace_back(u.text);
    const auto scorer = scorer::Bm25Scorer::from_documents(analyser, corpus);
    for (std::uint64_t i = 0; i + k < n; ++i) {
      // Document i + k is the sentence right after window [i, i + k).
      curve.push_back(scorer.score_query_doc(join_for_scoring(all.subspan(i, k), WindowMode::Sentence), i + k));
    }
  } else {
    const std::uint64_t m = config.next_unit_size;
    std::vector<std::string> corpus;
    // With m >= n there is at most one run, so the whole text is the single document.
    if (m >= n) {
      corpus.push_back(join_for_scoring(all, WindowMode::Word));
    } else {
      for (std::uint64_t s = 0; s + m <= n; ++s) corpus.push_back(join_for_scoring(all.subspan(s, m), WindowMode::Word));
    }
    const auto scorer = scorer::Bm25Scorer::from_documents(analyser, corpus);
    if (n >= saturating_add(k, m)) {
      for (std::uint64_t i = 0; i + k + m <= n; ++i) {
        curve.push_back(scorer.score_query_text(join_for_scoring(all.subspan(i, k), WindowMode::Word),
                                                join_for_scoring(all.subspan(i + k, m), WindowMode::Word)));
      }
    }
  }
  normalise(curve);
  return curve;
}

}  // namespace bm25_cohesion::similarity
