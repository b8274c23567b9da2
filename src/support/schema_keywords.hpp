#pragma once

// Schema keywords that pruning treats apart, known to the decomposition and
// the enum filter alike so that the two agree.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace support::schema_keywords {

// `key` is `word`: a length check and one inlined compare, as the callers run
// for every member of every schema.
template <std::size_t N>
bool key_is(std::string_view key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// A member that makes the object holding it be kept whole: a condition, a
// negation or a dependency reads the object's other members, so cutting a
// property out of it, or narrowing an enum in it, changes what it means.
inline bool keeps_object_whole(std::string_view key) {
  if (key.empty()) return false;
  switch (key[0]) {
    case 'i': return key_is(key, "if");
    case 't': return key_is(key, "then");
    case 'e': return key_is(key, "else");
    case 'n': return key_is(key, "not");
    case 'd':
      return key_is(key, "dependentSchemas") || key_is(key, "dependentRequired") || key_is(key, "dependencies");
    default: return false;
  }
}

// Below "oneOf", "not", "if", "then" and "else" a narrowed enum can widen what
// the schema accepts: a value dropped from one "oneOf" branch may then match
// the other alone, and a negation or condition turns a smaller set into a
// larger one.
inline bool narrowing_widens_below(std::string_view key) {
  if (key.empty()) return false;
  switch (key[0]) {
    case 'o': return key_is(key, "oneOf");
    case 'n': return key_is(key, "not");
    case 'i': return key_is(key, "if");
    case 't': return key_is(key, "then");
    case 'e': return key_is(key, "else");
    default: return false;
  }
}

// A member whose string value names another place of a schema.
inline bool is_reference(std::string_view key) {
  return key_is(key, "$ref") || key_is(key, "$dynamicRef") || key_is(key, "$recursiveRef");
}

// A member whose value is data, never a schema: nothing inside it is a
// keyword, an anchor or a reference.
inline bool holds_data(std::string_view key) {
  return key_is(key, "const") || key_is(key, "default") || key_is(key, "examples") || key_is(key, "enum");
}

// A member whose value maps names to schemas: there a member's name is a
// name (a property may be called "not" or "enum"), and its value a schema.
// "dependencies" maps names to schemas where a member's value is an object.
inline bool maps_names(std::string_view key) {
  return key_is(key, "properties") || key_is(key, "patternProperties") || key_is(key, "$defs") ||
         key_is(key, "definitions") || key_is(key, "dependentSchemas") || key_is(key, "dependencies");
}

}  // namespace support::schema_keywords
