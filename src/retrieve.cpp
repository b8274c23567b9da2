#include "retrieve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <filesystem>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include "json_util.hpp"
#include "paths.hpp"
#include "runtime_config.hpp"
#include "support/files.hpp"
#include "support/json_pointer.hpp"
#include "support/path_text.hpp"
#include "support/schema_keywords.hpp"
#include "support/schema_merge.hpp"
#include "support/schema_refs.hpp"
#include "support/text_hash.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"
#include "support/warning.hpp"

namespace retrieve {

namespace {

namespace files = support::files;

// The part of a file name after its last "."; nothing for a name without one
// or a name whose only "." leads it, or when the part is not UTF-8.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (!support::utf8::is_valid(ext)) return std::nullopt;
  return ext;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool extension_matches(std::optional<std::string_view> ext, std::string_view setting) {
  if (!ext) return false;
  if (setting.starts_with('.')) setting.remove_prefix(1);
  return ascii_iequal(*ext, setting);
}

// Line feeds, plus one when text follows the last of them.
std::uint64_t line_count(std::string_view text) {
  std::uint64_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

JsonValue markdown_chunk(std::string text, const std::string& file_path, const std::string& name) {
  JsonValue chunk = JsonValue::object();
  chunk["content"] = std::move(text);
  chunk["end_line"] = std::uint64_t{1};
  chunk["file_path"] = file_path;
  chunk["id"] = paths::file_stem(name);
  chunk["language"] = "markdown";
  chunk["score"] = 0.0;
  chunk["start_line"] = std::uint64_t{1};
  return chunk;
}

JsonValue json_chunk(JsonValue content, std::uint64_t end_line, const std::string& file_path,
                     const std::string& key) {
  JsonValue id;
  if (const JsonValue* member = support::json::find(content, "id")) {
    id = *member;
  } else {
    id = paths::tool_id_from_decomposed_rel(key);
  }
  JsonValue chunk = JsonValue::object();
  chunk["content"] = std::move(content);
  chunk["end_line"] = end_line;
  chunk["file_path"] = file_path;
  chunk["id"] = id;
  chunk["language"] = "json";
  chunk["name"] = std::move(id);
  chunk["score"] = 0.0;
  chunk["start_line"] = std::uint64_t{1};
  return chunk;
}

// Elements and scores of one "enum" array being rewritten.
struct ScoredValue {
  JsonValue value;
  double score;
};

// Falling score; NaN has one place, after every number, so the order is a
// strict weak ordering and ties (NaN among them) keep enum order.
bool scores_before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// The floor of values an enum keeps whatever their scores.
constexpr std::size_t kEnumFloor = 3;

void rewrite_enum(JsonValue& array, const ScoreMap& scores, const TextSet* preserve, double threshold) {
  std::vector<JsonValue> kept;
  std::vector<ScoredValue> rest;
  rest.reserve(array.size());
  std::string text;
  for (JsonValue& element : array) {
    text.clear();
    json_util::append_value_text(text, element);
    if (preserve != nullptr && preserve->contains(text)) {
      kept.push_back(std::move(element));
      continue;
    }
    const auto it = scores.find(text);
    rest.push_back({std::move(element), it != scores.end() ? it->second : 0.0});
  }
  // The stable sort by falling score, made group by group: the many values
  // without a score (0.0) stay in enum order, only the others are sorted.
  std::vector<std::uint32_t> order;
  order.reserve(rest.size());
  const auto add = [&](auto&& in_group, bool equal_scores) {
    const std::size_t start = order.size();
    for (std::uint32_t i = 0; i < rest.size(); ++i) {
      if (in_group(rest[i].score)) order.push_back(i);
    }
    if (equal_scores) return;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return scores_before(rest[a].score, rest[b].score); });
  };
  add([](double score) { return score > 0.0; }, false);
  add([](double score) { return score == 0.0; }, true);
  add([](double score) { return score < 0.0; }, false);
  add([](double score) { return std::isnan(score); }, true);

  const std::size_t floor = std::min(kEnumFloor, rest.size());
  // NaN never reaches the threshold.
  auto reaches = [&](std::uint32_t i) { return rest[i].score >= threshold; };
  std::size_t keep = floor;
  if (std::all_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(floor), reaches)) {
    keep = static_cast<std::size_t>(std::find_if_not(order.begin(), order.end(), reaches) - order.begin());
  }
  for (std::size_t i = 0; i < keep; ++i) kept.push_back(std::move(rest[order[i]].value));
  array = JsonValue(std::move(kept));
}

using support::json_pointer::Tokens;
using support::schema_keywords::is_kept_whole;
using support::schema_keywords::key_is;
using support::schema_keywords::narrowing_widens_below;
using support::schema_keywords::Place;
using support::schema_keywords::place_of_member;

// The enum arrays of one tool, those to narrow (in walk order) and those left
// whole, and the objects holding a reference found where enums are left whole.
struct EnumPlaces {
  std::vector<JsonValue*> narrowed;
  std::vector<const JsonValue*> whole;
  std::vector<const JsonValue*> holders;
};

// What one walk reads: members of a schema are keywords, members of a map of
// names ("properties" and the like) are names whatever they are called, and
// data ("const", "default", "examples", the elements of "enum") is never read.
struct EnumWalk {
  JsonValue& top;  // where the walk starts: a tool, or a schema
  EnumPlaces& places;
  JsonValue* root = nullptr;  // the input schema, found when first needed

  // References are relative to the tool's input schema.
  JsonValue& input_root() {
    if (root == nullptr) {
      root = &top;
      if (top.is_object()) {
        const auto it = top.find("inputSchema");
        if (it != top.end() && it->is_object()) root = &*it;
      }
    }
    return *root;
  }

  void schema(JsonValue& value, bool whole) {
    if (value.is_array()) {
      for (JsonValue& element : value) schema(element, whole);
      return;
    }
    if (!value.is_object()) return;
    auto& members = value.get_ref<JsonValue::object_t&>();
    whole = whole || is_kept_whole(members, [&] { return &value != &input_root(); });
    if (whole && std::ranges::any_of(members, [](const auto& member) {
          return support::schema_keywords::is_reference(member.first);
        })) {
      places.holders.push_back(&value);
    }
    for (auto& [key, member] : members) {
      // Most members are texts and numbers, with nothing below them.
      if (!member.is_structured()) continue;
      if (key_is(key, "enum")) {
        // An "enum" that is not an array is left as it is.
        if (!member.is_array()) continue;
        if (whole) {
          places.whole.push_back(&member);
        } else {
          places.narrowed.push_back(&member);
        }
        continue;
      }
      const Place place = place_of_member(Place::schema, key, member);
      if (place == Place::data) continue;
      if (place != Place::schema) {
        names(member, place, whole);
        continue;
      }
      // With "maxContains" beside it, an item dropped from "contains" changes the count.
      schema(member, whole || narrowing_widens_below(key) ||
                         (key_is(key, "contains") && members.contains(std::string_view("maxContains"))));
    }
  }

  // The schemas of a map of names standing at `place`.
  void names(JsonValue& map, Place place, bool whole) {
    for (auto& [name, member] : map.get_ref<JsonValue::object_t&>()) {
      if (place_of_member(place, name, member) == Place::schema) schema(member, whole);
    }
  }
};

// Where the value that `tokens` name below the input root stands, read as
// EnumWalk reads it.
Place place_of(const JsonValue& root, const Tokens& tokens) {
  Place place = Place::schema;
  const JsonValue* at = &root;
  for (const std::string& token : tokens) {
    const JsonValue* next = support::json_pointer::step(*at, token);
    if (next == nullptr) break;
    if (at->is_object()) place = place_of_member(place, token, *next);
    at = next;
  }
  return place;
}

// The places that the references held in `places.holders` reach, and the
// enum arrays below them: left whole as well, the references found there
// counting in turn.
std::unordered_set<const JsonValue*> referenced_whole(JsonValue& root, EnumPlaces& places) {
  using support::json_pointer::resolve;
  const support::schema_refs::Index index = support::schema_refs::index(root, support::schema_refs::Data::skip);
  // An object may hold more than one reference ("$ref" beside "$dynamicRef").
  std::unordered_multimap<const JsonValue*, std::size_t> places_by_holder;
  places_by_holder.reserve(index.references.size());
  for (const auto& reference : index.references) {
    if (const JsonValue* holder = resolve(root, reference.at)) places_by_holder.emplace(holder, reference.places);
  }
  // Many references may share one set of places: it is walked once.
  std::vector<bool> taken(index.places.size(), false);
  std::unordered_set<const JsonValue*> out;
  EnumPlaces below;
  EnumWalk walk{root, below, &root};
  for (std::size_t i = 0; i < places.holders.size(); ++i) {
    const auto [first, last] = places_by_holder.equal_range(places.holders[i]);
    for (auto it = first; it != last; ++it) {
      if (taken[it->second]) continue;
      taken[it->second] = true;
      for (const Tokens& tokens : index.places[it->second]) {
        // A place met before is walked once: references may form cycles.
        const JsonValue* target = resolve(root, tokens);
        if (target == nullptr || !out.insert(target).second) continue;
        // The target lies inside `root`, which is ours to change; the walk only reads it.
        JsonValue& place = const_cast<JsonValue&>(*target);
        switch (const Place where = place_of(root, tokens)) {
          case Place::schema: walk.schema(place, true); break;
          case Place::names:
          case Place::names_or_lists: walk.names(place, where, true); break;
          case Place::data: break;
        }
      }
    }
    out.insert(below.whole.begin(), below.whole.end());
    places.holders.insert(places.holders.end(), below.holders.begin(), below.holders.end());
    below.whole.clear();
    below.holders.clear();
  }
  return out;
}

void walk_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve, double threshold) {
  EnumPlaces places;
  EnumWalk walk{value, places};
  walk.schema(value, false);
  std::unordered_set<const JsonValue*> whole;
  if (!places.holders.empty()) whole = referenced_whole(walk.input_root(), places);
  for (JsonValue* array : places.narrowed) {
    if (whole.empty() || !whole.contains(array)) rewrite_enum(*array, scores, preserve, threshold);
  }
}

}  // namespace

// ---- Decomposed catalog -----------------------------------------------------------

DecomposedCatalog DecomposedCatalog::from_catalog_dict(const JsonValue& dict) {
  DecomposedCatalog out;
  const JsonValue* json = support::json::find(dict, "json");
  if (json == nullptr || !json->is_array()) return out;
  for (const JsonValue& chunk : *json) {
    const std::string* path = support::json::find_string(chunk, "file_path");
    const JsonValue* content = support::json::find(chunk, "content");
    if (path == nullptr || content == nullptr || !content->is_object()) continue;
    auto key = paths::to_decomposed_key(*path);
    if (!key) continue;
    out.entries.insert_or_assign(std::move(*key), *content);
  }
  return out;
}

DecomposedCatalog DecomposedCatalog::from_catalog_index(const build::CatalogIndex& index) {
  const paths::PathConfig config = paths::snapshot();
  DecomposedCatalog out;
  for (const auto& [key, text] : index.files) {
    if (!key.starts_with(config.decomposed_prefix) || !key.ends_with(config.json_ext)) continue;
    auto content = support::json::parse(text);
    if (!content || !content->is_object()) continue;
    out.entries.insert_or_assign(key, std::move(*content));
  }
  return out;
}

std::optional<std::string> DecomposedCatalog::resolve_key(std::string_view path) const {
  return CatalogView(*this).resolve_key(path);
}

const JsonValue* DecomposedCatalog::find(std::string_view key) const {
  const auto it = entries.find(std::string(key));
  return it != entries.end() ? &it->second : nullptr;
}

const JsonValue* MapChunks::find(std::string_view key) const {
  const auto it = map_->find(std::string(key));
  return it != map_->end() ? &it->second : nullptr;
}

const DecomposedCatalog::Map& CatalogView::empty_map() {
  static const DecomposedCatalog::Map empty;
  return empty;
}

const JsonValue* CatalogView::find(std::string_view key) const {
  if (overrides_ != nullptr) {
    if (const JsonValue* found = overrides_->find(key)) return found;
  }
  return catalog_->find(key);
}

bool CatalogView::contains(std::string_view key) const {
  return (overrides_ != nullptr && overrides_->has(key)) || catalog_->has(key);
}

const JsonValue* CatalogView::locate(std::string_view key, bool& strip) const {
  const JsonValue* held = overrides_ != nullptr ? overrides_->locate(key, strip) : nullptr;
  return held != nullptr ? held : catalog_->locate(key, strip);
}

std::optional<JsonValue> CatalogView::copy(std::string_view key) const {
  bool strip = false;
  const JsonValue* held = locate(key, strip);
  if (held == nullptr) return std::nullopt;
  return strip ? policies::without_descriptions(*held) : *held;
}

std::optional<std::string> CatalogView::resolve_key(std::string_view path) const {
  if (auto key = paths::to_decomposed_key(path); key && contains(*key)) return key;
  if (contains(path)) return std::string(path);
  return std::nullopt;
}

DecomposedCatalog decomposed_catalog_from_value(const JsonValue& value) {
  if (value.is_object() && value.contains("tools") && value.contains("files")) {
    return DecomposedCatalog::from_catalog_index(build::catalog_index_from_value(value));
  }
  DecomposedCatalog out;
  if (!value.is_object()) return out;
  for (const auto& [key, member] : value.items()) {
    if (member.is_object()) out.entries.insert_or_assign(key, member);
  }
  return out;
}

JsonValue resolve_build_catalog(const JsonValue& catalog, const JsonValue& fallback) {
  if (catalog.is_object() && catalog.contains("tools") && catalog.contains("files")) {
    return build::catalog_index_from_value(catalog).to_catalog_dict_with_prefix(paths::catalog_prefix());
  }
  const JsonValue* json = support::json::find(catalog, "json");
  if (json != nullptr && json->is_array() && !json->empty()) return catalog;
  return fallback;
}

RetrievalCatalogs retrieval_catalogs(const JsonValue& catalog, const JsonValue& fallback) {
  RetrievalCatalogs out;
  if (!(catalog.is_object() && catalog.contains("tools") && catalog.contains("files"))) {
    out.dict = resolve_build_catalog(catalog, fallback);
    out.decomposed = decomposed_catalog_from_value(catalog);
    return out;
  }
  // The dict lists exactly the index files that from_catalog_index takes (under
  // the decomposed prefix, JSON extension, parsed to an object), each under
  // prefix + "/" + file key: take their parsed contents from there.
  const build::CatalogIndex index = build::catalog_index_from_value(catalog);
  std::string prefix = paths::catalog_prefix();
  out.dict = index.to_catalog_dict_with_prefix(prefix);
  prefix += '/';
  const JsonValue* json = support::json::find(out.dict, "json");
  if (json == nullptr || !json->is_array()) return out;
  for (const JsonValue& chunk : *json) {
    const std::string* path = support::json::find_string(chunk, "file_path");
    const JsonValue* content = support::json::find(chunk, "content");
    if (path == nullptr || content == nullptr || !path->starts_with(prefix)) continue;
    out.decomposed.entries.insert_or_assign(path->substr(prefix.size()), *content);
  }
  return out;
}

// ---- Schema recomposition ----------------------------------------------------------

namespace {

namespace merge = support::schema_merge;
using merge::AddedMembers;
using merge::branches_meet;
using merge::holds_branches;
using merge::Strays;

}  // namespace

JsonValue deep_merge(const JsonValue& base, const JsonValue& overlay) {
  return merge::merged(base, overlay, Strays::gather);
}

namespace {

// A value held by a chunk source, seen without its descriptions when `strip`.
struct Held {
  const JsonValue* value;
  bool strip;
};

JsonValue copy_of(const Held& held) {
  return held.strip ? policies::without_descriptions(*held.value) : *held.value;
}

// Layers of held values, farthest first, that stand for the climb's merge of
// layers[0] under layers[1] under ... layers[n - 1] (branches kept apart): the
// innermost decides whether the whole is an object; layers that are not
// objects then drop out, and the objects merge member by member. At a member
// holding branches an innermost array likewise keeps only the array layers.
using Layers = std::vector<Held>;

// The layers that are objects, when the innermost is one.
Layers object_layers(const Layers& layers) {
  Layers out;
  for (const Held& layer : layers) {
    if (layer.value->is_object()) out.push_back(layer);
  }
  return out;
}

// Calls fn(key, layers of that member) for every member of merged object
// layers, keys in ascending order.
template <class F>
void for_each_merged_member(const Layers& layers, F&& fn) {
  std::vector<std::pair<JsonValue::object_t::const_iterator, JsonValue::object_t::const_iterator>> at;
  at.reserve(layers.size());
  for (const Held& layer : layers) {
    const auto& members = layer.value->get_ref<const JsonValue::object_t&>();
    at.emplace_back(members.begin(), members.end());
  }
  Layers member;
  for (;;) {
    const std::string* key = nullptr;
    for (const auto& [it, end] : at) {
      if (it != end && (key == nullptr || it->first < *key)) key = &it->first;
    }
    if (key == nullptr) return;
    const std::string name = *key;
    member.clear();
    for (std::size_t i = 0; i < at.size(); ++i) {
      auto& [it, end] = at[i];
      if (it == end || it->first != name) continue;
      if (!(layers[i].strip && name == "description")) member.push_back(Held{&it->second, layers[i].strip});
      ++it;
    }
    if (!member.empty()) fn(name, member);
  }
}

// The layered value itself, the value of member `key` (none at the top).
JsonValue materialize(const Layers& layers, std::string_view key = {}) {
  const Held& inner = layers.back();
  if (holds_branches(key) && inner.value->is_array()) {
    // Arrays of branches are rare: merged as values.
    JsonValue merged = copy_of(inner);
    for (auto layer = std::next(layers.rbegin()); layer != layers.rend(); ++layer) {
      if (!layer->value->is_array()) continue;
      JsonValue base = copy_of(*layer);
      merge::merge_branches_into(key, base, std::move(merged), Strays::apart);
      merged = std::move(base);
    }
    return merged;
  }
  if (!inner.value->is_object()) return copy_of(inner);
  const Layers objects = object_layers(layers);
  if (objects.size() == 1) return copy_of(objects.front());
  JsonValue::object_t out;
  for_each_merged_member(objects, [&](const std::string& key, const Layers& member) {
    out.emplace_hint(out.end(), key, materialize(member, key));
  });
  return JsonValue(std::move(out));
}

// merge_layers_into for one layer that is an object, into an object, with
// nothing to note.
void merge_held_into(JsonValue& base, const Held& held, AddedMembers& added) {
  for (const auto& [key, value] : held.value->get_ref<const JsonValue::object_t&>()) {
    if (held.strip && key == "description") continue;
    JsonValue* existing = added.find(base, key);
    if (existing == nullptr) {
      added.add(base, key, copy_of(Held{&value, held.strip}));
    } else if (existing->is_object() && value.is_object()) {
      merge_held_into(*existing, Held{&value, held.strip}, added);
    } else if (branches_meet(key, *existing, value)) {
      merge::merge_branches_into(key, *existing, copy_of(Held{&value, held.strip}), Strays::gather, added);
    } else {
      added.forget_within(*existing);
      *existing = copy_of(Held{&value, held.strip});
    }
  }
}

bool same_layers(const Layers& a, const Layers& b) {
  return std::ranges::equal(a, b,
                            [](const Held& x, const Held& y) { return x.value == y.value && x.strip == y.strip; });
}

// What is known of one place of the tool being recomposed: the layers last
// merged there, when merging them again would leave it as it is, and the same
// for its members and elements. Every retrieved file below an ancestor brings
// the ancestor's layers again; a place whose layers are the ones noted is
// left alone, so each ancestor is merged in once however many of its files
// are retrieved. A place is noted only when nothing has changed it since.
struct MergeMemo {
  Layers layers;  // empty: nothing noted
  std::map<std::string, MergeMemo, std::less<>> members;
  std::vector<MergeMemo> elements;

  bool empty() const { return layers.empty() && members.empty() && elements.empty(); }

  bool holds(const Layers& merged) const { return !layers.empty() && same_layers(layers, merged); }

  void forget() {
    layers.clear();
    members.clear();
    elements.clear();
  }

  // The memo of member `key`: made when `note`, else the one there is or none.
  MergeMemo* member(const std::string& key, bool note) {
    if (note) return &members[key];
    const auto it = members.find(key);
    return it != members.end() ? &it->second : nullptr;
  }
};

bool merge_layers_into(JsonValue& base, const Layers& layers, MergeMemo* memo, bool note, AddedMembers& added);

// Whether the copy of `held`, an element of an array of member `key`, is
// padding: an object left empty without its description is.
bool is_padding_copy(std::string_view key, const Held& held) {
  const JsonValue& value = *held.value;
  if (merge::is_padding(key, value)) return true;
  return held.strip && !merge::is_union(key) && value.is_object() && value.size() == 1 && value.contains("description");
}

// The branch arrays of member `key` (layers farthest first, the innermost an
// array) merged into the tool's array `base` as merge_layers_into does, noted
// in `memo`. Arrays of one length that meet no stray merge element by
// element; other shapes are merged as values and not noted.
bool merge_branches_noted(std::string_view key, JsonValue& base, const Layers& layers, MergeMemo& memo,
                          AddedMembers& added) {
  if (memo.holds(layers)) return true;
  memo.layers.clear();
  auto& branches = base.get_ref<JsonValue::array_t&>();
  const std::size_t n = branches.size();
  Layers arrays;
  for (const Held& layer : layers) {
    if (layer.value->is_array()) arrays.push_back(layer);
  }
  const auto element_of = [](const Held& array, std::size_t i) {
    return Held{&array.value->get_ref<const JsonValue::array_t&>()[i], array.strip};
  };
  bool pairwise = std::ranges::all_of(arrays, [&](const Held& layer) { return layer.value->size() == n; });
  // A stray meeting padding of the tool gathers the branches.
  for (std::size_t i = 0; pairwise && merge::is_union(key) && i < n; ++i) {
    if (!merge::is_padding(key, branches[i])) continue;
    pairwise =
        std::ranges::all_of(arrays, [&](const Held& layer) { return is_padding_copy(key, element_of(layer, i)); });
  }
  if (!pairwise) {
    merge::merge_branches_into(key, base, materialize(layers, key), Strays::gather, added);
    memo.forget();
    return false;
  }
  if (memo.elements.size() != n) {
    memo.elements.clear();
    memo.elements.resize(n);
  }
  bool repeatable = true;
  Layers element;
  for (std::size_t i = 0; i < n; ++i) {
    element.clear();
    for (const Held& layer : arrays) {
      if (const Held at = element_of(layer, i); !is_padding_copy(key, at)) element.push_back(at);
    }
    if (!element.empty()) {
      repeatable = merge_layers_into(branches[i], element, &memo.elements[i], true, added) && repeatable;
    }
  }
  if (repeatable) memo.layers = layers;
  return repeatable;
}

// materialize(layers) merged into the tool value `base` (strays gathered),
// copying only what ends up in `base`, and noted in `memo` (when there is
// one): each place is noted when `note`, else only the places noted before
// are kept up to date. Whether merging the same layers again would leave
// `base` as it is (never said without a memo).
bool merge_layers_into(JsonValue& base, const Layers& layers, MergeMemo* memo, bool note, AddedMembers& added) {
  if (memo != nullptr && !note && memo->empty()) memo = nullptr;  // nothing to keep up to date
  if (memo != nullptr && memo->holds(layers)) return true;
  if (!base.is_object() || !layers.back().value->is_object()) {
    added.forget_within(base);
    base = materialize(layers);
    if (memo == nullptr) return false;
    memo->forget();
    memo->layers = layers;
    return true;
  }
  // Most files climb no ancestor.
  if (memo == nullptr && layers.size() == 1) {
    merge_held_into(base, layers.front(), added);
    return false;
  }
  if (memo != nullptr) memo->layers.clear();
  bool repeatable = memo != nullptr;
  for_each_merged_member(object_layers(layers), [&](const std::string& key, const Layers& member) {
    MergeMemo* noted = memo != nullptr ? memo->member(key, note) : nullptr;
    if (noted != nullptr && noted->holds(member)) return;
    JsonValue* existing = added.find(base, key);
    if (existing != nullptr && existing->is_object() && member.back().value->is_object()) {
      repeatable = merge_layers_into(*existing, member, noted, note, added) && repeatable;
    } else if (existing != nullptr && branches_meet(key, *existing, *member.back().value)) {
      if (noted != nullptr) {
        repeatable = merge_branches_noted(key, *existing, member, *noted, added) && repeatable;
      } else {
        merge::merge_branches_into(key, *existing, materialize(member, key), Strays::gather, added);
        repeatable = false;
      }
    } else {
      if (existing != nullptr) {
        added.forget_within(*existing);
        *existing = materialize(member, key);
      } else {
        added.add(base, key, materialize(member, key));
      }
      if (noted != nullptr) {
        noted->forget();
        noted->layers = member;
      }
    }
  });
  if (repeatable) memo->layers = layers;
  return repeatable;
}

// The ancestor files that climbing from `key` visits, nearest first: the file
// of each enclosing property, up to but not including the tool's root.
std::vector<std::string> climbed_keys(std::string_view key, const paths::PathConfig& config) {
  support::path_text::ComponentViews root;
  support::path_text::split_views(config.decomposed_root.native(), root);
  support::path_text::ComponentViews current;
  support::path_text::split_views(key, current);
  if (!current.empty()) current.pop_back();  // the directory holding the file
  std::vector<std::string> out;
  // Whole components, so "schemas//decomposed/" and "schemas/decomposed" agree.
  while (current.size() >= 2) {
    const std::span<const std::string_view> parent(current.data(), current.size() - 1);
    if (parent.size() <= root.size() || !std::equal(root.begin(), root.end(), parent.begin())) break;
    std::string ancestor = support::path_text::join_components(parent);
    ancestor += '/';
    ancestor += current.back();
    ancestor += config.json_ext;
    out.push_back(std::move(ancestor));
    current.pop_back();
  }
  return out;
}

// The keys a path given by the results is looked up under: its decomposed key,
// then the path itself.
std::vector<std::string> key_candidates(std::string_view path) {
  std::vector<std::string> out;
  if (auto key = paths::to_decomposed_key(path)) out.push_back(std::move(*key));
  out.emplace_back(path);
  return out;
}

// The key a climb starts from: the path resolved in the catalog, else its
// decomposed key, else the path itself.
std::string climb_start_key(std::string_view path, const CatalogView& catalog) {
  if (auto resolved = catalog.resolve_key(path)) return std::move(*resolved);
  if (auto decomposed = paths::to_decomposed_key(path)) return std::move(*decomposed);
  return std::string(path);
}

}  // namespace

JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog) {
  return climb_and_merge(path, catalog, paths::snapshot());
}

JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog, const paths::PathConfig& config) {
  const std::string key = climb_start_key(path, catalog);
  auto own = catalog.copy(key);
  if (!own) return JsonValue::object();
  JsonValue merged = std::move(*own);
  for (const std::string& ancestor : climbed_keys(key, config)) {
    auto base = catalog.copy(ancestor);
    if (!base) continue;
    // The ancestor under the deeper file, taking `merged` apart instead of
    // copying it; files of one catalog keep their branches apart.
    merge::merge_into(*base, std::move(merged), Strays::apart);
    merged = std::move(*base);
  }
  return merged;
}

namespace {

// deep_merge(tool, climb_and_merge(path, catalog, config)) into `tool`,
// copying only the parts of the climbed files that end up in the tool;
// `memo` notes what was merged where into this tool (see MergeMemo).
void merge_climbed_into(JsonValue& tool, std::string_view path, const CatalogView& catalog,
                        const paths::PathConfig& config, MergeMemo& memo, AddedMembers& added) {
  const std::string key = climb_start_key(path, catalog);
  bool strip = false;
  const JsonValue* own = catalog.locate(key, strip);
  if (own == nullptr) {
    if (!tool.is_object()) memo.forget();
    merge::merge_into(tool, JsonValue::object(), Strays::gather, added);
    return;
  }
  Layers layers{Held{own, strip}};
  for (const std::string& ancestor : climbed_keys(key, config)) {
    if (const JsonValue* held = catalog.locate(ancestor, strip)) layers.insert(layers.begin(), Held{held, strip});
  }
  // Only files that climb bring the same layers again.
  merge_layers_into(tool, layers, &memo, layers.size() > 1, added);
}

}  // namespace

JsonValue tool_shell_from_root_key(std::string_view root_key) {
  JsonValue schema = JsonValue::object();
  schema["properties"] = JsonValue::object();
  schema["type"] = "object";
  JsonValue shell = JsonValue::object();
  shell["inputSchema"] = std::move(schema);
  shell["name"] = support::utf8::sanitize(paths::file_stem(root_key));
  return shell;
}

// ---- Enum filtering by score -----------------------------------------------------------

void filter_and_sort_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve) {
  walk_enums(value, scores, preserve, runtime_config::snapshot().enum_score);
}

// ---- Retrieval pipeline ------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal number: [sign] (digits [. digits] | . digits) [e [sign] digits].
// std::from_chars does the rounding; around it we refuse what it would accept
// beyond that grammar ("nan(x)", "inf" after a sign) and accept what it refuses
// inside it (a leading "+", magnitudes out of range, which become an infinity
// or zero as a correctly rounded reader gives).
std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t int_begin = i;
  while (i < n && is_digit(text[i])) ++i;
  const std::size_t int_digits = i - int_begin;
  std::size_t frac_begin = i;
  std::size_t frac_digits = 0;
  if (i < n && text[i] == '.') {
    frac_begin = ++i;
    while (i < n && is_digit(text[i])) ++i;
    frac_digits = i - frac_begin;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < n && is_digit(text[i])) {
      // Saturate: only the sign of a huge exponent matters below.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  const std::string_view body = text.front() == '+' ? text.substr(1) : text;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc() && end == body.data() + body.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: the decimal magnitude of the first significant digit tells
  // overflow from underflow.
  long long first = -1;  // index of the first non-zero digit among int + frac digits
  for (std::size_t k = 0; k < int_digits + frac_digits; ++k) {
    const char c = k < int_digits ? text[int_begin + k] : text[frac_begin + (k - int_digits)];
    if (c != '0') {
      first = static_cast<long long>(k);
      break;
    }
  }
  double magnitude_value = 0.0;
  if (first >= 0 && static_cast<long long>(int_digits) - 1 - first + exponent > 0) {
    magnitude_value = std::numeric_limits<double>::infinity();
  }
  return negative ? -magnitude_value : magnitude_value;
}

std::optional<double> parse_score_text(std::string_view text) {
  text = support::unicode::trim(text);
  if (ascii_iequal(text, "inf") || ascii_iequal(text, "infinity")) return std::numeric_limits<double>::infinity();
  if (ascii_iequal(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return parse_decimal(text);
}

std::optional<double> chunk_score(const JsonValue& chunk) {
  const JsonValue* score = support::json::find(chunk, "score");
  return score != nullptr ? parse_score(*score) : std::nullopt;
}

// Appends the "file_path" of a chunk object when it is a string.
void push_file_path(const JsonValue& chunk, std::vector<std::string>& out) {
  if (const std::string* path = support::json::find_string(chunk, "file_path")) out.push_back(*path);
}


TextSet text_set(const std::vector<std::string>& texts) { return TextSet(texts.begin(), texts.end()); }

// The tool's preserve set: its own required values, else the system set, else
// the MCP set; only for tools listed in prune_optional_tools.
const TextSet* preserve_set_for(const RetrieveOptions& options, const std::string& tool_id) {
  if (!options.prune_optional_tools.contains(tool_id)) return nullptr;
  if (const auto it = options.required_by_tool.find(tool_id); it != options.required_by_tool.end()) {
    return &it->second;
  }
  if (options.system_preserve) return &*options.system_preserve;
  if (options.mcp_preserve) return &*options.mcp_preserve;
  return nullptr;
}

std::string non_empty_name(const JsonValue& value) {
  const std::string* name = support::json::find_string(value, "name");
  return name != nullptr ? *name : std::string();
}

}  // namespace

std::optional<double> parse_score(const JsonValue& score) {
  if (score.is_number_unsigned()) return static_cast<double>(score.get<std::uint64_t>());
  if (score.is_number_integer()) return static_cast<double>(score.get<std::int64_t>());
  if (score.is_number_float()) return score.get<double>();
  if (score.is_string()) return parse_score_text(score.get_ref<const std::string&>());
  return std::nullopt;
}

double chunk_filter_score(const JsonValue& chunk) { return chunk_score(chunk).value_or(0.0); }

bool passes_score_filter(const JsonValue& chunk) {
  return !(chunk_filter_score(chunk) <= runtime_config::snapshot().decomposed_score);
}

namespace {

// A "json" chunk as recomposition reads it: a chunk object, or a file of a
// catalog index as its catalog dict lists it (the file path, score 1.0 and
// the file's content) without the chunk being made.
struct JsonChunk {
  const JsonValue* chunk;        // null for a listed file
  const std::string* file_path;  // of a listed file
};
using ChunkList = std::vector<JsonChunk>;
constexpr double kListedScore = 1.0;

// extract_input_files of the results, or of the results with their "json"
// member taken to be `json` (added when they have none).
std::vector<std::string> input_files(const JsonValue& results, const ChunkList* json, bool score_filter) {
  std::vector<std::string> out;
  if (results.is_array()) {
    for (const JsonValue& chunk : results) push_file_path(chunk, out);
    return out;
  }
  if (!results.is_object()) return out;
  const double threshold = runtime_config::snapshot().decomposed_score;
  const auto passes = [&](const JsonValue& chunk) { return !(chunk_filter_score(chunk) <= threshold); };
  const auto take = [&](const JsonValue& chunk, bool filtered) {
    if (!chunk.is_object()) return;
    if (filtered && !passes(chunk)) return;
    push_file_path(chunk, out);
  };
  const auto list = [&](const auto& chunks, bool filtered) {
    for (const auto& element : chunks) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(element)>, JsonChunk>) {
        if (element.chunk != nullptr) {
          take(*element.chunk, filtered);
        } else if (!filtered || !(kListedScore <= threshold)) {
          out.push_back(*element.file_path);
        }
      } else {
        take(element, filtered);
      }
    }
  };
  bool json_done = json == nullptr;
  for (auto it = results.begin(); it != results.end(); ++it) {
    if (!json_done && it.key() >= "json") {
      list(*json, score_filter);
      json_done = true;
      if (it.key() == "json") continue;
    }
    if (it.key() == "md") continue;
    if (it->is_object()) {
      push_file_path(*it, out);
    } else if (it->is_array()) {
      list(*it, score_filter && it.key() == "json");
    }
  }
  if (!json_done) list(*json, score_filter);
  return out;
}

// extract_scores likewise.
ScoreMap scores_of(const JsonValue& results, const ChunkList* json) {
  ScoreMap out;
  if (!results.is_object()) return out;
  const auto add = [&](const JsonValue& chunk, std::string_view text_key) {
    const std::string* text = support::json::find_string(chunk, text_key);
    if (text == nullptr) return;
    if (const auto score = chunk_score(chunk)) out.insert_or_assign(*text, *score);
  };
  const auto add_all = [&](std::string_view member, std::string_view text_key) {
    const JsonValue* list = support::json::find(results, member);
    if (list == nullptr || !list->is_array()) return;
    for (const JsonValue& chunk : *list) add(chunk, text_key);
  };
  add_all("md", "content");
  if (json != nullptr) {
    for (const JsonChunk& chunk : *json) {
      if (chunk.chunk != nullptr) {
        add(*chunk.chunk, "file_path");
      } else {
        out.insert_or_assign(*chunk.file_path, kListedScore);
      }
    }
  } else {
    add_all("json", "file_path");
  }
  return out;
}

}  // namespace

std::vector<std::string> extract_input_files(const JsonValue& results, bool score_filter) {
  return input_files(results, nullptr, score_filter);
}

ScoreMap extract_scores(const JsonValue& results) { return scores_of(results, nullptr); }

FileGroups group_files(const std::vector<std::string>& files, const CatalogView& catalog) {
  const paths::PathConfig config = paths::snapshot();
  support::path_text::ComponentViews root;
  support::path_text::split_views(config.decomposed_root.native(), root);
  FileGroups out;
  std::unordered_map<std::string, std::size_t> group_of;
  for (const std::string& file : files) {
    auto key = catalog.resolve_key(file);
    if (!key) {
      support::warn_line("Warning: File not found: " + support::utf8::excerpt(file));
      continue;
    }
    support::path_text::ComponentViews components;
    support::path_text::split_views(*key, components);
    // The components after the decomposed root, or all of them when the key
    // does not begin with it.
    const bool under_root =
        root.size() <= components.size() && std::equal(root.begin(), root.end(), components.begin());
    const std::size_t tail = under_root ? components.size() - root.size() : components.size();
    const bool is_root = tail == 1 && components.back().ends_with(config.json_ext);

    auto root_key = paths::get_root_tool_key(*key, config);
    if (!root_key) continue;
    auto [it, created] = group_of.try_emplace(*root_key, out.groups.size());
    if (created) out.groups.emplace_back(std::move(*root_key), std::vector<std::string>{});
    if (is_root) out.root_keys.insert(*key);
    out.groups[it->second].second.push_back(std::move(*key));
  }
  return out;
}

namespace {

// Recomposition of the results, or of the results with their "json" member
// taken to be `json` (see input_files).
std::vector<JsonValue> recompose(const JsonValue& results, const ChunkList* json, const CatalogView& view,
                                 const RetrieveOptions& options) {
  const paths::PathConfig config = paths::snapshot();
  const std::vector<std::string> files = input_files(results, json, options.score_filter);
  const ScoreMap scores = scores_of(results, json);
  const FileGroups grouped = group_files(files, view);

  std::vector<JsonValue> out;
  out.reserve(grouped.groups.size());
  for (const auto& [root_key, keys] : grouped.groups) {
    auto root = view.copy(root_key);
    JsonValue tool = root ? std::move(*root) : tool_shell_from_root_key(root_key);
    const std::string pre_merge_name = non_empty_name(tool);
    MergeMemo memo;
    AddedMembers added;
    for (const std::string& key : keys) {
      // The base already is the root; a root file is never merged again.
      if (grouped.root_keys.contains(key)) continue;
      merge_climbed_into(tool, key, view, config, memo, added);
    }
    added.settle();

    std::string tool_id = non_empty_name(tool);
    if (tool_id.empty()) tool_id = pre_merge_name;
    if (tool_id.empty()) tool_id = support::utf8::sanitize(paths::file_stem(root_key));
    if (tool.is_object()) {
      tool["name"] = tool_id;
      tool.erase("id");
    }
    if (!scores.empty()) filter_and_sort_enums(tool, scores, preserve_set_for(options, tool_id));
    out.push_back(std::move(tool));
  }
  return out;
}

}  // namespace

std::unordered_set<std::string> keys_read_for(const JsonValue& results) {
  const paths::PathConfig config = paths::snapshot();
  std::unordered_set<std::string> out;
  for (const std::string& file : extract_input_files(results, false)) {
    for (std::string& key : key_candidates(file)) {
      if (auto root = paths::get_root_tool_key(key, config)) out.insert(std::move(*root));
      for (std::string& ancestor : climbed_keys(key, config)) out.insert(std::move(ancestor));
      out.insert(std::move(key));
    }
  }
  return out;
}

std::vector<JsonValue> retrieve_core(const JsonValue& results, const DecomposedCatalog::Map& catalog,
                                     const DecomposedCatalog::Map& overrides, const RetrieveOptions& options) {
  return recompose(results, nullptr, CatalogView(catalog, &overrides), options);
}

std::vector<JsonValue> retrieve_core(const JsonValue& results, const ChunkSource& catalog, const ChunkSource& overrides,
                                     const RetrieveOptions& options) {
  return recompose(results, nullptr, CatalogView(catalog, overrides), options);
}

std::pair<JsonValue, DecomposedCatalog> apply_description_reinstate_to_data(const policies::PolicyContext& context,
                                                                           const JsonValue& results,
                                                                           const JsonValue& catalog_dict) {
  JsonValue data = results;
  if (policies::has_description_policy(context)) {
    std::vector<JsonValue> entries;
    if (const JsonValue* json = support::json::find(results, "json"); json != nullptr && json->is_array()) {
      entries = json->get<std::vector<JsonValue>>();
    }
    std::vector<JsonValue> extended = policies::append_description_reinstate_entries(context, entries, catalog_dict);
    if (data.is_object()) data["json"] = JsonValue(std::move(extended));
  }
  DecomposedCatalog overrides = DecomposedCatalog::from_catalog_dict(data);
  return {std::move(data), std::move(overrides)};
}

namespace {

// The overrides that DecomposedCatalog::from_catalog_dict makes of result
// chunks, with their contents referred to instead of copied; a content that
// is to lose its descriptions is copied without them when first looked up.
class OverrideChunks final : public ChunkSource {
 public:
  void add(const JsonValue& chunk, bool strip) {
    const std::string* path = support::json::find_string(chunk, "file_path");
    const JsonValue* content = support::json::find(chunk, "content");
    if (path == nullptr) return;
    add(*path, content, strip);
  }

  void add(const std::string& path, const JsonValue* content, bool strip) {
    if (content == nullptr || !content->is_object()) return;
    auto key = paths::to_decomposed_key(path);
    if (!key) return;
    entries_.insert_or_assign(std::move(*key), Entry{content, strip});
  }

  const JsonValue* locate(std::string_view key, bool& strip) const override {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    strip = it->second.strip;
    return it->second.content;
  }

  bool has(std::string_view key) const override { return entries_.contains(key); }

  const JsonValue* find(std::string_view key) const override {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    Entry& entry = it->second;
    if (entry.strip) {
      auto stripped = std::make_unique<JsonValue>(policies::without_descriptions(*entry.content));
      entry = Entry{stripped.get(), false};
      owned_.push_back(std::move(stripped));
    }
    return entry.content;
  }

 private:
  struct Entry {
    const JsonValue* content;
    bool strip;
  };
  mutable support::TextMap<Entry> entries_;
  mutable std::vector<std::unique_ptr<JsonValue>> owned_;
};

// The catalog dict's "json" chunks that reinstatement reads: the dict
// itself, or the files of a catalog index that its dict would list, as their
// file paths in the dict's order (see ListedFiles).
struct ListedFiles;
struct ReinstateCatalog {
  const JsonValue* dict;
  const ListedFiles* files;
};

// apply_description_reinstate_to_data, then recomposition, without copying
// the chunks: recomposition reads the "file_path" and "score" of the "json"
// chunks of the results copy, and their contents through the overrides.
std::vector<JsonValue> reinstate_and_recompose(const policies::PolicyContext& context, const JsonValue& results,
                                               const ReinstateCatalog& catalog_dict, const ChunkSource& catalog,
                                               const RetrieveOptions& options);

}  // namespace

std::vector<JsonValue> retrieve_tools_from_catalog(const policies::PolicyContext& context, const JsonValue& results,
                                                   const JsonValue& catalog_dict, const DecomposedCatalog& catalog,
                                                   const RetrieveOptions& options) {
  return reinstate_and_recompose(context, results, ReinstateCatalog{&catalog_dict, nullptr},
                                 MapChunks(catalog.entries), options);
}

namespace {

// build_process_groups_options over the keys of a decomposed catalog, however
// it holds them; `held(key)` says whether a key is one of the catalog's. A
// tool is decided by the first of its keys that is, so the others need not be
// asked about.
template <class Keys, class Held>
RetrieveOptions options_for_keys(const policies::PolicyContext& context, const JsonValue& catalog_dict,
                                 const Keys& keys, const Held& held,
                                 const std::optional<std::vector<std::string>>& system_enum_values) {
  RetrieveOptions options;
  TextSet system = policies::system_required_enum_values(catalog_dict);
  if (system.empty() && system_enum_values) system = text_set(*system_enum_values);
  TextSet mcp = policies::mcp_required_enum_values(catalog_dict);
  options.required_by_tool = policies::required_enum_values_by_tool(catalog_dict);

  // Many keys share one root: decide each root once.
  const paths::PathConfig config = paths::snapshot();
  std::unordered_set<std::string> decided;
  for (const auto& key : keys) {
    auto root_key = paths::get_root_tool_key(key, config);
    if (!root_key || decided.contains(*root_key) || !held(key)) continue;
    const auto it = decided.insert(std::move(*root_key)).first;
    std::string tool_id = paths::tool_id_from_decomposed_rel(*it, config);
    const policies::ToolPolicy policy = policies::effective_policy(context, tool_id);
    if (policies::scoring_policy(policy) == policies::ToolPolicy::prune_optional) {
      options.prune_optional_tools.insert(std::move(tool_id));
    }
  }

  if (!system.empty()) options.system_preserve = std::move(system);
  if (!mcp.empty()) options.mcp_preserve = std::move(mcp);
  return options;
}

}  // namespace

RetrieveOptions build_process_groups_options(const policies::PolicyContext& context, const JsonValue& catalog_dict,
                                             const DecomposedCatalog& catalog,
                                             const std::optional<std::vector<std::string>>& system_enum_values) {
  return options_for_keys(
      context, catalog_dict, std::views::keys(catalog.entries), [](const auto&) { return true; }, system_enum_values);
}

RetrieveOptions process_groups_options_from_fields(const std::optional<TextListsByTool>& required_by_tool,
                                                   const std::optional<TextListsByTool>& required_enum_values_by_tool,
                                                   const std::optional<std::vector<std::string>>& system_preserve,
                                                   const std::optional<std::vector<std::string>>& mcp_preserve,
                                                   const std::optional<std::vector<std::string>>& prune_optional_tools) {
  RetrieveOptions options;
  const auto& by_tool = required_by_tool ? required_by_tool : required_enum_values_by_tool;
  if (by_tool) {
    for (const auto& [tool_id, texts] : *by_tool) options.required_by_tool.insert_or_assign(tool_id, text_set(texts));
  }
  if (prune_optional_tools) options.prune_optional_tools = text_set(*prune_optional_tools);
  if (system_preserve) options.system_preserve = text_set(*system_preserve);
  if (mcp_preserve) options.mcp_preserve = text_set(*mcp_preserve);
  return options;
}

// ---- The retrieveTools road ------------------------------------------------------

bool road_reads_index_file(std::string_view key, const paths::PathConfig& config) {
  return key.starts_with(config.decomposed_prefix) && key.ends_with(config.json_ext);
}

namespace {

// The decomposed files of a catalog index as retrieval looks them up: the
// files whose text parses to an object, each parsed when first looked up, or
// when first asked about if most of them are to be read.
class IndexChunks final : public ChunkSource {
 public:
  IndexChunks(const build::CatalogIndex& index, bool parse_when_asked) : parse_when_asked_(parse_when_asked) {
    const paths::PathConfig config = paths::snapshot();
    files_.reserve(index.files.size());
    for (const auto& [key, text] : index.files) {
      if (road_reads_index_file(key, config)) files_.emplace(key, File{&text, nullptr, std::nullopt});
    }
  }

  const JsonValue* find(std::string_view key) const override {
    const auto it = files_.find(key);
    if (it == files_.end() || !object(it->second)) return nullptr;
    File& file = it->second;
    if (file.content == nullptr) {
      owned_.push_back(std::make_unique<JsonValue>(support::json::parse(*file.text).value_or(JsonValue::object())));
      file.content = owned_.back().get();
    }
    return file.content;
  }

  bool has(std::string_view key) const override {
    const auto it = files_.find(key);
    return it != files_.end() && object(it->second);
  }

  // Every key a file is held under, those that do not parse to an object
  // included.
  auto held_keys() const { return std::views::keys(files_); }

 private:
  struct File {
    const std::string* text;
    const JsonValue* content;
    std::optional<bool> is_object;
  };

  bool object(File& file) const {
    if (file.is_object) return *file.is_object;
    if (!parse_when_asked_) {
      file.is_object = support::json::parses_to_object(*file.text);
      return *file.is_object;
    }
    auto parsed = support::json::parse(*file.text);
    file.is_object = parsed && parsed->is_object();
    if (*file.is_object) {
      owned_.push_back(std::make_unique<JsonValue>(std::move(*parsed)));
      file.content = owned_.back().get();
    }
    return *file.is_object;
  }

  bool parse_when_asked_;
  mutable std::unordered_map<std::string_view, File> files_;
  mutable std::vector<std::unique_ptr<JsonValue>> owned_;
};

// The files of a catalog index that its catalog dict lists as "json" chunks
// (keys under the decomposed prefix, the Markdown extension first ruling a
// key out, the JSON one letting it in when its text parses to an object), in
// the dict's order, each with its "file_path".
struct ListedFiles {
  std::vector<std::string_view> keys;
  std::vector<std::string> paths;

  ListedFiles(const IndexChunks& chunks, std::string_view prefix) {
    const paths::PathConfig config = paths::snapshot();
    for (std::string_view key : chunks.held_keys()) {
      if (key.starts_with(config.decomposed_prefix) && !key.ends_with(config.md_ext) &&
          key.ends_with(config.json_ext) && chunks.has(key)) {
        keys.push_back(key);
      }
    }
    std::sort(keys.begin(), keys.end());
    paths.reserve(keys.size());
    for (std::string_view key : keys) {
      std::string& path = paths.emplace_back();
      path.reserve(prefix.size() + 1 + key.size());
      path += prefix;
      path += '/';
      path += key;
    }
  }
};

std::vector<JsonValue> reinstate_and_recompose(const policies::PolicyContext& context, const JsonValue& results,
                                               const ReinstateCatalog& catalog_dict, const ChunkSource& catalog,
                                               const RetrieveOptions& options) {
  OverrideChunks overrides;
  const JsonValue* json = support::json::find(results, "json");
  const bool listed = json != nullptr && json->is_array();
  if (!policies::has_description_policy(context) || !results.is_object()) {
    if (listed) {
      for (const JsonValue& chunk : *json) overrides.add(chunk, false);
    }
    return recompose(results, nullptr, CatalogView(catalog, overrides), options);
  }
  static const JsonValue::array_t no_entries;
  const JsonValue::array_t& entries = listed ? json->get_ref<const JsonValue::array_t&>() : no_entries;
  const ListedFiles* files = catalog_dict.files;
  const auto steps = files != nullptr ? policies::description_reinstate_steps(
                                            context, entries, std::span<const std::string>(files->paths))
                                      : policies::description_reinstate_steps(context, entries, *catalog_dict.dict);
  ChunkList chunks;
  chunks.reserve(steps.size());
  for (const policies::ReinstateStep& step : steps) {
    if (step.chunk != nullptr) {
      overrides.add(*step.chunk, step.strip);
      chunks.push_back({step.chunk, nullptr});
    } else {
      const std::string& path = files->paths[step.file];
      overrides.add(path, catalog.find(files->keys[step.file]), step.strip);
      chunks.push_back({nullptr, &path});
    }
  }
  return recompose(results, &chunks, CatalogView(catalog, overrides), options);
}

}  // namespace

std::vector<JsonValue> retrieve_tools_from_index(const policies::PolicyContext& context, const JsonValue& results,
                                                 const build::CatalogIndex& index,
                                                 const std::optional<std::vector<std::string>>& system_enum_values,
                                                 bool score_filter) {
  // The dict of an index has no required-enum members, so the options read
  // nothing from it; only description reinstatement reads its "json" chunks,
  // which are listed without making it. With the system or MCP policy a
  // description policy, most files are read: each is parsed when first asked
  // about instead of checked and parsed again.
  const JsonValue no_members = JsonValue::object();
  const bool reinstating = policies::has_description_policy(context);
  const bool most_read = policies::is_description_policy(context.system_policy) ||
                         policies::is_description_policy(context.mcp_policy);
  const IndexChunks chunks(index, most_read);
  RetrieveOptions options = options_for_keys(
      context, no_members, chunks.held_keys(), [&](std::string_view key) { return chunks.has(key); },
      system_enum_values);
  options.score_filter = score_filter;
  std::optional<ListedFiles> files;
  if (reinstating) files.emplace(chunks, paths::catalog_prefix());
  return reinstate_and_recompose(context, results, ReinstateCatalog{nullptr, files ? &*files : nullptr}, chunks,
                                 options);
}

// ---- Removed-chunk report -------------------------------------------------------------

std::optional<std::string> chunk_survivor_key(const JsonValue& chunk, std::string_view kind) {
  if (!chunk.is_object()) return std::nullopt;
  if (const std::string* path = support::json::find_string(chunk, "file_path")) {
    if (auto key = paths::to_decomposed_key(*path)) return key;
    return *path;
  }
  if (kind == "md") {
    if (const std::string* content = support::json::find_string(chunk, "content")) return "md:content:" + *content;
  }
  return std::nullopt;
}

std::vector<JsonValue> removed_section(const JsonValue& catalog, std::string_view kind, const TextSet& surviving) {
  std::vector<JsonValue> out;
  const JsonValue* section = catalog.is_object() ? support::json::find(catalog, kind) : nullptr;
  if (section == nullptr || !section->is_array()) return out;
  for (const JsonValue& chunk : *section) {
    const auto key = chunk_survivor_key(chunk, kind);
    if (key && surviving.contains(*key)) continue;
    out.push_back(chunk);
  }
  return out;
}

JsonValue removed_chunks(const JsonValue& catalog, const JsonValue& results, bool score_filter) {
  TextSet json_keys;
  TextSet md_keys;
  if (results.is_object()) {
    if (const JsonValue* json = support::json::find(results, "json"); json != nullptr && json->is_array()) {
      for (const JsonValue& chunk : *json) {
        if (!chunk.is_object()) continue;
        if (score_filter && !passes_score_filter(chunk)) continue;
        if (auto key = chunk_survivor_key(chunk, "json")) json_keys.insert(std::move(*key));
      }
    }
    if (const JsonValue* md = support::json::find(results, "md"); md != nullptr && md->is_array()) {
      for (const JsonValue& chunk : *md) {
        if (auto key = chunk_survivor_key(chunk, "md")) md_keys.insert(std::move(*key));
      }
    }
  }
  JsonValue out = JsonValue::object();
  out["json"] = JsonValue(removed_section(catalog, "json", json_keys));
  out["md"] = JsonValue(removed_section(catalog, "md", md_keys));
  return out;
}

// ---- Catalog directory loader -------------------------------------------------

namespace {

// How many directories from the top of a walk keep their handles while it is
// below them. Deeper, only the directory last listed keeps one, and the walk
// opens a directory again when it comes back to list another of its
// subdirectories: so a load holds a bounded number of descriptors whatever
// the depth, and a catalog of usual depth is never reopened.
constexpr std::size_t kHeldLevels = 8;

// One directory on the walk's current path, from its start down.
struct Level {
  std::string name;  // as its parent listed it; empty for the start
  files::DirId id;
  std::optional<files::Dir> handle;  // held at the top levels and at the deepest
};

bool on_path(std::span<const Level> path, const files::DirId& id) {
  return std::ranges::any_of(path, [&](const Level& level) { return level.id == id; });
}

}  // namespace

support::Result<JsonValue> load_catalog_from_dir(std::string_view dir) {
  const auto not_found = [&] { return support::fail("Directory not found: " + support::utf8::excerpt(dir)); };
  // The start stays open for the whole load, so a move of the directory
  // cannot split it: everything below is opened from it.
  auto opened = files::Dir::open(files::Path{std::string(dir)});
  if (!opened) return not_found();
  const paths::PathConfig config = paths::snapshot();

  JsonValue json_chunks = JsonValue::array();
  JsonValue md_chunks = JsonValue::array();
  // The first admitted file that fails, reported once the walk is done: a
  // failing listing anywhere comes first. No file is read after it.
  std::optional<std::string> file_error;
  // Whether an entry went between its listing and its use.
  bool vanished = false;

  // Files are read as their directory lists them, through its handle. Only
  // regular files are read, and never a writer's temporary file; one gone
  // since its listing is passed over, and any other failure fails the load.
  const auto take_file = [&](const files::Dir& folder, const files::DirEntry& entry) {
    if (file_error) return;
    const std::string path_text = support::utf8::sanitize(entry.path.native());
    const auto key = paths::to_decomposed_key(path_text);
    const bool skills_key = paths::to_skills_decomposed_key(path_text).has_value();
    if (!key && !skills_key) return;

    const auto ext = extension_of(entry.name);
    const bool is_md = extension_matches(ext, config.md_ext) &&
                       ((skills_key && entry.name != "document.json") || key.has_value());
    if (!is_md && !(key && extension_matches(ext, config.json_ext))) return;
    auto text = folder.read_listed_file(entry, files::Removed::gives_nothing);
    if (!text) {
      file_error = std::move(text.error());
      return;
    }
    if (!*text) {
      vanished = true;
      return;
    }
    if (is_md) {
      md_chunks.push_back(markdown_chunk(std::move(**text), path_text, support::utf8::sanitize(entry.name)));
      return;
    }
    auto content = support::json::parse(**text);
    if (!content) {
      file_error = std::move(content.error());
      return;
    }
    json_chunks.push_back(json_chunk(std::move(*content), line_count(**text), path_text, *key));
  };

  // Depth first from the last-listed subdirectory. Links to directories are
  // followed, except back into a directory on the current path: that would
  // be a cycle, and it is cut there. Every pending directory was listed by a
  // directory on the current path, `parent` levels down from the start.
  struct Pending {
    std::size_t parent;
    files::DirEntry entry;
  };
  std::vector<Pending> stack;
  std::vector<Level> path;
  path.push_back({"", opened->id(), std::move(*opened)});

  // Lists the deepest directory of the path, which holds its handle.
  const auto walk = [&]() -> support::Status {
    const files::Dir& folder = *path.back().handle;
    auto entries = folder.list_if_present();
    if (!entries) return support::fail(std::move(entries.error()));
    if (!*entries) {
      // Removed since it was opened. A directory below is passed over, which
      // may leave part of the catalog; the catalog directory itself is missing.
      if (path.size() == 1) return not_found();
      vanished = true;
      return {};
    }
    for (files::DirEntry& entry : **entries) {
      bool directory = entry.type == files::FileType::directory;
      if (entry.type == files::FileType::symlink) {
        const auto info = folder.stat(entry.name);
        directory = info && info->type == files::FileType::directory;
      }
      if (directory) {
        stack.push_back({path.size() - 1, std::move(entry)});
      } else {
        take_file(folder, entry);
      }
    }
    return {};
  };

  // Cuts the path back to the directory that listed `pending` and gives its
  // handle: held, or reopened up from the deepest directory, else down by
  // name from the deepest level that is held. Null when it is no longer there.
  const auto back_to = [&](const Pending& pending) -> support::Result<const files::Dir*> {
    const std::size_t level = pending.parent;
    if (!path[level].handle) {
      const files::Path shown = pending.entry.path.parent_path();
      std::vector<std::string> steps(path.size() - 1 - level, "..");
      auto reopened = path.back().handle->reopen(steps, path[level].id, shown);
      if (!reopened || !*reopened) {
        steps.clear();
        for (std::size_t i = kHeldLevels; i <= level; ++i) steps.push_back(path[i].name);
        reopened = path[kHeldLevels - 1].handle->reopen(steps, path[level].id, shown);
      }
      if (!reopened) return std::unexpected(std::move(reopened.error()));
      path.resize(level + 1);
      if (!*reopened) return nullptr;
      path[level].handle = std::move(**reopened);
    }
    path.resize(level + 1);
    return &*path[level].handle;
  };

  if (auto walked = walk(); !walked) return std::unexpected(std::move(walked.error()));
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    auto parent = back_to(current);
    if (!parent) return support::fail(std::move(parent.error()));
    auto folder = *parent ? (*parent)->open_listed_dir(current.entry, files::Removed::gives_nothing)
                          : support::Result<std::optional<files::Dir>>{};
    if (!folder) return support::fail(std::move(folder.error()));
    if (!*folder) {
      vanished = true;
      continue;
    }
    if (on_path(path, (*folder)->id())) continue;
    if (path.size() > kHeldLevels) path.back().handle.reset();
    const files::DirId id = (*folder)->id();
    path.push_back({std::move(current.entry.name), id, std::move(**folder)});
    if (auto walked = walk(); !walked) return std::unexpected(std::move(walked.error()));
  }
  if (file_error) return support::fail(std::move(*file_error));

  // Entries that went with the catalog directory itself, removed while it was
  // read, mean it is missing, not that it holds less.
  if (vanished && path.front().handle->removed()) return not_found();
  if (json_chunks.empty() && md_chunks.empty()) {
    support::warn_line("Warning: No .json or .md files found in " + std::string(dir));
  }
  JsonValue out = JsonValue::object();
  out["json"] = std::move(json_chunks);
  out["md"] = std::move(md_chunks);
  return out;
}

}  // namespace retrieve
