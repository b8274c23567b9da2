#include "binding/convert.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "binding/env_refs.hpp"
#include "support/utf8.hpp"

namespace binding {

namespace {

napi_valuetype type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return napi_undefined;
  return type;
}

// Strings of this many UTF-16 units and more are copied as UTF-16 and
// transcoded here: the host's own UTF-8 writer measures a text in one walk and
// writes it in another, both slower than a copy. Past the upper bound the
// host's writer keeps the memory to the UTF-8 text alone.
constexpr std::size_t kTranscodeMin = 4096;
constexpr std::size_t kTranscodeMax = std::size_t{16} << 20;

// Reads a string into `buffer` of `size` bytes. The host writes whole
// characters (at most four bytes each) and keeps a byte for the terminating
// zero, so a read that leaves more than four bytes unused has the whole text.
bool read_whole(napi_env env, napi_value value, char* buffer, std::size_t size, std::size_t& length) {
  return napi_get_value_string_utf8(env, value, buffer, size, &length) == napi_ok && length + 5 < size;
}

// The host's UTF-8 text of a string, or nullopt when it refuses. Short texts
// are read once through the stack, and keep the string's inline storage. A
// longer one below the transcoding sizes is read into a buffer sized from its
// UTF-16 length, which fits any ASCII text and a little more; only a text that
// may not have fitted is measured and read again.
std::optional<std::string> string_of(napi_env env, napi_value value) {
  // Most texts (keys, names, values of schemas) are short: one read does.
  std::size_t length = 0;
  std::array<char, 256> small;
  if (read_whole(env, value, small.data(), small.size(), length)) return std::string(small.data(), length);
  std::size_t units = 0;
  if (napi_get_value_string_utf16(env, value, nullptr, 0, &units) != napi_ok) return std::nullopt;
  std::string out;
  if (units >= kTranscodeMin && units <= kTranscodeMax) {
    napi_status status = napi_ok;
    std::u16string wide;
    wide.resize_and_overwrite(units, [&](char16_t* buffer, std::size_t size) {
      std::size_t copied = 0;
      status = napi_get_value_string_utf16(env, value, buffer, size + 1, &copied);
      return status == napi_ok ? copied : 0;
    });
    // Sized exactly up front: shrinking a generous buffer afterwards would
    // copy the whole text into fresh pages.
    out.resize_and_overwrite(support::utf8::utf8_length(wide), [&](char* buffer, std::size_t) {
      return support::utf8::from_utf16(wide, buffer);
    });
    if (status != napi_ok) return std::nullopt;
    return out;
  }
  bool whole = false;
  if (units < kTranscodeMin) {
    out.resize_and_overwrite(units + units / 16 + 32, [&](char* buffer, std::size_t size) {
      whole = read_whole(env, value, buffer, size + 1, length);
      return whole ? length : 0;
    });
    if (whole) return out;
  }
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return std::nullopt;
  out.resize_and_overwrite(length, [&](char* buffer, std::size_t size) {
    whole = napi_get_value_string_utf8(env, value, buffer, size + 1, &length) == napi_ok;
    return whole ? length : 0;
  });
  if (!whole) return std::nullopt;
  return out;
}

std::optional<std::string> coerced_string(napi_env env, napi_value value) {
  napi_value text;
  if (napi_coerce_to_string(env, value, &text) != napi_ok) return std::nullopt;
  return string_of(env, text);
}

void clear_exception(napi_env env) {
  napi_value ignored;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
}

BindingError not_json(std::string_view what) {
  return BindingError{napi_invalid_arg, std::string(what) + " cannot be represented as a JSON value"};
}

// The name under which the module keeps the host's checker of JSON values...
constexpr std::string_view kHostChecker = "JSON checker";
// ... and its reader of JSON values.
constexpr std::string_view kHostReader = "JSON reader";

constexpr std::string_view kTooDeep = "JSON value nested deeper than 127 levels (or cyclic)";

// Values checked under one handle scope.
constexpr std::size_t kBatch = 64;

// The property names the host lists for an object, each with its value, as
// handles appended to `out`.
std::optional<BindingError> property_handles(napi_env env, napi_value object,
                                             std::vector<std::pair<napi_value, napi_value>>& out) {
  // The host would raise its own TypeError, without a code, for null and undefined.
  if (is_nullish(env, object)) return BindingError{napi_object_expected, "Failed to get property names of given object"};
  napi_value names;
  if (const napi_status s = napi_get_property_names(env, object, &names); s != napi_ok)
    return BindingError{s, "Failed to get property names of given object"};
  std::uint32_t length = 0;
  if (const napi_status s = napi_get_array_length(env, names, &length); s != napi_ok)
    return BindingError{s, "Failed to get property names of given object"};
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value key;
    napi_value value;
    if (const napi_status s = napi_get_element(env, names, i, &key); s != napi_ok)
      return BindingError{s, "Failed to get property names of given object"};
    if (const napi_status s = napi_get_property(env, object, key, &value); s != napi_ok)
      return BindingError{s, "Failed to get property `" + string_of(env, key).value_or("") + "`"};
    out.emplace_back(key, value);
  }
  return std::nullopt;
}

// The number rules of JSON values: whole numbers in the unsigned and signed
// 32-bit ranges are integers, everything else finite a double.
JsonValue json_number(double d) {
  if (d == std::trunc(d)) {
    if (d >= 0 && d <= 4294967295.0) return JsonValue(static_cast<std::uint64_t>(d));
    if (d >= -2147483648.0 && d <= -1) return JsonValue(static_cast<std::int64_t>(d));
  }
  return JsonValue(d);
}

}  // namespace

// ---- JsonTape --------------------------------------------------------------------

std::optional<BindingError> JsonTape::walk(napi_value value, napi_valuetype type, int depth) {
  const auto pos = static_cast<Pos>(slots_.size());
  switch (type) {
    case napi_null:
      push(Kind::null);
      return std::nullopt;
    case napi_boolean:
      push(Kind::boolean, value);
      return std::nullopt;
    case napi_number: {
      double d = 0;
      napi_get_value_double(env_, value, &d);
      if (!std::isfinite(d)) return not_json("a number that is not finite");
      push(Kind::number);
      if (recording_) slots_.back().number = d;
      return std::nullopt;
    }
    case napi_string:
      push(Kind::string, value);
      return std::nullopt;
    case napi_object:
      break;
    case napi_undefined:
      return not_json("undefined");
    case napi_symbol:
      return not_json("a symbol");
    case napi_function:
      return not_json("a function");
    case napi_external:
      return not_json("an external object");
    default:
      return not_json("a value of this kind");
  }
  if (depth >= support::json::kMaxDepth) return BindingError{napi_invalid_arg, std::string(kTooDeep)};
  bool array = false;
  napi_is_array(env_, value, &array);
  if (array) {
    std::uint32_t length = 0;
    if (const napi_status s = napi_get_array_length(env_, value, &length); s != napi_ok)
      return BindingError{s, "Failed to get Array length"};
    push(Kind::array);
    // Only checked, a long list lets go of its elements' handles as it goes.
    std::optional<HandleBatch> batch;
    if (!recording_ && length > kBatch) batch.emplace(env_, kBatch);
    for (std::uint32_t i = 0; i < length; ++i) {
      if (batch) {
        if (auto failure = batch->step()) return failure;
      }
      napi_value element;
      if (const napi_status s = napi_get_element(env_, value, i, &element); s != napi_ok)
        return BindingError{s, "Failed to get element of Array"};
      if (auto failure = walk(element, type_of(env_, element), depth + 1)) return failure;
    }
  } else {
    // Every property value is read before any of them is converted.
    const std::size_t base = pending_.size();
    if (auto failure = property_handles(env_, value, pending_)) return failure;
    push(Kind::object);
    for (std::size_t i = base; i < pending_.size(); ++i) {
      const auto [key, property] = pending_[i];
      const napi_valuetype property_type = type_of(env_, property);
      if (property_type == napi_undefined) continue;
      push(Kind::key, key);
      if (auto failure = walk(property, property_type, depth + 1)) return failure;
    }
    pending_.resize(base);
  }
  if (recording_) slots_[pos].end = static_cast<Pos>(slots_.size());
  return std::nullopt;
}

Expect<JsonTape::Pos> JsonTape::record(napi_value value, int depth) {
  const auto pos = static_cast<Pos>(slots_.size());
  if (auto failure = walk(value, type_of(env_, value), depth)) {
    slots_.resize(pos);
    pending_.clear();
    return std::unexpected(std::move(*failure));
  }
  return pos;
}

std::optional<BindingError> HandleBatch::step() {
  if (scope_ != nullptr && count_ == size_) close();
  if (scope_ == nullptr) {
    if (const napi_status s = napi_open_handle_scope(env_, &scope_); s != napi_ok) {
      scope_ = nullptr;
      return BindingError{s, "Failed to open handle scope"};
    }
    count_ = 0;
  }
  ++count_;
  return std::nullopt;
}

void HandleBatch::close() {
  if (scope_ == nullptr) return;
  napi_close_handle_scope(env_, scope_);
  scope_ = nullptr;
}

std::optional<BindingError> JsonTape::check(napi_value value, int depth) {
  HandleBatch batch(env_, 1);
  if (auto failure = batch.step()) return failure;
  return check_unscoped(value, depth);
}

std::optional<BindingError> JsonTape::check_unscoped(napi_value value, int depth) {
  return check_each(std::span<const napi_value>(&value, 1), depth);
}

std::optional<BindingError> JsonTape::check_each(std::span<const napi_value> values, int depth) {
  if (const napi_value checker = find_env_ref(env_, kHostChecker)) return check_by_host(checker, values, depth);
  // Only checked, the values let go of their handles as they go.
  std::optional<HandleBatch> batch;
  if (values.size() > 1) batch.emplace(env_, kBatch);
  recording_ = false;
  std::optional<BindingError> failure;
  for (const napi_value value : values) {
    if (batch) {
      if ((failure = batch->step())) break;
    }
    if ((failure = walk(value, type_of(env_, value), depth))) break;
  }
  recording_ = true;
  pending_.clear();
  return failure;
}

namespace {

// The check under way in the host's walker on this thread, for the values it
// hands back (a getter it calls may start another, which restores this one).
thread_local JsonTape* host_checking = nullptr;

}  // namespace

// hand(value, depth): walk() checks a value the host's walker left to it;
// false when that fails (the failure kept for the check, the host's
// exception left pending if there is one).
napi_value host_checker_fallback(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  std::array<napi_value, 2> argv{};
  bool passed = false;
  std::int32_t depth = 0;
  JsonTape* tape = host_checking;
  if (tape != nullptr && tape->env_ == env && napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr) == napi_ok &&
      argc == 2 && napi_get_value_int32(env, argv[1], &depth) == napi_ok) {
    auto failure = tape->walk(argv[0], type_of(env, argv[0]), depth);
    if (failure) {
      tape->handed_back_failure_ = std::move(failure);
    } else {
      passed = true;
    }
  }
  napi_value result = nullptr;
  napi_get_boolean(env, passed, &result);
  return result;
}

std::optional<BindingError> JsonTape::check_by_host(napi_value checker, std::span<const napi_value> values, int depth) {
  // The values go as arguments, so that no setter of the host's prototypes
  // sees them stored; a long list goes in several calls.
  constexpr std::size_t kPerCall = 256;
  std::array<napi_value, kPerCall + 1> args;
  napi_value receiver;
  if (const napi_status s = napi_create_int32(env_, depth, &args[0]); s != napi_ok)
    return BindingError{s, "Failed to check a JSON value"};
  napi_get_undefined(env_, &receiver);
  JsonTape* const outer = host_checking;
  host_checking = this;
  recording_ = false;
  handed_back_failure_.reset();
  std::optional<BindingError> failure;
  for (std::size_t first = 0; first < values.size() && !failure; first += kPerCall) {
    const std::size_t count = std::min(kPerCall, values.size() - first);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(first), count, args.begin() + 1);
    napi_value result = nullptr;
    const napi_status status = napi_call_function(env_, receiver, checker, count + 1, args.data(), &result);
    bool passed = false;
    if (handed_back_failure_) {
      failure = std::exchange(handed_back_failure_, std::nullopt);
    } else if (status != napi_ok) {
      // Only a host exception (a throwing getter) stops the walker itself.
      failure = BindingError{status, "Failed to get property"};
    } else if (napi_get_value_bool(env_, result, &passed) != napi_ok || !passed) {
      failure = BindingError{napi_generic_failure, "Failed to check a JSON value"};
    }
  }
  host_checking = outer;
  recording_ = true;
  pending_.clear();
  return failure;
}

namespace {

// What the host's reader of JSON values hands back (see host_read_fallback).
struct HostRead {
  napi_env env;
  std::vector<JsonValue> handed;
  std::optional<BindingError> failure;
};

// The read under way in the host's reader on this thread.
thread_local HostRead* host_reading = nullptr;

// hand(value, depth): the module's own walk converts a value the host's
// reader left to it, kept for the reader's result; false when that fails.
napi_value host_read_fallback(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  std::array<napi_value, 2> argv{};
  bool passed = false;
  std::int32_t depth = 0;
  HostRead* read = host_reading;
  if (read != nullptr && read->env == env && napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr) == napi_ok &&
      argc == 2 && napi_get_value_int32(env, argv[1], &depth) == napi_ok) {
    JsonTape tape(env);
    auto root = tape.record(argv[0], depth);
    auto built = root ? tape.build(*root) : Expect<JsonValue>(std::unexpected(std::move(root.error())));
    if (built) {
      read->handed.push_back(std::move(*built));
      passed = true;
    } else {
      read->failure = std::move(built.error());
    }
  }
  napi_value result = nullptr;
  napi_get_boolean(env, passed, &result);
  return result;
}

// An expression for the host's util.types.isProxy, which tells a proxy
// without calling any of its traps; undefined on a host that lacks
// process.getBuiltinModule (Node.js before 20.16). Nothing else tells one:
// Node-API has no such test, `require` is no global where a script of the
// module runs, and process.binding('util') leaves isProxy out.
constexpr std::string_view kHostIsProxySource = R"JS((() => {
  if (typeof process !== 'object' || process === null || typeof process.getBuiltinModule !== 'function') return undefined;
  const util = process.getBuiltinModule('util');
  const isProxy = util && util.types && util.types.isProxy;
  return typeof isProxy === 'function' ? isProxy : undefined;
})())JS";

// The host's walkers, given what each hands back with (checks, reads):
//
// check(depth, ...values): true when all the values pass the checks of
// JsonTape::walk.
//
// read(depth, value): the value as streams, or false when it cannot be
// converted; read(depth, array, count): its first `count` elements so, each
// read just before it is walked: the kind of every node in depth-first order (0 null, 1 false,
// 2 true, 3 number, 4 string, 5 array, 6 object, 8 handed back), the numbers
// (a number's value, a string's length in UTF-16 units, an array's or
// object's count of members; each member as its key's length and then its
// value), and the texts of every key and string one after the other, in
// pieces: [kinds, kind count, numbers, number count, texts, text count].
//
// A plain object (of the host's Object.prototype, no proxy, while that
// prototype lists no property) has its properties listed by for-in, which
// lists what napi_get_property_names does for it, and all read before any is
// walked, as JsonTape::walk does; an array (no proxy) its length read once and
// each element in turn. Anything else is handed back where it is met. Their
// own stack has no prototype, so no setter of the host's prototypes sees what
// they store; typed arrays have none to see; nothing is held past a call.
std::string host_walkers_source() {
  std::string depth = std::to_string(support::json::kMaxDepth);
  return R"JS((function (checks, reads) {
  'use strict';
  const isProxy = )JS" + std::string(kHostIsProxySource) + R"JS(;
  if (isProxy === undefined) return;
  const isArray = Array.isArray;
  const getPrototypeOf = Object.getPrototypeOf;
  const isFinite = Number.isFinite;
  const objectPrototype = Object.prototype;
  const Bytes = Uint8Array;
  const Numbers = Float64Array;
  const stack = [];
  Object.setPrototypeOf(stack, null);
  let top = 0;
  let plain = true;

  function isPlain() {
    for (const key in objectPrototype) return false;
    return true;
  }

  function walk(value, depth) {
    switch (typeof value) {
      case 'string':
      case 'boolean':
        return true;
      case 'number':
        return isFinite(value) || checks(value, depth);
      case 'object':
        if (value === null) return true;
        break;
      default:
        return checks(value, depth);
    }
    if (depth >= )JS" + depth + R"JS( || isProxy(value)) return checks(value, depth);
    if (isArray(value)) {
      for (let i = 0, n = value.length; i < n; i++) {
        if (!walk(value[i], depth + 1)) return false;
      }
      return true;
    }
    if (!plain || getPrototypeOf(value) !== objectPrototype) return checks(value, depth);
    const base = top;
    for (const key in value) stack[top++] = value[key];
    const end = top;
    for (let i = base; i < end; i++) {
      const member = stack[i];
      if (member !== undefined && !walk(member, depth + 1)) return false;
    }
    top = base;
    return true;
  }

  function check(depth) {
    const base = top;
    const outer = plain;
    plain = isPlain();
    try {
      for (let i = 1, n = arguments.length; i < n; i++) {
        if (!walk(arguments[i], depth)) return false;
      }
      return true;
    } finally {
      top = base;
      plain = outer;
      stack.length = base;
    }
  }

  let kinds = null;
  let kindCount = 0;
  let numbers = null;
  let numberCount = 0;
  let text = '';
  let texts = null;
  let textCount = 0;

  function kind(k) {
    if (kindCount === kinds.length) {
      const grown = new Bytes(kindCount * 2);
      for (let i = 0; i < kindCount; i++) grown[i] = kinds[i];
      kinds = grown;
    }
    kinds[kindCount++] = k;
  }

  function number(x) {
    if (numberCount === numbers.length) {
      const grown = new Numbers(numberCount * 2);
      for (let i = 0; i < numberCount; i++) grown[i] = numbers[i];
      numbers = grown;
    }
    numbers[numberCount++] = x;
  }

  function string(s) {
    number(s.length);
    if (text.length > 16777216) {
      texts[textCount++] = text;
      text = '';
    }
    text += s;
  }

  function handed(value, depth) {
    if (!reads(value, depth)) return false;
    kind(8);
    return true;
  }

  function emit(value, depth) {
    switch (typeof value) {
      case 'string':
        kind(4);
        string(value);
        return true;
      case 'boolean':
        kind(value ? 2 : 1);
        return true;
      case 'number':
        if (!isFinite(value)) return handed(value, depth);
        kind(3);
        number(value);
        return true;
      case 'object':
        if (value === null) {
          kind(0);
          return true;
        }
        break;
      default:
        return handed(value, depth);
    }
    if (depth >= )JS" + depth + R"JS( || isProxy(value)) return handed(value, depth);
    if (isArray(value)) {
      const n = value.length;
      kind(5);
      number(n);
      for (let i = 0; i < n; i++) {
        if (!emit(value[i], depth + 1)) return false;
      }
      return true;
    }
    if (!plain || getPrototypeOf(value) !== objectPrototype) return handed(value, depth);
    const base = top;
    for (const key in value) {
      stack[top++] = key;
      stack[top++] = value[key];
    }
    const end = top;
    let count = 0;
    for (let i = base + 1; i < end; i += 2) {
      if (stack[i] !== undefined) count++;
    }
    kind(6);
    number(count);
    for (let i = base; i < end; i += 2) {
      const member = stack[i + 1];
      if (member === undefined) continue;
      string(stack[i]);
      if (!emit(member, depth + 1)) return false;
    }
    top = base;
    return true;
  }

  function read(depth, value, count) {
    const base = top;
    const outer = plain;
    const saved = [kinds, kindCount, numbers, numberCount, text, texts, textCount];
    plain = isPlain();
    kinds = new Bytes(64);
    kindCount = 0;
    numbers = new Numbers(64);
    numberCount = 0;
    text = '';
    texts = [];
    Object.setPrototypeOf(texts, null);
    textCount = 0;
    try {
      if (count === undefined) {
        if (!emit(value, depth)) return false;
      } else {
        for (let i = 0; i < count; i++) {
          if (!emit(value[i], depth)) return false;
        }
      }
      texts[textCount++] = text;
      return [kinds, kindCount, numbers, numberCount, texts, textCount];
    } finally {
      top = base;
      plain = outer;
      stack.length = base;
      kinds = saved[0];
      kindCount = saved[1];
      numbers = saved[2];
      numberCount = saved[3];
      text = saved[4];
      texts = saved[5];
      textCount = saved[6];
    }
  }

  return [check, read];
}))JS";
}

}  // namespace

void prepare_host_checker(napi_env env) {
  napi_value source;
  napi_value factory;
  napi_value hands[2];
  napi_value receiver;
  napi_value walkers;
  napi_value check;
  napi_value read;
  napi_valuetype check_type = napi_undefined;
  napi_valuetype read_type = napi_undefined;
  bool listed = false;
  const std::string text = host_walkers_source();
  if (napi_create_string_utf8(env, text.data(), text.size(), &source) != napi_ok ||
      napi_run_script(env, source, &factory) != napi_ok ||
      napi_create_function(env, "hand", NAPI_AUTO_LENGTH, host_checker_fallback, nullptr, &hands[0]) != napi_ok ||
      napi_create_function(env, "hand", NAPI_AUTO_LENGTH, host_read_fallback, nullptr, &hands[1]) != napi_ok ||
      napi_get_undefined(env, &receiver) != napi_ok ||
      napi_call_function(env, receiver, factory, 2, hands, &walkers) != napi_ok ||
      napi_is_array(env, walkers, &listed) != napi_ok || !listed || napi_get_element(env, walkers, 0, &check) != napi_ok ||
      napi_get_element(env, walkers, 1, &read) != napi_ok || napi_typeof(env, check, &check_type) != napi_ok ||
      napi_typeof(env, read, &read_type) != napi_ok || check_type != napi_function || read_type != napi_function) {
    // Every check and read then stays in JsonTape::walk.
    clear_exception(env);
    return;
  }
  keep_env_ref(env, kHostChecker, check);
  keep_env_ref(env, kHostReader, read);
}

Expect<std::string> JsonTape::text(Pos pos) const {
  auto out = string_of(env_, slots_[pos].handle);
  if (!out) return error(napi_string_expected, "Failed to read string");
  return std::move(*out);
}

Expect<JsonValue> JsonTape::build(Pos pos) const {
  const Slot& slot = slots_[pos];
  switch (slot.kind) {
    case Kind::null:
      return JsonValue(nullptr);
    case Kind::boolean: {
      bool b = false;
      napi_get_value_bool(env_, slot.handle, &b);
      return JsonValue(b);
    }
    case Kind::number:
      return json_number(slot.number);
    case Kind::string:
    case Kind::key: {
      auto out = text(pos);
      if (!out) return std::unexpected(std::move(out.error()));
      return JsonValue(std::move(*out));
    }
    case Kind::array: {
      JsonValue out = JsonValue::array();
      auto& items = out.get_ref<JsonValue::array_t&>();
      for (Pos child = pos + 1; child < slot.end; child = end(child)) {
        auto item = build(child);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return out;
    }
    case Kind::object: {
      // The host's property order, sorted once at the end.
      JsonValue::object_t::Storage members;
      std::optional<BindingError> failure;
      for_each_member(pos, [&](Pos key, Pos value) {
        auto name = text(key);
        if (!name) return failure = std::move(name.error()), false;
        auto item = build(value);
        if (!item) return failure = std::move(item.error()), false;
        members.emplace_back(std::move(*name), std::move(*item));
        return true;
      });
      if (failure) return std::unexpected(std::move(*failure));
      return JsonValue(JsonValue::object_t::from_unsorted(std::move(members)));
    }
  }
  return JsonValue(nullptr);
}

Expect<JsonMapArgument> JsonMapArgument::read(const RawArgument& map, const std::unordered_set<std::string>& kept) {
  auto properties = read_properties(map.env, map.value);
  if (!properties) return std::unexpected(std::move(properties.error()));
  JsonMapArgument out(map.env, kept);
  // The values between two kept ones are checked together, in order.
  std::vector<napi_value> unchecked;
  const auto check_unchecked = [&]() -> std::optional<BindingError> {
    auto failure = unchecked.empty() ? std::nullopt : out.tape_.check_each(unchecked);
    unchecked.clear();
    return failure;
  };
  for (auto& [name, property] : *properties) {
    if (is_undefined(map.env, property)) continue;
    if (kept.contains(name)) {
      if (auto failure = check_unchecked()) return std::unexpected(std::move(*failure));
      auto pos = out.tape_.record(property);
      if (!pos) return std::unexpected(std::move(pos.error()));
      out.kept_entries_.insert_or_assign(std::move(name), Entry{property, *pos});
    } else {
      unchecked.push_back(property);
      out.others_.emplace_back(std::move(name), property);
    }
  }
  if (auto failure = check_unchecked()) return std::unexpected(std::move(*failure));
  return out;
}

const JsonMapArgument::Entry* JsonMapArgument::entry(std::string_view key) const {
  const std::string name(key);
  if (const auto it = kept_entries_.find(name); it != kept_entries_.end()) return &it->second;
  if (kept_->contains(name)) return nullptr;
  // Not a key the results lead to: found by a search of its own.
  if (other_index_.empty() && !others_.empty()) {
    for (const auto& [other, value] : others_) other_index_.insert_or_assign(other, Entry{value, std::nullopt});
  }
  const auto it = other_index_.find(name);
  return it != other_index_.end() ? &it->second : nullptr;
}

bool JsonMapArgument::has(std::string_view key) const { return entry(key) != nullptr; }

const JsonValue* JsonMapArgument::find(std::string_view key) const {
  const std::string name(key);
  if (const auto it = built_.find(name); it != built_.end()) return &it->second;
  const Entry* found = entry(key);
  if (found == nullptr || failure_) return nullptr;
  auto value = found->recorded ? tape_.build(*found->recorded) : Convert<JsonValue>::read(tape_.env(), found->value);
  if (!value) {
    failure_ = std::move(value.error());
    return nullptr;
  }
  return &built_.emplace(name, std::move(*value)).first->second;
}

namespace {

// The value of the host reader's streams from position `at` on.
class HostStreams {
 public:
  HostStreams(std::span<const std::uint8_t> kinds, std::span<const double> numbers, std::u16string text,
              std::vector<JsonValue> handed)
      : kinds_(kinds), numbers_(numbers), text_(std::move(text)), handed_(std::move(handed)) {}

  Expect<JsonValue> value() {
    if (kind_at_ >= kinds_.size()) return malformed();
    switch (kinds_[kind_at_++]) {
      case 0:
        return JsonValue(nullptr);
      case 1:
        return JsonValue(false);
      case 2:
        return JsonValue(true);
      case 3: {
        double d = 0;
        if (!number(d)) return malformed();
        return json_number(d);
      }
      case 4: {
        std::string out;
        if (!string(out)) return malformed();
        return JsonValue(std::move(out));
      }
      case 5: {
        std::size_t count = 0;
        if (!size(count)) return malformed();
        JsonValue out = JsonValue::array();
        auto& items = out.get_ref<JsonValue::array_t&>();
        items.reserve(std::min(count, kinds_.size() - kind_at_));
        for (std::size_t i = 0; i < count; ++i) {
          auto item = value();
          if (!item) return item;
          items.push_back(std::move(*item));
        }
        return out;
      }
      case 6: {
        std::size_t count = 0;
        if (!size(count)) return malformed();
        JsonValue::object_t::Storage members;
        members.reserve(std::min(count, kinds_.size() - kind_at_));
        for (std::size_t i = 0; i < count; ++i) {
          std::string key;
          if (!string(key)) return malformed();
          auto item = value();
          if (!item) return item;
          members.emplace_back(std::move(key), std::move(*item));
        }
        return JsonValue(JsonValue::object_t::from_unsorted(std::move(members)));
      }
      case 8:
        if (handed_at_ >= handed_.size()) return malformed();
        return std::move(handed_[handed_at_++]);
      default:
        return malformed();
    }
  }

  bool whole() const { return kind_at_ == kinds_.size() && number_at_ == numbers_.size() && text_at_ == text_.size(); }

 private:
  static Expect<JsonValue> malformed() { return error(napi_generic_failure, "Failed to read a JSON value"); }

  bool number(double& out) {
    if (number_at_ >= numbers_.size()) return false;
    out = numbers_[number_at_++];
    return true;
  }
  bool size(std::size_t& out) {
    double d = 0;
    if (!number(d) || !(d >= 0 && d <= 4294967295.0)) return false;
    out = static_cast<std::size_t>(d);
    return true;
  }
  bool string(std::string& out) {
    std::size_t length = 0;
    if (!size(length) || length > text_.size() - text_at_) return false;
    const std::u16string_view units(text_.data() + text_at_, length);
    text_at_ += length;
    // Most texts are ASCII: written at their length, short ones kept inline.
    if (std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; })) {
      // (The size given to the operation may be the capacity: not used.)
      out.resize_and_overwrite(units.size(), [&](char* buffer, std::size_t) {
        std::copy(units.begin(), units.end(), buffer);
        return units.size();
      });
      return true;
    }
    scratch_.resize(3 * units.size());
    out.assign(scratch_.data(), support::utf8::from_utf16(units, scratch_.data()));
    return true;
  }

  std::span<const std::uint8_t> kinds_;
  std::span<const double> numbers_;
  std::u16string text_;
  std::vector<JsonValue> handed_;
  std::vector<char> scratch_;
  std::size_t kind_at_ = 0;
  std::size_t number_at_ = 0;
  std::size_t text_at_ = 0;
  std::size_t handed_at_ = 0;
};

// The first `count` elements of a typed array the host's reader made.
template <class T>
bool typed_elements(napi_env env, napi_value array, double count, std::span<const T>& out) {
  napi_typedarray_type type;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, array, &type, &length, &data, nullptr, nullptr) != napi_ok) return false;
  if (!(count >= 0 && count <= static_cast<double>(length))) return false;
  out = std::span<const T>(static_cast<const T*>(data), static_cast<std::size_t>(count));
  return true;
}

// The value read by the host's reader, values it hands back read by the
// module's own walk (see host_walkers_source).
// `count` values, the elements of `value`, when there is a count.
Expect<std::vector<JsonValue>> read_by_host(napi_env env, napi_value reader, napi_value value, int depth,
                                            std::optional<std::uint32_t> count) {
  napi_value args[3] = {nullptr, value, nullptr};
  napi_value receiver;
  if (const napi_status s = napi_create_int32(env, depth, &args[0]); s != napi_ok)
    return error(s, "Failed to read a JSON value");
  if (count) {
    if (const napi_status s = napi_create_uint32(env, *count, &args[2]); s != napi_ok)
      return error(s, "Failed to read a JSON value");
  }
  napi_get_undefined(env, &receiver);
  HostRead read{env, {}, std::nullopt};
  HostRead* const outer = host_reading;
  host_reading = &read;
  napi_value result = nullptr;
  const napi_status status = napi_call_function(env, receiver, reader, count ? 3 : 2, args, &result);
  host_reading = outer;
  if (read.failure) return std::unexpected(std::move(*read.failure));
  // Only a host exception (a throwing getter) stops the reader itself.
  if (status != napi_ok) return error(status, "Failed to get property");
  bool listed = false;
  std::array<napi_value, 6> parts{};
  if (napi_is_array(env, result, &listed) != napi_ok || !listed) return error(napi_generic_failure, "Failed to read a JSON value");
  for (std::uint32_t i = 0; i < parts.size(); ++i) {
    if (napi_get_element(env, result, i, &parts[i]) != napi_ok) return error(napi_generic_failure, "Failed to read a JSON value");
  }
  std::array<double, 3> counts{};
  for (const std::size_t i : {1, 3, 5}) {
    if (napi_get_value_double(env, parts[i], &counts[i / 2]) != napi_ok) return error(napi_generic_failure, "Failed to read a JSON value");
  }
  std::span<const std::uint8_t> kinds;
  std::span<const double> numbers;
  if (!typed_elements(env, parts[0], counts[0], kinds) || !typed_elements(env, parts[2], counts[1], numbers) ||
      !(counts[2] >= 0 && counts[2] <= 4294967295.0))
    return error(napi_generic_failure, "Failed to read a JSON value");
  // The texts, one after the other.
  std::u16string text;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(counts[2]); ++i) {
    napi_value piece;
    std::size_t units = 0;
    if (napi_get_element(env, parts[4], i, &piece) != napi_ok ||
        napi_get_value_string_utf16(env, piece, nullptr, 0, &units) != napi_ok)
      return error(napi_generic_failure, "Failed to read a JSON value");
    const std::size_t at = text.size();
    napi_status s = napi_ok;
    text.resize_and_overwrite(at + units, [&](char16_t* buffer, std::size_t size) {
      std::size_t copied = 0;
      s = napi_get_value_string_utf16(env, piece, buffer + at, size - at + 1, &copied);
      return s == napi_ok ? at + copied : at;
    });
    if (s != napi_ok || text.size() != at + units) return error(napi_generic_failure, "Failed to read a JSON value");
  }
  HostStreams streams(kinds, numbers, std::move(text), std::move(read.handed));
  std::vector<JsonValue> out;
  out.reserve(count ? std::min<std::size_t>(*count, kinds.size()) : 1);
  for (std::uint32_t i = 0; i < count.value_or(1); ++i) {
    auto item = streams.value();
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  if (!streams.whole()) return error(napi_generic_failure, "Failed to read a JSON value");
  return out;
}

}  // namespace

Expect<std::vector<JsonValue>> read_json_elements(napi_env env, napi_value array, std::uint32_t length) {
  if (const napi_value reader = find_env_ref(env, kHostReader)) return read_by_host(env, reader, array, 0, length);
  std::vector<JsonValue> out;
  out.reserve(claimed_capacity(length));
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value element;
    if (const napi_status s = napi_get_element(env, array, i, &element); s != napi_ok)
      return error(s, "Failed to get element of Array");
    auto item = Convert<JsonValue>::read(env, element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

namespace {

Expect<JsonValue> read_json(napi_env env, napi_value value, int depth) {
  // Objects and arrays are read by the host's reader where there is one.
  if (type_of(env, value) == napi_object) {
    if (const napi_value reader = find_env_ref(env, kHostReader)) {
      auto values = read_by_host(env, reader, value, depth, std::nullopt);
      if (!values) return std::unexpected(std::move(values.error()));
      return std::move(values->front());
    }
  }
  JsonTape tape(env);
  auto root = tape.record(value, depth);
  if (!root) return std::unexpected(std::move(root.error()));
  return tape.build(*root);
}

// (function (n, c0, c1) { const rows = []; for (let i = 0; i < n; i++)
// rows[i] = {["a"]: c0[i], ["b"]: c1[i]}; return rows; })
std::string row_builder_source(std::span<const std::string_view> names) {
  std::string params;
  std::string fields;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string column = std::to_string(k);
    column.insert(column.begin(), 'c');
    params += ", ";
    params += column;
    if (k > 0) fields += ", ";
    // A computed key, so that even "__proto__" becomes an own property.
    fields += '[';
    support::json::append_quoted(fields, names[k]);
    fields += "]: ";
    fields += column;
    fields += "[i]";
  }
  std::string source = "(function (n";
  source += params;
  source += ") { const rows = []; for (let i = 0; i < n; i++) rows[i] = {";
  source += fields;
  source += "}; return rows; })";
  return source;
}

}  // namespace

Expect<napi_value> row_builder(napi_env env, std::span<const std::string_view> names) {
  // Kept under its own source: records with the same field names share it.
  const std::string source = row_builder_source(names);
  if (const napi_value kept = find_env_ref(env, source)) return kept;
  auto script = make_string(env, source);
  if (!script) return script;
  napi_value builder;
  if (const napi_status s = napi_run_script(env, *script, &builder); s != napi_ok)
    return error(s, "Failed to create napi Array");
  if (const napi_status s = keep_env_ref(env, source, builder); s != napi_ok)
    return error(s, "Failed to create napi Array");
  return builder;
}

namespace {

constexpr std::string_view kTextMapBuilder = "text map builder";

// (keys, texts): the object JSON.parse makes of `keys`, {"key": i, ...}, with
// each property's value replaced by texts[i]. The host's parser makes the
// object and its keys many times faster than properties defined one by one,
// with the same own data properties ("__proto__" included); values are
// replaced in place, so no setter of the host's runs. The builtins are the
// ones found when it is compiled.
constexpr std::string_view kTextMapSource = R"JS((function () {
  'use strict';
  const parse = JSON.parse;
  const keysOf = Object.keys;
  return function (keys, texts) {
    const out = parse(keys);
    const names = keysOf(out);
    for (let i = 0, n = names.length; i < n; i++) {
      const name = names[i];
      out[name] = texts[out[name]];
    }
    return out;
  };
})())JS";

Expect<napi_value> text_map_builder(napi_env env) {
  if (const napi_value kept = find_env_ref(env, kTextMapBuilder)) return kept;
  auto script = make_string(env, kTextMapSource);
  if (!script) return script;
  napi_value builder;
  if (const napi_status s = napi_run_script(env, *script, &builder); s != napi_ok)
    return error(s, "Failed to create napi Object");
  if (const napi_status s = keep_env_ref(env, kTextMapBuilder, builder); s != napi_ok)
    return error(s, "Failed to create napi Object");
  return builder;
}

// ASCII text needs no decoding: it is copied as one-byte text.
Expect<napi_value> make_text(napi_env env, std::string_view text) {
  if (!support::utf8::is_ascii(text)) return make_string(env, text);
  napi_value out;
  if (const napi_status s = napi_create_string_latin1(env, text.data(), text.size(), &out); s != napi_ok)
    return error(s, "Failed to create napi string");
  return out;
}

// Texts of a large map are copied, the ASCII ones one after the other, into
// chunks of about this many bytes, each made one one-byte string that the
// host slices into the texts: its young generation then holds a few large
// strings instead of thousands of small ones that every collection copies.
// A text kept alone keeps at most its chunk alive.
constexpr std::size_t kTextChunk = std::size_t{1} << 20;

constexpr std::string_view kTextSlicer = "text slicer";

// (chunks, bounds, texts): texts[i] becomes the slice of chunks[bounds[3i]]
// from bounds[3i + 1] to bounds[3i + 2] wherever bounds[3i] is not negative.
constexpr std::string_view kTextSlicerSource = R"JS((function () {
  'use strict';
  const slice = Function.prototype.call.bind(String.prototype.slice);
  return function (chunks, bounds, texts) {
    for (let i = 0, n = texts.length; i < n; i++) {
      const chunk = bounds[3 * i];
      if (chunk >= 0) texts[i] = slice(chunks[chunk], bounds[3 * i + 1], bounds[3 * i + 2]);
    }
    return texts;
  };
})())JS";

Expect<napi_value> make_latin1(napi_env env, std::string_view text) {
  napi_value out;
  if (const napi_status s = napi_create_string_latin1(env, text.data(), text.size(), &out); s != napi_ok)
    return error(s, "Failed to create napi string");
  return out;
}

// The texts as an array, in order.
Expect<napi_value> make_texts(napi_env env, std::span<const std::pair<std::string_view, std::string_view>> entries) {
  const auto one_by_one = [&] {
    return make_array_of(env, entries.size(), [&](std::size_t i) { return make_text(env, entries[i].second); });
  };
  std::size_t total = 0;
  for (const auto& entry : entries) total += entry.second.size();
  if (total < kTextChunk) return one_by_one();
  const napi_value slicer = find_env_ref(env, kTextSlicer);
  if (slicer == nullptr) return one_by_one();

  auto texts = make_array(env, entries.size());
  if (!texts) return texts;
  double* bounds = nullptr;
  auto bound_array = make_float64_array(env, 3 * entries.size(), bounds);
  if (!bound_array) return bound_array;
  std::vector<napi_value> chunks;
  std::string chunk;
  const auto flush = [&]() -> Expect<napi_value> {
    auto made = make_latin1(env, chunk);
    if (made) chunks.push_back(*made);
    chunk.clear();
    return made;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view text = entries[i].second;
    if (text.size() >= kTextChunk || !support::utf8::is_ascii(text)) {
      bounds[3 * i] = -1;
      auto made = make_text(env, text);
      if (!made) return made;
      if (const napi_status s = napi_set_element(env, *texts, static_cast<std::uint32_t>(i), *made); s != napi_ok)
        return error(s, "Failed to set element of napi Array");
      continue;
    }
    if (chunk.empty()) chunk.reserve(2 * kTextChunk);
    bounds[3 * i] = static_cast<double>(chunks.size());
    bounds[3 * i + 1] = static_cast<double>(chunk.size());
    chunk += text;
    bounds[3 * i + 2] = static_cast<double>(chunk.size());
    if (chunk.size() >= kTextChunk) {
      if (auto made = flush(); !made) return made;
    }
  }
  if (!chunk.empty()) {
    if (auto made = flush(); !made) return made;
  }
  auto chunk_array = make_array_of(env, chunks.size(), [&](std::size_t i) -> Expect<napi_value> { return chunks[i]; });
  if (!chunk_array) return chunk_array;
  std::array<napi_value, 3> args{*chunk_array, *bound_array, *texts};
  napi_value undefined;
  napi_value out;
  napi_get_undefined(env, &undefined);
  if (const napi_status s = napi_call_function(env, undefined, slicer, args.size(), args.data(), &out); s != napi_ok)
    return error(s, "Failed to create napi string");
  return out;
}

// Compiles `source` and keeps the function it gives under `name`; nothing is
// kept when the host refuses, and callers then do without it.
void prepare_script(napi_env env, std::string_view name, std::string_view source) {
  napi_value script;
  napi_value function;
  if (napi_create_string_utf8(env, source.data(), source.size(), &script) != napi_ok ||
      napi_run_script(env, script, &function) != napi_ok || keep_env_ref(env, name, function) != napi_ok) {
    clear_exception(env);
  }
}

constexpr std::string_view kValueRenderer = "value renderer";

// (value): the text of `value` in a message. Its JSON text as the host's
// JSON.stringify writes it, cut after 120 characters with "..." added, never
// between the halves of a surrogate pair. The walk follows JSON.stringify's
// own steps (toJSON, boxed primitives, enumerable own keys) and stops as soon
// as the text passes the limit, so a huge or endless array reads only the
// elements the text shows. Where JSON.stringify would read a whole value or
// fail, the walk writes a short stand-in instead: a typed array or Buffer its
// kind and length, a BigInt its digits (its size when huge), a cycle
// `[Circular]`, a proxy `Proxy` (its key list has no bound), and
// Buffer.prototype.toJSON, which reads `length` elements of anything, is
// never called. A proxy's traps are never called, but for the lookup of
// toJSON through one in a prototype chain. A walk that throws shows nothing.
// A function shows its name, cut the same way; a callable proxy none. The
// builtins are the ones found when it is compiled.
std::string value_renderer_source() {
  return R"JS((function () {
  'use strict';
  // Without the host's test a proxy is walked through its traps, as any
  // object.
  const hostIsProxy = )JS" + std::string(kHostIsProxySource) + R"JS(;
  const isProxy = hostIsProxy || (() => false);
  const limit = 120;
  const stringify = JSON.stringify;
  const keysOf = Object.keys;
  const isArray = Array.isArray;
  const isFinite = Number.isFinite;
  const trunc = Math.trunc;
  const apply = Reflect.apply;
  const getPrototypeOf = Reflect.getPrototypeOf;
  const hasOwn = Object.hasOwn;
  const getter = (object, key) => Reflect.getOwnPropertyDescriptor(object, key).get;
  const setPrototypeOf = Object.setPrototypeOf;
  const slice = Function.prototype.call.bind(String.prototype.slice);
  const codeAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  const numberData = Number.prototype.valueOf;
  const stringData = String.prototype.valueOf;
  const booleanData = Boolean.prototype.valueOf;
  const bigintData = BigInt.prototype.valueOf;
  const typedArrayPrototype = getPrototypeOf(Uint8Array.prototype);
  const typedKind = getter(typedArrayPrototype, Symbol.toStringTag);
  const typedLength = getter(typedArrayPrototype, 'length');
  // Buffer.isBuffer is `instanceof Buffer`, which reads properties of Buffer
  // that callers can replace; the prototype itself is kept instead.
  const bufferPrototype = typeof Buffer === 'function' ? Buffer.prototype : null;
  const bufferToJSON = bufferPrototype === null ? undefined : bufferPrototype.toJSON;
  const wideBigInt = 1n << 400n;
  const full = {};  // thrown once the text has passed the limit

  const holds = (value, data) => {
    try {
      apply(data, value, []);
      return true;
    } catch (e) {
      return false;
    }
  };
  // The built-in kind of a typed array, read from its internal slot;
  // undefined for anything else, a proxy of one included.
  const kindOf = (value) => apply(typedKind, value, []);
  const isBuffer = (value) => {
    // A real prototype chain is a few steps long; a proxy in it could make
    // it endless.
    for (let proto = getPrototypeOf(value), step = 0; proto !== null && step < 64; step++) {
      if (proto === bufferPrototype) return true;
      if (isProxy(proto)) return false;
      proto = getPrototypeOf(proto);
    }
    return false;
  };
  // object[key], or undefined where the lookup would ask a proxy in the
  // prototype chain (a hole of an array whose prototype is one, say).
  const member = hostIsProxy === undefined ? (object, key) => object[key] : (object, key) => {
    for (let holder = object; holder !== null; holder = getPrototypeOf(holder)) {
      if (isProxy(holder)) return undefined;
      if (hasOwn(holder, key)) break;
    }
    return object[key];
  };
  const typedArrayText = (value) =>
    `${isBuffer(value) ? 'Buffer' : kindOf(value)}(${apply(typedLength, value, [])})`;
  // Decimal digits up to 400 bits; past that only the size, so that the
  // digits of a huge one are never computed. A shift by at least the size
  // costs nothing, and one that lands inside it leaves at most half.
  const bigintText = (value) => {
    if (value < wideBigInt && value > -wideBigInt) return `${value}`;
    let rest = value < 0n ? -value : value;
    let bits = 1;
    for (let step = 2 ** 32; step >= 1; step /= 2) {
      const high = rest >> BigInt(step);
      if (high !== 0n) {
        rest = high;
        bits += step;
      }
    }
    return `BigInt(${bits} bits)`;
  };
  // What JSON.stringify writes for a property's value: after toJSON, and
  // with boxed primitives unboxed. A typed array keeps its place, as its
  // toJSON would read every element; so does a proxy, where any lookup is a
  // trap.
  const resolve = (value, key) => {
    const type = typeof value;
    if (type === 'object' && value !== null && kindOf(value) !== undefined) return value;
    if ((type === 'object' || type === 'function') && value !== null && isProxy(value)) return value;
    if ((type === 'object' && value !== null) || type === 'function' || type === 'bigint') {
      const toJSON = value.toJSON;
      if (typeof toJSON === 'function' && toJSON !== bufferToJSON) value = apply(toJSON, value, [key]);
    }
    if (typeof value !== 'object' || value === null) return value;
    if (holds(value, numberData)) return +value;
    if (holds(value, stringData)) return `${value}`;
    if (holds(value, booleanData)) return apply(booleanData, value, []);
    if (holds(value, bigintData)) return apply(bigintData, value, []);
    return value;
  };
  const writes = (value) => value !== undefined && typeof value !== 'function' && typeof value !== 'symbol';
  const lengthOf = (length) => {
    const n = trunc(+length);
    return n > 0 ? (n < 9007199254740991 ? n : 9007199254740991) : 0;
  };
  const cut = (text) => {
    if (text.length <= limit) return text;
    const unit = codeAt(text, limit - 1);
    return slice(text, 0, unit >= 0xd800 && unit <= 0xdbff ? limit - 1 : limit) + '...';
  };

  return function (value) {
    if (typeof value === 'function') {
      try {
        const name = isProxy(value) ? '' : member(value, 'name');
        return typeof name === 'string' ? cut(name) : '';
      } catch (e) {
        return '';
      }
    }
    let out = '';
    const open = [];  // the objects being written, innermost last
    setPrototypeOf(open, null);
    let depth = 0;
    const put = (text) => {
      out += text;
      if (out.length > limit) throw full;
    };
    // Only as much of a long string as passes the limit is quoted.
    const putString = (text) => {
      const room = limit - out.length + 2;
      put(stringify(text.length > room ? slice(text, 0, room) : text));
    };
    const write = (value) => {
      if (value === null) return put('null');
      switch (typeof value) {
        case 'boolean': return put(value ? 'true' : 'false');
        case 'number': return put(isFinite(value) ? `${value}` : 'null');
        case 'string': return putString(value);
        case 'bigint': return put(bigintText(value));
      }
      if (isProxy(value)) return put('Proxy');
      if (kindOf(value) !== undefined) return put(typedArrayText(value));
      for (let i = 0; i < depth; i++) {
        if (open[i] === value) return put('[Circular]');
      }
      open[depth++] = value;
      if (isArray(value)) {
        put('[');
        const length = lengthOf(value.length);
        for (let i = 0; i < length; i++) {
          if (i > 0) put(',');
          const key = `${i}`;
          const element = resolve(member(value, key), key);
          if (writes(element)) write(element);
          else put('null');
        }
        put(']');
      } else {
        put('{');
        const names = keysOf(value);
        let first = true;
        for (let i = 0; i < names.length; i++) {
          const shown = resolve(member(value, names[i]), names[i]);
          if (!writes(shown)) continue;
          if (!first) put(',');
          first = false;
          putString(names[i]);
          put(':');
          write(shown);
        }
        put('}');
      }
      open[--depth] = undefined;
    };

    try {
      const top = resolve(value, '');
      if (writes(top)) write(top);
    } catch (e) {
      if (e === full) return cut(out);
      return '';
    }
    return out;
  };
})())JS";
}

}  // namespace

void prepare_text_slicer(napi_env env) {
  // Without it large maps of texts are made one text at a time.
  prepare_script(env, kTextSlicer, kTextSlicerSource);
}

void prepare_value_renderer(napi_env env) {
  // Without it an object shows no text and a function no name.
  prepare_script(env, kValueRenderer, value_renderer_source());
}

Expect<napi_value> write_text_map(napi_env env,
                                  std::span<const std::pair<std::string_view, std::string_view>> entries) {
  std::string keys = "{";
  bool whole = true;
  for (std::size_t i = 0; i < entries.size() && whole; ++i) {
    whole = support::utf8::is_valid(entries[i].first);
    if (i > 0) keys += ',';
    support::json::append_quoted(keys, entries[i].first);
    keys += ':';
    keys += std::to_string(i);
  }
  keys += '}';
  auto texts = make_texts(env, entries);
  if (!texts) return texts;
  if (whole) {
    auto builder = text_map_builder(env);
    if (!builder) return builder;
    auto key_text = make_text(env, keys);
    if (!key_text) return key_text;
    std::array<napi_value, 2> args{*key_text, *texts};
    napi_value undefined;
    napi_value out;
    napi_get_undefined(env, &undefined);
    if (napi_call_function(env, undefined, *builder, args.size(), args.data(), &out) == napi_ok) return out;
    // Out of the host's memory for the keys' text: one by one instead.
    clear_exception(env);
  }
  std::vector<std::pair<napi_value, napi_value>> properties;
  properties.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto name = make_string(env, entries[i].first);
    if (!name) return name;
    napi_value text;
    if (const napi_status s = napi_get_element(env, *texts, static_cast<std::uint32_t>(i), &text); s != napi_ok)
      return error(s, "Failed to get element of Array");
    properties.emplace_back(*name, text);
  }
  return make_object(env, properties);
}

Expect<napi_value> make_float64_array(napi_env env, std::size_t length, double*& data) {
  void* bytes = nullptr;
  napi_value buffer;
  napi_value out;
  if (const napi_status s = napi_create_arraybuffer(env, length * sizeof(double), &bytes, &buffer); s != napi_ok)
    return error(s, "Failed to create napi Array");
  if (const napi_status s = napi_create_typedarray(env, napi_float64_array, length, buffer, 0, &out); s != napi_ok)
    return error(s, "Failed to create napi Array");
  data = static_cast<double*>(bytes);
  return out;
}

std::string type_name(napi_env env, napi_value value) {
  switch (type_of(env, value)) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

namespace {

// The value renderer's text of `value`, or nullopt without one. Whatever
// fails on the way, the conversion failure being reported still wins.
std::optional<std::string> rendered(napi_env env, napi_value value) {
  std::optional<std::string> text;
  napi_value undefined;
  napi_value shown;
  if (const napi_value renderer = find_env_ref(env, kValueRenderer);
      renderer != nullptr && napi_get_undefined(env, &undefined) == napi_ok &&
      napi_call_function(env, undefined, renderer, 1, &value, &shown) == napi_ok &&
      type_of(env, shown) == napi_string) {
    text = string_of(env, shown);
  }
  clear_exception(env);
  return text;
}

}  // namespace

std::string render(napi_env env, napi_value value) {
  switch (type_of(env, value)) {
    case napi_boolean:
    case napi_number:
      return coerced_string(env, value).value_or(type_name(env, value));
    case napi_object:
      return "Object " + rendered(env, value).value_or("");
    case napi_function: {
      std::optional<std::string> text = rendered(env, value);
      if (!text || text->empty()) text = "anonymous";
      return "function " + *text + "(..) ";
    }
    default:
      return type_name(env, value);
  }
}

bool is_undefined(napi_env env, napi_value value) { return type_of(env, value) == napi_undefined; }

bool is_nullish(napi_env env, napi_value value) {
  const napi_valuetype type = type_of(env, value);
  return type == napi_undefined || type == napi_null;
}

Expect<napi_value> make_string(napi_env env, std::string_view text) {
  napi_value out;
  if (const napi_status s = napi_create_string_utf8(env, text.data(), text.size(), &out); s != napi_ok)
    return error(s, "Failed to create napi string");
  return out;
}

Expect<napi_value> get_property(napi_env env, napi_value object, std::string_view name) {
  // As for property names: the host's TypeError for null and undefined has no code.
  if (is_nullish(env, object)) return error(napi_object_expected, "Failed to get property `" + std::string(name) + "`");
  auto key = make_string(env, name);
  if (!key) return key;
  napi_value out;
  if (const napi_status s = napi_get_property(env, object, *key, &out); s != napi_ok)
    return error(s, "Failed to get property `" + std::string(name) + "`");
  return out;
}

Expect<std::vector<std::pair<std::string, napi_value>>> read_properties(napi_env env, napi_value object) {
  std::vector<std::pair<napi_value, napi_value>> handles;
  if (auto failure = property_handles(env, object, handles)) return std::unexpected(std::move(*failure));
  std::vector<std::pair<std::string, napi_value>> out;
  out.reserve(handles.size());
  for (const auto& [key, value] : handles) {
    auto name = string_of(env, key);
    if (!name) return error(napi_string_expected, "Failed to get property names of given object");
    out.emplace_back(std::move(*name), value);
  }
  return out;
}

Expect<napi_value> make_object(napi_env env, const std::vector<std::pair<napi_value, napi_value>>& properties) {
  napi_value out;
  if (const napi_status s = napi_create_object(env, &out); s != napi_ok) return error(s, "Failed to create napi Object");
  if (properties.empty()) return out;
  std::vector<napi_property_descriptor> descriptors;
  descriptors.reserve(properties.size());
  const auto attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  for (const auto& [name, value] : properties)
    descriptors.push_back({nullptr, name, nullptr, nullptr, nullptr, value, attributes, nullptr});
  if (const napi_status s = napi_define_properties(env, out, descriptors.size(), descriptors.data()); s != napi_ok)
    return error(s, "Failed to define properties");
  return out;
}

Expect<std::uint32_t> array_length(napi_env env, napi_value value) {
  bool array = false;
  std::uint32_t length = 0;
  if (napi_is_array(env, value, &array) != napi_ok || !array || napi_get_array_length(env, value, &length) != napi_ok)
    return error(napi_array_expected, "Failed to get Array length");
  return length;
}

Expect<napi_value> make_array(napi_env env, std::size_t length) {
  napi_value out;
  if (const napi_status s = napi_create_array_with_length(env, length, &out); s != napi_ok)
    return error(s, "Failed to create napi Array");
  return out;
}

Expect<std::string> Convert<std::string>::read(napi_env env, napi_value value) {
  if (type_of(env, value) != napi_string) {
    return error(napi_string_expected,
                 "Failed to convert JavaScript value `" + render(env, value) + "` into type `string`");
  }
  auto text = string_of(env, value);
  if (!text) return error(napi_string_expected, "Failed to read string");
  return std::move(*text);
}

Expect<double> Convert<double>::read(napi_env env, napi_value value) {
  double out = 0;
  if (napi_get_value_double(env, value, &out) != napi_ok) {
    return error(napi_number_expected,
                 "Failed to convert JavaScript value of type " + type_name(env, value) + " into type `double`");
  }
  return out;
}

Expect<napi_value> Convert<double>::write(napi_env env, double value) {
  napi_value out;
  if (const napi_status s = napi_create_double(env, value, &out); s != napi_ok)
    return error(s, "Failed to create napi number");
  return out;
}

Expect<std::uint32_t> Convert<std::uint32_t>::read(napi_env env, napi_value value) {
  std::uint32_t out = 0;
  if (napi_get_value_uint32(env, value, &out) != napi_ok) {
    return error(napi_number_expected,
                 "Failed to convert JavaScript value of type " + type_name(env, value) + " into type `uint32`");
  }
  return out;
}

Expect<napi_value> Convert<std::uint32_t>::write(napi_env env, std::uint32_t value) {
  napi_value out;
  if (const napi_status s = napi_create_uint32(env, value, &out); s != napi_ok)
    return error(s, "Failed to create napi number");
  return out;
}

Expect<napi_value> Convert<std::uint64_t>::write(napi_env env, std::uint64_t value) {
  // Above the signed range a number would lose more than rounding: digits instead.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return make_string(env, std::to_string(value));
  napi_value out;
  if (const napi_status s = napi_create_int64(env, static_cast<std::int64_t>(value), &out); s != napi_ok)
    return error(s, "Failed to create napi number");
  return out;
}

Expect<bool> Convert<bool>::read(napi_env env, napi_value value) {
  bool out = false;
  if (napi_get_value_bool(env, value, &out) != napi_ok)
    return error(napi_boolean_expected, "Failed to convert JavaScript value into type `boolean`");
  return out;
}

Expect<napi_value> Convert<bool>::write(napi_env env, bool value) {
  napi_value out;
  if (const napi_status s = napi_get_boolean(env, value, &out); s != napi_ok)
    return error(s, "Failed to create napi boolean");
  return out;
}

Expect<std::filesystem::path> Convert<std::filesystem::path>::read(napi_env env, napi_value value) {
  auto text = Convert<std::string>::read(env, value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::filesystem::path(std::move(*text));
}

Expect<napi_value> Convert<std::filesystem::path>::write(napi_env env, const std::filesystem::path& path) {
  return make_string(env, support::utf8::sanitize(path.native()));
}

Expect<JsonValue> Convert<JsonValue>::read(napi_env env, napi_value value) { return read_json(env, value, 0); }

Expect<JsonValue> Convert<JsonValue>::read_nested(napi_env env, napi_value value, int depth) {
  return read_json(env, value, depth);
}

bool append_host_json(std::string& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      if (!support::utf8::is_valid(text)) return false;
      support::json::append_quoted(out, text);
      return true;
    }
    case JsonValue::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out += '"';
        out += std::to_string(n);
        out += '"';
        return true;
      }
      support::json::append_compact(out, value);
      return true;
    }
    case JsonValue::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return false;
      support::json::append_compact(out, value);
      return true;
    case JsonValue::value_t::array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.get_ref<const JsonValue::array_t&>()) {
        if (!first) out += ',';
        first = false;
        if (!append_host_json(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case JsonValue::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
        if (!support::utf8::is_valid(key)) return false;
        if (!first) out += ',';
        first = false;
        support::json::append_quoted(out, key);
        out += ':';
        if (!append_host_json(out, member)) return false;
      }
      out += '}';
      return true;
    }
    default:
      support::json::append_compact(out, value);
      return true;
  }
}

std::optional<napi_value> parse_host_json(napi_env env, const std::string& text) {
  auto string = make_text(env, text);
  if (!string) {
    // Out of the host's memory for one string: node by node instead.
    clear_exception(env);
    return std::nullopt;
  }
  return parse_host_json(env, *string);
}

std::optional<napi_value> parse_host_json(napi_env env, napi_value text) {
  const napi_value parse = find_env_ref(env, kHostJsonParse);
  napi_value receiver;
  napi_value out;
  if (parse == nullptr || napi_get_undefined(env, &receiver) != napi_ok ||
      napi_call_function(env, receiver, parse, 1, &text, &out) != napi_ok) {
    clear_exception(env);
    return std::nullopt;
  }
  return out;
}

bool writer_text_reads_back(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::string:
      return support::utf8::is_valid(value.get_ref<const std::string&>());
    case JsonValue::value_t::number_unsigned:
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case JsonValue::value_t::number_float:
      return std::isfinite(value.get<double>());
    case JsonValue::value_t::array:
      for (const JsonValue& item : value.get_ref<const JsonValue::array_t&>()) {
        if (!writer_text_reads_back(item)) return false;
      }
      return true;
    case JsonValue::value_t::object:
      for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
        if (!support::utf8::is_valid(key) || !writer_text_reads_back(member)) return false;
      }
      return true;
    default:
      return true;
  }
}

Expect<napi_value> Convert<JsonValue>::write(napi_env env, const JsonValue& value) {
  // Arrays and objects come out of one JSON.parse of their text, which makes
  // the host's values many times faster than creating them one by one.
  if (value.is_array() || value.is_object()) {
    std::string text;
    if (append_host_json(text, value)) {
      if (auto parsed = parse_host_json(env, text)) return *parsed;
    }
  }
  napi_value out;
  napi_status s = napi_ok;
  switch (value.type()) {
    case JsonValue::value_t::boolean:
      s = napi_get_boolean(env, value.get<bool>(), &out);
      break;
    case JsonValue::value_t::string:
      return make_string(env, value.get_ref<const std::string&>());
    case JsonValue::value_t::number_unsigned:
      return Convert<std::uint64_t>::write(env, value.get<std::uint64_t>());
    case JsonValue::value_t::number_integer:
      s = napi_create_int64(env, value.get<std::int64_t>(), &out);
      break;
    case JsonValue::value_t::number_float:
      s = napi_create_double(env, value.get<double>(), &out);
      break;
    case JsonValue::value_t::array: {
      const auto& items = value.get_ref<const JsonValue::array_t&>();
      auto array = make_array(env, items.size());
      if (!array) return array;
      for (std::size_t i = 0; i < items.size(); ++i) {
        auto item = write(env, items[i]);
        if (!item) return item;
        if (const napi_status e = napi_set_element(env, *array, static_cast<std::uint32_t>(i), *item); e != napi_ok)
          return error(e, "Failed to set element of napi Array");
      }
      return array;
    }
    case JsonValue::value_t::object: {
      const auto& members = value.get_ref<const JsonValue::object_t&>();
      std::vector<std::pair<napi_value, napi_value>> properties;
      properties.reserve(members.size());
      for (const auto& [key, member] : members) {
        auto name = make_string(env, key);
        if (!name) return name;
        auto item = write(env, member);
        if (!item) return item;
        properties.emplace_back(*name, *item);
      }
      return make_object(env, properties);
    }
    default:
      s = napi_get_null(env, &out);
      break;
  }
  if (s != napi_ok) return error(s, "Failed to create napi value");
  return out;
}

}  // namespace binding
