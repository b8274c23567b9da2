/*
 * Splits text into raw tokens, which are maximal alphanumeric runs, and turns each token into a
 * term by lower-casing, an optional stop-word drop and English stemming with libstemmer. TermCache
 * memoises this per raw token. term_frequencies builds one cache per text and counts terms. The
 * single Stemmer is shared behind a mutex.
 */
#include "bm25_cohesion/tokenizer.hpp"

#include <libstemmer.h>

#include <mutex>
#include <unordered_set>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace bm25_cohesion::tokenizer {

namespace {

// Decodes the character at `pos` and tells whether it belongs to a token.
bool alnum_at(std::string_view text, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    // ASCII is tested inline and only letters and digits count. Either branch advances pos past
    // the character.
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
  }
  return support::unicode::is_alphanumeric(support::utf8::decode(text, pos));
}

}  // namespace

std::optional<std::string_view> SimpleTokenSplit::next() {
  while (pos_ < text_.size()) {
    const std::size_t start = pos_;
    // A non-token character has already been stepped over, so the loop simply retries.
    if (!alnum_at(text_, pos_)) continue;
    std::size_t end = pos_;
    while (pos_ < text_.size()) {
      std::size_t p = pos_;
      if (!alnum_at(text_, p)) {
        // The delimiter is consumed, while end stays after the last alphanumeric character.
        pos_ = p;
        break;
      }
      pos_ = end = p;
    }
    return text_.substr(start, end - start);
  }
  return std::nullopt;
}

std::vector<WordSpan> simple_word_spans(std::string_view text, std::uint64_t min_length) {
  std::vector<WordSpan> spans;
  for_each_word_span(text, min_length, [&](WordSpan s) {
    spans.push_back(s);
    return true;
  });
  return spans;
}

bool is_stop_word(std::string_view lowered) {
  static const std::unordered_set<std::string_view> kStopWords = {
      "a",    "an",    "and",  "are",   "as",    "at",  "be",   "but",  "by",   "for",  "if",
      "in",   "into",  "is",   "it",    "no",    "not", "of",   "on",   "or",   "such", "that",
      "the",  "their", "then", "there", "these", "they", "this", "to",  "was",  "will", "with"};
  // No listed word exceeds five bytes, so longer input is rejected without hashing.
  return lowered.size() <= 5 && kStopWords.contains(lowered);
}

// libstemmer objects keep their work area inside: one per analyser, used
// under a lock so a shared chunker stays safe across threads.
struct TextAnalyzerPipeline::Stemmer {
  struct Deleter {
    void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
  };
  std::unique_ptr<sb_stemmer, Deleter> handle{sb_stemmer_new("english", "UTF_8")};
  std::mutex mutex;

  std::string stem(const std::string& word) {
    // A stemmer that failed to open leaves words unstemmed.
    if (!handle) return word;
    std::lock_guard lock(mutex);
    const sb_symbol* out = sb_stemmer_stem(handle.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                                           static_cast<int>(word.size()));
    if (out == nullptr) return word;
    // The output buffer belongs to the stemmer and its length is read from it, so both are copied
    // under the lock before another call can reuse them.
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(handle.get())));
  }
};

TextAnalyzerPipeline::TextAnalyzerPipeline(const config::Bm25CohesionConfig& config)
    : stemmer_(std::make_unique<Stemmer>()), use_stopwords_(config.use_stopwords) {}
TextAnalyzerPipeline::TextAnalyzerPipeline(TextAnalyzerPipeline&&) noexcept = default;
TextAnalyzerPipeline& TextAnalyzerPipeline::operator=(TextAnalyzerPipeline&&) noexcept = default;
TextAnalyzerPipeline::~TextAnalyzerPipeline() = default;

std::optional<std::string> TextAnalyzerPipeline::analyse_token(std::string_view raw_token) const {
  const std::string lowered = support::unicode::to_lower(raw_token);
  if (use_stopwords_ && is_stop_word(lowered)) return std::nullopt;
  return stemmer_->stem(lowered);
}

TermFrequencies TextAnalyzerPipeline::term_frequencies(std::string_view text) const {
  TermFrequencies freqs;
  TermCache cache(*this);
  SimpleTokenSplit split(text);
  while (auto token = split.next()) {
    if (const std::string* term = cache.term(*token)) ++freqs[*term];
  }
  return freqs;
}

const std::string* TermCache::term(std::string_view raw_token) {
  auto it = terms_.find(raw_token);
  // Dropped stop words are cached as empty optionals too, so each raw token is analysed once per
  // cache.
  if (it == terms_.end()) it = terms_.emplace(std::string(raw_token), analyser_.analyse_token(raw_token)).first;
  return it->second ? &*it->second : nullptr;
}

}  // namespace bm25_cohesion::tokenizer
