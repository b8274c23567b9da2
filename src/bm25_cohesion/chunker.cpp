#include "bm25_cohesion/chunker.hpp"

#include <algorithm>
#include <cmath>

#include "bm25_cohesion/scorer.hpp"
#include "bm25_cohesion/segment.hpp"
#include "bm25_cohesion/similarity.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace bm25_cohesion::chunker {

namespace {

using types::CohesionChunk;
using types::TextUnit;

// (AᵀA)⁻¹ by Gauss-Jordan with partial pivoting; nothing when a pivot is
// below 1e-10 in magnitude.
std::optional<std::vector<std::vector<double>>> invert(std::vector<std::vector<double>> a) {
  const std::size_t size = a.size();
  std::vector<std::vector<double>> inv(size, std::vector<double>(size, 0.0));
  for (std::size_t i = 0; i < size; ++i) inv[i][i] = 1.0;
  for (std::size_t col = 0; col < size; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < size; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (std::fabs(a[pivot][col]) < 1e-10) return std::nullopt;
    std::swap(a[pivot], a[col]);
    std::swap(inv[pivot], inv[col]);
    const double p = a[col][col];
    for (std::size_t c = 0; c < size; ++c) {
      a[col][c] /= p;
      inv[col][c] /= p;
    }
    for (std::size_t r = 0; r < size; ++r) {
      if (r == col) continue;
      const double factor = a[r][col];
      if (factor == 0.0) continue;
      for (std::size_t c = 0; c < size; ++c) {
        a[r][c] -= factor * a[col][c];
        inv[r][c] -= factor * inv[col][c];
      }
    }
  }
  return inv;
}

std::uint64_t count_words(std::string_view text, std::uint64_t enough) {
  std::uint64_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size() && words < enough) {
    const auto b = static_cast<unsigned char>(text[pos]);
    bool white;
    if (b < 0x80) {
      white = b == ' ' || (b >= '\t' && b <= '\r');
      ++pos;
    } else {
      white = support::unicode::is_white_space(support::utf8::decode(text, pos));
    }
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  return words;
}

}  // namespace

namespace {

// Filter taps for window positions -half..half; nothing when the filter
// cannot be built (see savgol_derivative).
std::optional<std::vector<double>> savgol_coefficients(std::size_t samples, std::uint64_t window,
                                                       std::uint64_t polyorder, unsigned derivative) {
  if (samples == 0 || window % 2 == 0 || polyorder >= window) return std::nullopt;
  // The coefficient table has one entry per window position: a window longer
  // than the samples (any 64-bit value can arrive here) is refused rather
  // than allocated.
  if (window > samples) return std::nullopt;
  const std::int64_t half = static_cast<std::int64_t>((window - 1) / 2);
  // Power sums up to x^(2p) must stay finite for the fit to mean anything;
  // this also bounds the (p+1)² normal matrix.
  if (half >= 2 && 2.0 * static_cast<double>(polyorder) * std::log2(static_cast<double>(half)) +
                           std::log2(static_cast<double>(window)) >= 1000.0) {
    return std::nullopt;
  }

  std::vector<double> coefficients(window, 0.0);
  if (derivative > polyorder) return coefficients;
  const std::size_t cols = polyorder + 1;
  std::vector<double> power_sums(2 * polyorder + 1, 0.0);
  for (std::int64_t x = -half; x <= half; ++x) {
    double p = 1.0;
    for (double& s : power_sums) {
      s += p;
      p *= static_cast<double>(x);
    }
  }
  std::vector<std::vector<double>> normal(cols, std::vector<double>(cols));
  for (std::size_t a = 0; a < cols; ++a) {
    for (std::size_t b = 0; b < cols; ++b) normal[a][b] = power_sums[a + b];
  }
  const auto inverse = invert(std::move(normal));
  if (!inverse) return std::nullopt;
  double factorial = 1.0;
  for (unsigned k = 2; k <= derivative; ++k) factorial *= k;
  const std::vector<double>& row = (*inverse)[derivative];
  for (std::int64_t x = -half; x <= half; ++x) {
    double sum = 0.0;
    double p = 1.0;
    for (std::size_t k = 0; k < cols; ++k) {
      sum += row[k] * p;
      p *= static_cast<double>(x);
    }
    coefficients[static_cast<std::size_t>(x + half)] = factorial * sum;
  }
  return coefficients;
}

// Output i: the taps over the samples around i, reflected about the end
// samples without repeating them, then clamped.
double filter_at(std::span<const double> samples, const std::vector<double>& coefficients, std::int64_t i) {
  const std::int64_t half = static_cast<std::int64_t>(coefficients.size() / 2);
  const std::int64_t last = static_cast<std::int64_t>(samples.size()) - 1;
  double sum = 0.0;
  if (i >= half && i + half <= last) {
    const double* y = samples.data() + (i - half);
    for (std::size_t j = 0; j < coefficients.size(); ++j) sum += coefficients[j] * y[j];
    return sum;
  }
  for (std::int64_t x = -half; x <= half; ++x) {
    std::int64_t idx = i + x;
    if (idx < 0) idx = -idx;
    if (idx > last) idx = 2 * last - idx;
    idx = std::clamp<std::int64_t>(idx, 0, last);
    sum += coefficients[static_cast<std::size_t>(x + half)] * samples[static_cast<std::size_t>(idx)];
  }
  return sum;
}

}  // namespace

std::optional<std::vector<double>> savgol_derivative(std::span<const double> samples, std::uint64_t window,
                                                     std::uint64_t polyorder, unsigned derivative) {
  const auto coefficients = savgol_coefficients(samples.size(), window, polyorder, derivative);
  if (!coefficients) return std::nullopt;
  std::vector<double> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    out[i] = filter_at(samples, *coefficients, static_cast<std::int64_t>(i));
  }
  return out;
}

std::optional<Minima> find_cohesion_minima(std::span<const double> curve, std::uint64_t window,
                                           std::uint64_t polyorder, double tolerance) {
  Minima minima;
  if (curve.empty()) return minima;
  // Rounding leaves tiny non-zero derivatives on a flat curve; a positive one
  // would turn every point into a minimum.
  if (std::all_of(curve.begin(), curve.end(), [&](double v) { return v == curve.front(); })) return minima;
  const auto first = savgol_coefficients(curve.size(), window, polyorder, 1);
  const auto second = savgol_coefficients(curve.size(), window, polyorder, 2);
  if (!first || !second) return std::nullopt;
  // Both derivatives point by point: no curve-sized buffers.
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const auto at = static_cast<std::int64_t>(i);
    if (std::fabs(filter_at(curve, *first, at)) < tolerance && filter_at(curve, *second, at) > 0.0) {
      minima.positions.push_back(i);
      minima.values.push_back(curve[i]);
    }
  }
  return minima;
}

std::vector<std::uint64_t> select_split_points(std::span<const std::uint64_t> positions, std::span<const double> values,
                                               double quantile, std::uint64_t min_distance) {
  std::vector<std::uint64_t> points;
  const std::size_t k = std::min(positions.size(), values.size());
  if (k == 0) return points;
  const double pos = quantile * static_cast<double>(k - 1);
  // A quantile outside [0, 1) cannot index past the values.
  const std::size_t lo = pos >= 0.0 ? std::min(static_cast<std::size_t>(std::min(pos, static_cast<double>(k - 1))), k - 1) : 0;
  const std::size_t hi = std::min(lo + 1, k - 1);
  const double frac = pos - static_cast<double>(lo);
  // Only the values of sorted rank lo and hi are needed, not a full sort.
  std::vector<double> sorted(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
  const auto lo_it = sorted.begin() + static_cast<std::ptrdiff_t>(lo);
  std::nth_element(sorted.begin(), lo_it, sorted.end());
  const double s_lo = *lo_it;
  const double s_hi = hi == lo ? s_lo : *std::min_element(lo_it + 1, sorted.end());
  const double cutoff = frac * s_hi + (1 - frac) * s_lo;
  for (std::size_t i = 0; i < k; ++i) {
    if (!(values[i] <= cutoff)) continue;
    if (points.empty() || positions[i] >= saturating_add(points.back(), min_distance)) points.push_back(positions[i]);
  }
  return points;
}

namespace {

// skip_and_merge over the groups' joined texts.
std::vector<UnitGroup> merge_groups(const std::vector<UnitGroup>& groups, const std::vector<std::string>& documents,
                                    std::uint64_t skip_window, const tokenizer::TextAnalyzerPipeline& analyser,
                                    double merge_threshold) {
  const auto scorer = scorer::Bm25Scorer::from_documents(analyser, documents);

  std::vector<UnitGroup> merged;
  const std::size_t last = groups.empty() ? 0 : groups.size() - 1;
  std::size_t i = 0;
  while (i < groups.size()) {
    if (i == last) {
      merged.push_back(groups[i]);
      break;
    }
    const std::size_t end = std::min<std::uint64_t>(last, saturating_add(saturating_add(i, skip_window), 1));
    const tokenizer::TermFrequencies query = analyser.term_frequencies(documents[i]);
    double best = -1.0;
    std::optional<std::size_t> candidate;
    for (std::size_t j = i + 1; j <= end; ++j) {
      const double score = scorer.score_frequencies_doc(query, j);
      if (score > best && score >= merge_threshold) {
        best = score;
        candidate = j;
      }
    }
    if (candidate) {
      merged.push_back({groups[i].begin, groups[*candidate].end});
      i = *candidate + 1;
    } else {
      merged.push_back(groups[i]);
      ++i;
    }
  }
  return merged;
}

}  // namespace

std::vector<UnitGroup> skip_and_merge(std::span<const TextUnit> units, const std::vector<UnitGroup>& groups,
                                      std::uint64_t skip_window, const tokenizer::TextAnalyzerPipeline& analyser,
                                      double merge_threshold, config::WindowMode mode) {
  std::vector<std::string> documents;
  documents.reserve(groups.size());
  for (const UnitGroup& g : groups) {
    documents.push_back(similarity::join_for_scoring(units.subspan(g.begin, g.end - g.begin), mode));
  }
  return merge_groups(groups, documents, skip_window, analyser, merge_threshold);
}

std::vector<std::size_t> pack_units_by_tokens(std::span<const std::uint64_t> counts, std::uint64_t limit) {
  std::vector<std::size_t> ends;
  std::size_t s = 0;
  while (s < counts.size()) {
    std::uint64_t sum = 0;
    std::size_t e = s;
    while (e < counts.size() && counts[e] <= limit - sum) sum += counts[e++];
    if (e == s) e = s + 1;
    ends.push_back(e);
    s = e;
  }
  return ends;
}

Bm25CohesionChunker::Bm25CohesionChunker(config::Bm25CohesionConfig config)
    : config_(std::move(config)),
      analyser_(config_),
      counter_(token_counter::make_token_counter(config_.token_counter)) {}

support::Result<Bm25CohesionChunker> Bm25CohesionChunker::create(config::Bm25CohesionConfig config) {
  if (auto valid = config.validate(); !valid) return support::fail(std::move(valid.error()));
  return Bm25CohesionChunker(std::move(config));
}

CohesionChunk Bm25CohesionChunker::whole_text(std::string_view text) const {
  return {std::string(text), 0, text.size(), counter_->count(text)};
}

CohesionChunk Bm25CohesionChunker::units_to_chunk(std::string_view text, std::span<const TextUnit> units) const {
  if (units.empty()) return {};
  CohesionChunk chunk;
  chunk.start_index = units.front().start;
  chunk.end_index = units.back().end;
  chunk.text = std::string(text.substr(chunk.start_index, chunk.end_index - chunk.start_index));
  for (const TextUnit& u : units) chunk.token_count = saturating_add(chunk.token_count, u.token_count);
  return chunk;
}

std::vector<UnitGroup> Bm25CohesionChunker::groups_of(const types::UnitSpans& units) const {
  const std::size_t n = units.size();
  const std::vector<UnitGroup> whole = {{0, n}};
  const std::vector<double> curve = similarity::similarity_curve(units, config_, analyser_);
  if (curve.empty() || curve.size() < config_.filter_window) return whole;
  const auto minima = find_cohesion_minima(curve, config_.filter_window, config_.filter_polyorder,
                                           config_.filter_tolerance);
  if (!minima || minima->positions.empty()) return whole;
  const auto points = select_split_points(minima->positions, minima->values, config_.threshold,
                                          config_.min_units_per_chunk);
  if (points.empty()) return whole;
  std::vector<std::uint64_t> bounds = {0};
  for (std::uint64_t p : points) bounds.push_back(saturating_add(p, config_.similarity_window));
  bounds.push_back(n);
  std::vector<UnitGroup> groups;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    if (bounds[k] < bounds[k + 1] && bounds[k + 1] <= n) groups.push_back({bounds[k], bounds[k + 1]});
  }
  if (groups.empty()) return whole;
  return groups;
}

bool Bm25CohesionChunker::too_small(std::string_view text) const {
  if (config_.minimum_words > 0 && count_words(text, config_.minimum_words) < config_.minimum_words) return true;
  if (config_.minimum_sentences > 0 && count_units(text, config_.minimum_sentences) < config_.minimum_sentences) {
    return true;
  }
  return false;
}

std::uint64_t Bm25CohesionChunker::count_units(std::string_view text, std::uint64_t enough) const {
  // The same units segmentation would give, counted without building them and
  // stopping once `enough` are found.
  if (support::unicode::is_blank(text)) return 0;
  if (config_.window_mode == config::WindowMode::Word) {
    std::uint64_t n = 0;
    tokenizer::for_each_word_span(text, config_.min_characters_per_word, [&](tokenizer::WordSpan) { return ++n < enough; });
    return n;
  }
  // A text that is not blank has at least one sentence unit.
  if (enough <= 1) return 1;
  std::uint64_t n = 0;
  for (const auto& r : segment::split_at_delimiters(text, config_.delimiters, config_.include_delim,
                                                    config_.min_characters_per_sentence)) {
    if (!support::unicode::is_blank(text.substr(r.start, r.end - r.start))) ++n;
  }
  return std::max<std::uint64_t>(n, 1);
}

std::vector<CohesionChunk> Bm25CohesionChunker::chunk(std::string_view text) const {
  std::vector<CohesionChunk> chunks;
  if (support::unicode::is_blank(text)) return chunks;
  const std::uint64_t budget = config_.chunk_size;
  if (budget == 0 || counter_->count(text) <= budget) return {whole_text(text)};

  // Token counts are taken per unit while packing, each unit once.
  const types::UnitSpans units = segment::segment_spans(text, config_);
  if (units.empty()) return {whole_text(text)};
  const auto count_of = [&](std::size_t unit) { return counter_->count(units.text(unit)); };
  if (units.size() <= config_.similarity_window) {
    std::uint64_t tokens = 0;
    for (std::size_t u = 0; u < units.size(); ++u) tokens = saturating_add(tokens, count_of(u));
    const std::uint64_t start = units.start(0);
    const std::uint64_t end = units.end(units.size() - 1);
    return {{std::string(text.substr(start, end - start)), start, end, tokens}};
  }

  std::vector<UnitGroup> groups = groups_of(units);
  if (config_.skip_window > 0 && groups.size() >= 2) {
    std::vector<std::string> documents;
    documents.reserve(groups.size());
    for (const UnitGroup& g : groups) {
      documents.push_back(similarity::join_for_scoring(units, g.begin, g.end, config_.window_mode));
    }
    groups = merge_groups(groups, documents, config_.skip_window, analyser_, config_.merge_threshold);
  }

  // Chunks stay byte ranges until the end, so each text is cut once.
  struct Piece {
    std::uint64_t start, end, tokens;
    bool recount;  // the range changed: count its text again
  };
  std::vector<Piece> pieces;
  std::vector<std::uint64_t> counts;
  for (const UnitGroup& g : groups) {
    if (g.begin >= g.end) continue;
    counts.clear();
    std::uint64_t sum = 0;
    for (std::size_t u = g.begin; u < g.end; ++u) {
      counts.push_back(count_of(u));
      sum = saturating_add(sum, counts.back());
    }
    if (sum <= budget) {
      pieces.push_back({units.start(g.begin), units.end(g.end - 1), sum, false});
      continue;
    }
    std::size_t from = 0;
    for (std::size_t to : pack_units_by_tokens(counts, budget)) {
      std::uint64_t run = 0;
      for (std::size_t k = from; k < to; ++k) run = saturating_add(run, counts[k]);
      pieces.push_back({units.start(g.begin + from), units.end(g.begin + to - 1), run, false});
      from = to;
    }
  }
  if (pieces.empty()) return {whole_text(text)};

  // Close the gaps: each chunk runs to where the next begins, the last to the end.
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    if (pieces[k].end < pieces[k + 1].start) pieces[k] = {pieces[k].start, pieces[k + 1].start, 0, true};
  }
  if (pieces.back().end < text.size()) pieces.back() = {pieces.back().start, text.size(), 0, true};

  // Merge chunks that are too small into a neighbour; the merged chunk is
  // tested again. Built into a new list: erasing in place is quadratic in the
  // number of chunks.
  // The kept chunks are written over the front of `pieces`: `done` never
  // reaches `next`, the first piece not read yet.
  const auto view = [&](const Piece& p) { return text.substr(p.start, p.end - p.start); };
  std::size_t done = 0;
  Piece current = pieces[0];
  std::size_t next = 1;
  bool open = true;  // `current` is not among the kept ones yet
  // Stops once a single chunk is left or every chunk has passed.
  while (open && done + 1 + (pieces.size() - next) >= 2) {
    if (!too_small(view(current))) {
      pieces[done++] = current;
      open = next < pieces.size();
      if (open) current = pieces[next++];
    } else if (next < pieces.size()) {
      // The next chunk takes over this one's start.
      current = {current.start, pieces[next++].end, 0, true};
    } else {
      // The last chunk goes into the one before, which is tested again.
      const Piece previous = pieces[--done];
      current = {previous.start, current.end, 0, true};
    }
  }
  if (open) pieces[done++] = current;
  pieces.resize(done);

  chunks.reserve(pieces.size());
  for (const Piece& p : pieces) {
    CohesionChunk c{std::string(view(p)), p.start, p.end, p.tokens};
    if (p.recount) c.token_count = counter_->count(c.text);
    chunks.push_back(std::move(c));
  }
  return chunks;
}

}  // namespace bm25_cohesion::chunker
