#pragma once

// The synthetic tool catalog shared by the benchmarks: tool i of a catalog of
// any size, the same on every run.

#include <cstddef>
#include <string>
#include <string_view>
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

// Input schemas where `n` places share one name (`shared`), or where each
// place has a name of its own: the floor that the shared name must keep near.
enum class SharedName {
  resources,        // sub-schemas with their own "$id", each anchoring "A" and referring to "#A"
  dynamic,          // dynamic anchors and dynamic references of one name
  shared_id,        // sub-schemas sharing one "$id", and references to a pointer inside it
  protected_enums,  // enums anchored by one name, referred to from below a "oneOf"
  // Resources of one "$id" (floor: each its own), each reference naming
  // another pointer into it, where nothing stands.
  many_pointers,
  // Resources of one "$id", referred to from below a "oneOf" by one pointer
  // percent-encoded each its own way (floor: every one spelled alike).
  spellings,
  // One "$id" nested 40 deep (floor: each level its own), with the
  // references in the innermost level naming pointers into it.
  nested,
};

constexpr std::string_view kSharedId = "https://x.test/shared";

inline JsonValue shared_name_schema(SharedName shape, std::size_t n, bool shared) {
  const auto numbered = [](const char* text, std::size_t i) { return std::string(text) + std::to_string(i); };
  const auto with = [](JsonValue object, const char* key, JsonValue value) {
    object.emplace(key, std::move(value));
    return object;
  };
  const auto shared_id = [&](std::size_t i) { return shared ? std::string(kSharedId) : numbered(kSharedId.data(), i); };
  const auto under_union = [&](JsonValue object_branch) {
    JsonValue union_of = JsonValue::array();
    union_of.push_back(std::move(object_branch));
    union_of.push_back(typed("string"));
    return with(JsonValue::object(), "oneOf", std::move(union_of));
  };
  if (shape == SharedName::nested) {
    JsonValue inner = JsonValue::object();
    for (std::size_t i = 0; i < n; ++i) {
      inner.emplace(numbered("r", i), with(JsonValue::object(), "$ref", shared_id(0) + "#/properties/" + numbered("p", i)));
    }
    JsonValue node = with(typed("object"), "properties", std::move(inner));
    for (std::size_t level = 0; level < 40; ++level) {
      JsonValue wrapped = with(typed("object"), "$id", shared_id(level));
      node = with(std::move(wrapped), "properties", with(JsonValue::object(), "n", std::move(node)));
    }
    JsonValue schema = typed("object");
    schema.emplace("required", one_name("u"));
    schema.emplace("properties", with(JsonValue::object(), "u", under_union(std::move(node))));
    return schema;
  }
  JsonValue props = JsonValue::object();
  JsonValue branch = JsonValue::object();
  for (std::size_t i = 0; i < n; ++i) {
    switch (shape) {
      case SharedName::resources: {
        const std::string anchor = shared ? "A" : numbered("A", i);
        JsonValue inner = JsonValue::object();
        inner.emplace("v", with(typed("string"), "$anchor", anchor));
        inner.emplace("w", with(JsonValue::object(), "$ref", "#" + anchor));
        JsonValue resource = with(typed("object"), "$id", numbered("https://x.test/s", i));
        props.emplace(numbered("s", i), with(std::move(resource), "properties", std::move(inner)));
        break;
      }
      case SharedName::dynamic: {
        const std::string anchor = shared ? "A" : numbered("A", i);
        props.emplace(numbered("a", i), with(typed("string"), "$dynamicAnchor", anchor));
        props.emplace(numbered("r", i), with(JsonValue::object(), "$dynamicRef", "#" + anchor));
        break;
      }
      case SharedName::shared_id: {
        const std::string id = shared ? "https://x.test/s" : numbered("https://x.test/s", i);
        JsonValue inner = JsonValue::object();
        inner.emplace("p", typed("string"));
        props.emplace(numbered("s", i), with(with(typed("object"), "$id", id), "properties", std::move(inner)));
        props.emplace(numbered("r", i), with(JsonValue::object(), "$ref", id + "#/properties/p"));
        break;
      }
      case SharedName::protected_enums: {
        const std::string anchor = shared ? "E" : numbered("E", i);
        JsonValue values = JsonValue::array();
        for (const char* value : {"e1", "e2", "e3", "e4", "e5"}) values.push_back(value);
        props.emplace(numbered("e", i), with(with(JsonValue::object(), "$anchor", anchor), "enum", std::move(values)));
        branch.emplace(numbered("r", i), with(JsonValue::object(), "$ref", "#" + anchor));
        break;
      }
      case SharedName::many_pointers: {
        JsonValue inner = JsonValue::object();
        inner.emplace("p", typed("string"));
        props.emplace(numbered("s", i), with(with(typed("object"), "$id", shared_id(i)), "properties", std::move(inner)));
        props.emplace(numbered("r", i),
                      with(JsonValue::object(), "$ref", shared_id(i) + "#/properties/" + numbered("p", i)));
        break;
      }
      case SharedName::spellings: {
        JsonValue values = JsonValue::array();
        for (const char* value : {"e1", "e2", "e3", "e4"}) values.push_back(value);
        JsonValue inner = JsonValue::object();
        inner.emplace("pqrstuvw", with(JsonValue::object(), "enum", std::move(values)));
        JsonValue resource = with(typed("object"), "$id", std::string(kSharedId));
        props.emplace(numbered("s", i), with(std::move(resource), "properties", std::move(inner)));
        // Bit k of i percent-encodes the k-th letter of "properties/pqrstuvw".
        std::string pointer = std::string(kSharedId) + "#";
        const std::string_view word = "propertiespqrstuvw";
        for (std::size_t k = 0; k < word.size(); ++k) {
          if (k == 0 || k == 10) pointer += '/';
          if (shared && k < 64 && ((i >> k) & 1) != 0) {
            constexpr std::string_view hex = "0123456789abcdef";
            pointer += '%';
            pointer += hex[static_cast<unsigned char>(word[k]) >> 4];
            pointer += hex[static_cast<unsigned char>(word[k]) & 15];
          } else {
            pointer += word[k];
          }
        }
        branch.emplace(numbered("r", i), with(JsonValue::object(), "$ref", std::move(pointer)));
        break;
      }
      case SharedName::nested: break;
    }
  }
  const bool in_union = shape == SharedName::protected_enums || shape == SharedName::spellings;
  if (in_union) props.emplace("u", under_union(with(typed("object"), "properties", std::move(branch))));
  JsonValue schema = typed("object");
  if (in_union) schema.emplace("required", one_name("u"));
  schema.emplace("properties", std::move(props));
  return schema;
}

}  // namespace synthetic_catalog
