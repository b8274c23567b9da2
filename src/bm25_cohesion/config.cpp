/*
 * Turns loosely typed JSON into chunker settings and checks them. Each reader helper writes its
 * output only when the key holds a value of the expected kind, so a missing or mistyped key leaves
 * the earlier value (a default or a top-level setting) in place. `from_partial` starts from the
 * sentence defaults, swaps in the word defaults when word mode is asked for, then layers the
 * top-level keys and after them the nested "bm25_cohesion" keys. `validate` runs separately and is
 * not called by the parsing code.
 */
#include "bm25_cohesion/config.hpp"

#include "support/unicode.hpp"

namespace bm25_cohesion::config {

namespace {

using support::json::find;

void read_double(const JsonValue& object, std::string_view key, double& out) {
  const JsonValue* v = find(object, key);
  // Any JSON number is accepted here, integer or floating, so "threshold": 1 reads as 1.0.
  if (v != nullptr && v->is_number()) out = v->get<double>();
}

// Only integers that are not negative; a whole double such as 5.0 does not count.
void read_unsigned(const JsonValue& object, std::string_view key, std::uint64_t& out) {
  const JsonValue* v = find(object, key);
  if (v == nullptr) return;
  if (v->is_number_unsigned()) {
    out = v->get<std::uint64_t>();
  } else if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    // A negative integer such as -3 is ignored instead of wrapping to a huge unsigned value.
    if (i >= 0) out = static_cast<std::uint64_t>(i);
  }
}

bool string_reads(const JsonValue* v, std::string_view word) {
  // The comparison is ASCII-case-insensitive, so "Character" and "CHARACTER" both match
  // "character".
  return v != nullptr && v->is_string() && support::unicode::ascii_lower(v->get_ref<const std::string&>()) == word;
}

}  // namespace

Bm25CohesionConfig Bm25CohesionConfig::defaults() { return {}; }

std::optional<WindowMode> parse_window_mode(const JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string mode = support::unicode::ascii_lower(value->get_ref<const std::string&>());
  if (mode == "sentence") return WindowMode::Sentence;
  if (mode == "word") return WindowMode::Word;
  return std::nullopt;
}

void merge_partial_fields(Bm25CohesionConfig& config, const JsonValue& object) {
  // Arrays, strings and other non-object values contribute nothing, and the config is left as it
  // was.
  if (!object.is_object()) return;
  if (auto mode = parse_window_mode(find(object, "window_mode"))) config.window_mode = *mode;
  read_double(object, "threshold", config.threshold);
  read_double(object, "merge_threshold", config.merge_threshold);
  read_unsigned(object, "chunk_size", config.chunk_size);
  if (const JsonValue* v = find(object, "token_counter")) {
    // Any value present under this key, even a number or null, selects Approximate unless it reads
    // "character".
    config.token_counter = string_reads(v, "character") ? TokenCounterKind::Character : TokenCounterKind::Approximate;
  }
  read_unsigned(object, "similarity_window", config.similarity_window);
  read_unsigned(object, "next_unit_size", config.next_unit_size);
  read_unsigned(object, "skip_window", config.skip_window);
  read_unsigned(object, "min_units_per_chunk", config.min_units_per_chunk);
  read_unsigned(object, "minimum_words", config.minimum_words);
  read_unsigned(object, "minimum_sentences", config.minimum_sentences);
  read_unsigned(object, "min_characters_per_sentence", config.min_characters_per_sentence);
  read_unsigned(object, "min_characters_per_word", config.min_characters_per_word);
  if (const JsonValue* v = find(object, "delimiters"); v != nullptr && v->is_array()) {
    // An array replaces the whole list, so an empty array leaves no delimiters at all; non-string
    // entries are skipped.
    config.delimiters.clear();
    for (const JsonValue& d : *v) {
      if (d.is_string()) config.delimiters.push_back(d.get<std::string>());
    }
  }
  if (const JsonValue* v = find(object, "include_delim")) {
    // Like token_counter, anything that is not "next" falls back to Prev.
    config.include_delim = string_reads(v, "next") ? IncludeDelim::Next : IncludeDelim::Prev;
  }
  if (const JsonValue* v = find(object, "use_stopwords")) {
    if (v->is_boolean()) {
      // A boolean is taken as is. A string is true only for "1", "true" or "yes", so "on" gives
      // false. Any other type leaves the setting untouched.
      config.use_stopwords = v->get<bool>();
    } else if (v->is_string()) {
      const std::string s = support::unicode::ascii_lower(v->get_ref<const std::string&>());
      config.use_stopwords = s == "1" || s == "true" || s == "yes";
    }
  }
  read_unsigned(object, "filter_window", config.filter_window);
  read_unsigned(object, "filter_polyorder", config.filter_polyorder);
  read_double(object, "filter_tolerance", config.filter_tolerance);
}

Bm25CohesionConfig Bm25CohesionConfig::from_partial(const JsonValue& value) {
  Bm25CohesionConfig config;
  if (!value.is_object()) return config;

  // The mode that picks the defaults: the nested key counts only when the
  // top-level key is missing altogether.
  const JsonValue* nested = find(value, "bm25_cohesion");
  std::optional<WindowMode> mode;
  if (const JsonValue* top = find(value, "window_mode")) {
    mode = parse_window_mode(top);
  } else if (nested != nullptr && nested->is_object()) {
    mode = parse_window_mode(find(*nested, "window_mode"));
  }
  // The word defaults are set before any merge, so an explicit "similarity_window" or similar key
  // in the same JSON still overrides them.
  if (mode == WindowMode::Word) {
    config.window_mode = WindowMode::Word;
    config.similarity_window = 500;
    config.next_unit_size = 5;
    config.min_units_per_chunk = 3;
  }

  merge_partial_fields(config, value);
  // Merged last, so a nested value wins over the same top-level key.
  if (nested != nullptr && nested->is_object()) merge_partial_fields(config, *nested);
  return config;
}

support::Status Bm25CohesionConfig::validate() const {
  // NaN fails both comparisons and is rejected with the others.
  const auto fraction = [](double x) { return x >= 0.0 && x < 1.0; };
  if (chunk_size == 0) return {};
  if (similarity_window == 0) return support::fail("similarity_window must be positive");
  if (min_units_per_chunk == 0) return support::fail("min_units_per_chunk must be positive");
  // The bound is strict: a threshold of exactly 1.0 fails, while 0.0 passes.
  if (!fraction(threshold)) return support::fail("threshold must be between 0 and 1");
  if (!fraction(merge_threshold)) return support::fail("merge_threshold must be between 0 and 1");
  if (!fraction(filter_tolerance)) return support::fail("filter_tolerance must be between 0 and 1");
  if (filter_window == 0) return support::fail("filter_window must be positive");
  // With the defaults, polyorder 3 and window 5 pass; polyorder 5 with window 5 would fail.
  if (filter_polyorder >= filter_window) return support::fail("filter_polyorder must be less than filter_window");
  if (next_unit_size == 0) return support::fail("next_unit_size must be positive");
  return {};
}

}  // namespace bm25_cohesion::config
