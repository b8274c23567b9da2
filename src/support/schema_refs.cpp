#include "support/schema_refs.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "support/schema_keywords.hpp"
#include "support/uri.hpp"

namespace support::schema_refs {

namespace {

using support::schema_keywords::key_is;
using support::schema_keywords::Place;
using support::schema_keywords::place_of_member;

// One step from the root: a member's key, or an array element's position.
struct Step {
  std::string_view key;
  std::size_t index = 0;
  bool indexed = false;
};

// The root, or a sub-schema with an "$id" of its own, and the URI it is
// known by (its fragment dropped).
struct Resource {
  Tokens at;
  const JsonValue* value = nullptr;
  std::string uri;
};

// A reference as the walk meets it, resolved once every resource and anchor
// is known: a reference may name one that comes later.
struct Found {
  Tokens at;
  std::string_view keyword;
  std::string_view text;
  std::size_t resource;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// The pointers read from one resource, or from every resource of one URI, as
// a tree of their tokens after decoding: two spellings of one pointer end at
// one node, and pointers sharing a beginning are walked together.
struct PointerTree {
  struct Node {
    std::size_t parent = 0;
    std::string token;
    TextMap<std::size_t> children;
    // Children naming an array element with leading zeros ("01"), which a
    // lookup by the element's position would miss.
    std::vector<std::size_t> padded;
    // The set of places of the pointer ending here, if one does.
    std::optional<std::size_t> places;
  };
  std::vector<Node> nodes = std::vector<Node>(1);
  std::vector<std::size_t> resources;  // where the pointers are read, in walk order

  std::size_t insert(Tokens tokens) {
    std::size_t at = 0;
    for (std::string& token : tokens) {
      if (const auto it = nodes[at].children.find(token); it != nodes[at].children.end()) {
        at = it->second;
        continue;
      }
      const std::size_t next = nodes.size();
      if (token.size() > 1 && token.front() == '0' &&
          std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; })) {
        nodes[at].padded.push_back(next);
      }
      nodes[at].children.emplace(token, next);
      nodes.push_back({at, std::move(token), {}, {}, {}});
      at = next;
    }
    return at;
  }

  // The tokens of `node` from the input root, the resource standing at `base`.
  Tokens tokens(std::size_t node, const Tokens& base) const {
    std::size_t depth = 0;
    for (std::size_t at = node; at != 0; at = nodes[at].parent) ++depth;
    Tokens out(base.size() + depth);
    std::ranges::copy(base, out.begin());
    for (std::size_t at = node; at != 0; at = nodes[at].parent) out[base.size() + --depth] = nodes[at].token;
    return out;
  }
};

class Collector {
 public:
  explicit Collector(Data data) : data_(data) {}

  Index run(const JsonValue& root) {
    Resource& input = resources_.emplace_back();
    input.value = &root;
    input.uri = kInputBase;
    walk(root, 0);
    for (std::size_t i = 0; i < resources_.size(); ++i) by_uri_[resources_[i].uri].push_back(i);
    local_trees_.resize(resources_.size());
    Index out;
    out.references.reserve(found_.size());
    for (Found& found : found_) {
      const std::size_t places = places_of(found, out.places);
      out.references.push_back({std::move(found.at), places});
    }
    // Every pointer into a resource is read against what the resource holds
    // at once, so the work is bounded by the schema rather than by
    // resources times pointers.
    for (const PointerTree& tree : trees_) {
      for (const std::size_t resource : tree.resources) reach(tree, resources_[resource], out);
    }
    return out;
  }

 private:
  void walk(const JsonValue& value, std::size_t resource) {
    if (value.is_array()) {
      std::size_t index = 0;
      for (const JsonValue& element : value) {
        path_.push_back({{}, index++, true});
        walk(element, resource);
        path_.pop_back();
      }
      return;
    }
    if (!value.is_object()) return;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    // The "$id" first: the object's own references resolve against it.
    if (const auto it = members.find("$id"); it != members.end() && it->second.is_string()) {
      resource = identified(it->second.get_ref<const std::string&>(), resource, value);
    }
    for (const auto& [key, member] : members) {
      if (key.starts_with('$') && member.is_string()) {
        keyword(key, member.get_ref<const std::string&>(), resource);
        continue;
      }
      const Place place = place_of_member(Place::schema, key, member);
      if (data_ == Data::skip && place == Place::data) continue;
      path_.push_back({key});
      if (place == Place::names || place == Place::names_or_lists) {
        // Names here are no keywords: only their values are schemas.
        for (const auto& [name, schema] : member.get_ref<const JsonValue::object_t&>()) {
          if (data_ == Data::skip && place_of_member(place, name, schema) == Place::data) continue;
          path_.push_back({name});
          walk(schema, resource);
          path_.pop_back();
        }
      } else {
        walk(member, resource);
      }
      path_.pop_back();
    }
  }

  // The resource in force inside an object whose "$id" is `id`.
  std::size_t identified(std::string_view id, std::size_t resource, const JsonValue& value) {
    if (!names_resource(id)) {
      if (id.size() > 1) anchors_[support::json_pointer::percent_decoded(id.substr(1))].push_back(tokens());
      return resource;
    }
    std::string uri = support::uri::resolve(resources_[resource].uri, id);
    if (const std::size_t hash = uri.find('#'); hash != std::string::npos) {
      // "other.json#name" (drafts 6 and 7): a base and an anchor at once.
      if (hash + 1 < uri.size() && uri[hash + 1] != '/') {
        anchors_[support::json_pointer::percent_decoded(std::string_view(uri).substr(hash + 1))].push_back(tokens());
      }
      uri.erase(hash);
    }
    if (path_.empty()) {
      resources_.front().uri = std::move(uri);
      return 0;
    }
    resources_.push_back({tokens(), &value, std::move(uri)});
    return resources_.size() - 1;
  }

  // "$anchor" and "$dynamicAnchor" name the object holding them, by which
  // references reach it.
  void keyword(std::string_view key, std::string_view text, std::size_t resource) {
    if (key_is(key, "$anchor") || key_is(key, "$dynamicAnchor")) {
      anchors_[std::string(text)].push_back(tokens());
    } else if (support::schema_keywords::is_reference(key)) {
      found_.push_back({tokens(), key, text, resource});
    }
  }

  Tokens tokens() const {
    Tokens out;
    out.reserve(path_.size());
    for (const Step& step : path_) {
      if (step.indexed) {
        out.push_back(std::to_string(step.index));
      } else {
        out.emplace_back(step.key);
      }
    }
    return out;
  }

  // The places of the anchor name `fragment` (percent-encoded as written).
  std::size_t anchored(std::string_view fragment, std::vector<Places>& places) {
    std::string name = support::json_pointer::percent_decoded(fragment);
    if (const auto it = by_name_.find(name); it != by_name_.end()) return it->second;
    Places found;
    if (const auto it = anchors_.find(name); it != anchors_.end()) found = std::move(it->second);
    return remember(by_name_, std::move(name), std::move(found), places);
  }

  static std::size_t remember(TextMap<std::size_t>& known, std::string key, Places found, std::vector<Places>& places) {
    places.push_back(std::move(found));
    known.emplace(std::move(key), places.size() - 1);
    return places.size() - 1;
  }

  static std::size_t shared_set(std::optional<std::size_t>& set, Places found, std::vector<Places>& places) {
    if (!set) {
      places.push_back(std::move(found));
      set = places.size() - 1;
    }
    return *set;
  }

  // The set of the pointer `fragment` ("/..." or "") read from the resources
  // of `tree`, filled once every pointer is known.
  static std::size_t pointed(PointerTree& tree, std::string_view fragment, std::vector<Places>& places) {
    auto tokens = support::json_pointer::fragment_tokens(fragment);
    return shared_set(tree.nodes[tree.insert(tokens ? std::move(*tokens) : Tokens{})].places, {}, places);
  }

  PointerTree& tree_of(std::optional<std::size_t>& tree, const std::vector<std::size_t>& resources) {
    if (!tree) {
      trees_.emplace_back().resources = resources;
      tree = trees_.size() - 1;
    }
    return trees_[*tree];
  }

  // Each anchor name, pointer and resolved URI is resolved once; the
  // references naming it again share its places.
  std::size_t places_of(const Found& found, std::vector<Places>& places) {
    // "#" and "$recursiveRef" reach the root: the input's, as the enclosing
    // resource's would be inside it.
    if (key_is(found.keyword, "$recursiveRef")) return shared_set(root_, {Tokens{}}, places);
    const std::size_t hash = found.text.find('#');
    const std::string_view before = found.text.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : found.text.substr(hash + 1);
    const bool named = !fragment.empty() && !fragment.starts_with('/');
    // A dynamic reference to a name is settled at run time: any object
    // anchored so may be the one.
    if (named && (before.empty() || key_is(found.keyword, "$dynamicRef"))) return anchored(fragment, places);
    if (before.empty()) {
      if (fragment.empty()) return shared_set(root_, {Tokens{}}, places);
      return pointed(tree_of(local_trees_[found.resource], {found.resource}), fragment, places);
    }
    const std::string uri(support::uri::without_fragment(support::uri::resolve(resources_[found.resource].uri, found.text)));
    const auto known = by_uri_.find(uri);
    if (known == by_uri_.end()) return shared_set(remote_, {}, places);
    if (named) return anchored(fragment, places);
    return pointed(tree_of(uri_trees_[uri], known->second), fragment, places);
  }

  // Where the pointers of `tree` lead in `resource`: a pointer found whole
  // adds its place to its set; one that leads nowhere adds the deepest place
  // on its way to the stops. Only pairs of a tree node and a value that both
  // exist are visited, and each looks up the smaller of its two sides.
  static void reach(const PointerTree& tree, const Resource& resource, Index& out) {
    std::vector<std::pair<std::size_t, const JsonValue*>> pending{{0, resource.value}};
    while (!pending.empty()) {
      const auto [at, value] = pending.back();
      pending.pop_back();
      const PointerTree::Node& node = tree.nodes[at];
      if (node.places) out.places[*node.places].push_back(tree.tokens(at, resource.at));
      if (node.children.empty()) continue;
      if (!value->is_structured()) {
        out.stops.push_back(tree.tokens(at, resource.at));
        continue;
      }
      std::size_t found = 0;
      const auto follow = [&](std::size_t child, const JsonValue* next) {
        if (next == nullptr) return;
        pending.emplace_back(child, next);
        ++found;
      };
      if (value->is_object() && node.children.size() > value->size()) {
        for (const auto& [key, member] : value->get_ref<const JsonValue::object_t&>()) {
          if (const auto it = node.children.find(key); it != node.children.end()) follow(it->second, &member);
        }
      } else if (value->is_array() && node.children.size() > value->size()) {
        const auto& elements = value->get_ref<const JsonValue::array_t&>();
        for (std::size_t i = 0; i < elements.size(); ++i) {
          if (const auto it = node.children.find(std::to_string(i)); it != node.children.end()) {
            follow(it->second, &elements[i]);
          }
        }
        for (const std::size_t child : node.padded) follow(child, support::json_pointer::step(*value, tree.nodes[child].token));
      } else {
        for (const auto& [token, child] : node.children) follow(child, support::json_pointer::step(*value, token));
      }
      if (found < node.children.size()) out.stops.push_back(tree.tokens(at, resource.at));
    }
  }

  Data data_;
  std::vector<Step> path_;
  std::vector<Resource> resources_;
  TextMap<std::vector<std::size_t>> by_uri_;  // the resources known by each URI, in walk order
  TextMap<Places> anchors_;
  std::vector<Found> found_;
  // Where each resolved name already stands in the index's places.
  TextMap<std::size_t> by_name_;
  std::optional<std::size_t> root_;
  std::optional<std::size_t> remote_;
  // The pointers read from each resource ("#/...") and from each URI.
  std::vector<PointerTree> trees_;
  std::vector<std::optional<std::size_t>> local_trees_;  // by resource
  TextMap<std::optional<std::size_t>> uri_trees_;
};

}  // namespace

bool names_resource(std::string_view id) { return !id.empty() && !id.starts_with('#'); }

Index index(const JsonValue& input_schema, Data data) { return Collector(data).run(input_schema); }

}  // namespace support::schema_refs
