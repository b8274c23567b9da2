/*
 * Merges JSON schema values deeply: objects merge member by member through merge_into, other
 * values are replaced, and arrays under branch-holding keys go to merge_branches_into. That
 * function picks one of five plans and may call merge_into again on single branches. Every
 * recursive call shares one AddedMembers, which lets new members of wide objects wait outside
 * their object until settle or settle_within puts them in. Any value that is replaced or dropped
 * mid-merge goes to forget_within first, so no waiting entry outlives the container it is keyed
 * by. The overloads without AddedMembers use kNone, so every member goes straight in and nothing
 * needs settling.
 */
#include "support/schema_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace support::schema_merge {

namespace {

using Array = JsonValue::array_t;
using Object = JsonValue::object_t;

// A plan chosen by plan_branch_merge; branch is read only for into_one, as the base position the
// single overlay element merges into.
struct BranchMerge {
  enum class Kind { replace, pairwise, gather, into_one, keep };
  Kind kind;
  std::size_t branch = 0;
};

// The branch of `base` that an old one-element file goes into: the one
// element that has every member the file's element has.
BranchMerge old_file_branch(const Array& base, const JsonValue& element, const AddedMembers& added) {
  using Kind = BranchMerge::Kind;
  // A non-object element has no members to match, so the overlay array replaces the base.
  if (!element.is_object()) return {Kind::replace};
  const auto& wanted = element.get_ref<const Object&>();
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!base[i].is_object()) continue;
    // Uses contains so members still waiting for a base object count as present. An empty overlay
    // object matches every object element, so it gives keep once two base objects exist.
    const bool has_all =
        std::ranges::all_of(wanted, [&](const auto& member) { return added.contains(base[i], member.first); });
    if (!has_all) continue;
    // A second match makes the target ambiguous, so the base is kept.
    if (found) return {Kind::keep};
    found = i;
  }
  return found ? BranchMerge{Kind::into_one, *found} : BranchMerge{Kind::keep};
}

// Called only with arrays of equal length. It looks one way only: base padding facing an overlay
// branch. Overlay padding facing a base branch is the ordinary pairwise case.
bool strays_meet(std::string_view key, const Array& base, const Array& overlay) {
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (is_padding(key, base[i]) && !is_padding(key, overlay[i])) return true;
  }
  return false;
}

// How merge_branches_into merges the two arrays (see there).
BranchMerge plan_branch_merge(std::string_view key, const Array& base, const Array& overlay, Strays strays,
                              const AddedMembers& added) {
  using Kind = BranchMerge::Kind;
  // With anyOf base [A, false], overlay [false, B] and Strays::gather, position 1 has base padding
  // under B, so both gather into one branch. With Strays::apart they pair up into [A, B].
  if (base.size() == overlay.size()) {
    if (strays == Strays::gather && is_union(key) && strays_meet(key, base, overlay)) return {Kind::gather};
    return {Kind::pairwise};
  }
  if (overlay.size() == 1 && base.size() >= 2) return old_file_branch(base, overlay.front(), added);
  if (base.size() == 1 && overlay.size() >= 2) return {Kind::gather};
  if (base.size() >= 2 && overlay.size() >= 2) return {Kind::keep};
  // Reached when one side is empty: base [] under overlay [X, Y] gives [X, Y], and base [X] under
  // overlay [] gives [].
  return {Kind::replace};
}

}  // namespace

JsonValue* AddedMembers::find(JsonValue& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  if (const auto it = members.find(key); it != members.end()) return &it->second;
  // Skipping the hash lookup when nothing waits keeps the kNone path at one search.
  if (waiting_.empty()) return nullptr;
  const auto waiting = waiting_.find(&members);
  if (waiting == waiting_.end()) return nullptr;
  const auto it = waiting->second.members.find(key);
  return it != waiting->second.members.end() ? &it->second : nullptr;
}

bool AddedMembers::contains(const JsonValue& object, std::string_view key) const {
  const auto& members = object.get_ref<const Object&>();
  if (members.contains(key)) return true;
  const auto waiting = waiting_.find(&members);
  return waiting != waiting_.end() && waiting->second.members.contains(key);
}

void AddedMembers::add(JsonValue& object, std::string key, JsonValue value) {
  auto& members = object.get_ref<Object&>();
  // Appending is cheap while the object is small or when the key sorts after its last member. Only
  // a key landing before the last member of an object with few_ or more members waits. With kNone
  // the size test always holds.
  if (members.size() < few_ || members.empty() || members.rbegin()->first < key) {
    members.emplace_hint(members.end(), std::move(key), std::move(value));
    return;
  }
  // Entries are keyed by the member container's address, which stays put when the owning JsonValue
  // moves; object records where put_in must insert.
  auto [it, made] = waiting_.try_emplace(&members);
  if (made) it->second.object = &members;
  it->second.members.emplace(std::move(key), std::move(value));
}

// Recurses into both the object's own members and its waiting members before erasing its entry,
// since waiting values may hold objects with entries of their own.
void AddedMembers::forget_within(const JsonValue& value) {
  if (waiting_.empty()) return;
  if (value.is_array()) {
    for (const JsonValue& element : value) forget_within(element);
    return;
  }
  if (!value.is_object()) return;
  const auto& members = value.get_ref<const Object&>();
  for (const auto& [key, member] : members) forget_within(member);
  const auto waiting = waiting_.find(&members);
  if (waiting == waiting_.end()) return;
  for (const auto& [key, member] : waiting->second.members) forget_within(member);
  waiting_.erase(&members);
}

void AddedMembers::settle_within(JsonValue& value) {
  if (waiting_.empty()) return;
  if (value.is_array()) {
    for (JsonValue& element : value) settle_within(element);
    return;
  }
  if (!value.is_object()) return;
  auto& members = value.get_ref<Object&>();
  // The object's waiting members go in before the loop below, so the loop also settles objects
  // nested inside them.
  if (const auto waiting = waiting_.find(&members); waiting != waiting_.end()) {
    put_in(waiting->second);
    waiting_.erase(waiting);
  }
  for (auto& [key, member] : members) settle_within(member);
}

void AddedMembers::settle() {
  // Putting members in moves values, never their member containers: the
  // objects can settle in any order.
  for (auto& [object, waiting] : waiting_) put_in(waiting);
  waiting_.clear();
}

// Drains the waiting map by extracting nodes and moving each key and value out. It then hands them
// to the object in one range insert instead of one insert per member.
void AddedMembers::put_in(Waiting& waiting) {
  Object::Storage members;
  members.reserve(waiting.members.size());
  while (!waiting.members.empty()) {
    auto node = waiting.members.extract(waiting.members.begin());
    members.emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  waiting.object->insert(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
}

bool is_union(std::string_view key) { return key == "anyOf" || key == "oneOf"; }

bool is_padding(std::string_view key, const JsonValue& element) {
  // In anyOf and oneOf only the literal false counts; elsewhere only an empty object does, so true
  // or {} in a union is a real branch.
  if (is_union(key)) return element.is_boolean() && !element.get<bool>();
  return element.is_object() && element.empty();
}

bool holds_branches(std::string_view key) {
  return key == "allOf" || key == "anyOf" || key == "oneOf" || key == "items";
}

JsonValue padding(std::string_view key) { return is_union(key) ? JsonValue(false) : JsonValue::object(); }

bool branches_meet(std::string_view key, const JsonValue& base, const JsonValue& overlay) {
  return base.is_array() && overlay.is_array() && holds_branches(key);
}

JsonValue merged(const JsonValue& base, const JsonValue& overlay, Strays strays) {
  // If either side is not an object the overlay wins whole; otherwise both are copied, so the
  // caller's values stay unchanged.
  if (!base.is_object() || !overlay.is_object()) return overlay;
  JsonValue out = base;
  merge_into(out, JsonValue(overlay), strays);
  return out;
}

void merge_into(JsonValue& base, JsonValue&& overlay, Strays strays) {
  AddedMembers in_place(AddedMembers::kNone);
  merge_into(base, std::move(overlay), strays, in_place);
}

void merge_into(JsonValue& base, JsonValue&& overlay, Strays strays, AddedMembers& added) {
  if (!base.is_object() || !overlay.is_object()) {
    added.forget_within(base);
    base = std::move(overlay);
    return;
  }
  // Overlay values are moved out as they are used. A key the base lacks becomes a new member,
  // possibly a waiting one.
  for (auto& [key, value] : overlay.get_ref<Object&>()) {
    JsonValue* existing = added.find(base, key);
    if (existing == nullptr) {
      added.add(base, std::move(key), std::move(value));
    } else if (existing->is_object() && value.is_object()) {
      merge_into(*existing, std::move(value), strays, added);
    } else if (branches_meet(key, *existing, value)) {
      merge_branches_into(key, *existing, std::move(value), strays, added);
    } else {
      // The old value's objects may have waiting members keyed by containers about to be
      // destroyed, so they are forgotten before the assignment.
      added.forget_within(*existing);
      *existing = std::move(value);
    }
  }
}

void merge_branches_into(std::string_view key, JsonValue& base, JsonValue&& overlay, Strays strays) {
  AddedMembers in_place(AddedMembers::kNone);
  merge_branches_into(key, base, std::move(overlay), strays, in_place);
}

void merge_branches_into(std::string_view key, JsonValue& base, JsonValue&& overlay, Strays strays,
                         AddedMembers& added) {
  auto& branches = base.get_ref<Array&>();
  auto& overlays = overlay.get_ref<Array&>();
  // The plan reads added, so members waiting for base objects take part in matching an old
  // single-element file.
  const BranchMerge plan = plan_branch_merge(key, branches, overlays, strays, added);
  switch (plan.kind) {
    case BranchMerge::Kind::replace:
      added.forget_within(base);
      base = std::move(overlay);
      return;
    case BranchMerge::Kind::keep:
      return;
    case BranchMerge::Kind::into_one:
      merge_into(branches[plan.branch], std::move(overlays.front()), strays, added);
      return;
    case BranchMerge::Kind::pairwise:
      for (std::size_t i = 0; i < branches.size(); ++i) {
        // Example: allOf base [{a}, {b}] with overlay [{}, {c}] leaves the first branch and gives
        // [{a}, {b, c}].
        if (!is_padding(key, overlays[i])) merge_into(branches[i], std::move(overlays[i]), strays, added);
      }
      return;
    case BranchMerge::Kind::gather: {
      std::optional<JsonValue> one;
      // An element folded into another is taken apart: its waiting members
      // join it first.
      const auto fold = [&](JsonValue&& element) {
        // The first element is moved whole, so its container and waiting entries stay valid. A
        // later element is taken apart by merge_into, which reads only its own members, so its
        // waiting members must go in first to be carried over.
        if (one) {
          added.settle_within(element);
          merge_into(*one, std::move(element), strays, added);
        } else {
          one.emplace(std::move(element));
        }
      };
      // A one-element base is folded whatever it holds.
      for (JsonValue& element : branches) {
        // Example: anyOf base [false] with overlay [A, false, B] folds the base false first; A
        // then replaces it and B merges into A. A longer base drops its padding, and if nothing
        // but padding remains on both sides the array ends up empty.
        if (branches.size() == 1 || !is_padding(key, element)) fold(std::move(element));
      }
      for (JsonValue& element : overlays) {
        if (!is_padding(key, element)) fold(std::move(element));
      }
      // Elements were moved from, so the array is rebuilt to hold just the gathered branch.
      branches.clear();
      if (one) branches.push_back(std::move(*one));
      return;
    }
  }
}

}  // namespace support::schema_merge
