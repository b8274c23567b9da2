/*
 * Turns a JSON Schema into search text by walking it depth first and writing one line for each
 * object that has a string "description". Default and enum values are appended in value-text form,
 * so {"description":"Mode","default":"fast","enum":["fast","slow"]} gives "Mode; Default: fast;
 * Options: fast, slow".
 */
#include "documents.hpp"

#include "json_util.hpp"

namespace documents {

namespace {

std::string level_line(const std::string& description, const JsonValue::object_t& object) {
  std::string line = description;
  // A missing or null default adds nothing.
  if (const auto it = object.find("default"); it != object.end() && !it->second.is_null()) {
    line += "; Default: ";
    json_util::append_value_text(line, it->second);
  }
  // An empty or non-array enum adds no "Options" part.
  if (const auto it = object.find("enum"); it != object.end() && it->second.is_array() && !it->second.empty()) {
    line += "; Options: ";
    bool first = true;
    for (const JsonValue& option : it->second) {
      if (!first) line += ", ";
      first = false;
      json_util::append_value_text(line, option);
    }
  }
  return line;
}

}  // namespace

void extract_level_info_value(const JsonValue& value, std::vector<std::string>& lines) {
  if (value.is_array()) {
    for (const JsonValue& element : value) extract_level_info_value(element, lines);
    return;
  }
  if (!value.is_object()) return;
  const auto& object = value.get_ref<const JsonValue::object_t&>();
  if (const auto it = object.find("description"); it != object.end() && it->second.is_string()) {
    lines.push_back(level_line(it->second.get_ref<const std::string&>(), object));
  }
  // Members are walked after the object's own line, so a parent's line comes before those of its
  // nested properties.
  for (const auto& [key, member] : object) extract_level_info_value(member, lines);
}

std::optional<std::string> extract_document_text(const JsonValue& value) {
  std::vector<std::string> lines;
  extract_level_info_value(value, lines);
  // An empty description still makes a line, so an empty string can come back; nullopt means no
  // level had a description.
  if (lines.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace documents
