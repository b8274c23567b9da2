/*
 * Tests that json_util::value_to_string gives one text per JSON value, and that
 * documents::extract_document_text collects a schema's description lines. A top-level string loses
 * its quotes and escapes. Every other value prints as compact JSON, with object keys in ascending
 * order. Each description line carries its default and options, and the lines follow key order,
 * with nested lines after their parent. A last test shows that extract_level_info_value adds to
 * the vector it is given and does not replace it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json_testing.hpp"
#include "documents.hpp"
#include "json_util.hpp"

namespace {

using json_testing::parse;

// The text does not tell types apart: the string "1" and the number 1 both give "1", and the
// string "null" and null both give "null". Numbers keep their written form, so 1.0 stays "1.0" and
// 1e300 stays "1e300". A string inside an array keeps its quotes and escapes.
TEST(ValueText, OneTextPerValue) {
  struct Row {
    const char* json;
    const char* text;
  } rows[] = {
      {R"("a \"q\" \\ b")", R"(a "q" \ b)"},
      {R"(["a \"q\""])", R"(["a \"q\""])"},
      {R"("1")", "1"},
      {"1", "1"},
      {"1.0", "1.0"},
      {"-7", "-7"},
      {"1e300", "1e300"},
      {"0.1", "0.1"},
      {"true", "true"},
      {"null", "null"},
      {R"("null")", "null"},
      {R"({"b": [1, 2.5], "a": {}})", R"({"a":{},"b":[1,2.5]})"},
      {R"("é/x")", "é/x"},
      {R"("")", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(json_util::value_to_string(parse(row.json)), row.text) << row.json;
}

TEST(DocumentText, LinesOfASchema) {
  struct Row {
    const char* name;
    const char* json;
    // Optional, so that "no description anywhere" (nullopt) differs from one empty description
    // line ("").
    std::optional<std::string> text;
  } rows[] = {
      {"default before options", R"({"description": "Mode", "enum": ["a", "b", 3], "default": "a"})",
       "Mode; Default: a; Options: a, b, 3"},
      {"empty description is a line", R"({"description": ""})", ""},
      {"properties in key order, nested after parent",
       R"({"type": "object", "properties": {"z": {"description": "Z"},
           "a": {"description": "A", "properties": {"inner": {"description": "I"}}}}})",
       "A\nI\nZ"},
      {"false default", R"({"description": "d", "default": false})", "d; Default: false"},
      {"null default", R"({"description": "d", "default": null})", "d"},
      {"empty object default", R"({"description": "d", "default": {}})", "d; Default: {}"},
      {"empty enum", R"({"description": "d", "enum": []})", "d"},
      {"string enum", R"({"description": "d", "enum": "x"})", "d"},
      {"mixed enum", R"({"description": "d", "enum": [null, true, 1.5]})", "d; Options: null, true, 1.5"},
      {"non-string description still walked", R"({"description": 5, "x": {"description": "inner"}})", "inner"},
      {"object description walked", R"({"description": {"description": "deep"}})", "deep"},
      {"top-level array", R"([{"description": "one"}, 3, {"description": "two"}])", "one\ntwo"},
      {"top-level string", R"("description")", std::nullopt},
      {"no description", R"({"type": "object"})", std::nullopt},
      {"objects inside enum and default follow",
       R"({"description": "p", "default": {"description": "D"}, "enum": [{"description": "E"}]})",
       "p; Default: {\"description\":\"D\"}; Options: {\"description\":\"E\"}\nD\nE"},
      {"property named description",
       R"({"properties": {"description": {"type": "string", "description": "The text"}}})", "The text"},
  };
  for (const auto& row : rows) {
    // Rows show that a null default, an empty enum and a non-array enum add nothing, while false
    // and {} defaults do. A non-string description is skipped but still walked. Objects found
    // inside default and enum add their own lines after the parent's line.
    EXPECT_EQ(documents::extract_document_text(parse(row.json)), row.text) << row.name;
  }
}

TEST(DocumentText, AppendsToExistingLines) {
  std::vector<std::string> lines{"kept"};
  // The vector is taken by reference and the new line is pushed after the existing "kept".
  documents::extract_level_info_value(parse(R"({"description": "new"})"), lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"kept", "new"}));
}

}  // namespace
