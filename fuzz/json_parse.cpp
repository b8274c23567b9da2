// The JSON text reader on any bytes: it answers with a value or an error, and
// a value it reads is written back (compact and pretty) to text that reads as
// the same value.

#include "fuzz_check.hpp"
#include "support/json.hpp"

KELVO_FUZZ_TARGET(text) {
  const auto value = support::json::parse(text);
  if (!value) {
    FUZZ_CHECK(value.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string compact = support::json::to_string(*value);
  for (const std::string& written : {compact, support::json::to_string_pretty(*value)}) {
    const auto again = support::json::parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(support::json::to_string(*again) == compact);
  }
}
