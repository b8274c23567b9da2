#include "support/token_estimate.hpp"

#include "support/utf8.hpp"

namespace support {

std::uint64_t approximate_tokens(std::string_view text) {
  std::uint64_t weight = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII is the common case; only other characters need decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++weight;
      ++pos;
      continue;
    }
    utf8::decode(text, pos);
    weight += 2;
  }
  return weight / 2 + 1;
}

}  // namespace support
