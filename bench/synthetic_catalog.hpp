#pragma once

// The synthetic tool catalog shared by the benchmarks: tool i of a catalog of
// any size, the same on every run.

#include <cstddef>
#include <string>
#include <utility>

#include "support/json.hpp"

namespace synthetic_catalog {

constexpr std::size_t kEnumValues = 500;
constexpr std::size_t kEnumPool = 2000;

inline JsonValue typed(const char* type) {
  JsonValue p = JsonValue::object();
  p.emplace("type", type);
  return p;
}

inline JsonValue described(const char* type, const char* description) {
  JsonValue p = typed(type);
  p.emplace("description", description);
  return p;
}

inline JsonValue one_name(const char* name) {
  JsonValue list = JsonValue::array();
  list.push_back(name);
  return list;
}

// Tool i: a required id, an optional limit with a default, an optional object
// with one optional and one required member; every tenth tool also has an
// optional 500-value enum drawn from a shared pool of strings and numbers, so
// tools share many values, as real catalogs do.
inline JsonValue make_tool(std::size_t i) {
  JsonValue props = JsonValue::object();
  props.emplace("id", described("string", "Item id"));
  JsonValue limit = described("integer", "Max results");
  limit.emplace("default", 10);
  props.emplace("limit", std::move(limit));
  JsonValue inner = JsonValue::object();
  inner.emplace("verbose", typed("boolean"));
  inner.emplace("format", typed("string"));
  JsonValue options = typed("object");
  options.emplace("properties", std::move(inner));
  options.emplace("required", one_name("format"));
  props.emplace("options", std::move(options));
  if (i % 10 == 0) {
    JsonValue values = JsonValue::array();
    const std::size_t start = (i / 10) * 97;
    for (std::size_t k = 0; k < kEnumValues; ++k) {
      const std::size_t n = (start + k) % kEnumPool;
      if (n % 2 == 0) {
        std::string text = "v";
        text += std::to_string(n);
        values.push_back(std::move(text));
      } else {
        values.push_back(n);
      }
    }
    JsonValue mode = described("string", "Mode");
    mode.emplace("enum", std::move(values));
    props.emplace("mode", std::move(mode));
  }
  JsonValue schema = typed("object");
  schema.emplace("properties", std::move(props));
  schema.emplace("required", one_name("id"));

  std::string name = "srv";
  name += std::to_string(i % 40);
  name += "__tool_";
  name += std::to_string(i);
  std::string description = "Does operation ";
  description += std::to_string(i);
  description += " on the items of the service.";
  JsonValue tool = JsonValue::object();
  tool.emplace("name", std::move(name));
  tool.emplace("description", std::move(description));
  tool.emplace("input_schema", std::move(schema));
  return tool;
}

}  // namespace synthetic_catalog
