#pragma once

// JSON pointers as schema references write them: the places of one schema
// that other places of it name, which pruning must neither cut out nor narrow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace support::json_pointer {

using Tokens = std::vector<std::string>;

// The reference tokens of a URI fragment (the text after "#"):
// percent-decoded, split at "/", then "~1" and "~0" unescaped. "" is the
// document itself (no tokens); anything not beginning "/" (an anchor name)
// gives nothing.
std::optional<Tokens> fragment_tokens(std::string_view fragment);

// "%XX" escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text);

// The value that one token names in `at`: an object member by key, an array
// element by decimal index. Null when there is none.
const JsonValue* step(const JsonValue& at, std::string_view token);

// The value that `tokens` name below `root`, a step a token. Null when there
// is none.
const JsonValue* resolve(const JsonValue& root, const Tokens& tokens);

}  // namespace support::json_pointer
