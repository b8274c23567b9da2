/*
 * Reads and writes UTF-8 one code point at a time, checking each sequence against the well-formed
 * ranges by lead byte. decode is the common step: the validity check, the sanitizer, the character
 * counter and the excerpt all walk the text through it. Each ill-formed sequence is reported as
 * one kReplacement. Conversion from UTF-16 comes with a length function, so the caller can size
 * the output buffer before from_utf16 writes into it. With SSE2, both UTF-16 functions go through
 * sixteen or eight units at a time before falling back to one unit at a time.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support::utf8 {

namespace {

// Bounds of the second byte by lead byte (Unicode table 3-7); later bytes are 0x80..0xBF.
struct LeadInfo {
  // Total bytes of the sequence, or 0 when the byte cannot start one.
  int length;
  unsigned char lo;
  unsigned char hi;
};

LeadInfo lead_info(unsigned char b) {
  // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall through to length 0. These are continuation bytes,
  // the two-byte overlong leads, and leads above U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// Precondition: pos < text.size(). On return, pos is past the bytes consumed.
char32_t decode(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  const LeadInfo info = lead_info(b0);
  // A byte that cannot start a sequence is consumed alone as one replacement.
  if (info.length == 0) {
    ++pos;
    return kReplacement;
  }
  // Keeps the payload bits of the lead: 5 bits for length 2, 4 for length 3, 3 for length 4.
  char32_t cp = b0 & (0xFF >> (info.length + 1));
  std::size_t i = pos + 1;
  for (int k = 1; k < info.length; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned char lo = k == 1 ? info.lo : 0x80;
    const unsigned char hi = k == 1 ? info.hi : 0xBF;
    // A byte out of range is not consumed, so the next call starts at it. For example, 0xE0
    // followed by 0x80 is rejected because 0x80 is below 0xA0. Only the lead is consumed, and 0x80
    // becomes its own replacement on the next call.
    if (b < lo || b > hi) {
      pos = i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

bool is_ascii(std::string_view text) {
  // Whole words or'ed together; the high bits tell at the end.
  std::uint64_t high = 0;
  std::size_t pos = 0;
  // memcpy reads the bytes without any alignment requirement. Any byte of 0x80 or above leaves a
  // high bit set in the OR.
  for (; pos + 32 <= text.size(); pos += 32) {
    std::uint64_t words[4];
    std::memcpy(words, text.data() + pos, sizeof words);
    high |= words[0] | words[1] | words[2] | words[3];
  }
  for (; pos < text.size(); ++pos) high |= static_cast<unsigned char>(text[pos]);
  return (high & 0x8080808080808080ULL) == 0;
}

// Returns the byte length of the longest well-formed prefix, or text.size() when the whole text is
// well formed.
std::size_t valid_prefix(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Fast path over ASCII, eight bytes at a time.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      // After one ASCII byte, skips whole 8-byte words in which no byte has its high bit set.
      while (pos + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        pos += 8;
      }
      continue;
    }
    const std::size_t start = pos;
    if (decode(text, pos) == kReplacement) {
      // U+FFFD itself is valid; only a substituted sequence is not.
      const std::string_view seq = text.substr(start, pos - start);
      if (seq != "\xEF\xBF\xBD") return start;
    }
  }
  return pos;
}

// Well-formed sequences are copied byte for byte. Each ill-formed one becomes a single replacement
// character.
std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = decode(text, pos);
    if (cp == kReplacement) {
      append(out, cp);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// Expects cp at or below 0x10FFFF and writes 1 to 4 bytes by range.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// out must hold at least utf8_length(text) bytes. Returns the number written.
std::size_t from_utf16(std::u16string_view text, char* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  char* o = out;
  while (in < end) {
#if defined(__SSE2__)
    // Runs of ASCII sixteen units at a time.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (end - in >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
      // Units below 0x80 have no bits under the 0xFF80 mask. Only when all sixteen are clear does
      // packus narrow them to bytes unchanged.
      const __m128i outside = _mm_and_si128(_mm_or_si128(a, b), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      in += 16;
      o += 16;
    }
#endif
    if (in == end) break;
    const char16_t unit = *in++;
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A high surrogate followed by a low one combines into one code point. For example, 0xD83D
      // and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate becomes a
      // replacement.
      if (unit <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (*in++ - 0xDC00);
      } else {
        cp = kReplacement;
      }
    }
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t utf8_length(std::u16string_view text) {
  // Every unit writes one byte, one more from U+0080 and another from U+0800;
  // a surrogate counts 3 that way, as a lone one does once replaced.
  std::size_t bytes = text.size();
  bool surrogates = false;
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one_max = _mm_set1_epi16(0x7F);
  const __m128i two_max = _mm_set1_epi16(0x7FF);
  const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  // Lanes count the units that fit one or two bytes (each mask lane is -1),
  // summed out before a signed lane could overflow.
  const __m128i ones = _mm_set1_epi16(1);
  __m128i fits = zero;
  __m128i seen = zero;
  std::size_t fitting = 0;
  std::size_t blocks = 0;
  for (; end - in >= 8; in += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // A unit adds 2 to fits below 0x80, 1 below 0x800, and 0 otherwise. 2 × units − fitting is
    // then the extra bytes: 0x41 adds 0, 0x3B1 adds 1, 0x4E2D adds 2. Each block adds at most 2
    // per lane, so 8192 blocks reach 16384, within int16.
    fits = _mm_sub_epi16(fits, _mm_cmpeq_epi16(_mm_subs_epu16(v, one_max), zero));
    fits = _mm_sub_epi16(fits, _mm_cmpeq_epi16(_mm_subs_epu16(v, two_max), zero));
    // The 0xF800 mask matches all of 0xD800 to 0xDFFF, high and low surrogates alike.
    seen = _mm_or_si128(seen, _mm_cmpeq_epi16(_mm_and_si128(v, top5), surrogate));
    // Also flushes on the last vector pass, which is when fewer than 8 units remain after this
    // block.
    if (++blocks == 8192 || end - in < 16) {
      alignas(16) std::int32_t sums[4];
      // madd against ones sums adjacent 16-bit lanes into four 32-bit sums.
      _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(fits, ones));
      fitting += static_cast<std::size_t>(sums[0]) + sums[1] + sums[2] + sums[3];
      fits = zero;
      blocks = 0;
    }
  }
  bytes += 2 * static_cast<std::size_t>(in - text.data()) - fitting;
  surrogates = _mm_movemask_epi8(seen) != 0;
#endif
  for (; in < end; ++in) {
    bytes += static_cast<std::size_t>(*in >= 0x80) + static_cast<std::size_t>(*in >= 0x800);
    surrogates |= (*in & 0xF800) == 0xD800;
  }
  if (!surrogates) return bytes;
  // A high surrogate followed by a low one writes 4 bytes, not 3 + 3.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A pair counted 3 + 3 writes 4 bytes, so 2 come off. Skipping the low unit keeps it from
      // starting another pair.
      bytes -= 2;
      ++i;
    }
  }
  return bytes;
}

// Counts each ill-formed sequence as one character, as decode reads it.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    decode(text, pos);
    ++n;
  }
  return n;
}

// The first kQuotedChars characters, cut on a character boundary with "..." added. A text that
// fits is returned unchanged.
std::string excerpt(std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kQuotedChars && pos < text.size(); ++n) decode(text, pos);
  if (pos == text.size()) return std::string(text);
  std::string out(text.substr(0, pos));
  out += "...";
  return out;
}

}  // namespace support::utf8
