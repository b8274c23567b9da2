/*
 * Checks how Bm25CohesionConfig is read from JSON by from_partial and then checked by validate.
 * json and read turn text into a config, and expect_defaults holds the full table of values that
 * any field gets when nothing usable sets it. The tests cover inputs that are not objects,
 * top-level keys overridden by a nested "bm25_cohesion" object, the word-mode defaults chosen by
 * window_mode, which JSON types each field accepts, and the order in which validate reports the
 * first rule that fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bm25_cohesion/config.hpp"

namespace {

using bm25_cohesion::config::Bm25CohesionConfig;
using bm25_cohesion::config::IncludeDelim;
using bm25_cohesion::config::TokenCounterKind;
using bm25_cohesion::config::WindowMode;

// A parse failure is recorded as a test failure that shows the input text. A default JsonValue is
// then returned, so from_partial still runs and the caller's checks still report.
JsonValue json(std::string_view text) {
  auto v = support::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : JsonValue();
}

Bm25CohesionConfig read(std::string_view text) { return Bm25CohesionConfig::from_partial(json(text)); }

// Rows elsewhere that expect 2048, 0.8 or Approximate are expecting the fallback to these values.
void expect_defaults(const Bm25CohesionConfig& c) {
  EXPECT_EQ(c.window_mode, WindowMode::Sentence);
  EXPECT_EQ(c.threshold, 0.8);
  EXPECT_EQ(c.merge_threshold, 0.7);
  EXPECT_EQ(c.chunk_size, 2048u);
  EXPECT_EQ(c.token_counter, TokenCounterKind::Approximate);
  EXPECT_EQ(c.similarity_window, 3u);
  EXPECT_EQ(c.next_unit_size, 1u);
  EXPECT_EQ(c.skip_window, 0u);
  EXPECT_EQ(c.min_units_per_chunk, 1u);
  EXPECT_EQ(c.minimum_words, 10u);
  EXPECT_EQ(c.minimum_sentences, 1u);
  EXPECT_EQ(c.min_characters_per_sentence, 24u);
  EXPECT_EQ(c.min_characters_per_word, 2u);
  EXPECT_EQ(c.delimiters, (std::vector<std::string>{". ", "! ", "? ", "\n"}));
  EXPECT_EQ(c.include_delim, IncludeDelim::Prev);
  EXPECT_TRUE(c.use_stopwords);
  EXPECT_EQ(c.filter_window, 5u);
  EXPECT_EQ(c.filter_polyorder, 3u);
  EXPECT_EQ(c.filter_tolerance, 0.2);
}

// An array holding an object still counts as not an object, so its window_mode is ignored. Unknown
// keys are ignored.
TEST(Bm25Config, NonObjectsAndEmptyObjectGiveDefaults) {
  expect_defaults(Bm25CohesionConfig::defaults());
  for (const char* text : {"null", "7", "\"word\"", "[{\"window_mode\":\"word\"}]", "{}", "{\"unknown\":1}"}) {
    SCOPED_TRACE(text);
    expect_defaults(read(text));
  }
}

// Rows show that the word defaults (500, 5, 3) come only when the top-level window_mode is word,
// or when it is absent and the nested one is word. Matching ignores case, and a value that is not
// a string selects sentence. An explicit field, top-level or nested, still overrides a mode
// default.
TEST(Bm25Config, WindowModeAndItsDefaults) {
  struct Row {
    const char* json;
    WindowMode mode;
    std::uint64_t window, next, min_units;
  };
  const Row rows[] = {
      {R"({"window_mode":"WORD"})", WindowMode::Word, 500, 5, 3},
      {R"({"window_mode":"word","similarity_window":40})", WindowMode::Word, 40, 5, 3},
      {R"({"bm25_cohesion":{"window_mode":"word"}})", WindowMode::Word, 500, 5, 3},
      // A present but unknown top-level mode picks sentence defaults; the nested mode still applies.
      {R"({"window_mode":"nonsense","bm25_cohesion":{"window_mode":"word"}})", WindowMode::Word, 3, 1, 1},
      {R"({"window_mode":"","bm25_cohesion":{"window_mode":"word"}})", WindowMode::Word, 3, 1, 1},
      {R"({"window_mode":"Sentence"})", WindowMode::Sentence, 3, 1, 1},
      {R"({"window_mode":7})", WindowMode::Sentence, 3, 1, 1},
      // The mode set by a merge does not bring the word defaults.
      {R"({"window_mode":"sentence","bm25_cohesion":{"window_mode":"word"}})", WindowMode::Word, 3, 1, 1},
      {R"({"bm25_cohesion":{"window_mode":"word","next_unit_size":2}})", WindowMode::Word, 500, 2, 3},
  };
  // Each row checks the mode together with the three fields whose defaults depend on it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const auto c = read(r.json);
    EXPECT_EQ(c.window_mode, r.mode);
    EXPECT_EQ(c.similarity_window, r.window);
    EXPECT_EQ(c.next_unit_size, r.next);
    EXPECT_EQ(c.min_units_per_chunk, r.min_units);
  }
}

// For the same key, a nested object value wins over the top level. A nested "bm25_cohesion" that
// is not an object is ignored.
TEST(Bm25Config, FieldReading) {
  EXPECT_EQ(read(R"({"chunk_size":100,"bm25_cohesion":{"chunk_size":200}})").chunk_size, 200u);
  EXPECT_EQ(read(R"({"chunk_size":100,"bm25_cohesion":5})").chunk_size, 100u);
  // Unsigned fields take only JSON integers that are not negative. A negative number, a float
  // written with a decimal point, a string or null leaves the default of 2048.
  for (const char* text : {R"({"chunk_size":-5})", R"({"chunk_size":512.0})", R"({"chunk_size":"512"})",
                           R"({"chunk_size":null})"}) {
    EXPECT_EQ(read(text).chunk_size, 2048u) << text;
  }
  // The largest 64-bit unsigned value reads back exactly, with no wrap or clamp.
  EXPECT_EQ(read(R"({"chunk_size":18446744073709551615})").chunk_size, UINT64_MAX);
  // A signed integer that is not negative counts (values built in code, not parsed).
  EXPECT_EQ(Bm25CohesionConfig::from_partial(JsonValue{{"skip_window", std::int64_t{4}}}).skip_window, 4u);
  // Double fields accept JSON integers. Out-of-range values such as -3 are kept here and rejected
  // only by validate.
  EXPECT_EQ(read(R"({"threshold":1})").threshold, 1.0);
  EXPECT_EQ(read(R"({"filter_tolerance":0})").filter_tolerance, 0.0);
  EXPECT_EQ(read(R"({"merge_threshold":-3})").merge_threshold, -3.0);
  EXPECT_EQ(read(R"({"threshold":"0.5"})").threshold, 0.8);

  EXPECT_EQ(read(R"({"token_counter":"Character"})").token_counter, TokenCounterKind::Character);
  EXPECT_EQ(read(R"({"token_counter":7})").token_counter, TokenCounterKind::Approximate);
  EXPECT_EQ(read(R"({"token_counter":"chars"})").token_counter, TokenCounterKind::Approximate);
  // A nested null is not skipped: it replaces the top-level "character" with the default
  // Approximate.
  EXPECT_EQ(read(R"({"token_counter":"character","bm25_cohesion":{"token_counter":null}})").token_counter,
            TokenCounterKind::Approximate);

  EXPECT_EQ(read(R"({"include_delim":"NEXT"})").include_delim, IncludeDelim::Next);
  EXPECT_EQ(read(R"({"include_delim":"next","bm25_cohesion":{"include_delim":null}})").include_delim,
            IncludeDelim::Prev);

  struct Bool {
    const char* json;
    bool value;
  };
  // Strings are read case-insensitively: "yes", "1" and "true" give true, while "no" and the empty
  // string give false. A number or null is ignored, leaving the default true.
  const Bool bools[] = {{R"({"use_stopwords":"Yes"})", true},   {R"({"use_stopwords":"no"})", false},
                        {R"({"use_stopwords":""})", false},     {R"({"use_stopwords":0})", true},
                        {R"({"use_stopwords":false})", false},  {R"({"use_stopwords":"1"})", true},
                        {R"({"use_stopwords":"TRUE"})", true},  {R"({"use_stopwords":null})", true}};
  for (const Bool& b : bools) EXPECT_EQ(read(b.json).use_stopwords, b.value) << b.json;

  // Array items that are not strings are dropped, an empty array stays empty, and a bare string
  // leaves the four default delimiters.
  EXPECT_EQ(read(R"({"delimiters":[";",3,"\n"]})").delimiters, (std::vector<std::string>{";", "\n"}));
  EXPECT_TRUE(read(R"({"delimiters":[]})").delimiters.empty());
  EXPECT_EQ(read(R"({"delimiters":";"})").delimiters.size(), 4u);
}

// Each row breaks more than one rule, so the message shows which check runs first. The order is
// similarity_window, min_units_per_chunk, threshold, merge_threshold, filter_tolerance,
// filter_window, filter_polyorder, then next_unit_size. Threshold 1 is rejected but 0 is accepted.
// A polyorder of 3 with window 4 passes. skip_window, minimum_words and empty delimiters are not
// checked.
TEST(Bm25Config, ValidationOrderAndTexts) {
  struct Row {
    const char* json;
    const char* error;  // nullptr: accepted
  };
  const Row rows[] = {
      {R"({"chunk_size":0,"similarity_window":0,"threshold":5})", nullptr},
      {R"({"similarity_window":0,"threshold":5})", "similarity_window must be positive"},
      {R"({"min_units_per_chunk":0,"threshold":5})", "min_units_per_chunk must be positive"},
      {R"({"threshold":1})", "threshold must be between 0 and 1"},
      {R"({"threshold":-0.01,"merge_threshold":2})", "threshold must be between 0 and 1"},
      {R"({"threshold":0,"merge_threshold":1.0})", "merge_threshold must be between 0 and 1"},
      {R"({"filter_tolerance":1,"filter_window":0})", "filter_tolerance must be between 0 and 1"},
      {R"({"filter_window":0,"next_unit_size":0})", "filter_window must be positive"},
      {R"({"filter_window":4,"filter_polyorder":4})", "filter_polyorder must be less than filter_window"},
      {R"({"filter_window":4})", nullptr},
      {R"({"next_unit_size":0})", "next_unit_size must be positive"},
      {R"({"delimiters":[],"skip_window":99,"minimum_words":0})", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const auto status = read(r.json).validate();
    if (r.error == nullptr) {
      EXPECT_TRUE(status.has_value()) << status.error();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), r.error);
    }
  }
  // NaN fails the threshold range comparison, so validate rejects it with the same message as an
  // out-of-range value.
  Bm25CohesionConfig nan;
  nan.threshold = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(nan.validate().error(), "threshold must be between 0 and 1");
}

}  // namespace
