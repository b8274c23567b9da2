#pragma once

// Conversion between JavaScript values and the system's values, chosen by the
// C++ type: Convert<T>::read (JavaScript to system) and Convert<T>::write
// (system to JavaScript).

#include <node_api.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binding/error.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace binding {

// The JavaScript "string-keyed map of X" kind.
template <class T>
using StringMap = std::unordered_map<std::string, T>;

template <class T>
struct Convert;

// ---- helpers shared by the converters -------------------------------------

// The type name used in messages: "Undefined", "Null", "Boolean", "Number",
// "String", "Symbol", "Object", "Function", "External" or "Unknown".
std::string type_name(napi_env env, napi_value value);

// How a received value is shown in a string conversion message; an object's
// text and a function's name are cut after 120 characters (see
// prepare_value_renderer).
std::string render(napi_env env, napi_value value);
// Compiles, with the host's builtins of the moment, what render shows objects
// with.
void prepare_value_renderer(napi_env env);

bool is_undefined(napi_env env, napi_value value);
bool is_nullish(napi_env env, napi_value value);

Expect<napi_value> make_string(napi_env env, std::string_view text);
Expect<napi_value> get_property(napi_env env, napi_value object, std::string_view name);

// The property names the host lists for an object (enumerable, string-keyed,
// own and inherited), each with its value.
Expect<std::vector<std::pair<std::string, napi_value>>> read_properties(napi_env env, napi_value object);

// A new plain object with the given properties defined in this order, each
// writable, enumerable and configurable (defined, not assigned, so a key such
// as "__proto__" becomes an ordinary own property).
Expect<napi_value> make_object(napi_env env, const std::vector<std::pair<napi_value, napi_value>>& properties);

// ---- scalars ---------------------------------------------------------------

template <>
struct Convert<std::string> {
  static Expect<std::string> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, std::string_view text) { return make_string(env, text); }
};

template <>
struct Convert<double> {
  static Expect<double> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, double value);
};

template <>
struct Convert<std::uint32_t> {
  static Expect<std::uint32_t> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, std::uint32_t value);
};

// Out only: a number up to 9223372036854775807, digits above (as for JSON).
template <>
struct Convert<std::uint64_t> {
  static Expect<napi_value> write(napi_env env, std::uint64_t value);
};

template <>
struct Convert<bool> {
  static Expect<bool> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, bool value);
};

// Paths leave as UTF-8 text, ill-formed bytes replaced by U+FFFD.
template <>
struct Convert<std::filesystem::path> {
  static Expect<std::filesystem::path> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, const std::filesystem::path& path);
};

// Compact JSON text that the host's JSON.parse reads back as the value that
// Convert<JsonValue>::write makes node by node: the same numbers and texts,
// arrays, objects with their keys in the same order, unsigned integers above
// the signed 64-bit range as strings of digits. False where the two would
// differ: a number that is not finite, a text that is not UTF-8.
bool append_host_json(std::string& out, const JsonValue& value);

// The name under which the module keeps the host's JSON.parse.
inline constexpr std::string_view kHostJsonParse = "JSON.parse";

// The host's JSON.parse, as the module found it, of `text`; nothing when it
// cannot be had or the host refuses.
std::optional<napi_value> parse_host_json(napi_env env, const std::string& text);
std::optional<napi_value> parse_host_json(napi_env env, napi_value text);

// Whether the host's JSON.parse of the JSON writer's own text of `value`
// (support::json::to_string or to_string_pretty) gives what
// Convert<JsonValue>::write makes of it: every text UTF-8, every double
// finite, no unsigned integer above the signed 64-bit range.
bool writer_text_reads_back(const JsonValue& value);

template <>
struct Convert<JsonValue> {
  static Expect<JsonValue> read(napi_env env, napi_value value);
  // The same for a value `depth` arrays and objects down inside an argument,
  // for a reader that walks the outer levels itself.
  static Expect<JsonValue> read_nested(napi_env env, napi_value value, int depth);
  static Expect<napi_value> write(napi_env env, const JsonValue& value);
};

// ---- JSON values checked before they are built --------------------------------

// A JavaScript value checked for conversion into a JsonValue, without building
// it: the handle of every node in depth-first order (an object's members as a
// key followed by its value), so that any part can be built later without
// reading a property of the caller's objects a second time. Valid only during
// the call that recorded it.
class JsonTape {
 public:
  using Pos = std::uint32_t;
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object, key };

  explicit JsonTape(napi_env env) : env_(env) {}

  // Checks `value` as Convert<JsonValue>::read converts it (the same reads in
  // the same order, the same failures) and returns the position of its root.
  // `depth` is the nesting the value has inside the argument it belongs to.
  Expect<Pos> record(napi_value value, int depth = 0);

  // The same check, keeping nothing: the handles it makes are released at once.
  std::optional<BindingError> check(napi_value value, int depth = 0);
  // The same inside a handle scope the caller holds (see HandleBatch).
  std::optional<BindingError> check_unscoped(napi_value value, int depth = 0);
  // The same check of each value in turn, up to the first that fails.
  std::optional<BindingError> check_each(std::span<const napi_value> values, int depth = 0);

  napi_env env() const { return env_; }
  Kind kind(Pos pos) const { return slots_[pos].kind; }
  // The position just past the node and everything below it.
  Pos end(Pos pos) const { return slots_[pos].kind >= Kind::array ? slots_[pos].end : pos + 1; }

  // Calls fn(key, value) for each member of an object node in the host's
  // order, until it returns false.
  template <class F>
  void for_each_member(Pos object, F&& fn) const {
    for (Pos key = object + 1; key < slots_[object].end; key = end(key + 1)) {
      if (!fn(key, key + 1)) return;
    }
  }

  // The text of a string or key node.
  Expect<std::string> text(Pos pos) const;
  Expect<JsonValue> build(Pos pos) const;

 private:
  struct Slot {
    union {
      napi_value handle;
      double number;
    };
    Pos end;  // containers only
    Kind kind;
  };

  void push(Kind kind, napi_value handle = nullptr) {
    if (!recording_) return;
    Slot& slot = slots_.emplace_back();
    slot.handle = handle;
    slot.end = 0;
    slot.kind = kind;
  }

  std::optional<BindingError> walk(napi_value value, napi_valuetype type, int depth);
  // The checks run by the host's own walker (see prepare_host_checker).
  std::optional<BindingError> check_by_host(napi_value checker, std::span<const napi_value> values, int depth);
  friend napi_value host_checker_fallback(napi_env env, napi_callback_info info);

  napi_env env_;
  std::vector<Slot> slots_;
  bool recording_ = true;  // false while check() walks
  // Property handles read but not yet checked, a stack shared by all levels.
  std::vector<std::pair<napi_value, napi_value>> pending_;
  // What stopped a check the host's walker handed back to walk().
  std::optional<BindingError> handed_back_failure_;
};

// Prepares, once per environment at registration, the walker that checks JSON
// values in the host's own code for JsonTape: plain objects and arrays there,
// every other value handed back to the walk above at the point where it is
// met, so that the same properties are read in the same order and the same
// failures come out. Without the host's means to tell a proxy from its target
// (util.types.isProxy by process.getBuiltinModule) every check stays here.
void prepare_host_checker(napi_env env);

// Handle scopes that each last for a batch of steps: what a step makes lives
// until its batch ends. Handles held to the end of a call would all be roots
// of every garbage collection the host runs meanwhile, and a scope per step
// costs more than the step.
class HandleBatch {
 public:
  HandleBatch(napi_env env, std::size_t size) : env_(env), size_(size) {}
  ~HandleBatch() { close(); }
  HandleBatch(const HandleBatch&) = delete;
  HandleBatch& operator=(const HandleBatch&) = delete;

  // Before each step.
  std::optional<BindingError> step();
  // Ends the batch early, before something that must outlive it is made.
  void close();

 private:
  napi_env env_;
  std::size_t size_;
  std::size_t count_ = 0;
  napi_handle_scope scope_ = nullptr;
};

// An argument the function converts itself, once earlier arguments tell it
// how: the caller's value, valid for the call.
struct RawArgument {
  napi_env env;
  napi_value value;

  template <class T>
  Expect<T> as() const {
    return Convert<T>::read(env, value);
  }
};

template <>
struct Convert<RawArgument> {
  static Expect<RawArgument> read(napi_env env, napi_value value) { return RawArgument{env, value}; }
};

// A string-keyed map of JSON values (undefined values left out) whose values
// are all checked but built only when looked up, then kept for the call.
class JsonMapArgument {
 public:
  // Only the values under `kept` keep what building them needs; any other
  // value looked up after all is read again from the caller's object. `kept`
  // must outlive the map.
  static Expect<JsonMapArgument> read(const RawArgument& map, const std::unordered_set<std::string>& kept);

  // The value under `key`, or nullptr when there is none or it could not be
  // built (failure() then tells why).
  const JsonValue* find(std::string_view key) const;
  bool has(std::string_view key) const;
  const std::optional<BindingError>& failure() const { return failure_; }

 private:
  JsonMapArgument(napi_env env, const std::unordered_set<std::string>& kept) : tape_(env), kept_(&kept) {}

  struct Entry {
    napi_value value;
    std::optional<JsonTape::Pos> recorded;
  };
  const Entry* entry(std::string_view key) const;

  JsonTape tape_;
  const std::unordered_set<std::string>* kept_;
  std::unordered_map<std::string, Entry> kept_entries_;
  // The others in the host's order, indexed only if one is ever looked up.
  std::vector<std::pair<std::string, napi_value>> others_;
  mutable std::unordered_map<std::string, Entry> other_index_;
  mutable std::unordered_map<std::string, JsonValue> built_;
  mutable std::optional<BindingError> failure_;
};

// ---- containers ------------------------------------------------------------

// Absent when undefined or null.
template <class T>
struct Convert<std::optional<T>> {
  static Expect<std::optional<T>> read(napi_env env, napi_value value) {
    if (is_nullish(env, value)) return std::optional<T>{};
    auto inner = Convert<T>::read(env, value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
  static Expect<napi_value> write(napi_env env, const std::optional<T>& value) {
    if (!value) {
      napi_value null;
      napi_get_null(env, &null);
      return null;
    }
    return Convert<T>::write(env, *value);
  }
};

Expect<std::uint32_t> array_length(napi_env env, napi_value value);
Expect<napi_value> make_array(napi_env env, std::size_t length);

// What to reserve for an array the caller says is `length` long. A sparse
// array claims up to 2**32-1 elements and holds none, so the claim only
// bounds the first reservation; the rest grows as elements are read.
inline std::size_t claimed_capacity(std::uint32_t length) { return std::min<std::size_t>(length, 1024); }

// A new array whose element i is `element(i)`.
template <class Element>
Expect<napi_value> make_array_of(napi_env env, std::size_t length, Element&& element) {
  auto array = make_array(env, length);
  if (!array) return array;
  for (std::size_t i = 0; i < length; ++i) {
    auto item = element(i);
    if (!item) return item;
    if (const napi_status s = napi_set_element(env, *array, static_cast<std::uint32_t>(i), *item); s != napi_ok)
      return error(s, "Failed to set element of napi Array");
  }
  return array;
}

// Writes a whole list; records have their own way (below).
template <class T>
struct ListWriter {
  static Expect<napi_value> write(napi_env env, const std::vector<T>& values) {
    return make_array_of(env, values.size(), [&](std::size_t i) { return Convert<T>::write(env, values[i]); });
  }
};

// A list of JSON values comes out of one JSON.parse (see Convert<JsonValue>::write).
template <>
struct ListWriter<JsonValue> {
  static Expect<napi_value> write(napi_env env, const std::vector<JsonValue>& values) {
    std::string text = "[";
    bool whole = true;
    for (std::size_t i = 0; whole && i < values.size(); ++i) {
      if (i > 0) text += ',';
      whole = append_host_json(text, values[i]);
    }
    text += ']';
    if (whole) {
      if (auto parsed = parse_host_json(env, text)) return *parsed;
    }
    return make_array_of(env, values.size(), [&](std::size_t i) { return Convert<JsonValue>::write(env, values[i]); });
  }
};

// The first `length` elements of an array, each converted as
// Convert<JsonValue>::read does, read and converted in turn.
Expect<std::vector<JsonValue>> read_json_elements(napi_env env, napi_value array, std::uint32_t length);

template <class T>
struct Convert<std::vector<T>> {
  static Expect<std::vector<T>> read(napi_env env, napi_value value) {
    auto length = array_length(env, value);
    if (!length) return std::unexpected(std::move(length.error()));
    if constexpr (std::is_same_v<T, JsonValue>) return read_json_elements(env, value, *length);
    std::vector<T> out;
    out.reserve(claimed_capacity(*length));
    for (std::uint32_t i = 0; i < *length; ++i) {
      napi_value element;
      if (const napi_status s = napi_get_element(env, value, i, &element); s != napi_ok)
        return error(s, "Failed to get element of Array");
      auto item = Convert<T>::read(env, element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
  static Expect<napi_value> write(napi_env env, const std::vector<T>& values) {
    return ListWriter<T>::write(env, values);
  }
};

// A plain object of the texts under their keys, as StringMapConvert writes it:
// the object comes out of one JSON.parse of its keys; the ASCII texts of a
// large map are slices of a few large one-byte strings.
Expect<napi_value> write_text_map(napi_env env, std::span<const std::pair<std::string_view, std::string_view>> entries);
// Compiles, with the host's builtins of the moment, what write_text_map
// slices large maps' texts with.
void prepare_text_slicer(napi_env env);

// From this many texts a map is written by write_text_map.
inline constexpr std::size_t kTextMapMin = 16;

template <class Map>
struct StringMapConvert {
  using Value = typename Map::mapped_type;
  static Expect<Map> read(napi_env env, napi_value value) {
    auto properties = read_properties(env, value);
    if (!properties) return std::unexpected(std::move(properties.error()));
    Map out;
    for (auto& [name, property] : *properties) {
      if (is_undefined(env, property)) continue;
      auto item = Convert<Value>::read(env, property);
      if (!item) return std::unexpected(std::move(item.error()));
      out.insert_or_assign(std::move(name), std::move(*item));
    }
    return out;
  }
  static Expect<napi_value> write(napi_env env, const Map& values) {
    if constexpr (std::is_same_v<Value, JsonValue>) {
      // One JSON.parse for the whole map, keys in its order (see Convert<JsonValue>::write).
      std::string text = "{";
      bool whole = true;
      for (const auto& [key, item] : values) {
        if (!whole) break;
        if (text.size() > 1) text += ',';
        whole = support::utf8::is_valid(key);
        support::json::append_quoted(text, key);
        text += ':';
        whole = whole && append_host_json(text, item);
      }
      text += '}';
      if (whole) {
        if (auto parsed = parse_host_json(env, text)) return *parsed;
      }
    }
    if constexpr (std::is_same_v<Value, std::string>) {
      if (values.size() >= kTextMapMin) {
        std::vector<std::pair<std::string_view, std::string_view>> entries(values.begin(), values.end());
        return write_text_map(env, entries);
      }
    }
    std::vector<std::pair<napi_value, napi_value>> properties;
    properties.reserve(values.size());
    for (const auto& [key, item] : values) {
      auto name = make_string(env, key);
      if (!name) return name;
      auto converted = Convert<Value>::write(env, item);
      if (!converted) return converted;
      properties.emplace_back(*name, *converted);
    }
    return make_object(env, properties);
  }
};

template <class T>
struct Convert<std::unordered_map<std::string, T>> : StringMapConvert<std::unordered_map<std::string, T>> {};
template <class T>
struct Convert<std::map<std::string, T>> : StringMapConvert<std::map<std::string, T>> {};

// ---- object records ----------------------------------------------------------
//
// A record is declared once as a field table:
//
//   template <> struct binding::Record<PathConfigNapi> {
//     static constexpr std::string_view name = "PathConfigNapi";
//     static constexpr auto fields = std::tuple{
//         binding::Field{"mdExt", &PathConfigNapi::md_ext}, ...};
//   };
//
// Fields are read and written in the declared order; a std::optional member is
// an optional field, any other member a required one.

template <class R>
struct Record;

template <class C, class M>
struct Field {
  std::string_view js_name;
  M C::*member;
};
template <class C, class M>
Field(const char*, M C::*) -> Field<C, M>;

template <class R>
concept IsRecord = requires { Record<R>::fields; };

template <class T>
struct IsOptional : std::false_type {
  using Inner = T;
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};

template <class R, class F>
std::optional<BindingError> read_field(napi_env env, napi_value object, const F& field, R& out) {
  using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
  const auto suffix = [&] { return std::string(" on ") + std::string(Record<R>::name) + "." + std::string(field.js_name); };
  auto property = get_property(env, object, field.js_name);
  if (!property) {
    return BindingError{property.error().status,
                        "Failed to get property with field `" + std::string(field.js_name) + "`" + suffix()};
  }
  if (is_undefined(env, *property)) {
    if constexpr (IsOptional<Member>::value) {
      return std::nullopt;
    } else {
      return BindingError{napi_invalid_arg, "Missing field `" + std::string(field.js_name) + "`"};
    }
  }
  // A present value is converted by the field's own kind: null is no absence here.
  using Kind = typename IsOptional<Member>::Inner;
  auto value = Convert<Kind>::read(env, *property);
  if (!value) return BindingError{value.error().status, value.error().reason + suffix()};
  out.*(field.member) = Kind(std::move(*value));
  return std::nullopt;
}

template <IsRecord R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;

// The JavaScript names of a record's fields, in declared order.
template <IsRecord R>
Expect<std::array<napi_value, kFieldCount<R>>> record_keys(napi_env env) {
  std::array<napi_value, kFieldCount<R>> keys{};
  std::optional<BindingError> failure;
  std::size_t i = 0;
  const auto one = [&](const auto& field) {
    auto name = make_string(env, field.js_name);
    if (!name) return failure = name.error(), false;
    keys[i++] = *name;
    return true;
  };
  std::apply([&](const auto&... field) { (one(field) && ...); }, Record<R>::fields);
  if (failure) return std::unexpected(std::move(*failure));
  return keys;
}

// A new plain object with the record's fields defined in declared order, each
// writable, enumerable and configurable, under names made beforehand.
template <IsRecord R>
Expect<napi_value> write_record(napi_env env, const R& record, const std::array<napi_value, kFieldCount<R>>& keys) {
  const auto attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  std::array<napi_property_descriptor, kFieldCount<R>> descriptors{};
  std::optional<BindingError> failure;
  std::size_t i = 0;
  const auto one = [&](const auto& field) {
    using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
    auto value = Convert<Member>::write(env, record.*(field.member));
    if (!value) return failure = value.error(), false;
    descriptors[i] = {nullptr, keys[i], nullptr, nullptr, nullptr, *value, attributes, nullptr};
    ++i;
    return true;
  };
  std::apply([&](const auto&... field) { (one(field) && ...); }, Record<R>::fields);
  if (failure) return std::unexpected(std::move(*failure));
  napi_value out;
  if (const napi_status s = napi_create_object(env, &out); s != napi_ok)
    return error(s, "Failed to create napi Object");
  if (const napi_status s = napi_define_properties(env, out, descriptors.size(), descriptors.data()); s != napi_ok)
    return error(s, "Failed to define properties");
  return out;
}

template <IsRecord R>
struct Convert<R> {
  static Expect<R> read(napi_env env, napi_value object) {
    R out{};
    std::optional<BindingError> failure;
    std::apply([&](const auto&... field) { ((failure = read_field(env, object, field, out), !failure) && ...); },
               Record<R>::fields);
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }
  static Expect<napi_value> write(napi_env env, const R& record) {
    auto keys = record_keys<R>(env);
    if (!keys) return std::unexpected(std::move(keys.error()));
    return write_record(env, record, *keys);
  }
};

// ---- lists of records --------------------------------------------------------
//
// Node-API defines an object's properties one lookup at a time, about half a
// microsecond per record of four fields, a tenth of what the chunker spends on
// a chunk. Long lists are therefore built by a small JavaScript function,
// compiled once per environment and record type, from columns: numbers in
// Float64Arrays, other values in arrays. The objects are the same plain
// objects with the same own properties in the same order.

// From this many records on a list is built from columns.
inline constexpr std::size_t kRowBuilderMin = 16;

// A function (n, c0, c1, ...) returning n new objects {names[k]: ck[i]},
// compiled on first use in this environment and kept.
Expect<napi_value> row_builder(napi_env env, std::span<const std::string_view> names);

// A new Float64Array of `length` elements and where they are.
Expect<napi_value> make_float64_array(napi_env env, std::size_t length, double*& data);

// Members that travel in a Float64Array: each becomes the number its own
// converter would make.
template <class M>
inline constexpr bool kNumberColumn =
    std::is_same_v<M, std::uint32_t> || std::is_same_v<M, std::uint64_t> || std::is_same_v<M, double>;

template <IsRecord R>
struct ListWriter<R> {
  static Expect<napi_value> write(napi_env env, const std::vector<R>& records) {
    if (records.size() < kRowBuilderMin || !numbers_fit(records)) return one_by_one(env, records);
    std::array<napi_value, kFieldCount<R> + 1> args{};
    auto count = Convert<std::uint32_t>::write(env, static_cast<std::uint32_t>(records.size()));
    if (!count) return count;
    args[0] = *count;
    std::optional<BindingError> failure;
    std::size_t k = 1;
    const auto one = [&](const auto& field) {
      auto made = column(env, records, field.member);
      if (!made) {
        failure.emplace(std::move(made.error()));
        return false;
      }
      args[k++] = *made;
      return true;
    };
    std::apply([&](const auto&... field) { (one(field) && ...); }, Record<R>::fields);
    if (failure) return std::unexpected(std::move(*failure));
    const auto names = std::apply([](const auto&... field) { return std::array{field.js_name...}; }, Record<R>::fields);
    auto builder = row_builder(env, names);
    if (!builder) return builder;
    napi_value undefined;
    napi_value out;
    napi_get_undefined(env, &undefined);
    if (const napi_status s = napi_call_function(env, undefined, *builder, args.size(), args.data(), &out);
        s != napi_ok)
      return error(s, "Failed to create napi Array");
    return out;
  }

 private:
  // Numbers above the signed 64-bit range leave as digits, not as numbers.
  static bool numbers_fit(const std::vector<R>& records) {
    bool fit = true;
    const auto check = [&](const auto& field) {
      using Member = std::remove_cvref_t<decltype(std::declval<const R&>().*(field.member))>;
      if constexpr (std::is_same_v<Member, std::uint64_t>) {
        for (const R& record : records) fit = fit && record.*(field.member) <= std::uint64_t{INT64_MAX};
      }
    };
    std::apply([&](const auto&... field) { (check(field), ...); }, Record<R>::fields);
    return fit;
  }

  // One field of every record, as a Float64Array or an array.
  template <class Member>
  static Expect<napi_value> column(napi_env env, const std::vector<R>& records, Member R::*member) {
    if constexpr (kNumberColumn<Member>) {
      double* data = nullptr;
      auto array = make_float64_array(env, records.size(), data);
      if (!array) return array;
      for (std::size_t i = 0; i < records.size(); ++i) data[i] = static_cast<double>(records[i].*member);
      return array;
    } else {
      return make_array_of(env, records.size(),
                           [&](std::size_t i) { return Convert<Member>::write(env, records[i].*member); });
    }
  }

  // Short lists: one object at a time, the field names made once.
  static Expect<napi_value> one_by_one(napi_env env, const std::vector<R>& records) {
    auto keys = record_keys<R>(env);
    if (!keys) return std::unexpected(std::move(keys.error()));
    return make_array_of(env, records.size(), [&](std::size_t i) { return write_record(env, records[i], *keys); });
  }
};

}  // namespace binding
