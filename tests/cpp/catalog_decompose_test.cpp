/*
 * Table tests for build::decompose_tool_schema, which splits a tool entry's input schema into a
 * root form and one property file per optional property. They also test build::property_file_key,
 * which names those files. Each row gives a schema, the expected compact root inputSchema and the
 * expected (key, inputSchema) pairs in walk order. Rows cover required and optional properties,
 * nesting, unions and tuples, keywords whose objects stay whole, references, anchors, $id
 * resources and malformed values. Further tests check the segments recorded for a path, entries
 * without a usable id or schema, and segments of unknown type.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json_testing.hpp"
#include "build.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

using support::json::to_string;

using json_testing::parse;

// (file key, compact "inputSchema" of the property file) in walk order.
using Files = std::vector<std::pair<std::string, std::string>>;

// Worked case, first row: a is required, so it stays in the root with type and required. Optional
// b leaves the root and gets t/b.json, whose inputSchema is only the path down to b, without the
// object's type or required. When an optional property holds required ones, as a holds d in the
// third row, the inner optional c is filed first as t/a/c.json. The file for a then keeps d,
// required and type.
TEST(Decompose, SchemasToRootFormAndPropertyFiles) {
  // Union and tuple files keep branch positions. A branch that does not lead to the property
  // becomes false under anyOf and oneOf but {} under allOf and items. For example, oneOf [{}, {b},
  // {}] is filed as [false, {b}, false], while items [string, {c}, null] becomes [{}, {c}, {}].
  struct Row {
    // Cases kept whole expect no files: unions wider than 64 branches, and objects holding if,
    // then, else, not, dependencies, dependentRequired or dependentSchemas, whose properties all
    // stay in the root.
    const char* name;
    // A property named by a local $ref, an $anchor, a $dynamicAnchor or a reference to an $id
    // stays in the root, as do the properties on a pointer's way. Pointer segments are unescaped,
    // so #/properties/f~0~1g names "f~/g" and %25 names "i%". A reference into another document
    // keeps nothing, as k shows, and # or $recursiveRef keeps the root alone.
    const char* schema;
    // Object members come out in sorted key order in the compact text, whatever order the input
    // had, as every row shows.
    const char* root;
    // Walk order, not key order: in the keyword row the allOf and oneOf files come before those of
    // contains, propertyNames and additionalProperties.
    Files files;
  } rows[] = {
      {"required kept, optional filed",
       R"({"type": "object", "properties": {"a": {"type": "string"}, "b": {"type": "integer"}}, "required": ["a"]})",
       R"({"properties":{"a":{"type":"string"}},"required":["a"],"type":"object"})",
       {{"schemas/decomposed/t/b.json", R"({"properties":{"b":{"type":"integer"}}})"}}},
      {"no required: all filed",
       R"({"properties": {"x": {}, "y": {}}})",
       R"({"properties":{}})",
       {{"schemas/decomposed/t/x.json", R"({"properties":{"x":{}}})"},
        {"schemas/decomposed/t/y.json", R"({"properties":{"y":{}}})"}}},
      {"nested optional inside optional: inner first",
       R"({"properties": {"a": {"type": "object", "properties": {"c": {"type": "string"}, "d": {}}, "required": ["d"]}}})",
       R"({"properties":{}})",
       {{"schemas/decomposed/t/a/c.json", R"({"properties":{"a":{"properties":{"c":{"type":"string"}}}}})"},
        {"schemas/decomposed/t/a.json", R"({"properties":{"a":{"properties":{"d":{}},"required":["d"],"type":"object"}}})"}}},
      {"optional inside required",
       R"({"properties": {"a": {"properties": {"c": {"enum": [1]}}}}, "required": ["a"]})",
       R"({"properties":{"a":{"properties":{}}},"required":["a"]})",
       {{"schemas/decomposed/t/a/c.json", R"({"properties":{"a":{"properties":{"c":{"enum":[1]}}}}})"}}},
      {"second anyOf element",
       R"({"anyOf": [{"type": "null"}, {"properties": {"p": {"type": "string"}}}]})",
       R"({"anyOf":[{"type":"null"},{"properties":{}}]})",
       {{"schemas/decomposed/t/p.json", R"({"anyOf":[false,{"properties":{"p":{"type":"string"}}}]})"}}},
      {"union and tuple positions padded",
       R"({"allOf": [{"properties": {"a": {}}}, {}], "oneOf": [{}, {"properties": {"b": {}}}, {}],
           "items": [{"type": "string"}, {"properties": {"c": {}}}, {"type": "null"}]})",
       R"({"allOf":[{"properties":{}},{}],"items":[{"type":"string"},{"properties":{}},{"type":"null"}],"oneOf":[{},{"properties":{}},{}]})",
       {{"schemas/decomposed/t/a.json", R"({"allOf":[{"properties":{"a":{}}},{}]})"},
        {"schemas/decomposed/t/b.json", R"({"oneOf":[false,{"properties":{"b":{}}},false]})"},
        {"schemas/decomposed/t/c.json", R"({"items":[{},{"properties":{"c":{}}},{}]})"}}},
      {"one name in two branches: one file, each at its place",
       R"({"oneOf": [{"properties": {"n": {"type": "string"}}}, {"properties": {"n": {"type": "integer"}}}]})",
       R"({"oneOf":[{"properties":{}},{"properties":{}}]})",
       {{"schemas/decomposed/t/n.json",
         R"({"oneOf":[{"properties":{"n":{"type":"string"}}},{"properties":{"n":{"type":"integer"}}}]})"}}},
      {"one name under properties and under items: one file",
       R"({"anyOf": [{"properties": {"n": {}}}, {"items": {"properties": {"n": {"type": "null"}}}}]})",
       R"({"anyOf":[{"properties":{}},{"items":{"properties":{}}}]})",
       {{"schemas/decomposed/t/n.json",
         R"({"anyOf":[{"properties":{"n":{}}},{"items":{"properties":{"n":{"type":"null"}}}}]})"}}},
      {"unions wider than 64 kept whole",
       R"({"anyOf": [{"properties": {"w": {}}}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
           {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
           {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]})",
       R"({"anyOf":[{"properties":{"w":{}}},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]})",
       {}},
      {"conditionals keep their object whole, at any depth",
       R"({"properties": {"k": {"enum": ["a", "b"]}, "x": {"properties": {"y": {}}}}, "required": ["k"],
           "if": {"properties": {"k": {"const": "a"}}}, "then": {"required": ["x"]}})",
       R"({"if":{"properties":{"k":{"const":"a"}}},"properties":{"k":{"enum":["a","b"]},"x":{"properties":{"y":{}}}},"required":["k"],"then":{"required":["x"]}})",
       {}},
      {"not, if, then, else and dependencies each keep their object whole",
       R"({"properties": {"o": {"properties": {"a": {}}, "dependentRequired": {"a": []}},
                          "p": {"properties": {"b": {}}, "not": {"required": ["b"]}},
                          "q": {"properties": {"c": {}}, "else": {}}, "r": {"properties": {"d": {}}, "dependencies": {}},
                          "s": {"properties": {"e": {}}, "dependentSchemas": {}},
                          "t": {"properties": {"f": {}}, "if": {}}, "u": {"properties": {"g": {}}, "then": {}}},
           "required": ["o", "p", "q", "r", "s", "t", "u"]})",
       R"({"properties":{"o":{"dependentRequired":{"a":[]},"properties":{"a":{}}},"p":{"not":{"required":["b"]},"properties":{"b":{}}},"q":{"else":{},"properties":{"c":{}}},"r":{"dependencies":{},"properties":{"d":{}}},"s":{"dependentSchemas":{},"properties":{"e":{}}},"t":{"if":{},"properties":{"f":{}}},"u":{"properties":{"g":{}},"then":{}}},"required":["o","p","q","r","s","t","u"]})",
       {}},
      {"properties a local reference names stay",
       R"({"properties": {"a": {"type": "string"}, "b": {"$ref": "#/properties/a"}, "c": {"properties": {"d": {}}},
           "e": {"$ref": "#/properties/c/properties/d"}, "f~/g": {}, "h": {"$ref": "#/properties/f~0~1g"},
           "i%": {}, "j": {"$ref": "#/properties/i%25"}, "k": {}, "l": {"$ref": "other.json#/properties/k"}},
           "required": ["b", "e", "h", "j", "l"]})",
       R"({"properties":{"a":{"type":"string"},"b":{"$ref":"#/properties/a"},"c":{"properties":{"d":{}}},"e":{"$ref":"#/properties/c/properties/d"},"f~/g":{},"h":{"$ref":"#/properties/f~0~1g"},"i%":{},"j":{"$ref":"#/properties/i%25"},"l":{"$ref":"other.json#/properties/k"}},"required":["b","e","h","j","l"]})",
       {{"schemas/decomposed/t/k.json", R"({"properties":{"k":{}}})"}}},
      {"a property an anchor names stays, its optional properties still cut",
       R"({"properties": {"a": {"$anchor": "A", "type": "string"}, "d": {"$id": "#D", "properties": {"e": {}}},
           "x": {"$ref": "#A"}, "y": {"$ref": "#D"}}})",
       R"({"properties":{"a":{"$anchor":"A","type":"string"},"d":{"$id":"#D","properties":{}}}})",
       {{"schemas/decomposed/t/d/e.json", R"({"properties":{"d":{"properties":{"e":{}}}}})"},
        {"schemas/decomposed/t/x.json", R"({"properties":{"x":{"$ref":"#A"}}})"},
        {"schemas/decomposed/t/y.json", R"({"properties":{"y":{"$ref":"#D"}}})"}}},
      {"a pointer inside an $id sub-schema reads from it; the sub-schema is kept whole",
       R"({"$id": "https://example.test/outer", "type": "object", "properties": {
           "a": {"$id": "https://example.test/inner", "type": "object",
                 "properties": {"p": {"type": "integer"}, "q": {"$ref": "#/properties/p"}}},
           "p": {"type": "string"}}})",
       R"({"$id":"https://example.test/outer","properties":{"a":{"$id":"https://example.test/inner","properties":{"p":{"type":"integer"},"q":{"$ref":"#/properties/p"}},"type":"object"}},"type":"object"})",
       {{"schemas/decomposed/t/p.json", R"({"properties":{"p":{"type":"string"}}})"}}},
      {"an $id sub-schema no reference names is filed whole",
       R"({"$id": "https://example.test/root", "properties": {"s": {"$id": "s.json", "properties": {"t": {}}}, "u": {}},
           "required": ["u"]})",
       R"({"$id":"https://example.test/root","properties":{"u":{}},"required":["u"]})",
       {{"schemas/decomposed/t/s.json", R"({"properties":{"s":{"$id":"s.json","properties":{"t":{}}}}})"}}},
      {"an absolute or relative reference to an $id keeps what it names",
       R"({"$id": "https://example.test/dir/root", "properties": {"a": {"properties": {"b": {}}}, "s": {"$id": "s.json"},
           "x": {"$ref": "https://example.test/dir/root#/properties/a/properties/b"}, "y": {"$ref": "../dir/s.json"},
           "z": {"$ref": "https://elsewhere.test/root#/properties/u"}, "u": {}}})",
       R"({"$id":"https://example.test/dir/root","properties":{"a":{"properties":{"b":{}}},"s":{"$id":"s.json"}}})",
       {{"schemas/decomposed/t/u.json", R"({"properties":{"u":{}}})"},
        {"schemas/decomposed/t/x.json", R"({"properties":{"x":{"$ref":"https://example.test/dir/root#/properties/a/properties/b"}}})"},
        {"schemas/decomposed/t/y.json", R"({"properties":{"y":{"$ref":"../dir/s.json"}}})"},
        {"schemas/decomposed/t/z.json", R"({"properties":{"z":{"$ref":"https://elsewhere.test/root#/properties/u"}}})"}}},
      {"a pointer that leads nowhere in a resource keeps the properties on its way there",
       R"({"properties": {"a": {"type": "object", "properties": {"x": {"type": "string"}}},
           "r": {"$ref": "#/properties/a/properties/zzz"}, "s": {"$id": "https://x.test/s", "properties": {"p": {}}},
           "t": {"$id": "https://x.test/s", "properties": {"q": {}}}, "u": {"$ref": "https://x.test/s#/properties/q"}}})",
       R"({"properties":{"a":{"properties":{},"type":"object"},"s":{"$id":"https://x.test/s","properties":{"p":{}}},"t":{"$id":"https://x.test/s","properties":{"q":{}}}}})",
       {{"schemas/decomposed/t/a/x.json", R"({"properties":{"a":{"properties":{"x":{"type":"string"}}}}})"},
        {"schemas/decomposed/t/r.json", R"({"properties":{"r":{"$ref":"#/properties/a/properties/zzz"}}})"},
        {"schemas/decomposed/t/u.json", R"({"properties":{"u":{"$ref":"https://x.test/s#/properties/q"}}})"}}},
      {"a dynamic reference keeps every object anchored by its name",
       R"({"properties": {"tree": {"$dynamicAnchor": "T", "properties": {"kids": {"items": {"$dynamicRef": "#T"}}}},
           "leaf": {"$anchor": "T"}, "other": {}}})",
       R"({"properties":{"leaf":{"$anchor":"T"},"tree":{"$dynamicAnchor":"T","properties":{}}}})",
       {{"schemas/decomposed/t/other.json", R"({"properties":{"other":{}}})"},
        {"schemas/decomposed/t/tree/kids.json",
         R"({"properties":{"tree":{"properties":{"kids":{"items":{"$dynamicRef":"#T"}}}}}})"}}},
      {"# and $recursiveRef reach the root alone",
       R"({"properties": {"a": {}, "x": {"$recursiveRef": "#"}, "y": {"$ref": "#"}}})",
       R"({"properties":{}})",
       {{"schemas/decomposed/t/a.json", R"({"properties":{"a":{}}})"},
        {"schemas/decomposed/t/x.json", R"({"properties":{"x":{"$recursiveRef":"#"}}})"},
        {"schemas/decomposed/t/y.json", R"({"properties":{"y":{"$ref":"#"}}})"}}},
      {"items object and items array",
       R"({"properties": {"l": {"items": {"properties": {"i": {}}}}, "m": {"items": [{"properties": {"j": {}}}]}},
           "required": ["l", "m"]})",
       R"({"properties":{"l":{"items":{"properties":{}}},"m":{"items":[{"properties":{}}]}},"required":["l","m"]})",
       {{"schemas/decomposed/t/l/i.json", R"({"properties":{"l":{"items":{"properties":{"i":{}}}}}})"},
        {"schemas/decomposed/t/m/j.json", R"({"properties":{"m":{"items":[{"properties":{"j":{}}}]}}})"}}},
      {"patternProperties walked, pattern in key, not filed itself",
       R"({"patternProperties": {"^x": {"properties": {"q": {}}}}})",
       R"({"patternProperties":{"^x":{"properties":{}}}})",
       {{"schemas/decomposed/t/^x/q.json", R"({"patternProperties":{"^x":{"properties":{"q":{}}}}})"}}},
      {"boolean additionalProperties and contains untouched",
       R"({"additionalProperties": true, "contains": false, "properties": {}})",
       R"({"additionalProperties":true,"contains":false,"properties":{}})",
       {}},
      {"object keywords wrap by keyword",
       R"({"contains": {"properties": {"e": {}}},
           "propertyNames": {"properties": {"f": {}}}, "additionalProperties": {"properties": {"g": {}}},
           "allOf": [{"properties": {"h": {}}}], "oneOf": [true, {"properties": {"k": {}}}]})",
       R"({"additionalProperties":{"properties":{}},"allOf":[{"properties":{}}],"contains":{"properties":{}},"oneOf":[true,{"properties":{}}],"propertyNames":{"properties":{}}})",
       {{"schemas/decomposed/t/h.json", R"({"allOf":[{"properties":{"h":{}}}]})"},
        {"schemas/decomposed/t/k.json", R"({"oneOf":[false,{"properties":{"k":{}}}]})"},
        {"schemas/decomposed/t/e.json", R"({"contains":{"properties":{"e":{}}}})"},
        {"schemas/decomposed/t/f.json", R"({"propertyNames":{"properties":{"f":{}}}})"},
        {"schemas/decomposed/t/g.json", R"({"additionalProperties":{"properties":{"g":{}}}})"}}},
      {"non-object property schema filed as is",
       R"({"properties": {"flag": true, "n": null}})",
       R"({"properties":{}})",
       {{"schemas/decomposed/t/flag.json", R"({"properties":{"flag":true}})"},
        {"schemas/decomposed/t/n.json", R"({"properties":{"n":null}})"}}},
      {"only string required names count",
       R"({"properties": {"1": {}, "s": {}}, "required": [1, "s"]})",
       R"({"properties":{"s":{}},"required":[1,"s"]})",
       {{"schemas/decomposed/t/1.json", R"({"properties":{"1":{}}})"}}},
      {"required that is no array makes all optional",
       R"({"properties": {"a": {}}, "required": "a"})",
       R"({"properties":{},"required":"a"})",
       {{"schemas/decomposed/t/a.json", R"({"properties":{"a":{}}})"}}},
      {"properties that is no object left alone",
       R"({"properties": [1], "items": 5})",
       R"({"items":5,"properties":[1]})",
       {}},
      {"names with slashes and dots enter keys unchanged",
       R"({"properties": {"a/b": {"properties": {"..": {}}}}, "required": ["a/b"]})",
       R"({"properties":{"a/b":{"properties":{}}},"required":["a/b"]})",
       {{"schemas/decomposed/t/a/b/...json", R"({"properties":{"a/b":{"properties":{"..":{}}}}})"}}},
  };
  for (const auto& row : rows) {
    // An empty server and the tool name t give the id t, so every key starts with
    // schemas/decomposed/t/.
    const JsonValue entry = tool_entries::prepare_tool_entry("", "t", "desc", parse(row.schema));
    const auto decomposed = build::decompose_tool_schema(entry);
    // Only the root's inputSchema is compared with the row; its description is checked on its own.
    EXPECT_EQ(to_string(decomposed.tool.at("inputSchema")), row.root) << row.name;
    EXPECT_EQ(decomposed.tool.at("description"), "desc");
    // The files are gathered into the same (key, text) form as the row, so one comparison checks
    // keys, contents and order.
    Files files;
    for (const auto& property : decomposed.property_files) {
      EXPECT_EQ(property.file.at("id"), "t");
      EXPECT_EQ(property.file.at("name"), "t");
      // A property file has exactly id, name and inputSchema; the description stays with the root
      // alone.
      EXPECT_EQ(property.file.size(), 3u);
      // Names enter keys unchanged: a/b followed by .. gives t/a/b/...json in the last row, and a
      // pattern such as ^x becomes a directory.
      files.emplace_back(build::property_file_key("schemas/decomposed/", ".json", "t", property.path),
                         to_string(property.file.at("inputSchema")));
    }
    EXPECT_EQ(files, row.files) << row.name;
  }
}

// One optional x lies four levels deep: anyOf branch 1 of 2, then items member 0 of 1, then
// pattern p, then properties x.
TEST(Decompose, SegmentsOfAPath) {
  const JsonValue entry = tool_entries::prepare_tool_entry(
      "", "t", "", parse(R"({"anyOf": [{}, {"items": [{"patternProperties": {"p": {"properties": {"x": {}}}}}]}]})"));
  const auto decomposed = build::decompose_tool_schema(entry);
  ASSERT_EQ(decomposed.property_files.size(), 1u);
  // Each segment records its type, plus index and length for lists, the pattern for
  // patternProperties and the name for properties.
  EXPECT_EQ(to_string(JsonValue(decomposed.property_files[0].path)),
            R"([{"index":1,"length":2,"type":"anyOf"},{"index":0,"length":1,"type":"items"},{"pattern":"p","type":"patternProperties"},{"name":"x","type":"properties"}])");
  // The file pads anyOf branch 0 with false and keeps the single items member as it is.
  EXPECT_EQ(to_string(decomposed.property_files[0].file.at("inputSchema")),
            R"({"anyOf":[false,{"items":[{"patternProperties":{"p":{"properties":{"x":{}}}}}]}]})");
}

// Entries whose id or schema cannot be used still decompose to a root tool with exactly
// description, id, inputSchema and name.
TEST(Decompose, EntriesWithoutUsableSchemaOrId) {
  struct Row {
    // A missing inputSchema becomes null. A non-string id gives an empty id and name, yet the
    // schema is still cut. An array inputSchema is kept uncut, its optional a included. A
    // non-string description becomes empty, and an entry that is no object yields empty texts and
    // a null schema.
    const char* entry;
    const char* tool;
  } rows[] = {
      {R"({"id": "t", "full_schema": {"description": "d"}})",
       R"({"description":"d","id":"t","inputSchema":null,"name":"t"})"},
      {R"({"id": 4, "full_schema": {"inputSchema": {"properties": {"a": {}}}}})",
       R"({"description":"","id":"","inputSchema":{"properties":{}},"name":""})"},
      {R"({"id": "t", "full_schema": {"inputSchema": [{"properties": {"a": {}}}], "description": 1}})",
       R"({"description":"","id":"t","inputSchema":[{"properties":{"a":{}}}],"name":"t"})"},
      {R"("text")", R"({"description":"","id":"","inputSchema":null,"name":""})"},
  };
  for (const auto& row : rows) {
    // The whole root tool is compared, since id, name and description are what these rows vary.
    const auto decomposed = build::decompose_tool_schema(parse(row.entry));
    EXPECT_EQ(to_string(decomposed.tool), row.tool) << row.entry;
  }
}

TEST(Decompose, WrappingAndKeysOfUnusualSegments) {
  using build::segment;
  // A path holding a segment of unknown type, a bare object, and a properties segment whose name
  // is the number 3.
  const build::SchemaPath path{segment("bogus"), JsonValue::object(), segment("properties", {{"name", 3}})};
  // Neither odd segment wraps the value, and the properties segment wraps it under an empty name,
  // since its name is no string.
  EXPECT_EQ(to_string(build::build_property_file("t", path, JsonValue(1))),
            R"({"id":"t","inputSchema":{"properties":{"":1}},"name":"t"})");
  // With an empty id, the key is the prefix followed directly by the extension: none of the three
  // segments adds a part, and the doubled slash is kept as given.
  EXPECT_EQ(build::property_file_key("pre//", ".j", "", path), "pre//.j");
}

}  // namespace
