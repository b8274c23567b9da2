/*
 * Cuts text into sentence or word units. Each unit is a byte range into the caller's text, and the
 * `TextUnit` variants also carry a token count. In sentence mode, `split_at_delimiters` finds the
 * delimiter boundaries and folds short pieces together, then blank pieces are dropped. In word
 * mode, the tokenizer's word spans are used directly. The free `segment_*` functions pick the mode
 * from the config, and anything other than Word means Sentence. The returned views refer to
 * `text`, so that text must outlive the units.
 */
#include "bm25_cohesion/segment.hpp"

#include <array>

#include "bm25_cohesion/tokenizer.hpp"
#include "support/unicode.hpp"

namespace bm25_cohesion::segment {

std::vector<ByteRange> split_at_delimiters(std::string_view text, const std::vector<std::string>& delimiters,
                                           config::IncludeDelim placement, std::uint64_t min_length) {
  std::vector<ByteRange> pieces;
  if (text.empty()) return pieces;

  // Only the delimiters that can start at a byte are tried there. An empty
  // delimiter would match everywhere without advancing, so it takes no part.
  std::array<bool, 256> first_byte{};
  for (const std::string& d : delimiters) {
    if (!d.empty()) first_byte[static_cast<unsigned char>(d[0])] = true;
  }

  std::vector<std::uint64_t> boundaries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!first_byte[static_cast<unsigned char>(text[pos])]) {
      ++pos;
      continue;
    }
    const std::string* match = nullptr;
    for (const std::string& d : delimiters) {
      // Delimiters are tried in list order and the first match wins, even if a later delimiter is
      // longer.
      if (!d.empty() && text.substr(pos, d.size()) == d) {
        match = &d;
        break;
      }
    }
    if (match == nullptr) {
      ++pos;
      continue;
    }
    // Prev places the cut after the delimiter, and Next places it before. For "A. B" with ". ",
    // Prev gives "A. " and "B", while Next gives "A" and ". B".
    boundaries.push_back(placement == config::IncludeDelim::Prev ? pos + match->size() : pos);
    pos += match->size();
  }

  std::vector<ByteRange> raw;
  std::uint64_t from = 0;
  for (std::uint64_t b : boundaries) {
    // A cut that coincides with the previous one, such as a text that starts with a delimiter
    // under Prev, adds no empty piece.
    if (b > from) raw.push_back({from, b});
    from = b;
  }
  if (text.size() > from) raw.push_back({from, text.size()});

  if (min_length == 0 || raw.empty()) return raw;
  ByteRange pending = raw.front();
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const ByteRange& next = raw[i];
    // A piece merges with its neighbour when either of them is short, so a short first piece joins
    // the next one and a short last piece joins the previous one. With min 24 and lengths 10, 30,
    // 30, the result is 40 and 30. The ranges remain contiguous.
    if (pending.end - pending.start < min_length || next.end - next.start < min_length) {
      pending.end = next.end;
    } else {
      pieces.push_back(pending);
      pending = next;
    }
  }
  pieces.push_back(pending);
  return pieces;
}

namespace {

types::UnitSpans sentence_spans(std::string_view text, const config::Bm25CohesionConfig& config) {
  types::UnitSpans units(text);
  if (support::unicode::is_blank(text)) return units;
  for (const ByteRange& r : split_at_delimiters(text, config.delimiters, config.include_delim,
                                                config.min_characters_per_sentence)) {
    // Whitespace-only pieces are dropped, so the sentence units need not cover every byte of the
    // text.
    if (!support::unicode::is_blank(text.substr(r.start, r.end - r.start))) units.push_back(r.start, r.end);
  }
  if (units.empty()) units.push_back(0, text.size());
  return units;
}

types::UnitSpans word_spans(std::string_view text, const config::Bm25CohesionConfig& config) {
  types::UnitSpans units(text);
  if (support::unicode::is_blank(text)) return units;
  // Counting first spares the growth copies of a list that can reach millions of units.
  std::size_t words = 0;
  // This callback always returns true, so it only counts. Both passes must use the same minimum
  // word length so that the reserve matches the units pushed.
  tokenizer::for_each_word_span(text, config.min_characters_per_word, [&](tokenizer::WordSpan) { return ++words > 0; });
  units.reserve(words);
  tokenizer::for_each_word_span(text, config.min_characters_per_word, [&](tokenizer::WordSpan s) {
    units.push_back(s.start, s.end);
    return true;
  });
  return units;
}

std::vector<types::TextUnit> with_counts(const types::UnitSpans& spans, const token_counter::TokenCounter& counter) {
  std::vector<types::TextUnit> units;
  units.reserve(spans.size());
  for (std::size_t u = 0; u < spans.size(); ++u) {
    const std::string_view text = spans.text(u);
    // The counter runs once per unit on that unit's text alone.
    units.push_back({text, spans.start(u), spans.end(u), counter.count(text)});
  }
  return units;
}

}  // namespace

std::vector<types::TextUnit> SentenceSegmenter::segment(std::string_view text, const config::Bm25CohesionConfig& config,
                                                        const token_counter::TokenCounter& counter) const {
  return with_counts(sentence_spans(text, config), counter);
}

std::vector<types::TextUnit> WordSegmenter::segment(std::string_view text, const config::Bm25CohesionConfig& config,
                                                    const token_counter::TokenCounter& counter) const {
  return with_counts(word_spans(text, config), counter);
}

types::UnitSpans segment_spans(std::string_view text, const config::Bm25CohesionConfig& config) {
  if (config.window_mode == config::WindowMode::Word) return word_spans(text, config);
  return sentence_spans(text, config);
}

std::vector<types::TextUnit> segment_units(std::string_view text, const config::Bm25CohesionConfig& config,
                                           const token_counter::TokenCounter& counter) {
  // Both paths build their units the same way as `segment_spans` and only add the counts.
  if (config.window_mode == config::WindowMode::Word) return WordSegmenter{}.segment(text, config, counter);
  return SentenceSegmenter{}.segment(text, config, counter);
}

}  // namespace bm25_cohesion::segment
