// Where the references of an input schema lead: every place a reference can
// reach must be found, or pruning cuts it out and the reference dangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "support/schema_refs.hpp"
#include "support/uri.hpp"

namespace {

using support::schema_refs::Data;
using support::schema_refs::Tokens;

std::string pointer(const Tokens& tokens) {
  std::string out = "#";
  for (const std::string& token : tokens) {
    out += '/';
    out += token;
  }
  return out;
}

// One line per reference, "at -> target target ...", in walk order; then,
// if any pointer leads nowhere, "stops at ..." with where they stop, sorted.
std::vector<std::string> lines(const support::schema_refs::Index& index) {
  std::vector<std::string> out;
  for (const auto& reference : index.references) {
    std::string line = pointer(reference.at) + " ->";
    for (const Tokens& target : index.places[reference.places]) {
      line += ' ';
      line += pointer(target);
    }
    out.push_back(line);
  }
  if (index.stops.empty()) return out;
  std::vector<std::string> stops;
  for (const Tokens& stop : index.stops) stops.push_back(pointer(stop));
  std::ranges::sort(stops);
  std::string line = "stops at";
  for (const std::string& stop : stops) line += ' ' + stop;
  out.push_back(line);
  return out;
}

TEST(SchemaRefs, WhereReferencesLead) {
  struct Row {
    const char* name;
    const char* schema;
    std::vector<std::string> references;
  } rows[] = {
      {"local pointers, escaped and percent-encoded, into arrays",
       R"({"anyOf": [{"properties": {"a~b": {}, "c%": {}}}, {"$ref": "#/anyOf/0/properties/a~0b"}],
           "properties": {"x": {"$ref": "#/anyOf/0/properties/c%25"}}})",
       {"#/anyOf/1 -> #/anyOf/0/properties/a~b", "#/properties/x -> #/anyOf/0/properties/c%"}},
      {"an anchor, and every object that bears its name",
       R"({"$defs": {"d": {"$anchor": "A"}}, "properties": {"a": {"$anchor": "A", "type": "string"}, "x": {"$ref": "#A"}}})",
       {"#/properties/x -> #/$defs/d #/properties/a"}},
      {"a fragment-only $id is an anchor, not a base",
       R"({"definitions": {"d": {"$id": "#D", "properties": {"p": {}}}},
           "properties": {"x": {"$ref": "#D"}, "y": {"$ref": "#/definitions/d/properties/p"}}})",
       {"#/properties/x -> #/definitions/d", "#/properties/y -> #/definitions/d/properties/p"}},
      {"$dynamicRef by name reaches dynamic and plain anchors, whatever comes before #",
       R"({"$dynamicAnchor": "node", "properties": {"c": {"$dynamicAnchor": "node"}, "x": {"$dynamicRef": "#node"},
           "y": {"$dynamicRef": "elsewhere.json#node"}, "z": {"$anchor": "plain"}, "w": {"$dynamicRef": "#plain"},
           "v": {"$dynamicRef": "#/properties/z"}}})",
       {"#/properties/v -> #/properties/z", "#/properties/w -> #/properties/z", "#/properties/x -> # #/properties/c",
        "#/properties/y -> # #/properties/c"}},
      {"# and $recursiveRef reach the root",
       R"({"$recursiveAnchor": true, "properties": {"x": {"$recursiveRef": "#"}, "y": {"$ref": "#"}, "z": {"$ref": ""}}})",
       {"#/properties/x -> #", "#/properties/y -> #", "#/properties/z -> #"}},
      {"an absolute or relative reference to the root's $id",
       R"({"$id": "https://example.test/root", "properties": {"a": {}, "x": {"$ref": "https://example.test/root#/properties/a"},
           "y": {"$ref": "https://example.test/root#"}, "z": {"$ref": "root#/properties/a"}}})",
       {"#/properties/x -> #/properties/a", "#/properties/y -> #", "#/properties/z -> #/properties/a"}},
      {"a relative root $id resolves against the placeholder base",
       R"({"$id": "root.json", "properties": {"a": {}, "x": {"$ref": "root.json#/properties/a"},
           "y": {"$ref": "https://kelvo.invalid/root.json#/properties/a"}}})",
       {"#/properties/x -> #/properties/a", "#/properties/y -> #/properties/a"}},
      {"relative references with dot segments name a bundled resource",
       R"({"$id": "https://example.test/schemas/v1/root.json",
           "$defs": {"inner": {"$id": "../common/inner.json", "$defs": {"n": {"$anchor": "N"}}}},
           "properties": {"w": {"$ref": "../common/inner.json#/$defs/n"}, "x": {"$ref": "./../common/./inner.json"},
                          "y": {"$ref": "https://example.test/schemas/common/inner.json#N"},
                          "z": {"$ref": "common/inner.json#/$defs/n"}}})",
       {"#/properties/w -> #/$defs/inner/$defs/n", "#/properties/x -> #/$defs/inner", "#/properties/y -> #/$defs/inner/$defs/n",
        "#/properties/z ->"}},
      {"#/... inside a sub-schema with its own $id reads from that sub-schema",
       R"({"$id": "https://example.test/outer", "type": "object", "properties": {
           "a": {"$id": "https://example.test/inner", "type": "object",
                 "properties": {"p": {"type": "integer"}, "q": {"$ref": "#/properties/p"}}},
           "p": {"type": "string"}, "r": {"$ref": "#/properties/p"}, "s": {"$ref": "inner#/properties/p"}}})",
       {"#/properties/a/properties/q -> #/properties/a/properties/p", "#/properties/r -> #/properties/p",
        "#/properties/s -> #/properties/a/properties/p"}},
      {"a $ref beside an $id resolves against that $id, nested ones against the nearest",
       R"({"$id": "https://example.test/a/root", "properties": {
           "s": {"$id": "sub/s", "$ref": "#/properties/t", "properties": {"t": {}, "u": {"$id": "u", "$ref": "s#/properties/t"}}}}})",
       {"#/properties/s -> #/properties/s/properties/t", "#/properties/s/properties/u -> #/properties/s/properties/t"}},
      {"a pointer that leads nowhere stops at the deepest place on its way, in each resource of its URI",
       R"({"properties": {"s": {"$id": "https://x.test/s", "properties": {"p": {"properties": {"q": {}}}}},
           "t": {"$id": "https://x.test/s", "properties": {"p": {}}},
           "x": {"$ref": "https://x.test/s#/properties/p/properties/q"}, "y": {"$ref": "#/properties/zzz/properties/q"}}})",
       {"#/properties/x -> #/properties/s/properties/p/properties/q", "#/properties/y ->",
        "stops at #/properties #/properties/t/properties/p"}},
      {"array elements by position, with leading zeros too; a text has no members",
       R"({"anyOf": [{"type": "string"}, {"enum": ["a"]}],
           "properties": {"x": {"$ref": "#/anyOf/01"}, "y": {"$ref": "#/anyOf/1/enum/0/z"}, "z": {"$ref": "#/anyOf/2"}}})",
       {"#/properties/x -> #/anyOf/01", "#/properties/y ->", "#/properties/z ->", "stops at #/anyOf #/anyOf/1/enum/0"}},
      {"a pointer after a URI reaches each resource of it, nested ones too",
       R"({"$id": "https://x.test/s", "properties": {"p": {},
           "n": {"$id": "https://x.test/s", "properties": {"p": {}, "x": {"$ref": "https://x.test/s#/properties/p"}}}}})",
       {"#/properties/n/properties/x -> #/properties/p #/properties/n/properties/p"}},
      {"remote and unknown references reach nothing",
       R"({"properties": {"a": {}, "x": {"$ref": "https://elsewhere.test/schema#/properties/a"},
           "y": {"$ref": "other.json"}, "z": {"$ref": "#nowhere"}, "v": {"$dynamicRef": "#nowhere"}}})",
       {"#/properties/v ->", "#/properties/x ->", "#/properties/y ->", "#/properties/z ->"}},
      {"draft 7 $id with a base and a name",
       R"({"$id": "https://example.test/root", "definitions": {"d": {"$id": "other.json#name"}},
           "properties": {"x": {"$ref": "other.json#name"}, "y": {"$ref": "#name"}}})",
       {"#/properties/x -> #/definitions/d", "#/properties/y -> #/definitions/d"}},
      {"names in maps are no keywords",
       R"({"properties": {"$ref": "#/properties/a", "$anchor": "B", "a": {}, "$id": {"$ref": "#/properties/a"}},
           "$defs": {"$id": {"$anchor": "D"}}, "patternProperties": {"$ref": {"$ref": "#D"}},
           "dependencies": {"$ref": ["a"], "b": {"$ref": "#/properties/a"}}})",
       {"#/dependencies/b -> #/properties/a", "#/patternProperties/$ref -> #/$defs/$id",
        "#/properties/$id -> #/properties/a"}},
      {"references that form cycles",
       R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}},
           "properties": {"self": {"$anchor": "S", "properties": {"again": {"$ref": "#S"}}}}})",
       {"#/$defs/a -> #/$defs/b", "#/$defs/b -> #/$defs/a", "#/properties/self/properties/again -> #/properties/self"}},
      {"no references at all",
       R"({"type": "object", "properties": {"a": {"type": "string", "enum": ["x"]}}, "required": ["a"]})",
       {}},
  };
  for (const auto& row : rows) {
    for (const Data data : {Data::read, Data::skip}) {
      const auto index = support::schema_refs::index(json_testing::parse(row.schema), data);
      EXPECT_EQ(lines(index), row.references) << row.name;
    }
  }
}

TEST(SchemaRefs, DataIsReadOrSkipped) {
  const char* schema = R"({"$defs": {"E": {"$anchor": "E", "enum": ["e"]}},
    "properties": {"a": {}, "b": {"default": {"$ref": "#/properties/a"}, "const": {"$anchor": "C", "$id": "data.json"},
                                  "enum": [{"$ref": "#C"}], "examples": [{"$ref": "#/x"}], "oneOf": [{"$ref": "#E"}]}}})";
  struct Row {
    Data data;
    std::vector<std::string> references;
  } rows[] = {
      {Data::read,
       {"#/properties/b/default -> #/properties/a", "#/properties/b/enum/0 -> #/properties/b/const",
        "#/properties/b/examples/0 ->", "#/properties/b/oneOf/0 -> #/$defs/E", "stops at #"}},
      {Data::skip, {"#/properties/b/oneOf/0 -> #/$defs/E"}},
  };
  for (const auto& row : rows) {
    const auto index = support::schema_refs::index(json_testing::parse(schema), row.data);
    EXPECT_EQ(lines(index), row.references) << (row.data == Data::read ? "read" : "skip");
  }
}

// References resolving alike share one set of places: held once, they cost
// what the schema's size costs however many references name them.
TEST(SchemaRefs, ReferencesResolvingAlikeShareTheirPlaces) {
  struct Row {
    const char* name;
    const char* schema;
    std::vector<std::size_t> places;  // each reference's set, in walk order
  } rows[] = {
      {"one anchor name, whatever the keyword or its spelling",
       R"({"properties": {"a": {"$anchor": "A"}, "b": {"$dynamicAnchor": "A"}, "x": {"$ref": "#A"},
           "y": {"$dynamicRef": "#A"}, "z": {"$ref": "#%41"}, "w": {"$ref": "#B"}}})",
       {0, 1, 1, 1}},
      {"one resolved URI, absolute or relative; another fragment is another set",
       R"({"$id": "https://example.test/root", "properties": {
           "s": {"$id": "s", "properties": {"p": {}}}, "t": {"$id": "https://example.test/s", "properties": {"p": {}}},
           "x": {"$ref": "s#/properties/p"}, "y": {"$ref": "https://example.test/s#/properties/p"},
           "z": {"$ref": "https://example.test/s"}}})",
       {0, 0, 1}},
      {"a name after a known URI shares the anchor's places",
       R"({"$id": "https://example.test/root", "properties": {"a": {"$anchor": "A"}, "x": {"$ref": "#A"},
           "y": {"$ref": "https://example.test/root#A"}, "z": {"$dynamicRef": "elsewhere.json#A"}}})",
       {0, 0, 0}},
      {"one pointer, however it is spelled, locally and after a URI",
       R"({"properties": {"a": {}, "s": {"$id": "https://x.test/s", "properties": {"b": {}}}, "t": {"$id": "https://x.test/s"},
           "v": {"$ref": "#/properties/a~0"}, "w": {"$ref": "#/properties/a"}, "x": {"$ref": "#/%70roperties/%61"},
           "y": {"$ref": "https://x.test/s#/properties/b"}, "z": {"$ref": "https://x.test/s#/propertie%73/b"}}})",
       {0, 1, 1, 2, 2}},
      {"a local pointer is shared within its resource only",
       R"({"properties": {"p": {}, "q": {"$ref": "#/properties/p"}, "r": {"$ref": "#/properties/p"},
           "s": {"$id": "https://example.test/s", "properties": {"p": {}, "q": {"$ref": "#/properties/p"}}}}})",
       {0, 0, 1}},
      {"# and $recursiveRef share the root; remote references share nothing reached",
       R"({"properties": {"a": {"$ref": "#"}, "b": {"$recursiveRef": "#"}, "c": {"$ref": "https://elsewhere.test/x"},
           "d": {"$ref": "https://elsewhere.test/x"}}})",
       {0, 0, 1, 1}},
  };
  for (const auto& row : rows) {
    const auto index = support::schema_refs::index(json_testing::parse(row.schema), Data::read);
    std::vector<std::size_t> places;
    for (const auto& reference : index.references) places.push_back(reference.places);
    EXPECT_EQ(places, row.places) << row.name;
    EXPECT_EQ(index.places.size(), std::ranges::max(row.places) + 1) << row.name;
  }
}

TEST(SchemaRefs, NamesResource) {
  EXPECT_TRUE(support::schema_refs::names_resource("https://example.test/a"));
  EXPECT_TRUE(support::schema_refs::names_resource("a.json#"));
  EXPECT_FALSE(support::schema_refs::names_resource("#a"));
  EXPECT_FALSE(support::schema_refs::names_resource("#"));
  EXPECT_FALSE(support::schema_refs::names_resource(""));
}

// The examples of RFC 3986, section 5.4.
TEST(Uri, ResolvesAsTheRfcExamples) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> rows[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal ones.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [reference, resolved] : rows) {
    EXPECT_EQ(support::uri::resolve(base, reference), resolved) << reference;
  }
  // A base with an authority and no path: the merged path starts at "/".
  EXPECT_EQ(support::uri::resolve("https://example.test", "a.json"), "https://example.test/a.json");
  EXPECT_EQ(support::uri::without_fragment("https://example.test/a#/b"), "https://example.test/a");
  EXPECT_EQ(support::uri::without_fragment("a.json#"), "a.json");
}

}  // namespace
