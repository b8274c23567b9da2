/*
 * Turns tool definitions into catalog entries. Each entry keeps the name, description and input
 * schema whole under "full_schema", and its "summary" is the description cut to a token budget.
 * normalize walks a list that mixes ready entries and definitions: ready entries pass through, and
 * definitions go through entry_of. append_entry_with_enums gathers each entry's input-schema enum
 * values as it appends the entry. The rvalue overloads move entries and schemas out of the
 * caller's vector instead of copying them.
 */
#include "tool_entries.hpp"

#include <type_traits>

#include "paths.hpp"
#include "support/token_estimate.hpp"
#include "support/utf8.hpp"

namespace tool_entries {

namespace {

// Byte offset after each of the text's characters, so a prefix of k characters
// is text.substr(0, ends[k - 1]).
std::vector<std::size_t> char_ends(std::string_view text) {
  // decode advances pos by at least one byte each call, so the loop ends. Each ill-formed sequence
  // counts as one character. For example, "aé" gives {1, 3}.
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  while (pos < text.size()) {
    support::utf8::decode(text, pos);
    ends.push_back(pos);
  }
  return ends;
}

// k must not exceed ends.size(). A k of zero gives the empty prefix, since there is no ends[-1] to
// read.
std::string_view char_prefix(std::string_view text, const std::vector<std::size_t>& ends, std::size_t k) {
  return text.substr(0, k == 0 ? 0 : ends[k - 1]);
}

// The name is stored three times (full_schema "id" and "name", plus the entry's "id" and "tool").
// The description appears whole in full_schema and cut in "summary". Each reserve matches the
// number of members emplaced.
JsonValue make_entry(std::string_view server, std::string_view name, std::string_view description,
                     JsonValue input_schema) {
  JsonValue::object_t full;
  full.reserve(4);
  full.emplace("description", description);
  full.emplace("id", name);
  full.emplace("inputSchema", std::move(input_schema));
  full.emplace("name", name);

  JsonValue::object_t entry;
  entry.reserve(5);
  entry.emplace("full_schema", std::move(full));
  entry.emplace("id", name);
  entry.emplace("server", server);
  entry.emplace("summary", truncate_description(description, kSummaryBudget));
  entry.emplace("tool", name);
  return JsonValue(std::move(entry));
}

// The entry of a definition, its input schema copied, or moved out of it when
// the definition is given to be taken apart.
template <class Tool>
std::optional<JsonValue> entry_of(Tool&& tool) {
  // A definition whose name is missing or empty gives no entry at all.
  const std::string* name = support::json::find_string(tool, "name");
  if (name == nullptr || name->empty()) return std::nullopt;
  const std::string* description = support::json::find_string(tool, "description");
  JsonValue schema = JsonValue::object();
  // The first of the three keys present wins. When none is present, the schema stays an empty
  // object.
  for (const char* key : {"input_schema", "inputSchema", "parameters"}) {
    if constexpr (std::is_const_v<std::remove_reference_t<Tool>>) {
      const JsonValue* found = support::json::find(tool, key);
      if (found == nullptr) continue;
      schema = *found;
    } else {
      // Moving the schema out leaves the caller's member in a moved-from state. This is why only
      // the rvalue overload of normalize takes this branch.
      auto& members = tool.template get_ref<JsonValue::object_t&>();
      const auto found = members.find(key);
      if (found == members.end()) continue;
      schema = std::move(found->second);
    }
    // Reached only after a key matched, so later keys are not looked at.
    break;
  }
  // Definitions carry no server, so "server" is empty. A missing description becomes an empty
  // view, which makes the summary empty too.
  return make_entry("", *name, description ? std::string_view(*description) : std::string_view(), std::move(schema));
}

void append_entry_with_enums(JsonValue entry, EntriesWithEnums& out) {
  // Enums are collected before the entry is moved into the list. An entry with no object
  // "full_schema", or with no "inputSchema", adds none.
  if (const JsonValue* full = support::json::find(entry, "full_schema"); full && full->is_object()) {
    if (const JsonValue* schema = support::json::find(*full, "inputSchema")) {
      paths::collect_enums_inner(*schema, out.enums);
    }
  }
  out.entries.push_back(std::move(entry));
}

}  // namespace

JsonValue prepare_tool_entry(std::string_view server, std::string_view name, std::string_view description,
                             const JsonValue& input_schema) {
  return make_entry(server, name, description, input_schema);
}

std::string truncate_description(std::string_view text, std::uint64_t budget) {
  if (text.empty()) return {};
  // Text that already fits comes back whole, with no "..." added.
  if (support::approximate_tokens(text) <= budget) return std::string(text);
  if (budget <= 2) return "...";

  // The prefix is searched under a budget two tokens smaller than the one asked for.
  const std::uint64_t prefix_budget = budget - 2;
  const auto ends = char_ends(text);
  // Largest k whose k-character prefix fits; the estimate never shrinks as k grows.
  std::size_t lo = 0;
  std::size_t hi = ends.size();
  while (lo < hi) {
    // mid rounds up, so "lo = mid" always moves forward. With lo 0 and hi 1, mid is 1. Rounding
    // down would give mid 0 and loop forever.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (support::approximate_tokens(char_prefix(text, ends, mid)) > prefix_budget) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  std::string_view cut = char_prefix(text, ends, lo);
  // The cut backs up to the last space and drops that space, so "alpha beta gam" becomes "alpha
  // beta...". A space at offset 0 is ignored because it would leave nothing. With lo 0, cut is
  // empty and the result is "...".
  if (const std::size_t space = cut.rfind(' '); space != std::string_view::npos && space != 0) {
    cut = cut.substr(0, space);
  }
  std::string out(cut);
  out += "...";
  return out;
}

std::optional<JsonValue> anthropic_tool_to_catalog_entry(const JsonValue& tool) { return entry_of(tool); }

bool is_ready_entry(const JsonValue& value) {
  const std::string* id = support::json::find_string(value, "id");
  const JsonValue* full = support::json::find(value, "full_schema");
  return id != nullptr && !id->empty() && full != nullptr && full->is_object();
}

EntriesWithEnums anthropic_tools_to_catalog_entries(const std::vector<JsonValue>& tools) {
  EntriesWithEnums out;
  // Values with no usable name are skipped, so the result can be shorter than the input.
  for (const JsonValue& tool : tools) {
    if (auto entry = anthropic_tool_to_catalog_entry(tool)) append_entry_with_enums(std::move(*entry), out);
  }
  return out;
}

namespace {

template <class Tools>
EntriesWithEnums normalize(Tools&& tools) {
  EntriesWithEnums out;
  out.entries.reserve(tools.size());
  // Tools is deduced as an lvalue reference for the const overload and as a plain type for the
  // rvalue one. This makes kTaken true only when the vector was moved in.
  constexpr bool kTaken = !std::is_lvalue_reference_v<Tools>;
  // For a const vector, auto& binds as const, so entry_of picks its copying branch there.
  for (auto& tool : tools) {
    // The ready-entry test comes first, so a value carrying both "id"/"full_schema" and "name"
    // passes through unconverted.
    if (is_ready_entry(tool)) {
      if constexpr (kTaken) {
        append_entry_with_enums(std::move(tool), out);
      } else {
        append_entry_with_enums(tool, out);
      }
    } else if (auto entry = kTaken ? entry_of(std::move(tool)) : entry_of(tool)) {
      append_entry_with_enums(std::move(*entry), out);
    }
  }
  return out;
}

}  // namespace

EntriesWithEnums normalize_tools_for_catalog(const std::vector<JsonValue>& tools) { return normalize(tools); }
EntriesWithEnums normalize_tools_for_catalog(std::vector<JsonValue>&& tools) { return normalize(std::move(tools)); }

build::CatalogIndex build_catalog_from_tools(const std::vector<JsonValue>& tools) {
  auto [entries, enums] = normalize_tools_for_catalog(tools);
  // The entries are moved into the index, while the enums are handed over as an lvalue.
  return build::build_catalog_index(std::move(entries), enums);
}

build::CatalogIndex build_catalog_from_tools(std::vector<JsonValue>&& tools) {
  auto [entries, enums] = normalize_tools_for_catalog(std::move(tools));
  return build::build_catalog_index(std::move(entries), enums);
}

}  // namespace tool_entries
