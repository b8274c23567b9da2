#pragma once

// What node-id, chunk-id and line-number specs share: the number rule, the
// reading of ids out of JSON, and the walk over a comma list of numbers and
// inclusive ranges. Each kind brings its own error texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::id_spec {

// Ranges are expanded number by number; one parse (or one merge) expands at
// most this many in all, so "0-4294967295" fails instead of asking for 16 GB.
inline constexpr std::uint64_t kMaxRangeNumbers = 1'000'000;

// An optional "+" and one or more ASCII digits worth at most 4294967295,
// taken exactly as given.
std::optional<std::uint32_t> parse_number_untrimmed(std::string_view token);

// The same after White_Space is trimmed from both ends.
std::optional<std::uint32_t> parse_number(std::string_view token);

// An unsigned or non-negative signed JSON integer up to 4294967295; a double
// never reads, whatever its value.
std::optional<std::uint32_t> u32_from_json(const JsonValue& value);

// The error texts of one kind of spec. `item` is the trimmed item; `text` the
// side of a range as it stands in the item.
struct Kind {
  support::Result<std::uint32_t> (*single)(std::string_view item);
  support::Result<std::uint32_t> (*start)(std::string_view item, std::string_view text);
  support::Result<std::uint32_t> (*end)(std::string_view item, std::string_view text);
  // Put before the item in the order error.
  std::string_view order_prefix;
};

// The numbers of one spec, ascending and distinct.
support::Result<std::vector<std::uint32_t>> parse(std::string_view spec, const Kind& kind);

// The numbers of all specs, ascending and distinct, or the first error. The
// specs share one expansion budget, so a long list cannot multiply it.
support::Result<std::vector<std::uint32_t>> merge(std::span<const std::string> specs, const Kind& kind);

}  // namespace pageindex::id_spec
