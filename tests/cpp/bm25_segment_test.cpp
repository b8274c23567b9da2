/*
 * Checks how text becomes units and how units become a cohesion curve. segment_units is tested in
 * sentence and word mode, with byte offsets. split_at_delimiters is tested for delimiter priority,
 * delimiter placement and the folding of short pieces. similarity_curve and normalise are tested
 * for curve length and value shapes. units_of checks two invariants for every unit before reducing
 * it to a UnitRow. The sliding similarity_curve is then compared bit for bit with
 * similarity_curve_direct over random texts and many settings.
 */
#include <gtest/gtest.h>

#include <random>

#include "bm25_cohesion/segment.hpp"
#include "bm25_cohesion/similarity.hpp"

namespace {

using namespace bm25_cohesion;
using config::Bm25CohesionConfig;
using config::IncludeDelim;
using config::WindowMode;

// UnitRow owns a copy of the unit text, so results can be compared after the units are gone. The
// token count is dropped because units_of checks it separately.
struct UnitRow {
  std::string text;
  std::uint64_t start, end;
};

std::vector<UnitRow> units_of(std::string_view text, const Bm25CohesionConfig& cfg) {
  const token_counter::ApproximateTokenCounter counter;
  std::vector<UnitRow> out;
  for (const auto& u : segment::segment_units(text, cfg, counter)) {
    // Each unit's text must be exactly the byte slice [start, end) of the input. Its token_count
    // must match a fresh count by the approximate counter.
    EXPECT_EQ(u.text, text.substr(u.start, u.end - u.start));
    EXPECT_EQ(u.token_count, counter.count(u.text));
    out.push_back({std::string(u.text), u.start, u.end});
  }
  return out;
}

// operator== and PrintTo let EXPECT_EQ compare whole vectors of UnitRow and print readable
// failures.
bool operator==(const UnitRow& a, const UnitRow& b) { return a.text == b.text && a.start == b.start && a.end == b.end; }
void PrintTo(const UnitRow& u, std::ostream* os) { *os << "(\"" << u.text << "\", " << u.start << ", " << u.end << ")"; }

// The config keeps the default delimiters (". ", "! ", "? ", "\n"). Only the minimum sentence
// length and the delimiter placement change.
Bm25CohesionConfig sentences(std::uint64_t min, IncludeDelim placement = IncludeDelim::Prev) {
  Bm25CohesionConfig cfg;
  cfg.min_characters_per_sentence = min;
  cfg.include_delim = placement;
  return cfg;
}

TEST(Bm25Segment, SentenceUnits) {
  const std::string text = "First one. Second one! Third one? Last";
  // With Prev the delimiter ends the earlier unit, so "First one. " spans 0..11. With Next it
  // starts the following unit, so ". Second one" spans 9..21.
  EXPECT_EQ(units_of(text, sentences(0)), (std::vector<UnitRow>{{"First one. ", 0, 11},
                                                                {"Second one! ", 11, 23},
                                                                {"Third one? ", 23, 34},
                                                                {"Last", 34, 38}}));
  EXPECT_EQ(units_of(text, sentences(0, IncludeDelim::Next)),
            (std::vector<UnitRow>{{"First one", 0, 9}, {". Second one", 9, 21}, {"! Third one", 21, 32},
                                  {"? Last", 32, 38}}));
  // Every piece is under 24 bytes, so folding joins all four into one unit covering the full 38
  // bytes.
  EXPECT_EQ(units_of(text, sentences(24)), (std::vector<UnitRow>{{text, 0, 38}}));

  auto lines = sentences(0);
  lines.delimiters = {"\n"};
  // The second "\n" leaves a blank piece at 6..7, which is dropped. That is why the body starts at
  // offset 7.
  EXPECT_EQ(units_of("Title\n\nBody text", lines), (std::vector<UnitRow>{{"Title\n", 0, 6}, {"Body text", 7, 16}}));
  EXPECT_EQ(units_of("no delimiter here", sentences(0)), (std::vector<UnitRow>{{"no delimiter here", 0, 17}}));
  // Blank texts (vertical tab and no-break space are White_Space) give nothing.
  EXPECT_TRUE(units_of("", sentences(0)).empty());
  EXPECT_TRUE(units_of(" \v\u00A0\n", sentences(0)).empty());
  // Offsets are bytes: Greek letters take two each.
  EXPECT_EQ(units_of("Ένα. Δύο. Τρία", sentences(0)),
            (std::vector<UnitRow>{{"Ένα. ", 0, 8}, {"Δύο. ", 8, 16}, {"Τρία", 16, 24}}));
  // A text of blank pieces and a delimiter only: kept whole rather than lost.
  auto dots = sentences(0);
  // When every piece is blank, the lone delimiter is still returned as one unit covering the whole
  // text.
  dots.delimiters = {"."};
  EXPECT_EQ(units_of(".", dots), (std::vector<UnitRow>{{".", 0, 1}}));
}

// In word mode the default min_characters_per_word of 2 drops "a" (1 byte).
TEST(Bm25Segment, WordUnits) {
  Bm25CohesionConfig cfg;
  cfg.window_mode = WindowMode::Word;
  EXPECT_EQ(units_of("a bb ccc", cfg), (std::vector<UnitRow>{{"bb", 2, 4}, {"ccc", 5, 8}}));
  cfg.min_characters_per_word = 4;
  EXPECT_TRUE(units_of("a bb ccc", cfg).empty());
  cfg.min_characters_per_word = 2;
  EXPECT_EQ(units_of("x\vy é\u00A0z", cfg), (std::vector<UnitRow>{{"x\vy", 0, 3}, {"é\u00A0z", 4, 9}}));
  // The pieces here are 2 and 3 bytes, which meets the minimum of 2. They are dropped anyway
  // because they hold only Unicode White_Space.
  EXPECT_TRUE(units_of("\u00A0 \u3000", cfg).empty());
}

// Each row lists the expected [start, end) byte ranges of the pieces.
TEST(Bm25Segment, DelimiterSplit) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Row {
    const char* text;
    std::vector<std::string> delimiters;
    IncludeDelim placement;
    std::uint64_t min;
    Ranges pieces;
  };
  // A trace of the first folding row with min 5: the pieces are "ab. " (4), "cdefgh. " (8) and
  // "ij" (2). The short first piece joins forward to 0..12, and then "ij" joins backward, giving
  // 0..14.
  const Row rows[] = {
      {"", {"."}, IncludeDelim::Prev, 0, {}},
      {"abc", {}, IncludeDelim::Prev, 0, {{0, 3}}},
      {"abc", {"."}, IncludeDelim::Prev, 5, {{0, 3}}},
      // Earlier-listed wins at the same start, even when shorter.
      {"a. b", {". ", "."}, IncludeDelim::Prev, 0, {{0, 3}, {3, 4}}},
      {"a. b", {".", ". "}, IncludeDelim::Prev, 0, {{0, 2}, {2, 4}}},
      // Leftmost start wins over list order.
      {"a!. b", {". ", "!"}, IncludeDelim::Prev, 0, {{0, 2}, {2, 4}, {4, 5}}},
      // Non-overlapping: the search resumes after a match.
      {"aaaa", {"aa"}, IncludeDelim::Prev, 0, {{0, 2}, {2, 4}}},
      {"aaaa", {"aa"}, IncludeDelim::Next, 0, {{0, 2}, {2, 4}}},
      {"aaa", {"aa"}, IncludeDelim::Next, 0, {{0, 3}}},
      // Empty pieces at the ends are dropped.
      {".a.", {"."}, IncludeDelim::Next, 0, {{0, 2}, {2, 3}}},
      {".a.", {"."}, IncludeDelim::Prev, 0, {{0, 1}, {1, 3}}},
      // An empty delimiter never matches (and does not hang); later ones still do.
      {"a.b", {""}, IncludeDelim::Prev, 0, {{0, 3}}},
      {"a.b", {"", "."}, IncludeDelim::Prev, 0, {{0, 2}, {2, 3}}},
      // Folding: short first piece joins forward, short later piece joins backward.
      {"ab. cdefgh. ij", {". "}, IncludeDelim::Prev, 5, {{0, 14}}},
      {"abcdef. gh. ijklmn", {". "}, IncludeDelim::Prev, 5, {{0, 12}, {12, 18}}},
      {"abcdef. ghijkl. mnopqr", {". "}, IncludeDelim::Prev, 5, {{0, 8}, {8, 16}, {16, 22}}},
      {"a. b. c", {". "}, IncludeDelim::Prev, 50, {{0, 7}}},
      // Multi-byte delimiter inside multi-byte text.
      {"日本。中国。", {"。"}, IncludeDelim::Prev, 0, {{0, 9}, {9, 18}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Ranges got;
    for (const auto& p : segment::split_at_delimiters(r.text, r.delimiters, r.placement, r.min)) {
      got.emplace_back(p.start, p.end);
    }
    EXPECT_EQ(got, r.pieces);
  }
}

// Units are laid end to end from offset 0, each with token_count 1. Their views point into string
// literals, so they stay valid.
std::vector<types::TextUnit> make_units(std::initializer_list<const char*> texts) {
  std::vector<types::TextUnit> units;
  std::uint64_t pos = 0;
  for (const char* t : texts) {
    const std::string_view s = t;
    units.push_back({s, pos, pos + s.size(), 1});
    pos += s.size();
  }
  return units;
}

// The rows show that with next_unit_size 1 the curve has one value per unit after the first
// similarity_window units. So 4 units with a window of 3 give one value, and a window of 4 gives
// none.
TEST(Bm25Similarity, CurveShapes) {
  Bm25CohesionConfig cfg;
  const tokenizer::TextAnalyzerPipeline analyser(cfg);
  const auto four = make_units({"cat sat. ", "dog ran. ", "cat ran. ", "bird flew. "});
  EXPECT_EQ(similarity::similarity_curve(four, cfg, analyser), std::vector<double>{0.5});
  cfg.similarity_window = 4;
  EXPECT_TRUE(similarity::similarity_curve(four, cfg, analyser).empty());

  // Windows sharing nothing with what follows: all scores 0, all 0.5.
  cfg.similarity_window = 1;
  const auto disjoint = make_units({"alpha. ", "beta. ", "gamma. ", "delta. "});
  // All scores are 0 and so tie, and normalising a flat curve maps each value to 0.5.
  EXPECT_EQ(similarity::similarity_curve(disjoint, cfg, analyser), (std::vector<double>{0.5, 0.5, 0.5}));

  // Word mode, K = 2, m = 1: "cat dog" against "cat", "dog cat" against "dog".
  Bm25CohesionConfig words;
  words.window_mode = WindowMode::Word;
  words.similarity_window = 2;
  words.next_unit_size = 1;
  const auto cats = make_units({"cat", "dog", "cat", "dog"});
  EXPECT_EQ(similarity::similarity_curve(cats, words, analyser), (std::vector<double>{0.5, 0.5}));
  words.next_unit_size = 3;  // n below K + m
  // The window of 2 plus the next span of 3 needs 5 units, and only 4 exist, so no position fits.
  EXPECT_TRUE(similarity::similarity_curve(cats, words, analyser).empty());
  words.next_unit_size = UINT64_MAX;  // K + m saturates instead of wrapping to 1
  EXPECT_TRUE(similarity::similarity_curve(cats, words, analyser).empty());
  EXPECT_TRUE(similarity::similarity_curve_direct(cats, words, analyser).empty());

  // A real dip: the window about cats against a unit about stocks.
  cfg.similarity_window = 2;
  const auto topics = make_units({"cats purr. ", "cats nap. ", "cats purr softly. ", "stocks fell. ", "stocks rose. "});
  // After normalising, the cat window against "cats purr softly" is the maximum (1.0), and the cat
  // window against "stocks fell" is the minimum (0.0).
  const auto curve = similarity::similarity_curve(topics, cfg, analyser);
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_EQ(curve[0], 1.0);
  EXPECT_EQ(curve[1], 0.0);
}

// Min-max scaling: for {2, 4, 3} the minimum is 2 and the range is 2, so (3 - 2) / 2 = 0.5.
TEST(Bm25Similarity, Normalise) {
  std::vector<double> v = {2.0, 4.0, 3.0};
  similarity::normalise(v);
  EXPECT_EQ(v, (std::vector<double>{0.0, 1.0, 0.5}));
  // 1.0 + 1e-17 rounds to 1.0 in a double, so the range is zero and every value becomes 0.5.
  std::vector<double> close = {1.0, 1.0 + 1e-17, 1.0};
  similarity::normalise(close);
  EXPECT_EQ(close, (std::vector<double>{0.5, 0.5, 0.5}));
  std::vector<double> tiny = {0.0, 2.3e-16};  // spread above epsilon
  similarity::normalise(tiny);
  EXPECT_EQ(tiny, (std::vector<double>{0.0, 1.0}));
}

// Random texts over a small vocabulary so windows share terms; words mix
// scripts, stop words, digits and punctuation.
std::string random_text(std::mt19937& rng, std::size_t words, bool seams) {
  static const std::vector<std::string> vocabulary = {
      "cat",   "cats",  "dog",  "running", "runs",   "the",     "and",  "of",   "Σοφία", "ΟΔΟΣ",
      "日本",  "語",    "x86",  "don't",   "über",   "naïve",   "it",   "1999", "stock", "stocks",
      "fell",  "rose",  "sky",  "skies",   "a-b",    "генерал", "café", "²",    "Ⅻ",     "generously"};
  static const std::vector<std::string> separators = {" ", " ", " ", ". ", "! ", "? ", "\n", ", ", "\t", "\u00A0"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    text += vocabulary[rng() % vocabulary.size()];
    if (seams && rng() % 7 == 0) text += "x";  // feeds the alphanumeric delimiter below
    text += separators[rng() % separators.size()];
  }
  return text;
}

// The sliding form must equal the literal form value for value, to the bit.
TEST(Bm25Similarity, SlidingFormMatchesDirectForm) {
  // The fixed seed makes the random texts repeat, so a failing text can be reproduced.
  std::mt19937 rng(20261212);
  struct Setting {
    WindowMode mode;
    std::uint64_t window, next, min_chars;
    bool stopwords;
    std::vector<std::string> delimiters;
  };
  // The settings cover both modes, windows from 1 to 20, next spans up to 9, stop words on and
  // off, and delimiters that split inside words.
  const Setting settings[] = {
      {WindowMode::Sentence, 3, 1, 24, true, {". ", "! ", "? ", "\n"}},
      {WindowMode::Sentence, 1, 1, 0, false, {". ", "! ", "? ", "\n"}},
      {WindowMode::Sentence, 4, 1, 0, true, {"x", ", "}},  // splits inside words: seams re-join them
      {WindowMode::Sentence, 2, 1, 10, true, {"s", " "}},
      {WindowMode::Word, 5, 1, 2, true, {}},
      {WindowMode::Word, 20, 5, 2, true, {}},
      {WindowMode::Word, 3, 3, 0, false, {}},
      {WindowMode::Word, 1, 9, 1, true, {}},
  };
  const token_counter::ApproximateTokenCounter counter;
  int compared = 0;
  for (const Setting& s : settings) {
    Bm25CohesionConfig cfg;
    cfg.window_mode = s.mode;
    cfg.similarity_window = s.window;
    cfg.next_unit_size = s.next;
    cfg.min_characters_per_sentence = s.min_chars;
    cfg.min_characters_per_word = s.min_chars;
    cfg.use_stopwords = s.stopwords;
    cfg.delimiters = s.delimiters;
    const tokenizer::TextAnalyzerPipeline analyser(cfg);
    for (int round = 0; round < 25; ++round) {
      // Each text has between 5 and 124 words.
      const std::string text = random_text(rng, 5 + rng() % 120, true);
      const auto units = segment::segment_units(text, cfg, counter);
      const auto fast = similarity::similarity_curve(units, cfg, analyser);
      const auto direct = similarity::similarity_curve_direct(units, cfg, analyser);
      ASSERT_EQ(fast.size(), direct.size()) << text;
      for (std::size_t i = 0; i < fast.size(); ++i) {
        // ASSERT_EQ compares doubles exactly, so any difference in summation order between the two
        // forms fails.
        ASSERT_EQ(fast[i], direct[i]) << "position " << i << " of " << text;
        ++compared;
      }
    }
  }
  // This guards against settings that yield empty curves everywhere, which would let the loop pass
  // without comparing anything.
  EXPECT_GT(compared, 1000);
}

}  // namespace
