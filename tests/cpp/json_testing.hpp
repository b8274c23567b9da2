#pragma once

// JSON helpers for tests: literals as text, values compared as compact text
// (so 0 and 0.0 differ, as they must).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json.hpp"

namespace json_testing {

inline JsonValue parse(std::string_view text) {
  auto value = support::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error());
  return value.value_or(JsonValue());
}

inline std::string text(const JsonValue& value) { return support::json::to_string(value); }

}  // namespace json_testing
