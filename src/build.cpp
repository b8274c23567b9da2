/*
 * Splits each tool entry's input schema into a root schema plus one file per optional property,
 * and packs the results into a catalog index of named text files. Two walks make the same split:
 * Walker rewrites an owned JsonValue and collects PropertyFileEntry values, and TextWalker writes
 * the decomposition straight to pretty text. Both descend through allOf/anyOf/oneOf, items,
 * contains, propertyNames, additionalProperties, patternProperties and properties. A property
 * stays in place when its parent lists it as required or a reference reaches it (per Referenced);
 * otherwise it is wrapped back up through its path into a standalone file, and files whose keys
 * collide are merged into the first in walk order. build_catalog_index inserts full schemas, enum
 * files, decomposed files and tools.json into one map in a fixed order, and CatalogIndex turns
 * that map into chunk lists or a serializable value.
 */
#include "build.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "json_util.hpp"
#include "paths.hpp"
#include "support/json_pointer.hpp"
#include "support/schema_keywords.hpp"
#include "support/schema_merge.hpp"
#include "support/schema_refs.hpp"

namespace build {

namespace {

using Object = JsonValue::object_t;

// A missing or non-string "id" gives an empty id, which then appears as it is in every key and
// file built for the entry.
std::string entry_tool_id(const JsonValue& entry) {
  const std::string* id = support::json::find_string(entry, "id");
  return id ? *id : std::string();
}

// Builds {key: value}; build_property_file uses it to wrap a schema one level back up its path.
JsonValue single_member(std::string_view key, JsonValue value) {
  Object object;
  object.emplace(key, std::move(value));
  return JsonValue(std::move(object));
}

// Wraps `value` as the only element of a new array.
JsonValue single_element(JsonValue value) {
  JsonValue array = JsonValue::array();
  array.push_back(std::move(value));
  return array;
}

using support::json_pointer::Tokens;
using support::schema_keywords::is_kept_whole;

// Unions and tuples wider than this are kept whole: each property file holds
// its union at full length.
constexpr std::size_t kWidestCut = 64;

// Arrays this narrow are walked element by element; wider ones are written whole, so nothing
// inside them is split out.
bool cuts_into(const JsonValue& array) { return array.size() <= kWidestCut; }

// The places that the references of one input schema reach. A property at or
// above such a place stays where it is, or the reference would dangle. The
// places are held as a tree of their tokens, so that asking costs the length
// of the pointer asked about, however many references there are.
class Referenced {
 public:
  // A null schema leaves the tree empty, so any() is false and holds() is false for every pointer;
  // process_node and handle_miscellaneous_keywords build it this way.
  explicit Referenced(const JsonValue* schema) {
    if (schema == nullptr) return;
    // Every set of places is named by some reference, and held once however
    // many name it.
    const auto index = support::schema_refs::index(*schema, support::schema_refs::Data::read);
    for (const auto& places : index.places) {
      for (const Tokens& target : places) insert(target);
    }
    // A pointer that leads nowhere still keeps the properties on its way.
    for (const Tokens& stop : index.stops) insert(stop);
  }

  // True once any place was inserted, even an empty one, because insert always creates the root.
  bool any() const { return !nodes_.empty(); }

  // Whether some place lies at or below `pointer`.
  bool holds(const Tokens& pointer) const {
    if (nodes_.empty()) return false;
    // Follows the pointer from the root one edge per token, so it holds only when the pointer is a
    // prefix of some inserted place. Example: with ["properties","a","items"] inserted,
    // ["properties","a"] holds, but ["properties","b"] fails at its second token. An empty pointer
    // holds whenever the tree is non-empty.
    std::size_t at = 0;
    for (const std::string& token : pointer) {
      const auto it = nodes_[at].find(token);
      if (it == nodes_[at].end()) return false;
      at = it->second;
    }
    return true;
  }

 private:
  // Follows existing edges as far as they match, then adds one fresh node per remaining token.
  // Node indices only grow, so stored child indices stay valid, and inserting a known place adds
  // nothing.
  void insert(const Tokens& target) {
    if (nodes_.empty()) nodes_.emplace_back();
    std::size_t at = 0;
    for (const std::string& token : target) {
      const auto it = nodes_[at].find(token);
      if (it != nodes_[at].end()) {
        at = it->second;
        continue;
      }
      // `next` is the index the new node will get. The edge is added before the vector grows,
      // because growing can move the maps that `nodes_[at]` refers to.
      const std::size_t next = nodes_.size();
      nodes_[at].emplace(token, next);
      nodes_.emplace_back();
      at = next;
    }
  }

  // Each node's children by token; node 0 is the root.
  std::vector<std::unordered_map<std::string, std::size_t>> nodes_;
};

// The pointer tokens of one step: the keyword, then the name, pattern or index.
void append_tokens(Tokens& out, std::string_view keyword, std::string_view name, std::optional<std::uint64_t> index,
                   bool named) {
  // Example: a properties step named "a" gives ["properties","a"], an anyOf element at index 2
  // gives ["anyOf","2"], and an object-valued items step gives just ["items"].
  out.emplace_back(keyword);
  if (named) out.emplace_back(name);
  if (index) out.push_back(std::to_string(*index));
}

// The walk works on owned nodes and one path that grows and shrinks, so a
// schema is copied once rather than once per level.
class Walker {
 public:
  // The walker keeps references to `entries` and `referenced`, so both must outlive it. `path` is
  // the list of segments leading to the node first passed to node().
  Walker(std::string_view tool_id, SchemaPath path, std::vector<PropertyFileEntry>& entries,
         const Referenced& referenced)
      : tool_id_(tool_id), path_(std::move(path)), entries_(entries), referenced_(referenced) {}

  JsonValue node(JsonValue node) {
    // The node is taken by value and returned rewritten: each walked subschema is replaced in
    // place, and non-required, unreferenced properties are moved into entries_. Non-objects, and
    // objects is_kept_whole accepts, come back unchanged; the callback reports whether path_ is
    // non-empty.
    if (!node.is_object()) return node;
    Object& object = node.get_ref<Object&>();
    if (is_kept_whole(object, [&] { return !path_.empty(); })) return node;

    for (const char* keyword : {"allOf", "anyOf", "oneOf"}) {
      if (const auto it = object.find(keyword); it != object.end() && it->second.is_array()) {
        elements(it->second, keyword);
      }
    }
    if (const auto it = object.find("items"); it != object.end()) {
      if (it->second.is_array()) {
        elements(it->second, "items");
      } else if (it->second.is_object()) {
        child(it->second, segment("items"));
      }
    }
    miscellaneous(object);
    // Properties are walked after the other keywords, so files split from inside combinators and
    // items come earlier in entries_. That order decides which file of a shared key receives the
    // merge.
    if (const auto it = object.find("properties"); it != object.end() && it->second.is_object()) {
      // The member is moved out, rebuilt with only the kept properties and put back. The parent's
      // "required" list is read from `object` meanwhile, which the move does not disturb.
      it->second = properties(std::move(it->second), object);
    }
    return node;
  }

  // Public so that handle_miscellaneous_keywords can walk just these keywords of a node without
  // touching its combinators, items or properties.
  void miscellaneous(Object& object) {
    for (const char* keyword : {"contains", "propertyNames", "additionalProperties"}) {
      if (const auto it = object.find(keyword); it != object.end() && it->second.is_object()) {
        child(it->second, segment(keyword));
      }
    }
    if (const auto it = object.find("patternProperties"); it != object.end() && it->second.is_object()) {
      // Pattern properties are walked but never split off themselves; only named properties below
      // them can be.
      for (auto& [pattern, schema] : it->second.get_ref<Object&>()) {
        child(schema, segment("patternProperties", Object{{"pattern", pattern}}));
      }
    }
  }

 private:
  // The segment is pushed so that anything split from inside records its full path, then popped so
  // that path_ ends at the parent again.
  void child(JsonValue& slot, SchemaSegment seg) {
    path_.push_back(std::move(seg));
    slot = node(std::move(slot));
    path_.pop_back();
  }

  void elements(JsonValue& array, const char* keyword) {
    // An array too wide to cut is left as it is, elements included.
    if (!cuts_into(array)) return;
    const std::uint64_t length = array.size();
    std::uint64_t index = 0;
    for (JsonValue& element : array) {
      // Each element's segment carries its index and the array length, so that build_property_file
      // can put a split-out schema back at the same position among padding.
      child(element, segment(keyword, Object{{"index", index}, {"length", length}}));
      ++index;
    }
  }

  // Whether a reference reaches the property the path ends at, or a place inside it.
  bool is_referenced() const {
    if (!referenced_.any()) return false;
    Tokens pointer;
    // Segments without a "type" add no tokens. A patternProperties segment contributes its pattern
    // in the name's place.
    for (const SchemaSegment& seg : path_) {
      const std::string* type = support::json::find_string(seg, "type");
      if (type == nullptr) continue;
      const std::string* name = support::json::find_string(seg, *type == "properties" ? "name" : "pattern");
      const JsonValue* index = support::json::find(seg, "index");
      append_tokens(pointer, *type, name ? std::string_view(*name) : std::string_view(),
                    index && index->is_number_unsigned() ? std::optional(index->get<std::uint64_t>()) : std::nullopt,
                    *type == "properties" || *type == "patternProperties");
    }
    return referenced_.holds(pointer);
  }

  bool is_required(const std::vector<const std::string*>& required, const std::string& name) {
    // Linear scan over the parent's required names, compared by value.
    return std::any_of(required.begin(), required.end(), [&](const std::string* r) { return *r == name; });
  }

  JsonValue properties(JsonValue props, const Object& parent) {
    // Holds pointers into the parent's "required" array. They stay valid because only the
    // "properties" member is moved during the loop.
    std::vector<const std::string*> required;
    if (const auto it = parent.find("required"); it != parent.end() && it->second.is_array()) {
      for (const JsonValue& name : it->second) {
        if (name.is_string()) required.push_back(&name.get_ref<const std::string&>());
      }
    }
    Object kept;
    for (auto& [name, schema] : props.get_ref<Object&>()) {
      path_.push_back(segment("properties", Object{{"name", name}}));
      // Each property is walked before the keep-or-split choice, so its own optional properties
      // are split out first and land in entries_ ahead of it, and its file holds the already
      // stripped schema.
      JsonValue processed = node(std::move(schema));
      // is_referenced sees this property's segment, since it was pushed just above.
      if (is_required(required, name) || is_referenced()) {
        kept.emplace(name, std::move(processed));
      } else {
        // path_ still ends with this property's segment, so the file's path, and the key derived
        // from it later, names the property.
        JsonValue file = build_property_file(tool_id_, path_, std::move(processed));
        entries_.push_back({path_, std::move(file)});
      }
      path_.pop_back();
    }
    // Only required or referenced properties remain; when every property is split out, the member
    // becomes {}.
    return JsonValue(std::move(kept));
  }

  // A view: the caller's id string must outlive the walker.
  std::string_view tool_id_;
  SchemaPath path_;
  std::vector<PropertyFileEntry>& entries_;
  const Referenced& referenced_;
};

// One step of the way to a node, as its SchemaSegment tells it.
struct Step {
  // Views into the walked value's keys or into string literals, valid only while TextWalker's walk
  // over that value lasts.
  std::string_view keyword;
  // The property's name or the pattern.
  std::string_view name;
  // An element of an array ("allOf", "anyOf", "oneOf", an "items" array):
  // its position and the array's length.
  bool indexed = false;
  // Meaningful only when `indexed`; position among `length` elements, used for padding in
  // property_file.
  std::size_t index = 0;
  std::size_t length = 0;

  // Only named steps add a segment to a property file's key, and only they open an inner object
  // around the key in property_file.
  bool named() const { return keyword == "properties" || keyword == "patternProperties"; }
  // Levels of nesting its wrapping in a property file adds.
  int depth() const { return named() || indexed ? 2 : 1; }
};

// Two spaces per level: level 1 is two spaces and level 3 is six.
void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The decomposition written straight as text: each node's root form is
// written pretty at the level it will stand at, into its parent's text when
// it stays there or into its property file. Its walk is Walker's; members
// are then written in key order, the walked ones from their texts.
class TextWalker {
 public:
  // Trailing slashes are dropped so that key() inserts exactly one '/' after the prefix, as
  // property_file_key does.
  TextWalker(std::string_view tool_id, std::string_view prefix, std::string_view json_ext,
             std::vector<std::pair<std::string, std::string>>& files, const Referenced& referenced)
      : tool_id_(tool_id), prefix_(prefix), json_ext_(json_ext), files_(files), referenced_(referenced) {
    while (prefix_.ends_with('/')) prefix_.remove_suffix(1);
  }

  // Writes `value` with its opening token where `out` already stands, inner members at level + 1
  // and the closing brace at `level`.
  void node(const JsonValue& value, int level, std::string& out) {
    if (!value.is_object()) {
      support::json::append_pretty(out, value, level);
      return;
    }
    const Object& object = value.get_ref<const Object&>();
    if (is_kept_whole(object, [&] { return !path_.empty(); })) {
      support::json::append_pretty(out, value, level);
      return;
    }
    // The walked members' texts, by the address of their keys.
    std::vector<std::pair<const std::string*, std::string>> walked;
    const auto member = [&](std::string_view key) -> const std::pair<std::string, JsonValue>* {
      const auto it = object.find(key);
      return it == object.end() ? nullptr : &*it;
    };
    // Adds an empty text slot for the member and returns it for writing. Each returned reference
    // is used only in the one call it is passed to, because the next emplace_back can move the
    // vector.
    const auto text_of = [&](const std::pair<std::string, JsonValue>& m) -> std::string& {
      return walked.emplace_back(&m.first, std::string()).second;
    };

    for (const char* keyword : {"allOf", "anyOf", "oneOf"}) {
      // Walked members are values inside this object, so their texts are written one level deeper
      // than the object.
      if (const auto* m = member(keyword); m && m->second.is_array()) elements(m->second, keyword, level + 1, text_of(*m));
    }
    if (const auto* m = member("items")) {
      if (m->second.is_array()) {
        elements(m->second, "items", level + 1, text_of(*m));
      } else if (m->second.is_object()) {
        child(m->second, Step{"items", {}, false}, level + 1, text_of(*m));
      }
    }
    for (const char* keyword : {"contains", "propertyNames", "additionalProperties"}) {
      if (const auto* m = member(keyword); m && m->second.is_object()) {
        child(m->second, Step{keyword, {}, false}, level + 1, text_of(*m));
      }
    }
    if (const auto* m = member("patternProperties"); m && m->second.is_object()) {
      patterns(m->second.get_ref<const Object&>(), level + 1, text_of(*m));
    }
    if (const auto* m = member("properties"); m && m->second.is_object()) {
      properties(m->second.get_ref<const Object&>(), object, level + 1, text_of(*m));
    }

    // An empty object is written "{}" with no inner lines.
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    // Members are written in the object's own iteration order: walked ones from their saved texts,
    // the rest through append_pretty. A comma comes before every member but the first.
    for (const auto& [key, item] : object) {
      if (!first) out += ',';
      first = false;
      out += '\n';
      indent(out, level + 1);
      support::json::append_quoted(out, key);
      out += ": ";
      const auto it = std::find_if(walked.begin(), walked.end(), [&](const auto& w) { return w.first == &key; });
      if (it != walked.end()) {
        out += it->second;
      } else {
        support::json::append_pretty(out, item, level + 1);
      }
    }
    out += '\n';
    indent(out, level);
    out += '}';
  }

 private:
  void child(const JsonValue& value, Step step, int level, std::string& out) {
    path_.push_back(step);
    node(value, level, out);
    path_.pop_back();
  }

  // An array member at `level`, every element walked.
  void elements(const JsonValue& array, std::string_view keyword, int level, std::string& out) {
    // Empty arrays and arrays too wide to cut are written whole, as Walker leaves them.
    const auto& items = array.get_ref<const JsonValue::array_t&>();
    if (items.empty() || !cuts_into(array)) {
      support::json::append_pretty(out, array, level);
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      out += '\n';
      indent(out, level + 1);
      // Element steps carry their index and the array length so that property_file can pad the
      // other positions.
      child(items[i], Step{keyword, {}, true, i, items.size()}, level + 1, out);
    }
    out += '\n';
    indent(out, level);
    out += ']';
  }

  // Object members at `level`: `kept(name)` tells which stay, the others go
  // to property files.
  template <class Kept>
  void members(const Object& object, std::string_view keyword, int level, std::string& out, Kept&& kept) {
    // The opening brace is written together with the first kept member, so an object whose members
    // all go to files is written as {}.
    bool any = false;
    for (const auto& [name, schema] : object) {
      // The step is pushed before kept() is asked, because is_referenced reads path_ with this
      // member on it.
      path_.push_back(Step{keyword, name});
      if (kept(name)) {
        out += any ? ",\n" : "{\n";
        any = true;
        indent(out, level + 1);
        support::json::append_quoted(out, name);
        out += ": ";
        node(schema, level + 1, out);
      } else {
        // The split member's text goes only into its own file; the parent keeps no trace of it.
        property_file(schema);
      }
      path_.pop_back();
    }
    if (!any) {
      out += "{}";
      return;
    }
    out += '\n';
    indent(out, level);
    out += '}';
  }

  void patterns(const Object& object, int level, std::string& out) {
    // Every pattern property is kept, matching Walker, which walks them but never splits them.
    members(object, "patternProperties", level, out, [](const std::string&) { return true; });
  }

  void properties(const Object& props, const Object& parent, int level, std::string& out) {
    std::vector<const std::string*> required;
    if (const auto it = parent.find("required"); it != parent.end() && it->second.is_array()) {
      for (const JsonValue& name : it->second) {
        if (name.is_string()) required.push_back(&name.get_ref<const std::string&>());
      }
    }
    // The same keep rule as Walker::properties: the member is named in the parent's "required"
    // list, or a reference reaches it.
    members(props, "properties", level, out, [&](const std::string& name) {
      return std::any_of(required.begin(), required.end(), [&](const std::string* r) { return *r == name; }) ||
             is_referenced();
    });
  }

  // Whether a reference reaches the property the path ends at, or a place inside it.
  bool is_referenced() const {
    if (!referenced_.any()) return false;
    Tokens pointer;
    for (const Step& step : path_) {
      // The tokens are built as in Walker::is_referenced, from Steps instead of segments, so both
      // walks keep the same properties.
      append_tokens(pointer, step.keyword, step.name, step.indexed ? std::optional<std::uint64_t>(step.index) : std::nullopt,
                    step.named());
    }
    return referenced_.holds(pointer);
  }

  // The padding of an indexed step's other positions as written at `level`.
  static void append_pad(std::string& text, const Step& step, int level) {
    // schema_merge::padding gives the value that fills every position other than the indexed
    // element.
    support::json::append_pretty(text, support::schema_merge::padding(step.keyword), level);
  }

  // {"id", "inputSchema": the schema wrapped back up through the path, "name"}.
  void property_file(const JsonValue& schema) {
    // Writes each step's wrapper from the top down, the schema at the innermost level, then closes
    // the wrappers bottom up. Example: path [anyOf index 1 length 3, properties "a"] writes
    // {"anyOf": [pad, {"properties": {"a": schema}}, pad]} as inputSchema. `level` goes 1, 3, 5,
    // the schema is written at 5, and the closing pass walks back 3, 1.
    std::string text = "{\n  \"id\": ";
    support::json::append_quoted(text, tool_id_);
    text += ",\n  \"inputSchema\": ";
    int level = 1;
    for (const Step& step : path_) {
      text += "{\n";
      indent(text, level + 1);
      support::json::append_quoted(text, step.keyword);
      text += ": ";
      if (step.named()) {
        text += "{\n";
        indent(text, level + 2);
        support::json::append_quoted(text, step.name);
        text += ": ";
      } else if (step.indexed) {
        text += '[';
        // One padding value, each followed by a comma, for every position before the step's index.
        for (std::size_t i = 0; i < step.index; ++i) {
          text += '\n';
          indent(text, level + 2);
          append_pad(text, step, level + 2);
          text += ',';
        }
        text += '\n';
        indent(text, level + 2);
      }
      // A named or indexed step opens two levels (outer object plus inner object or array); any
      // other step opens one.
      level += step.depth();
    }
    node(schema, level, text);
    // Closing runs over the steps in reverse, undoing each step's depth so that every bracket
    // lands at the indent of its opening line.
    for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
      level -= step->depth();
      // Padding for the positions after the index, up to the array's length; the loop runs only
      // for indexed steps.
      for (std::size_t i = step->index + 1; step->indexed && i < step->length; ++i) {
        text += ",\n";
        indent(text, level + 2);
        append_pad(text, *step, level + 2);
      }
      if (step->named() || step->indexed) {
        text += '\n';
        indent(text, level + 1);
        text += step->named() ? '}' : ']';
      }
      text += '\n';
      indent(text, level);
      text += '}';
    }
    text += ",\n  \"name\": ";
    support::json::append_quoted(text, tool_id_);
    text += "\n}";
    // The key is read while path_ still ends with the member's own step.
    files_.emplace_back(key(), std::move(text));
  }

  // As property_file_key.
  std::string key() const {
    // Example: prefix "d", tool "t", steps [properties "a", items, properties "b"] and json_ext
    // ".json" give "d/t/a/b.json". Steps other than named ones add nothing.
    std::string out(prefix_);
    out += '/';
    out += tool_id_;
    for (std::size_t i = 0; i + 1 < path_.size(); ++i) {
      if (path_[i].named()) {
        out += '/';
        out += path_[i].name;
      }
    }
    out += '/';
    // The last step is always the split member's own, a properties step, because files are written
    // only from members().
    out += path_.back().name;
    out += json_ext_;
    return out;
  }

  std::string_view tool_id_;
  std::string_view prefix_;
  std::string_view json_ext_;
  std::vector<std::pair<std::string, std::string>>& files_;
  const Referenced& referenced_;
  std::vector<Step> path_;
};

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  // Exact match against any of the listed words.
  return std::find(words.begin(), words.end(), text) != words.end();
}

// `value` at its segment's position in an array of the segment's length,
// padding elsewhere; alone in a one-element array when the segment tells no
// position within a length the walk cuts into.
JsonValue positioned(std::string_view keyword, const SchemaSegment& seg, JsonValue value) {
  // Example: index 1 and length 3 give [pad, value, pad]. A missing or non-unsigned index or
  // length, index 3 with length 3, or length 65 each give [value].
  const JsonValue* index = support::json::find(seg, "index");
  const JsonValue* length = support::json::find(seg, "length");
  if (index == nullptr || length == nullptr || !index->is_number_unsigned() || !length->is_number_unsigned() ||
      index->get<std::uint64_t>() >= length->get<std::uint64_t>() || length->get<std::uint64_t>() > kWidestCut) {
    return single_element(std::move(value));
  }
  JsonValue array = JsonValue::array();
  const auto at = index->get<std::uint64_t>();
  for (std::uint64_t i = 0; i < length->get<std::uint64_t>(); ++i) {
    array.push_back(i == at ? std::move(value) : support::schema_merge::padding(keyword));
  }
  return array;
}

// For every key that several of one entry's files share, their positions in
// walk order.
std::vector<std::vector<std::size_t>> shared_keys(const std::vector<std::string_view>& keys) {
  // Example: keys [a, b, a, c, a] give [[0, 2, 4]]. The stable sort keeps equal keys in walk
  // order, so each group starts with its earliest file.
  std::vector<std::vector<std::size_t>> out;
  if (keys.size() < 2) return out;
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // A run of equal keys is found by scanning ahead. The loop stops at the last position, since one
  // position alone cannot form a group.
  for (std::size_t i = 0; i + 1 < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && keys[order[j]] == keys[order[i]]) ++j;
    if (j - i > 1) out.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  return out;
}

// The files of one key merged into the first of them, the others dropped: a
// key names one file, and each property keeps its place in it. `merge` takes
// the files of one key, in walk order, at once.
template <class File, class Merge>
void merge_shared_keys(std::vector<File>& files, const std::vector<std::string_view>& keys, Merge&& merge) {
  // All groups are found before any file is moved, because `keys` may view into the files' own
  // strings.
  const auto groups = shared_keys(keys);
  if (groups.empty()) return;
  std::vector<bool> dropped(files.size(), false);
  std::vector<File*> group_files;
  for (const auto& group : groups) {
    group_files.clear();
    for (const std::size_t k : group) group_files.push_back(&files[k]);
    // The whole group goes to `merge` at once; the first file must receive the result.
    merge(std::span<File* const>(group_files));
    // Every file but the group's first is marked for removal.
    for (std::size_t k = 1; k < group.size(); ++k) dropped[group[k]] = true;
  }
  std::size_t kept = 0;
  // In-place compaction that keeps the surviving files in their original order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) files[kept] = std::move(files[i]);
    ++kept;
  }
  files.resize(kept);
}

// Counts lines as a text viewer would: "" gives 0, "a" gives 1, "a\nb" gives 2, and "a\n" gives 1,
// since a final line feed starts no new line.
std::uint64_t line_count(std::string_view text) {
  const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + 1 - (text.empty() || text.back() == '\n' ? 1 : 0);
}

}  // namespace

SchemaSegment segment(std::string_view keyword, JsonValue::object_t extra) {
  // Any "type" already in `extra` is overwritten by the keyword.
  extra.insert_or_assign("type", keyword);
  return JsonValue(std::move(extra));
}

// The walker takes its own copy of `path`; split files are appended to `entries` after any already
// there.
JsonValue process_node(const JsonValue& node, std::string_view tool_id, const SchemaPath& path,
                       std::vector<PropertyFileEntry>& entries) {
  // A node's references are relative to a root it does not know.
  return Walker(tool_id, path, entries, Referenced(nullptr)).node(node);
}

void handle_miscellaneous_keywords(JsonValue& node, std::string_view tool_id, const SchemaPath& path,
                                   std::vector<PropertyFileEntry>& entries) {
  // A non-object node is left alone.
  if (!node.is_object()) return;
  Walker(tool_id, path, entries, Referenced(nullptr)).miscellaneous(node.get_ref<Object&>());
}

JsonValue build_property_file(std::string_view tool_id, const SchemaPath& path, JsonValue schema) {
  // Wraps from the last segment out to the first. Example: path [properties "a", items index 1
  // length 2] gives {"properties": {"a": {"items": [schema, pad]}}}. A segment with no "type", or
  // with a type not listed here, adds no wrapper.
  JsonValue current = std::move(schema);
  for (auto seg = path.rbegin(); seg != path.rend(); ++seg) {
    const std::string* type = support::json::find_string(*seg, "type");
    if (type == nullptr) continue;
    if (*type == "properties" || *type == "patternProperties") {
      const std::string* key = support::json::find_string(*seg, *type == "properties" ? "name" : "pattern");
      current = single_member(*type, single_member(key ? *key : std::string(), std::move(current)));
    } else if (*type == "items") {
      // An object-valued items step has no index and wraps as an object; an element of an items
      // array is positioned in an array.
      const bool indexed = support::json::find(*seg, "index") != nullptr;
      current = single_member("items", indexed ? positioned(*type, *seg, std::move(current)) : std::move(current));
    } else if (is_one_of(*type, {"allOf", "anyOf", "oneOf"})) {
      current = single_member(*type, positioned(*type, *seg, std::move(current)));
    } else if (is_one_of(*type, {"if", "then", "else", "not", "contains", "propertyNames", "additionalProperties"})) {
      current = single_member(*type, std::move(current));
    }
  }
  Object file;
  // The file object has exactly three members: "id", "inputSchema" and "name", both naming the
  // tool id.
  file.emplace("id", tool_id);
  file.emplace("inputSchema", std::move(current));
  file.emplace("name", tool_id);
  return JsonValue(std::move(file));
}

std::string property_file_key(std::string_view decomposed_prefix, std::string_view json_ext,
                              std::string_view tool_id, const SchemaPath& path) {
  while (decomposed_prefix.ends_with('/')) decomposed_prefix.remove_suffix(1);
  std::string key(decomposed_prefix);
  key += '/';
  key += tool_id;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::string* type = support::json::find_string(path[i], "type");
    if (type == nullptr) continue;
    const std::string* part = nullptr;
    if (*type == "properties") part = support::json::find_string(path[i], "name");
    if (*type == "patternProperties") part = support::json::find_string(path[i], "pattern");
    if (part != nullptr) {
      key += '/';
      key += *part;
    }
  }
  key += '/';
  if (!path.empty()) {
    // Only the last segment's "name" is used. If it is absent, or the path is empty, the key ends
    // with "/" followed directly by json_ext.
    if (const std::string* name = support::json::find_string(path.back(), "name")) key += *name;
  }
  key += json_ext;
  return key;
}

DecomposedTool decompose_tool_schema(const JsonValue& entry) {
  // Without "full_schema" the description stays empty and inputSchema stays null.
  const std::string tool_id = entry_tool_id(entry);
  std::string description;
  JsonValue schema;  // null when the entry carries none
  if (const JsonValue* full = support::json::find(entry, "full_schema")) {
    if (const std::string* text = support::json::find_string(*full, "description")) description = *text;
    if (const JsonValue* input = support::json::find(*full, "inputSchema")) schema = *input;
  }
  DecomposedTool out;
  if (schema.is_object()) {
    // Referenced copies the places' tokens into its own tree, so the schema can be moved into the
    // walk afterwards.
    const Referenced referenced(&schema);
    schema = Walker(tool_id, {}, out.property_files, referenced).node(std::move(schema));
  }
  std::vector<std::string> keys;
  keys.reserve(out.property_files.size());
  // Keys are built with an empty prefix and extension, since here only their equality matters.
  for (const PropertyFileEntry& file : out.property_files) keys.push_back(property_file_key("", "", tool_id, file.path));
  merge_shared_keys(out.property_files, std::vector<std::string_view>(keys.begin(), keys.end()),
                    [](std::span<PropertyFileEntry* const> group) {
                      for (PropertyFileEntry* other : group.subspan(1)) {
                        // Every later file of a shared key is merged into the first, in walk
                        // order.
                        support::schema_merge::merge_into(group.front()->file, std::move(other->file),
                                                          support::schema_merge::Strays::apart);
                      }
                    });

  Object tool;
  // The tool object's members are "description", "id", "inputSchema" and "name".
  tool.emplace("description", std::move(description));
  tool.emplace("id", tool_id);
  tool.emplace("inputSchema", std::move(schema));
  tool.emplace("name", tool_id);
  out.tool = JsonValue(std::move(tool));
  return out;
}

DecomposedTexts decompose_tool_texts(const JsonValue& entry, std::string_view decomposed_prefix,
                                     std::string_view json_ext) {
  const std::string tool_id = entry_tool_id(entry);
  const std::string* description = nullptr;
  const JsonValue* schema = nullptr;
  if (const JsonValue* full = support::json::find(entry, "full_schema")) {
    description = support::json::find_string(*full, "description");
    schema = support::json::find(*full, "inputSchema");
  }
  DecomposedTexts out;
  std::string& root = out.root;
  // The root text is written by hand, member by member, so the decomposed schema can be written
  // into it while it is walked.
  root = "{\n  \"description\": ";
  support::json::append_quoted(root, description ? std::string_view(*description) : std::string_view());
  root += ",\n  \"id\": ";
  support::json::append_quoted(root, tool_id);
  root += ",\n  \"inputSchema\": ";
  if (schema == nullptr) {
    // A missing inputSchema is written as null; a present non-object schema is written whole by
    // TextWalker.node.
    root += "null";
  } else {
    const Referenced referenced(schema);
    // Writes the root's inputSchema at level 1 straight into `root` and pushes each split
    // property's file into out.property_files in walk order.
    TextWalker(tool_id, decomposed_prefix, json_ext, out.property_files, referenced).node(*schema, 1, root);
  }
  std::vector<std::string_view> keys;
  keys.reserve(out.property_files.size());
  // The views point into the files' own keys; merge_shared_keys reads all of them before it moves
  // any file.
  for (const auto& file : out.property_files) keys.emplace_back(file.first);
  // Each text is read once and the merge written once: a file written and
  // read back is the value it was written from.
  merge_shared_keys(out.property_files, keys, [](auto group) {
    std::string& text = group.front()->second;
    std::optional<JsonValue> merged;  // `text` read, while the files merge
    for (auto* other : group.subspan(1)) {
      // The first text is parsed only once, and only when the group has a later file to merge.
      if (!merged) {
        if (auto read = support::json::parse(text)) merged = std::move(*read);
      }
      auto more = support::json::parse(other->second);
      if (!merged || !more) {
        // Deeper than a file can be read back: the later file takes the key.
        text = std::move(other->second);
        // After a failed read, `merged` is reset, so the next round parses `text` again, which now
        // holds the later file's text.
        merged.reset();
        continue;
      }
      support::schema_merge::merge_into(*merged, std::move(*more), support::schema_merge::Strays::apart);
    }
    // When merging ended on parsed values, the text is rewritten pretty from the merged value;
    // otherwise it stays the last raw text.
    if (merged) text = support::json::to_string_pretty(*merged);
  });
  root += ",\n  \"name\": ";
  support::json::append_quoted(root, tool_id);
  root += "\n}";
  return out;
}

namespace {

// `text` (a value written pretty at level 0) as written two levels deeper:
// every line after the first indented four more spaces. A value written
// pretty has a line feed nowhere but between its lines.
void append_two_levels_deeper(std::string& out, std::string_view text) {
  // Example: "{\n  \"a\": 1\n}" becomes "{\n      \"a\": 1\n    }", and text without a line feed
  // is copied unchanged.
  for (std::size_t start = 0;;) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, feed + 1 - start));
    out.append(4, ' ');
    start = feed + 1;
  }
}

// "tools.json": the entries written pretty, each "full_schema" member taken
// from the text of its own file (`full[i]`, the entry's when it has the
// member) instead of written again.
std::string tools_text(const std::vector<JsonValue>& tools, const std::vector<const std::string*>& full) {
  // An empty list is written "[]" with no inner lines.
  if (tools.empty()) return "[]";
  std::size_t size = 2;
  // A size hint: about 256 bytes per entry, plus a quarter more than each full text for the added
  // indentation.
  for (const std::string* text : full) size += 256 + (text ? text->size() + text->size() / 4 : 0);
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) out += ',';
    out += "\n  ";
    // Entries without a full-schema text are written whole at level 1.
    if (full[i] == nullptr) {
      support::json::append_pretty(out, tools[i], 1);
      continue;
    }
    out += '{';
    bool first = true;
    // Members are written at level 2 in iteration order; "full_schema" is spliced in from its
    // file's text, re-indented.
    for (const auto& [key, member] : tools[i].get_ref<const Object&>()) {
      out += first ? "\n    " : ",\n    ";
      first = false;
      support::json::append_quoted(out, key);
      out += ": ";
      if (key == "full_schema") {
        append_two_levels_deeper(out, *full[i]);
      } else {
        support::json::append_pretty(out, member, 2);
      }
    }
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

}  // namespace

std::vector<JsonValue> dedupe_enums(const std::vector<JsonValue>& enums) {
  // Each value's compact text stands for its identity: the first value with a given text is kept
  // and later equal ones are dropped.
  std::vector<std::pair<std::string, const JsonValue*>> kept;
  std::unordered_set<std::string> seen;
  seen.reserve(enums.size());
  std::string text;
  for (const JsonValue& value : enums) {
    text.clear();
    support::json::append_compact(text, value);
    if (seen.insert(text).second) kept.emplace_back(text, &value);
  }
  // Sorted by compact text. Example: [2, "a", 2] keeps 2 and "a" and returns ["a", 2], since the
  // quote character sorts before the digit.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<JsonValue> out;
  out.reserve(kept.size());
  for (const auto& [text, value] : kept) out.push_back(*value);
  return out;
}

support::Status check_entry_nesting(std::span<const JsonValue> entries) {
  // to_value holds each entry inside the "tools" array of an outer object, which adds two levels
  // above the entry.
  constexpr int kEntryLevels = support::json::kMaxDepth - 2;
  for (const JsonValue& entry : entries) {
    // The first entry found too deep fails the whole check; an empty Status means every entry
    // fits.
    if (support::json::nested_deeper_than(entry, kEntryLevels)) {
      return support::fail("JSON value nested deeper than " + std::to_string(support::json::kMaxDepth) +
                           " levels in the catalog index (a tool entry deeper than " + std::to_string(kEntryLevels) +
                           ")");
    }
  }
  return {};
}

CatalogIndex build_catalog_index(const std::vector<JsonValue>& tools, const std::vector<JsonValue>& enums) {
  // Copies the tools, then builds from the copy through the overload that takes ownership.
  return build_catalog_index(std::vector<JsonValue>(tools), enums);
}

CatalogIndex build_catalog_index(std::vector<JsonValue>&& entries, const std::vector<JsonValue>& enums) {
  // One snapshot for the whole build: every key follows one set of constants.
  const paths::PathConfig config = paths::snapshot();
  CatalogIndex index;
  index.tools = std::move(entries);
  const std::vector<JsonValue>& tools = index.tools;
  FileMap& files = index.files;
  // A size hint for the map: about two files per tool, plus a share of the enums.
  files.reserve(2 * tools.size() + enums.size() / 4 + 1);

  // Each entry's texts are made in one visit while its tree is in cache, then
  // inserted in the fixed order (full schemas, enum files, decomposed files):
  // a later insert under an equal key must win.
  struct ToolTexts {
    std::optional<std::pair<std::string, std::string>> full;
    std::vector<std::pair<std::string, std::string>> decomposed;
  };
  std::vector<ToolTexts> texts(tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const JsonValue& entry = tools[i];
    const std::string tool_id = entry_tool_id(entry);
    if (const JsonValue* full = support::json::find(entry, "full_schema")) {
      // The full schema's key is "schemas/full/" plus the tool id and json_ext; its text is the
      // "full_schema" member written pretty.
      texts[i].full.emplace("schemas/full/" + tool_id + config.json_ext, support::json::to_string_pretty(*full));
    }
    DecomposedTexts decomposed = decompose_tool_texts(entry, config.decomposed_prefix, config.json_ext);
    auto& out = texts[i].decomposed;
    out.reserve(1 + decomposed.property_files.size());
    // The root's key is decomposed_prefix directly followed by the tool id, with no '/' added,
    // unlike the keys TextWalker::key builds for property files.
    out.emplace_back(config.decomposed_prefix + tool_id + config.json_ext, std::move(decomposed.root));
    for (auto& file : decomposed.property_files) out.push_back(std::move(file));
  }
  std::string listed;
  {
    // tools.json is built before the move loops below, because tools_text reads the full-schema
    // texts through pointers into `texts`.
    std::vector<const std::string*> full(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) full[i] = texts[i].full ? &texts[i].full->second : nullptr;
    listed = tools_text(tools, full);
  }

  for (ToolTexts& tool : texts) {
    // Full schemas go in first, so enum and decomposed files under an equal key replace them.
    if (tool.full) files.insert_or_assign(std::move(tool.full->first), std::move(tool.full->second));
  }
  for (const JsonValue& value : dedupe_enums(enums)) {
    std::string text = json_util::value_to_string(value);
    // An enum's key and its file's text both come from the same value_to_string text.
    files.insert_or_assign(config.decomposed_prefix + text + config.md_ext, std::move(text));
  }
  for (ToolTexts& tool : texts) {
    // Decomposed files go in after enums and win on an equal key; among tools, a later entry's
    // file replaces an earlier one's.
    for (auto& [key, text] : tool.decomposed) files.insert_or_assign(std::move(key), std::move(text));
  }
  // tools.json is inserted last, so it replaces any file under that key.
  files.insert_or_assign("tools.json", std::move(listed));
  return index;
}

JsonValue CatalogIndex::to_catalog_dict_with_prefix(std::string_view prefix) const {
  // Only files under the decomposed prefix become chunks. They are sorted by key, so chunk order
  // does not depend on the map's order.
  const paths::PathConfig config = paths::snapshot();
  std::vector<const std::pair<const std::string, std::string>*> listed;
  for (const auto& file : files) {
    if (file.first.starts_with(config.decomposed_prefix)) listed.push_back(&file);
  }
  std::sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  JsonValue json_chunks = JsonValue::array();
  JsonValue md_chunks = JsonValue::array();
  for (const auto* file : listed) {
    const std::string& key = file->first;
    const std::string& text = file->second;
    std::string file_path(prefix);
    file_path += '/';
    file_path += key;
    if (key.ends_with(config.md_ext)) {
      Object chunk;
      chunk.emplace("content", text);
      chunk.emplace("end_line", std::uint64_t{1});
      chunk.emplace("file_path", std::move(file_path));
      chunk.emplace("id", paths::file_stem(key));
      chunk.emplace("language", "markdown");
      chunk.emplace("score", 1.0);
      chunk.emplace("start_line", std::uint64_t{1});
      md_chunks.push_back(JsonValue(std::move(chunk)));
      continue;
    }
    // Files ending in neither extension are skipped.
    if (!key.ends_with(config.json_ext)) continue;
    auto parsed = support::json::parse(text);
    // A JSON file that does not parse, or parses to a non-object, is left out of the chunks.
    if (!parsed || !parsed->is_object()) continue;
    const JsonValue* own_id = support::json::find(*parsed, "id");
    // The file's own "id" is used when present; otherwise the id is derived from the key.
    JsonValue id = own_id ? *own_id : JsonValue(paths::tool_id_from_decomposed_rel(key));
    Object chunk;
    chunk.emplace("content", std::move(*parsed));
    // end_line counts the stored text's lines through line_count.
    chunk.emplace("end_line", line_count(text));
    chunk.emplace("file_path", std::move(file_path));
    chunk.emplace("id", id);
    chunk.emplace("language", "json");
    chunk.emplace("name", std::move(id));
    chunk.emplace("score", 1.0);
    chunk.emplace("start_line", std::uint64_t{1});
    json_chunks.push_back(JsonValue(std::move(chunk)));
  }
  Object dict;
  dict.emplace("json", std::move(json_chunks));
  dict.emplace("md", std::move(md_chunks));
  dict.emplace("tools", JsonValue(tools));
  return JsonValue(std::move(dict));
}

JsonValue CatalogIndex::to_value() const {
  Object file_object;
  // Each file's text becomes a string member keyed by its file key.
  for (const auto& [key, text] : files) file_object.emplace(key, text);
  Object out;
  out.emplace("files", JsonValue(std::move(file_object)));
  out.emplace("tools", JsonValue(tools));
  return JsonValue(std::move(out));
}

CatalogIndex catalog_index_from_value(const JsonValue& value) {
  CatalogIndex index;
  // A missing or non-array "tools" member leaves the tool list empty.
  if (const JsonValue* tools = support::json::find(value, "tools"); tools && tools->is_array()) {
    index.tools = tools->get_ref<const JsonValue::array_t&>();
  }
  if (const JsonValue* files = support::json::find(value, "files"); files && files->is_object()) {
    for (const auto& [key, text] : files->get_ref<const Object&>()) {
      // Only string-valued members are taken as files; others are skipped.
      if (text.is_string()) index.files.emplace(key, text.get_ref<const std::string&>());
    }
  }
  return index;
}

std::uint64_t catalog_tool_count(const JsonValue& value) {
  // A non-empty "tools" array answers directly; otherwise tools are counted from the distinct ids
  // of the "json" chunks.
  if (const JsonValue* tools = support::json::find(value, "tools"); tools && tools->is_array() && !tools->empty()) {
    return tools->size();
  }
  const JsonValue* chunks = support::json::find(value, "json");
  if (chunks == nullptr || !chunks->is_array()) return 0;
  std::unordered_set<std::string> ids;
  for (const JsonValue& chunk : *chunks) {
    if (!chunk.is_object()) continue;
    // A non-empty file_path is mapped to a decomposed key when paths::to_decomposed_key accepts
    // it, else used as it is, and the tool id is derived from that.
    if (const std::string* path = support::json::find_string(chunk, "file_path"); path && !path->empty()) {
      const auto key = paths::to_decomposed_key(*path);
      ids.insert(paths::tool_id_from_decomposed_rel(key ? *key : *path));
    } else if (const JsonValue* id = support::json::find(chunk, "id")) {
      if (id->is_string() && !id->get_ref<const std::string&>().empty()) ids.insert(id->get<std::string>());
    } else if (const std::string* name = support::json::find_string(chunk, "name"); name && !name->empty()) {
      ids.insert(*name);
    }
  }
  return ids.size();
}

}  // namespace build
