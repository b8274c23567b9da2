#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `text[pos]` and advances `pos`. An ill-formed
// sequence yields U+FFFD and advances over its maximal valid prefix (at least
// one byte), the way UTF-8 decoders are expected to substitute.
char32_t decode(std::string_view text, std::size_t& pos);

// Length of the longest valid UTF-8 prefix of `text` (text.size() when valid).
std::size_t valid_prefix(std::string_view text);

inline bool is_valid(std::string_view text) { return valid_prefix(text) == text.size(); }

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

void append(std::string& out, char32_t cp);

// Writes the UTF-8 form of UTF-16 text to `out`, which must hold three bytes
// per unit, and returns its length. An unpaired surrogate becomes U+FFFD, as
// JavaScript engines write one.
std::size_t from_utf16(std::u16string_view text, char* out);

// The number of bytes from_utf16 writes for `text`.
std::size_t utf8_length(std::u16string_view text);

// Number of scalar values (ill-formed bytes count as replacements).
std::size_t count_chars(std::string_view text);

// How many characters of an argument a message quotes.
inline constexpr std::size_t kQuotedChars = 120;

// What a message shows of an argument: the text itself when it has at most
// kQuotedChars characters (counted as count_chars does), else that many
// followed by "...", cut between whole sequences. A message stays small
// whatever the caller passed, and reading it costs nothing past the cut.
std::string excerpt(std::string_view text);

}  // namespace support::utf8
