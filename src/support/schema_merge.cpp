#include "support/schema_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace support::schema_merge {

namespace {

using Array = JsonValue::array_t;
using Object = JsonValue::object_t;

struct BranchMerge {
  enum class Kind { replace, pairwise, gather, into_one, keep };
  Kind kind;
  std::size_t branch = 0;
};

// The branch of `base` that an old one-element file goes into: the one
// element that has every member the file's element has.
BranchMerge old_file_branch(const Array& base, const JsonValue& element) {
  using Kind = BranchMerge::Kind;
  if (!element.is_object()) return {Kind::replace};
  const auto& wanted = element.get_ref<const Object&>();
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!base[i].is_object()) continue;
    const auto& members = base[i].get_ref<const Object&>();
    const bool has_all = std::ranges::all_of(wanted, [&](const auto& member) { return members.contains(member.first); });
    if (!has_all) continue;
    if (found) return {Kind::keep};
    found = i;
  }
  return found ? BranchMerge{Kind::into_one, *found} : BranchMerge{Kind::keep};
}

bool strays_meet(std::string_view key, const Array& base, const Array& overlay) {
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (is_padding(key, base[i]) && !is_padding(key, overlay[i])) return true;
  }
  return false;
}

// How merge_branches_into merges the two arrays (see there).
BranchMerge plan_branch_merge(std::string_view key, const Array& base, const Array& overlay, Strays strays) {
  using Kind = BranchMerge::Kind;
  if (base.size() == overlay.size()) {
    if (strays == Strays::gather && is_union(key) && strays_meet(key, base, overlay)) return {Kind::gather};
    return {Kind::pairwise};
  }
  if (overlay.size() == 1 && base.size() >= 2) return old_file_branch(base, overlay.front());
  if (base.size() == 1 && overlay.size() >= 2) return {Kind::gather};
  if (base.size() >= 2 && overlay.size() >= 2) return {Kind::keep};
  return {Kind::replace};
}

}  // namespace

bool is_union(std::string_view key) { return key == "anyOf" || key == "oneOf"; }

bool is_padding(std::string_view key, const JsonValue& element) {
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
  if (!base.is_object() || !overlay.is_object()) return overlay;
  JsonValue out = base;
  merge_into(out, JsonValue(overlay), strays);
  return out;
}

void merge_into(JsonValue& base, JsonValue&& overlay, Strays strays) {
  if (!base.is_object() || !overlay.is_object()) {
    base = std::move(overlay);
    return;
  }
  auto& members = base.get_ref<Object&>();
  for (auto& [key, value] : overlay.get_ref<Object&>()) {
    const auto existing = members.find(key);
    if (existing == members.end()) {
      members.emplace(key, std::move(value));
    } else if (existing->second.is_object() && value.is_object()) {
      merge_into(existing->second, std::move(value), strays);
    } else if (branches_meet(key, existing->second, value)) {
      merge_branches_into(key, existing->second, std::move(value), strays);
    } else {
      existing->second = std::move(value);
    }
  }
}

void merge_branches_into(std::string_view key, JsonValue& base, JsonValue&& overlay, Strays strays) {
  auto& branches = base.get_ref<Array&>();
  auto& overlays = overlay.get_ref<Array&>();
  const BranchMerge plan = plan_branch_merge(key, branches, overlays, strays);
  switch (plan.kind) {
    case BranchMerge::Kind::replace:
      base = std::move(overlay);
      return;
    case BranchMerge::Kind::keep:
      return;
    case BranchMerge::Kind::into_one:
      merge_into(branches[plan.branch], std::move(overlays.front()), strays);
      return;
    case BranchMerge::Kind::pairwise:
      for (std::size_t i = 0; i < branches.size(); ++i) {
        if (!is_padding(key, overlays[i])) merge_into(branches[i], std::move(overlays[i]), strays);
      }
      return;
    case BranchMerge::Kind::gather: {
      std::optional<JsonValue> one;
      const auto fold = [&](JsonValue&& element) {
        if (one) {
          merge_into(*one, std::move(element), strays);
        } else {
          one.emplace(std::move(element));
        }
      };
      // A one-element base is folded whatever it holds.
      for (JsonValue& element : branches) {
        if (branches.size() == 1 || !is_padding(key, element)) fold(std::move(element));
      }
      for (JsonValue& element : overlays) {
        if (!is_padding(key, element)) fold(std::move(element));
      }
      branches.clear();
      if (one) branches.push_back(std::move(*one));
      return;
    }
  }
}

}  // namespace support::schema_merge
