// Where the references of an input schema lead: every place a reference can
// reach must be found, or pruning cuts it out and the reference dangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "support/json_pointer.hpp"
#include "support/schema_refs.hpp"
#include "support/uri.hpp"

namespace {

using support::schema_refs::Data;
using support::schema_refs::Tokens;

// Builds "#" followed by "/token" for each token, with no escaping, so tokens print decoded: the
// token "a~b" shows as "a~b", not "a~0b". An empty token list prints as "#", the root.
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
  // index.references is kept in walk order. Each reference's places field is an index into
  // index.places, where references resolving alike share one set.
  for (const auto& reference : index.references) {
    std::string line = pointer(reference.at) + " ->";
    // Targets are printed in the order the set holds them, so a reference reaching two anchors
    // prints both, e.g. "-> #/$defs/d #/properties/a".
    for (const Tokens& target : index.places[reference.places]) {
      line += ' ';
      line += pointer(target);
    }
    out.push_back(line);
  }
  // When no pointer dangles, no "stops at" line is added, so rows whose references all lead
  // somewhere or nowhere list only reference lines.
  if (index.stops.empty()) return out;
  // A stop is the deepest existing value on a pointer's way. For "#/properties/zzz/properties/q",
  // "#/properties" exists but "zzz" does not, so it stops at "#/properties".
  std::vector<std::string> stops;
  for (const Tokens& stop : index.stops) stops.push_back(pointer(stop));
  // Sorting makes the expected line independent of the order in which the index records its stops.
  std::ranges::sort(stops);
  std::string line = "stops at";
  for (const std::string& stop : stops) line += ' ' + stop;
  out.push_back(line);
  return out;
}

// Each row lists the expected lines. The expected orders show object members walked in key order:
// "v" comes before "x" even where it is written after it.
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
  // Every row must give the same lines whether data is read or skipped. That includes the row
  // whose pointer stops inside an "enum" value.
  for (const auto& row : rows) {
    for (const Data data : {Data::read, Data::skip}) {
      const auto index = support::schema_refs::index(json_testing::parse(row.schema), data);
      EXPECT_EQ(lines(index), row.references) << row.name;
    }
  }
}

// With Data::read, references and anchors inside default, const, enum and examples count: "#C"
// reaches the const object and "#/x" stops at "#". With Data::skip, only the reference under oneOf
// is found, and "#E" still reaches the $defs entry.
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
  // The schema is parsed afresh for each mode, and each mode is compared against its own expected
  // lines.
  for (const auto& row : rows) {
    const auto index = support::schema_refs::index(json_testing::parse(schema), row.data);
    EXPECT_EQ(lines(index), row.references) << (row.data == Data::read ? "read" : "skip");
  }
}

// References resolving alike share one set of places: held once, they cost
// what the schema's size costs however many references name them.
TEST(SchemaRefs, ReferencesResolvingAlikeShareTheirPlaces) {
  // places holds the expected set index of each reference. Sets are numbered by first use in walk
  // order, which follows sorted keys.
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
  // In the first row the walk meets "w" ("#B", reaching nothing) first, giving set 0. Then "x",
  // "y" and "z" all name anchor A, by $ref, by $dynamicRef, or with A percent-encoded, and share
  // set 1.
  for (const auto& row : rows) {
    const auto index = support::schema_refs::index(json_testing::parse(row.schema), Data::read);
    std::vector<std::size_t> places;
    for (const auto& reference : index.references) places.push_back(reference.places);
    EXPECT_EQ(places, row.places) << row.name;
    // The set count must equal the largest expected index plus one, so the index holds no set that
    // no reference names.
    EXPECT_EQ(index.places.size(), std::ranges::max(row.places) + 1) << row.name;
  }
}

// Random schemas whose resources share two "$id"s, side by side and nested,
// with names that look like pointer tokens.
constexpr const char* kSharedIds[] = {"https://x.test/s", "https://x.test/t"};

// Builds a random schema that may bear one of the two shared ids at any level, so equal ids appear
// side by side and nested. A depth above 3 forces the string case, which bounds the recursion.
JsonValue random_resources(std::mt19937& random, int depth) {
  // These names include "/", "~", "%" and a digit-only name, so the pointers built from them need
  // escaping and percent-encoding.
  static const char* const names[] = {"a", "b", "1", "a/b", "p%q", "~"};
  JsonValue schema = JsonValue::object();
  if (random() % 3 == 0) schema.emplace("$id", kSharedIds[random() % 2]);
  switch (depth > 3 ? 0 : random() % 4) {
    case 0:
      schema.emplace("type", "string");
      break;
    case 1:
    case 2: {
      JsonValue properties = JsonValue::object();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) {
        properties.emplace(names[random() % std::size(names)], random_resources(random, depth + 1));
      }
      schema.emplace("properties", std::move(properties));
      break;
    }
    default: {
      JsonValue branches = JsonValue::array();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) branches.push_back(random_resources(random, depth + 1));
      schema.emplace("anyOf", std::move(branches));
    }
  }
  return schema;
}

// What the schema holds: every value's tokens, the resources, and each
// schema object with the resource its references read from.
struct Layout {
  struct Resource {
    Tokens at;
    std::string id;
  };
  // paths holds every value's tokens, including each "properties" map itself. Only these paths are
  // candidate targets and pruning subjects below.
  std::vector<Tokens> paths;
  // Index 0 is the root entry the test pushes before visiting, with an empty id. Every other entry
  // is an object bearing "$id".
  std::vector<Resource> resources;
  // Each schema object paired with the index of the resource whose "#/..." pointers it reads,
  // which is the nearest enclosing "$id" or the root.
  std::vector<std::pair<Tokens, std::size_t>> holders;

  // at is a shared token stack, pushed and popped around each step, so it is back as it was on
  // return. resource is passed by value, so a "$id" governs only its own subtree.
  void visit(const JsonValue& value, Tokens& at, std::size_t resource, bool schema) {
    paths.push_back(at);
    // Only schema positions count. The "properties" map and values such as the "$id" string are
    // recorded as paths but never as holders.
    if (schema && value.is_object()) {
      if (const std::string* id = support::json::find_string(value, "$id")) {
        resources.push_back({at, *id});
        resource = resources.size() - 1;
      }
      holders.emplace_back(at, resource);
    }
    const auto step = [&](std::string token, const JsonValue& next, bool next_schema) {
      at.push_back(std::move(token));
      visit(next, at, resource, next_schema);
      at.pop_back();
    };
    if (value.is_object()) {
      for (const auto& [key, member] : value.items()) {
        // A "properties" value is a map of names, not a schema. Its own path is recorded, and each
        // member under it is visited as a schema.
        const bool names = schema && key == "properties";
        if (!names) {
          step(key, member, schema && key == "anyOf");
          continue;
        }
        at.push_back(key);
        paths.push_back(at);
        for (const auto& [name, property] : member.items()) step(name, property, true);
        at.pop_back();
      }
    } else if (value.is_array()) {
      std::size_t i = 0;
      // Array elements inherit the array's schema flag, so elements of "anyOf" are schemas.
      // Indices become decimal tokens without leading zeros.
      for (const JsonValue& element : value) step(std::to_string(i++), element, schema);
    }
  }
};

// Returns true when tokens is prefix or lies below it. An empty prefix matches every path.
bool starts_with(const Tokens& tokens, const Tokens& prefix) {
  return tokens.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), tokens.begin());
}

// A token as a fragment may spell it: "~" and "/" escaped, then some bytes
// percent-encoded.
std::string spelled(std::mt19937& random, const std::string& token) {
  // The pointer escapes are applied first: "~" becomes "~0" and "/" becomes "~1". For example,
  // "a/b" becomes "a~1b".
  std::string escaped;
  for (const char c : token) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  std::string out;
  for (const char c : escaped) {
    // A literal "%" is always encoded so that it cannot be read as the start of an escape. Any
    // other byte is encoded about one time in three, as two uppercase hex digits, high nibble
    // first.
    if (c == '%' || random() % 3 == 0) {
      constexpr std::string_view hex = "0123456789ABCDEF";
      out += '%';
      out += hex[static_cast<unsigned char>(c) >> 4];
      out += hex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Pointers into random resources of shared "$id"s, locally and after a URI,
// leading somewhere or stopping on the way, spelled many ways: each
// reference's set is what resolving its pointer in each resource finds, one
// set per pointer whatever its spelling, and the places with the stops lie
// at or below exactly the values that the pointers as written lie at or
// below, which is what keeps properties in place.
TEST(SchemaRefs, PointersIntoSharedResourcesAsResolvingEachFinds) {
  // The fixed seed makes every run draw the same schemas and references.
  std::mt19937 random(20261213);
  std::size_t references = 0;
  for (int round = 0; round < 300; ++round) {
    JsonValue schema = random_resources(random, 0);
    Layout layout;
    // The root resource must exist before the visit, since visit starts from index 0.
    layout.resources.push_back({{}, ""});
    Tokens at;
    layout.visit(schema, at, 0, true);
    // Each reference: its holder, the resources its pointer is read from, and its tokens.
    struct Expected {
      std::vector<std::size_t> resources;
      Tokens tokens;
      std::string key;
    };
    // Keyed by holder tokens. Each holder gets at most one "$ref", so a lookup by reference.at
    // finds its expectation.
    std::map<Tokens, Expected> expected;
    // The "$ref" members are added only after all holders are chosen, so layout still describes
    // the schema as visited.
    std::vector<std::pair<Tokens, std::string>> refs;
    for (const auto& [holder, resource] : layout.holders) {
      // About one holder in three gets a reference.
      if (random() % 3 != 0) continue;
      Expected reference;
      std::string written_as;
      // A local pointer is read from the holder's own resource. Its key is that resource's index,
      // so equal pointers in different resources must not be required to share a set.
      if (random() % 3 == 0) {
        reference.resources = {resource};
        reference.key = std::to_string(resource);
      } else {
        // A pointer after a URI is read from every resource bearing that id, possibly none. The
        // URI itself is the key.
        written_as = kSharedIds[random() % 2];
        reference.key = written_as;
        for (std::size_t r = 0; r < layout.resources.size(); ++r) {
          if (layout.resources[r].id == written_as) reference.resources.push_back(r);
        }
      }
      // A value of one of the resources, or of the root if there is none.
      const std::size_t from =
          reference.resources.empty() ? 0 : reference.resources[random() % reference.resources.size()];
      // The target is drawn from values at or below base. When no resource bears the URI, base is
      // the root, and the pointer is expected to reach nothing, since want.resources stays empty.
      const Tokens& base = layout.resources[from].at;
      std::vector<const Tokens*> inside;
      for (const Tokens& path : layout.paths) {
        if (starts_with(path, base)) inside.push_back(&path);
      }
      // inside is never empty, because base itself is one of the recorded paths.
      const Tokens& target = *inside[random() % inside.size()];
      reference.tokens.assign(target.begin() + static_cast<std::ptrdiff_t>(base.size()), target.end());
      // In one case in four a token is appended, which may or may not exist. In another case in
      // four the pointer is cut back to a random prefix, possibly to nothing. In the other cases
      // it is kept.
      switch (random() % 4) {
        case 0: reference.tokens.push_back(random() % 2 == 0 ? "zzz" : "0"); break;
        case 1: reference.tokens.resize(random() % (reference.tokens.size() + 1)); break;
        default: break;
      }
      // "#" alone reaches the input root whatever the resource: not a pointer.
      if (reference.key != kSharedIds[0] && reference.key != kSharedIds[1] && reference.tokens.empty()) {
        reference.tokens.push_back("a");
      }
      // Array positions with a leading zero still name their element, as WhereReferencesLead
      // expects for "#/anyOf/01". A member named "1" is not found as "01", so these tokens also
      // make stops.
      for (std::string& token : reference.tokens) {
        const bool digits = !token.empty() && std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; });
        if (digits && random() % 3 == 0) {
          token.insert(0, "0");
        }
      }
      // The written form carries each token escaped and partly percent-encoded, so one pointer
      // appears in many spellings.
      written_as += '#';
      for (const std::string& token : reference.tokens) written_as += '/' + spelled(random, token);
      // The key uses raw tokens, each ended by a zero byte, so the single token "a/b" and the two
      // tokens "a", "b" give different keys. Equal keys mean the same resources and the same
      // decoded pointer.
      reference.key += '#';
      for (const std::string& token : reference.tokens) reference.key += '/' + token + '\0';
      refs.emplace_back(holder, written_as);
      expected.emplace(holder, std::move(reference));
    }
    // Walks from the root along the holder's tokens. Each step finds a value because holders were
    // recorded from this schema, which gains only "$ref" members.
    for (const auto& [holder, written_as] : refs) {
      JsonValue* object = &schema;
      for (const std::string& token : holder) object = const_cast<JsonValue*>(support::json_pointer::step(*object, token));
      object->emplace("$ref", written_as);
    }

    // Data::read is used, but these schemas hold no data keywords, so skipping would walk the same
    // values.
    const auto index = support::schema_refs::index(schema, Data::read);
    // Each holder received exactly one "$ref", so the index must report one reference per
    // expectation.
    ASSERT_EQ(index.references.size(), expected.size()) << json_testing::text(schema);
    std::map<std::string, std::size_t> set_of_key;
    // Every pointer as written, resolved or not, in each resource it is read from. It is used for
    // the pruning check below.
    std::vector<Tokens> written;
    for (const auto& reference : index.references) {
      const Expected& want = expected.at(reference.at);
      std::vector<std::string> found;
      for (const Tokens& place : index.places[reference.places]) found.push_back(pointer(place));
      std::vector<std::string> wanted;
      for (const std::size_t r : want.resources) {
        Tokens place = layout.resources[r].at;
        place.insert(place.end(), want.tokens.begin(), want.tokens.end());
        // Only places that resolve are expected among the reference's places. The others must show
        // up among the stops instead.
        if (support::json_pointer::resolve(schema, place) != nullptr) wanted.push_back(pointer(place));
        written.push_back(std::move(place));
      }
      std::ranges::sort(found);
      std::ranges::sort(wanted);
      EXPECT_EQ(found, wanted) << pointer(reference.at) << " in " << json_testing::text(schema);
      // The first reference with a key records its set. Every later reference with that key,
      // however its pointer is spelled, must name the same set.
      EXPECT_EQ(set_of_key.emplace(want.key, reference.places).first->second, reference.places) << pointer(reference.at) << " in " << json_testing::text(schema);
      ++references;
    }
    // held gathers every place any reference reaches, together with every stop.
    std::vector<Tokens> held = index.stops;
    for (const auto& places : index.places) held.insert(held.end(), places.begin(), places.end());
    // For each value, some held place must lie at or below it exactly when some written pointer
    // does. A pointer "#/properties/a/zzz" that stops at "#/properties/a" marks the root,
    // "#/properties" and "#/properties/a" on both sides.
    for (const Tokens& path : layout.paths) {
      const auto at_or_above = [&](const std::vector<Tokens>& places) {
        return std::ranges::any_of(places, [&](const Tokens& place) { return starts_with(place, path); });
      };
      EXPECT_EQ(at_or_above(held), at_or_above(written)) << pointer(path) << " in " << json_testing::text(schema);
    }
  }
  // Requires enough references over all rounds for the checks to cover many cases.
  EXPECT_GT(references, 500u);
}

// A reference names a resource when something stands before "#", even with an empty fragment as in
// "a.json#". A fragment alone, or an empty string, does not.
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
  // Each reference is resolved against base and must give the string the RFC lists.
  for (const auto& [reference, resolved] : rows) {
    EXPECT_EQ(support::uri::resolve(base, reference), resolved) << reference;
  }
  // A base with an authority and no path: the merged path starts at "/".
  EXPECT_EQ(support::uri::resolve("https://example.test", "a.json"), "https://example.test/a.json");
  // without_fragment drops everything from "#" on, including the "#" itself when the fragment is
  // empty.
  EXPECT_EQ(support::uri::without_fragment("https://example.test/a#/b"), "https://example.test/a");
  EXPECT_EQ(support::uri::without_fragment("a.json#"), "a.json");
}

}  // namespace
