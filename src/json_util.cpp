/*
 * Strings are appended raw, without quotes; every other value is appended as compact JSON, so 1
 * and "1" both give 1.
 */
#include "json_util.hpp"

namespace json_util {

void append_value_text(std::string& out, const JsonValue& value) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else {
    support::json::append_compact(out, value);
  }
}

std::string value_to_string(const JsonValue& value) {
  std::string out;
  append_value_text(out, value);
  return out;
}

}  // namespace json_util
