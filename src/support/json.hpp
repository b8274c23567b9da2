#pragma once

// JsonValue and our own JSON text reader/writer.
//
// JsonValue keeps object keys unique and in ascending byte order; numbers are
// unsigned, signed or double. Two values are never compared with the library's
// operators (1 and 1.0 compare equal there): identity is value text.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "support/json_nodes.hpp"
#include "support/result.hpp"
#include "support/sorted_members.hpp"

using JsonValue = nlohmann::basic_json<support::json::SortedMembers, support::json::PlainVector, std::string, bool,
                                       std::int64_t, std::uint64_t, double, support::json::NodeAllocator>;

namespace support::json {

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int kMaxDepth = 127;

// Reads exactly one JSON value surrounded only by space, tab, CR and LF.
// Failures read "<message> at line N column M" (1-based, column in bytes).
Result<JsonValue> parse(std::string_view text);

// Whether parse() would give an object, found without building anything.
bool parses_to_object(std::string_view text);

// Whether `value` nests arrays and objects more than `levels` deep: a scalar
// is nested 0 levels, [] and [1] one, [[]] two.
bool nested_deeper_than(const JsonValue& value, int levels);

// Compact form: no blanks at all.
std::string to_string(const JsonValue& value);
void append_compact(std::string& out, const JsonValue& value);

// Pretty form: two spaces per level, ": " after keys, "[]" and "{}" when empty,
// no final newline.
std::string to_string_pretty(const JsonValue& value);
// The pretty form of `value` as it stands `level` arrays and objects deep
// inside another value written pretty.
void append_pretty(std::string& out, const JsonValue& value, int level);

// A double as the writer lays it out ("1.0", "1e16", "1.5e-7", "-0.0"; a
// non-finite double becomes "null").
void append_double(std::string& out, double value);

// A string literal with quotes; invalid UTF-8 is replaced by U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// Safe member lookup: nullptr when `object` is not an object or lacks `key`.
const JsonValue* find(const JsonValue& object, std::string_view key);

// The member as a string, or nullptr when missing or of another kind.
const std::string* find_string(const JsonValue& object, std::string_view key);

}  // namespace support::json
