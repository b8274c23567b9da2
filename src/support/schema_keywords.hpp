#pragma once

// Schema keywords that pruning treats apart, known to the decomposition, the
// reference index and the enum filter alike so that the three agree.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/schema_refs.hpp"

namespace support::schema_keywords {

// `key` is `word`: a length check and one inlined compare, as the callers run
// for every member of every schema.
template <std::size_t N>
bool key_is(std::string_view key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// Where a value stands in a schema, which says what the members of an object
// there are. Array elements stand where their array does.
enum class Place : unsigned char {
  schema,          // members are keywords
  names,           // members are names ("properties"), their values schemas
  names_or_lists,  // as names, but a value that is a list of names holds no schema ("dependencies")
  data,            // nothing inside is a keyword, a name or a schema ("const")
};

// The place of `member`, found under `key` in an object standing at `place`:
// every walk that tells keywords from names and data asks this.
// - "const", "default", "examples" and "enum" hold data: nothing inside is a
//   keyword, an anchor or a reference, and no enum there is narrowed.
// - "properties", "patternProperties", "$defs", "definitions",
//   "dependentSchemas" and "dependencies" map names to schemas where their
//   value is an object: a property may be called "not" or "enum". In
//   "dependencies" a value that is a list of property names holds no schema.
// Forced inline: the walks ask it of every member of every schema, and the
// enum filter ran 3% more instructions with it a call.
[[gnu::always_inline]] inline Place place_of_member(Place place, std::string_view key, const JsonValue& member) {
  switch (place) {
    case Place::schema: break;
    case Place::names: return Place::schema;
    case Place::names_or_lists: return member.is_array() ? Place::data : Place::schema;
    case Place::data: return Place::data;
  }
  if (key.empty()) return Place::schema;
  switch (key[0]) {
    case 'c':
      if (key_is(key, "const")) return Place::data;
      break;
    case 'd':
      if (key_is(key, "default")) return Place::data;
      if (key_is(key, "definitions") || key_is(key, "dependentSchemas")) {
        return member.is_object() ? Place::names : Place::schema;
      }
      if (key_is(key, "dependencies")) return member.is_object() ? Place::names_or_lists : Place::schema;
      break;
    case 'e':
      if (key_is(key, "enum") || key_is(key, "examples")) return Place::data;
      break;
    case 'p':
      if (key_is(key, "properties") || key_is(key, "patternProperties")) {
        return member.is_object() ? Place::names : Place::schema;
      }
      break;
    case '$':
      if (key_is(key, "$defs")) return member.is_object() ? Place::names : Place::schema;
      break;
    default: break;
  }
  return Place::schema;
}

// Whether nothing inside the schema object `object` may be cut out or
// narrowed. A condition, a negation or a dependency reads the object's other
// members, so cutting a property out of it, or narrowing an enum in it,
// changes what it means. Below the input root, a sub-schema with an "$id" of
// its own is kept whole too: references from anywhere may name it or any place
// in it. `below_root()` says whether the object lies below the input root; it
// is asked only of an object with such an "$id", as finding the root costs.
template <class BelowRoot>
inline bool is_kept_whole(const JsonValue::object_t& object, BelowRoot below_root) {
  for (const auto& [key, member] : object) {
    if (key.empty()) continue;
    bool whole = false;
    switch (key[0]) {
      case 'i': whole = key_is(key, "if"); break;
      case 't': whole = key_is(key, "then"); break;
      case 'e': whole = key_is(key, "else"); break;
      case 'n': whole = key_is(key, "not"); break;
      case 'd':
        whole = key_is(key, "dependentSchemas") || key_is(key, "dependentRequired") || key_is(key, "dependencies");
        break;
      case '$':
        whole = key_is(key, "$id") && member.is_string() &&
                support::schema_refs::names_resource(member.template get_ref<const std::string&>()) && below_root();
        break;
      default: break;
    }
    if (whole) return true;
  }
  return false;
}

// Below "oneOf" a narrowed enum can widen what the schema accepts: a value
// dropped from one branch may then match another alone. (Below a negation or
// a condition it can too, but there the whole object is kept.)
inline bool narrowing_widens_below(std::string_view key) { return key_is(key, "oneOf"); }

// A member whose string value names another place of a schema: the reference
// index resolves it, and pruning neither cuts out nor narrows what it reaches.
inline bool is_reference(std::string_view key) {
  return key_is(key, "$ref") || key_is(key, "$dynamicRef") || key_is(key, "$recursiveRef");
}

}  // namespace support::schema_keywords
