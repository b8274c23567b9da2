#pragma once

// Term analysis (lower-casing, stop words, English stemming) and the two
// splitters: alphanumeric raw tokens and ASCII-whitespace word spans.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bm25_cohesion/config.hpp"
#include "support/text_hash.hpp"

namespace bm25_cohesion::tokenizer {

using TermFrequencies = std::unordered_map<std::string, std::uint32_t>;

// Yields the maximal runs of alphanumeric characters (Alphabetic, Nd, Nl, No)
// as slices of the text.
class SimpleTokenSplit {
 public:
  explicit SimpleTokenSplit(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct WordSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Runs of bytes other than space, tab, LF, FF and CR that are at least
// `min_length` bytes long, in text order.
std::vector<WordSpan> simple_word_spans(std::string_view text, std::uint64_t min_length);

// The same spans handed to `visit` one by one, without building the list.
struct AsciiSpaceTable {
  bool space[256] = {};
  constexpr AsciiSpaceTable() {
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) space[c] = true;
  }
};
inline constexpr AsciiSpaceTable kAsciiSpace;

template <class Visit>
void for_each_word_span(std::string_view text, std::uint64_t min_length, Visit&& visit) {
  const auto space = [](char c) { return kAsciiSpace.space[static_cast<unsigned char>(c)]; };
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !space(text[pos])) ++pos;
    if (pos > start && pos - start >= min_length) {
      if (!visit(WordSpan{start, pos})) return;
    }
  }
}

// One of the 33 stop words (compared after lower-casing).
bool is_stop_word(std::string_view lowered);

class TextAnalyzerPipeline {
 public:
  explicit TextAnalyzerPipeline(const config::Bm25CohesionConfig& config);
  TextAnalyzerPipeline(TextAnalyzerPipeline&&) noexcept;
  TextAnalyzerPipeline& operator=(TextAnalyzerPipeline&&) noexcept;
  ~TextAnalyzerPipeline();

  TermFrequencies term_frequencies(std::string_view text) const;

  // The term of one raw token, or nothing when it is a stop word that is dropped.
  std::optional<std::string> analyse_token(std::string_view raw_token) const;

  bool use_stopwords() const { return use_stopwords_; }

 private:
  struct Stemmer;
  std::unique_ptr<Stemmer> stemmer_;
  bool use_stopwords_ = true;
};

using StringHash = support::TextHash;

// Remembers the term of every raw token met while one text is analysed, so a
// repeated token costs a lookup instead of a lower-casing and a stemming.
class TermCache {
 public:
  explicit TermCache(const TextAnalyzerPipeline& analyser) : analyser_(analyser) {}
  // nullptr for a dropped stop word; the pointer lives as long as the cache.
  const std::string* term(std::string_view raw_token);

 private:
  const TextAnalyzerPipeline& analyser_;
  std::unordered_map<std::string, std::optional<std::string>, StringHash, std::equal_to<>> terms_;
};

}  // namespace bm25_cohesion::tokenizer
