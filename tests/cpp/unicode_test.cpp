#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/unicode.hpp"

namespace {

namespace u = support::unicode;

TEST(Unicode, Properties) {
  struct Row {
    char32_t cp;
    bool white, alpha, alnum, digit;
  };
  const Row rows[] = {
      {U' ', true, false, false, false},     {U'\v', true, false, false, false},
      {0x85, true, false, false, false},     {0xA0, true, false, false, false},
      {0x3000, true, false, false, false},   {0x200B, false, false, false, false},  // zero width space
      {0x1C, false, false, false, false},    {U'a', false, true, true, false},
      {U'7', false, false, true, true},      {U'_', false, false, false, false},
      {0x00E9, false, true, true, false},    {0x65E5, false, true, true, false},    // 日
      {0x00B2, false, false, true, false},   {0x2167, false, true, true, false},    // ², Ⅷ (Nl, also Alphabetic)
      {0x0663, false, false, true, true},    {0x0301, false, false, false, false},  // Arabic 3, combining acute
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.cp));
    EXPECT_EQ(u::is_white_space(r.cp), r.white);
    EXPECT_EQ(u::is_alphabetic(r.cp), r.alpha);
    EXPECT_EQ(u::is_alphanumeric(r.cp), r.alnum);
    EXPECT_EQ(u::is_decimal_number(r.cp), r.digit);
  }
  EXPECT_TRUE(u::is_number(0x00B2));
  EXPECT_FALSE(u::is_decimal_number(0x00B2));
}

TEST(Unicode, TrimAndBlank) {
  EXPECT_EQ(u::trim("\u00A0 a b\u3000\n"), "a b");
  EXPECT_EQ(u::trim_start("\t x "), "x ");
  EXPECT_EQ(u::trim_end(" x\u2029"), " x");
  EXPECT_EQ(u::trim(" \u00A0 "), "");
  EXPECT_TRUE(u::is_blank(""));
  EXPECT_TRUE(u::is_blank(" \t\v\f\r\n\u00A0\u0085"));
  EXPECT_FALSE(u::is_blank(" \u200B "));
  EXPECT_FALSE(u::is_blank(" .\n"));
}

// trim_end reads from the end; ill-formed bytes must end where the forward
// reading ends them.
TEST(Unicode, TrimEndOfIllFormedTails) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a\u3000 \u00A0", "a"},
      {"\u00E9\u0085", "\u00E9"},
      {"a\xE2\x80", "a\xE2\x80"},              // a cut-off sequence is one replacement character
      {"a\x80 ", "a\x80"},                       // a lone continuation byte
      {"x\xC3\xA9\x80\u2029", "x\xC3\xA9\x80"},  // a valid character, then a stray byte
      {"\xE2\x80\x80\x80 ", "\xE2\x80\x80\x80"},
      {"\xC0\x80 ", "\xC0\x80"},
      {"\x80", "\x80"},
      {" \u2000", ""},
  };
  for (const auto& [text, kept] : rows) EXPECT_EQ(u::trim_end(text), kept) << testing::PrintToString(text);
}

TEST(Unicode, LowerCase) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"ABC xyz", "abc xyz"},
      {"Straße", "straße"},
      {"ΟΔΟΣ", "οδος"},          // final sigma
      {"ΣΑΣ ΣΑΣ", "σας σας"},    // final sigma at each word end, medial elsewhere
      {"İ", "i\u0307"},           // one character to two
      {"ÉTÉ", "été"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
  };
  for (const Row& r : rows) EXPECT_EQ(u::to_lower(r.in), r.out) << r.in;
  EXPECT_EQ(u::ascii_lower("ÀB"), "Àb");
}

}  // namespace
