#pragma once

// The references of one input schema and the places each can reach: local
// pointers, anchors, "$dynamicRef", "$recursiveRef" and references naming an
// "$id" of the schema itself. Pruning must neither cut these places out nor
// narrow what they hold.

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_pointer.hpp"

namespace support::schema_refs {

using Tokens = support::json_pointer::Tokens;  // pointer tokens from the input schema's root

// Every place inside the input schema that a reference can reach (empty:
// remote or unresolvable, left as it is). A pointer's place is given only
// where something stands there.
using Places = std::vector<Tokens>;

// One reference of an input schema: the object holding "$ref", "$dynamicRef"
// or "$recursiveRef", and its places, by position in `Index::places`.
struct Reference {
  Tokens at;
  std::size_t places = 0;
};

struct Index {
  // Each set of places once, shared by every reference to its anchor name,
  // dynamic name, or pointer (by its decoded tokens) into a resource or a
  // resolved URI: n references to a name n objects bear would otherwise
  // hold n * n places.
  std::vector<Places> places;
  std::vector<Reference> references;
  // For each pointer that leads nowhere in a resource, the deepest place on
  // its way that exists there. Which existing places lie on the pointer's
  // way is all it answers: nothing stands where the pointer leads.
  Places stops;
};

// Whether the walk reads data ("const", "default", "examples", "enum" values)
// for references and anchors. The build reads everything (keeping more is the
// safe side there); the enum filter skips data.
enum class Data { read, skip };

Index index(const JsonValue& input_schema, Data data);

// Whether an "$id" text starts a resource of its own, a new base for the
// references inside it, rather than naming an anchor ("#name").
bool names_resource(std::string_view id);

// The base that stands for the input root when the root has no absolute "$id".
inline constexpr std::string_view kInputBase = "https://kelvo.invalid/input";

}  // namespace support::schema_refs
