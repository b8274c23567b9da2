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
