#include "support/schema_refs.hpp"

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

class Collector {
 public:
  explicit Collector(Data data) : data_(data) {}

  Index run(const JsonValue& root) {
    resources_.emplace_back().uri = kInputBase;
    walk(root, 0);
    for (std::size_t i = 0; i < resources_.size(); ++i) by_uri_.emplace(resources_[i].uri, i);
    Index out;
    out.references.reserve(found_.size());
    for (Found& found : found_) {
      const std::size_t places = places_of(found, out.places);
      out.references.push_back({std::move(found.at), places});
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
      resource = identified(it->second.get_ref<const std::string&>(), resource);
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
  std::size_t identified(std::string_view id, std::size_t resource) {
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
    resources_.push_back({tokens(), std::move(uri)});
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

  // `pointer` (a fragment "/..." or "") read from the resource at `base`.
  static Tokens below(const Tokens& base, std::string_view pointer) {
    auto tokens = support::json_pointer::fragment_tokens(pointer);
    if (!tokens) return base;
    if (base.empty()) return std::move(*tokens);
    Tokens out;
    out.reserve(base.size() + tokens->size());
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), std::make_move_iterator(tokens->begin()), std::make_move_iterator(tokens->end()));
    return out;
  }

  std::size_t root(std::vector<Places>& places) {
    if (!root_) {
      places.push_back({Tokens{}});
      root_ = places.size() - 1;
    }
    return *root_;
  }

  // Each anchor name, local pointer and resolved URI is resolved once; the
  // references naming it again share its places.
  std::size_t places_of(const Found& found, std::vector<Places>& places) {
    // "#" and "$recursiveRef" reach the root: the input's, as the enclosing
    // resource's would be inside it.
    if (key_is(found.keyword, "$recursiveRef")) return root(places);
    const std::size_t hash = found.text.find('#');
    const std::string_view before = found.text.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : found.text.substr(hash + 1);
    const bool named = !fragment.empty() && !fragment.starts_with('/');
    // A dynamic reference to a name is settled at run time: any object
    // anchored so may be the one.
    if (named && (before.empty() || key_is(found.keyword, "$dynamicRef"))) return anchored(fragment, places);
    if (before.empty()) {
      if (fragment.empty()) return root(places);
      std::string key = std::to_string(found.resource);
      key += '#';
      key += fragment;
      if (const auto it = by_pointer_.find(key); it != by_pointer_.end()) return it->second;
      return remember(by_pointer_, std::move(key), {below(resources_[found.resource].at, fragment)}, places);
    }
    std::string key(support::uri::without_fragment(support::uri::resolve(resources_[found.resource].uri, found.text)));
    const std::size_t uri_size = key.size();
    key += '#';
    key += fragment;
    if (const auto it = by_uri_fragment_.find(key); it != by_uri_fragment_.end()) return it->second;
    const auto [first, last] = by_uri_.equal_range(key.substr(0, uri_size));
    if (first == last) return remember(by_uri_fragment_, std::move(key), {}, places);  // remote
    if (named) {
      const std::size_t anchor = anchored(fragment, places);
      by_uri_fragment_.emplace(std::move(key), anchor);
      return anchor;
    }
    Places found_places;
    for (auto it = first; it != last; ++it) found_places.push_back(below(resources_[it->second].at, fragment));
    return remember(by_uri_fragment_, std::move(key), std::move(found_places), places);
  }

  Data data_;
  std::vector<Step> path_;
  std::vector<Resource> resources_;
  std::unordered_multimap<std::string, std::size_t> by_uri_;
  TextMap<Places> anchors_;
  std::vector<Found> found_;
  // Where each resolved name already stands in the index's places: anchor
  // names, "<resource>#<pointer>", and "<uri>#<fragment>".
  TextMap<std::size_t> by_name_;
  TextMap<std::size_t> by_pointer_;
  TextMap<std::size_t> by_uri_fragment_;
  std::optional<std::size_t> root_;
};

}  // namespace

bool names_resource(std::string_view id) { return !id.empty() && !id.starts_with('#'); }

Index index(const JsonValue& input_schema, Data data) { return Collector(data).run(input_schema); }

}  // namespace support::schema_refs
