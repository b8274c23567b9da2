/*
 * Parses chunk ids through the shared id_spec machinery, reads them from JSON values, and finds
 * the highest chunk id a structure holds, so that new chunks can be numbered after it.
 */
#include "pageindex/chunk_id.hpp"

#include <algorithm>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pageindex::chunk_id {

namespace {

// Each side of a range goes to the token parser with its blanks, so its
// message quotes them.
support::Result<std::uint32_t> side(std::string_view /*item*/, std::string_view text) {
  // The item text is ignored; only the side is parsed, so its errors are the single-token ones.
  return parse_chunk_id_token(text);
}

// Single tokens and both ends of a range use the same token rule; only range-order errors get
// their own prefix.
constexpr id_spec::Kind kChunkIds{
    .single = &parse_chunk_id_token,
    .start = &side,
    .end = &side,
    .order_prefix = "invalid chunk_id range '",
};

}  // namespace

support::Result<std::uint32_t> parse_chunk_id_token(std::string_view token) {
  const std::string_view trimmed = support::unicode::trim(token);
  if (trimmed.empty()) return support::fail("empty chunk_id");
  // The trimmed text goes to the number rule, but the error quotes an excerpt of the original
  // token with its blanks: "  x " fails as invalid chunk_id '  x '.
  if (const auto number = id_spec::parse_number_untrimmed(trimmed)) return *number;
  return support::fail("invalid chunk_id '" + support::utf8::excerpt(token) + "'");
}

support::Result<std::vector<std::uint32_t>> parse_chunk_ids(std::string_view spec) {
  return id_spec::parse(spec, kChunkIds);
}

const id_spec::Kind& spec_kind() { return kChunkIds; }

std::uint32_t chunk_id_from_value(const JsonValue* value) {
  if (value == nullptr) return 0;
  // Every failure reads as 0, the same as a real chunk id 0: null, an unparsable string, or a
  // value u32_from_json rejects.
  if (value->is_string()) return id_spec::parse_number_untrimmed(value->get_ref<const std::string&>()).value_or(0);
  return id_spec::u32_from_json(*value).value_or(0);
}

void walk_structure(const JsonValue& value, std::uint32_t& highest, bool& found) {
  if (value.is_array()) {
    for (const JsonValue& element : value) walk_structure(element, highest, found);
    return;
  }
  if (!value.is_object()) return;
  if (const JsonValue* chunks = support::json::find(value, "chunks"); chunks != nullptr && chunks->is_array()) {
    for (const JsonValue& chunk : *chunks) {
      if (!chunk.is_object()) continue;
      highest = std::max(highest, chunk_id_from_value(support::json::find(chunk, "chunk_id")));
      found = true;
    }
  }
  if (const JsonValue* nodes = support::json::find(value, "nodes"); nodes != nullptr && nodes->is_array()) {
    walk_structure(*nodes, highest, found);
  }
}

}  // namespace pageindex::chunk_id
