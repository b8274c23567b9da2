#pragma once

// The deep merge that puts decomposed schema files back together. Objects
// merge member by member; other values replace. At "allOf", "anyOf", "oneOf"
// and "items" two arrays merge branch by branch: a property file holds its
// union at full length, its own branch at its place and padding elsewhere.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/json.hpp"
#include "support/text_hash.hpp"

namespace support::schema_merge {

// Members whose arrays hold union branches or tuple items.
bool holds_branches(std::string_view key);

// What a property file puts at the other positions of such an array: false
// in "anyOf" and "oneOf" (a branch nothing matches), {} in "allOf" and
// "items" (a branch everything matches).
JsonValue padding(std::string_view key);

// "anyOf" and "oneOf": where a file's padding meeting a branch gathers strays.
bool is_union(std::string_view key);

// Whether `element` of an array of member `key` is a file's padding.
bool is_padding(std::string_view key, const JsonValue& element);

// Whether the base and overlay values of member `key` merge branch by branch.
bool branches_meet(std::string_view key, const JsonValue& base, const JsonValue& overlay);

// Files of one complete catalog put each branch at its own place, so their
// arrays pair up. Merged into a tool, a file's padding meeting another file's
// branch in "anyOf" or "oneOf" means both came without the union they belong
// to (a catalog missing the file above them): their branches then gather into
// one, as the union itself would be unknown.
enum class Strays { apart, gather };

// Members added to the objects of one value while files merge into it. An
// object keeps its members in one sorted vector, so adding them one at a
// time where they fall moves the later members each time: quadratic in a
// wide object. A member that would land before the last member of an object
// of `few` members or more waits beside it, and settle() puts each object's
// waiting members in at once; lookups see both. An object is known by its member container,
// which stays where it is while the value holding it moves. Whatever replaces
// or drops a value of the merge calls forget_within on it first. An object
// with waiting members has members of its own, so whether it is empty reads
// the same either way.
class AddedMembers {
 public:
  // Below this many members moving the few after a new one costs less than
  // keeping it apart.
  static constexpr std::size_t kFew = 32;
  // No member waits: each goes in where it falls.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit AddedMembers(std::size_t few = kFew) : few_(few) {}
  AddedMembers(const AddedMembers&) = delete;
  AddedMembers& operator=(const AddedMembers&) = delete;

  // Member `key` of the object `object`, in it or waiting; nullptr when it has none.
  JsonValue* find(JsonValue& object, std::string_view key);
  bool contains(const JsonValue& object, std::string_view key) const;
  // Adds member `key`, which the object `object` lacks.
  void add(JsonValue& object, std::string key, JsonValue value);
  // Before `value` is replaced or dropped: forgets the members waiting for
  // the objects inside it.
  void forget_within(const JsonValue& value);
  // Puts the members waiting for the objects inside `value` into them.
  void settle_within(JsonValue& value);
  // Puts every waiting member into its object.
  void settle();

 private:
  using Object = JsonValue::object_t;
  struct Waiting {
    Object* object;
    TextMap<JsonValue> members;
  };
  static void put_in(Waiting& waiting);
  std::size_t few_;
  std::unordered_map<const Object*, Waiting> waiting_;
};

JsonValue merged(const JsonValue& base, const JsonValue& overlay, Strays strays);

// merged(base, overlay) into `base`, taking the overlay apart; with `added`,
// new members of `base`'s objects may wait there until added.settle().
void merge_into(JsonValue& base, JsonValue&& overlay, Strays strays);
void merge_into(JsonValue& base, JsonValue&& overlay, Strays strays, AddedMembers& added);

// The arrays of member `key` merged into `base`, taking the overlay apart:
// - of one length, element by element, a padding element leaving the base
//   element as it is (strays gather when they meet, as above);
// - a single object element (a file written before positions were kept) into
//   the one base element that has every member it has; when none or several
//   do, the base stays;
// - a one-element base under a longer overlay: the overlay's branches gather
//   into it;
// - other lengths of more than one: the base stays;
// - anything else: the overlay replaces the base.
void merge_branches_into(std::string_view key, JsonValue& base, JsonValue&& overlay, Strays strays);
void merge_branches_into(std::string_view key, JsonValue& base, JsonValue&& overlay, Strays strays,
                         AddedMembers& added);

}  // namespace support::schema_merge
