#include "support/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <vector>

#include "support/utf8.hpp"

namespace support::unicode {

namespace {

// ASCII answers come from tables: the chunker asks about every character of
// every text, and the common case should not reach ICU.
struct AsciiTables {
  std::array<bool, 128> white{};
  std::array<bool, 128> alnum{};
  constexpr AsciiTables() {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' '}) white[c] = true;
    for (char32_t c = U'0'; c <= U'9'; ++c) alnum[c] = true;
    for (char32_t c = U'a'; c <= U'z'; ++c) alnum[c] = true;
    for (char32_t c = U'A'; c <= U'Z'; ++c) alnum[c] = true;
  }
};
constexpr AsciiTables kAscii;

bool is_number_type(int8_t type) {
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return kAscii.white[cp];
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0;
}

bool is_decimal_number(char32_t cp) {
  if (cp < 0x80) return cp >= U'0' && cp <= U'9';
  return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_number(char32_t cp) {
  if (cp < 0x80) return cp >= U'0' && cp <= U'9';
  return is_number_type(u_charType(static_cast<UChar32>(cp)));
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return kAscii.alnum[cp];
  const auto c = static_cast<UChar32>(cp);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 || is_number_type(u_charType(c));
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!kAscii.white[b]) break;
      ++pos;
      continue;
    }
    std::size_t next = pos;
    if (!is_white_space(utf8::decode(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

namespace {

// Walks forward, as ill-formed UTF-8 cannot be split safely from its end,
// and remembers where the last non-white character ended.
std::size_t kept_forward(std::string_view text) {
  std::size_t pos = 0;
  std::size_t keep = 0;
  while (pos < text.size()) {
    const char32_t cp = utf8::decode(text, pos);
    if (!is_white_space(cp)) keep = pos;
  }
  return keep;
}

}  // namespace

std::string_view trim_end(std::string_view text) {
  // From the end, character by character, so a long text costs only its
  // trailing blanks. A character that ends the text is found by stepping
  // back over continuation bytes to its lead byte; a lead byte is never
  // taken into an earlier sequence, so the forward reading agrees whenever
  // that sequence decodes to the very end.
  std::size_t end = text.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!kAscii.white[b]) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t cp = utf8::decode(text.substr(0, end), pos);
    if (pos != end || static_cast<unsigned char>(text[start]) < 0xC2) {
      return text.substr(0, kept_forward(text.substr(0, end)));
    }
    if (!is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!kAscii.white[b]) return false;
      ++pos;
      continue;
    }
    if (!is_white_space(utf8::decode(text, pos))) return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  if (all_ascii(text)) return ascii_lower(text);
  // ICU works on UTF-16; the root locale gives the language-neutral full
  // mapping, with the final-sigma context taken from the whole text.
  std::vector<UChar> src;
  src.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = utf8::decode(text, pos);
    if (cp >= 0x10000) {
      src.push_back(static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10)));
      src.push_back(static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      src.push_back(static_cast<UChar>(cp));
    }
  }
  std::vector<UChar> dst(src.size() + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(len));
    status = U_ZERO_ERROR;
    len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                       static_cast<int32_t>(src.size()), "", &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < len; ++i) {
    char32_t cp = dst[static_cast<std::size_t>(i)];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len) {
      const char32_t lo = dst[static_cast<std::size_t>(i) + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    utf8::append(out, cp);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace support::unicode
