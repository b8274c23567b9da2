/*
 * Turns comma lists of numbers and inclusive ranges into ascending, distinct uint32 lists, leaving
 * every error text to the Kind passed in. parse_into walks the items: a lone number goes to
 * kind.single, and the two sides of a range go to kind.start and kind.end. Each range is expanded
 * number by number and charged against a budget that the caller owns. parse gives one spec a fresh
 * budget of kMaxRangeNumbers, while merge shares one budget across all its specs. Both sort and
 * deduplicate once, at the end.
 */
#include "pageindex/id_spec.hpp"

#include <algorithm>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pageindex::id_spec {

namespace {

// Sorts first so that std::unique meets equal numbers side by side. For example, {3, 1, 3} becomes
// {1, 3, 3} and then {1, 3}.
void sort_unique(std::vector<std::uint32_t>& numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// Appends the numbers of `spec` to `out`, drawing ranges from `budget`.
support::Status parse_into(std::string_view spec, const Kind& kind, std::vector<std::uint32_t>& out,
                           std::uint64_t& budget) {
  // Each pass takes the text up to the next comma as one item. An item that is empty after
  // trimming is skipped, as in "1,,2" or a trailing comma.
  while (true) {
    const std::size_t comma = spec.find(',');
    const std::string_view item = support::unicode::trim(spec.substr(0, comma));
    if (!item.empty()) {
      // The split is at the first dash, so in "1-2-3" the text "2-3" goes to kind.end, which
      // judges it.
      const std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) {
        auto number = kind.single(item);
        if (!number) return std::unexpected(std::move(number.error()));
        out.push_back(*number);
      } else {
        auto start = kind.start(item, item.substr(0, dash));
        if (!start) return std::unexpected(std::move(start.error()));
        auto end = kind.end(item, item.substr(dash + 1));
        if (!end) return std::unexpected(std::move(end.error()));
        if (*end < *start) {
          return support::fail(std::string(kind.order_prefix) + support::utf8::excerpt(item) +
                               "': start must be <= end");
        }
        // The width is computed in 64 bits, so 0-4294967295 counts 4294967296 numbers without
        // wrapping.
        const std::uint64_t width = std::uint64_t{*end} - *start + 1;
        // The budget is shared by all items of the call. For example, "1-600000,1-500000" leaves
        // 400000 after the first range, so the second fails before anything of it is appended.
        if (width > budget) {
          return support::fail("range '" + support::utf8::excerpt(item) + "' expands to more than " +
                               std::to_string(kMaxRangeNumbers) + " numbers in all");
        }
        budget -= width;
        // A 64-bit counter lets the loop end when *end is 4294967295. A 32-bit counter would wrap
        // to 0 and never exceed it.
        for (std::uint64_t n = *start; n <= *end; ++n) out.push_back(static_cast<std::uint32_t>(n));
      }
    }
    // The last item is the one without a comma after it. A spec ending in "," therefore ends on an
    // empty item.
    if (comma == std::string_view::npos) return {};
    spec.remove_prefix(comma + 1);
  }
}

}  // namespace

// "+" alone leaves an empty token and fails. Signs other than one leading "+", and any non-digit,
// fail at their byte.
std::optional<std::uint32_t> parse_number_untrimmed(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The value is checked after every digit, so it stays below 4294967295 × 10 + 10 and never
    // overflows 64 bits. For example, "4294967296" fails on its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> parse_number(std::string_view token) {
  return parse_number_untrimmed(support::unicode::trim(token));
}

std::optional<std::uint32_t> u32_from_json(const JsonValue& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // A negative signed integer reads as nothing rather than wrapping.
    if (n >= 0 && n <= std::int64_t{UINT32_MAX}) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

support::Result<std::vector<std::uint32_t>> parse(std::string_view spec, const Kind& kind) {
  std::vector<std::uint32_t> out;
  // Each parse starts with a full budget of its own.
  std::uint64_t budget = kMaxRangeNumbers;
  if (auto parsed = parse_into(spec, kind, out, budget); !parsed) return std::unexpected(std::move(parsed.error()));
  sort_unique(out);
  return out;
}

// All specs append into one list under one budget, and the list is sorted once. A number named in
// two specs therefore appears once.
support::Result<std::vector<std::uint32_t>> merge(std::span<const std::string> specs, const Kind& kind) {
  std::vector<std::uint32_t> out;
  std::uint64_t budget = kMaxRangeNumbers;
  for (const std::string& spec : specs) {
    if (auto parsed = parse_into(spec, kind, out, budget); !parsed) return std::unexpected(std::move(parsed.error()));
  }
  sort_unique(out);
  return out;
}

}  // namespace pageindex::id_spec
