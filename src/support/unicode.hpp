#pragma once

// Unicode properties and case mapping (ICU), shared by the chunker, the score
// reader and the skills parser.

#include <string>
#include <string_view>

namespace support::unicode {

bool is_white_space(char32_t cp);  // the White_Space property
bool is_alphabetic(char32_t cp);   // the Alphabetic property

// General categories the system asks about.
bool is_decimal_number(char32_t cp);  // Nd
bool is_number(char32_t cp);          // Nd, Nl or No

// Alphabetic, or a number of category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

// Removes White_Space characters from both ends / from the start / from the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// True when the text is empty or holds only White_Space characters.
bool is_blank(std::string_view text);

// Full Unicode lower-case mapping (multi-character mappings included, a final
// capital sigma becoming the final small sigma).
std::string to_lower(std::string_view text);

// Lower-cases only the ASCII capitals A to Z.
std::string ascii_lower(std::string_view text);

}  // namespace support::unicode
