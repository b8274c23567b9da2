#include <gtest/gtest.h>

#include "support/token_estimate.hpp"
#include "support/utf8.hpp"

namespace {

using support::utf8::sanitize;

TEST(Utf8, SanitizeReplacesMaximalSubparts) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"\xE2\x82", "\xEF\xBF\xBD"},
      // Surrogates encoded in UTF-8 are ill-formed at their second byte.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sanitize(row.in), row.out) << row.in;
    EXPECT_EQ(support::utf8::is_valid(row.in), row.in == row.out) << row.in;
  }
}

TEST(Utf8, FromUtf16ReplacesUnpairedSurrogates) {
  struct Row {
    std::u16string in;
    std::string out;
  };
  const std::u16string ascii(40, u'a');
  const Row rows[] = {
      {u"", ""},
      {u"h\u00e9\u20ac", "h\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800x", "\xEF\xBF\xBDx"},
      {u"x\xDC00", "x\xEF\xBF\xBD"},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Long ASCII runs around other characters, a pair split across a run's end.
      {ascii + u"\u00e9" + ascii, std::string(40, 'a') + "\xC3\xA9" + std::string(40, 'a')},
      {ascii.substr(0, 15) + u"\U0001F600" + ascii, std::string(15, 'a') + "\xF0\x9F\x98\x80" + std::string(40, 'a')},
      {ascii.substr(0, 16) + u"\xD800", std::string(16, 'a') + "\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    std::string out(3 * row.in.size(), '\0');
    out.resize(support::utf8::from_utf16(row.in, out.data()));
    EXPECT_EQ(out, row.out) << row.out;
  }
}

// utf8_length is what from_utf16 writes: ASCII, two- and three-byte units,
// pairs, lone surrogates of either half, and a high one before a pair.
TEST(Utf8, Utf8LengthIsWhatFromUtf16Writes) {
  std::vector<std::u16string> inputs = {
      u"", u"abc", u"h\u00e9\u20ac", u"\U0001F600", u"\xD800x", u"x\xDC00", u"\xDC00\xD800", u"\xD800\xD800\xDC00\xDC00",
  };
  inputs.push_back(std::u16string(100, u'\u07FF'));
  inputs.back() += u"\u0800";
  // Long enough for the lane counts to be summed out more than once.
  inputs.push_back(std::u16string(200001, u'\u00e9'));
  inputs.back() += u"\U0001F600";
  inputs.back().append(70000, u'a');
  for (const auto& in : inputs) {
    std::string out(3 * in.size(), '\0');
    EXPECT_EQ(support::utf8::utf8_length(in), support::utf8::from_utf16(in, out.data())) << in.size();
  }
}

// ASCII is skipped in words of eight bytes: a bad byte is found wherever it
// falls within or after them.
TEST(Utf8, ValidPrefixStopsAtTheFirstBadByteInLongAscii) {
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(24, 'a');
    text[at] = '\xFF';
    EXPECT_EQ(support::utf8::valid_prefix(text), at);
    EXPECT_TRUE(support::utf8::is_valid(std::string(at, 'a') + "\xC3\xA9" + std::string(23 - at, 'a'))) << at;
  }
}

// A message quotes at most 120 characters of an argument, counted as code
// points and cut only between whole sequences.
TEST(Utf8, ExcerptCutsAfter120CodePoints) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string a119(119, 'a');
  const std::string e_acute = "\xC3\xA9";
  const std::string grin = "\xF0\x9F\x98\x80";
  std::string e120;
  for (int i = 0; i < 120; ++i) e120 += e_acute;
  const Row rows[] = {
      {"empty", "", ""},
      {"exactly 120", std::string(120, 'a'), std::string(120, 'a')},
      {"121", std::string(121, 'a'), std::string(120, 'a') + "..."},
      {"a million", std::string(1000000, 'a'), std::string(120, 'a') + "..."},
      {"120 two-byte characters are 240 bytes, kept", e120, e120},
      {"121 two-byte characters", e120 + e_acute, e120 + "..."},
      {"four-byte character at the cut stays whole", a119 + grin + "x", a119 + grin + "..."},
      {"four-byte character after the cut is left out", a119 + "x" + grin, a119 + "x..."},
      // A truncated sequence is one character, as count_chars counts it.
      {"ill-formed bytes at the cut", a119 + "\xE2\x82" + "x", a119 + "\xE2\x82..."},
  };
  for (const auto& row : rows) EXPECT_EQ(support::utf8::excerpt(row.in), row.out) << row.name;
}

TEST(TokenEstimate, AsciiWeighsOneOthersTwo) {
  struct Row {
    std::string text;
    std::uint64_t tokens;
  };
  const Row rows[] = {
      {"", 1}, {"a", 1}, {"abc", 2}, {"abcd", 3}, {"\xC3\xA9t\xC3\xA9", 3}, {"\xE4\xB8\xAD", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(support::approximate_tokens(row.text), row.tokens) << row.text;
}

}  // namespace
