#pragma once

#include <cstdint>
#include <string_view>

namespace support {

// The approximate token estimate shared by the catalog summaries and the
// chunker: ASCII characters weigh 1, every other character 2; the estimate is
// half the total weight, rounded down, plus 1 (the empty text estimates 1).
std::uint64_t approximate_tokens(std::string_view text);

}  // namespace support
