// A test-only add-on that exercises every conversion kind, record, class and
// failure path of the binding frame, independent of any core module.

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/class.hpp"
#include "binding/export.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace probe {

// Required name plus optional fields of several kinds: a list, a string map of lists, arbitrary
// JSON and a bool. This covers nested optional conversions in one record.
struct Options {
  std::string name;
  std::optional<std::vector<std::string>> tags;
  std::optional<binding::StringMap<std::vector<std::string>>> groups;
  std::optional<JsonValue> extra;
  std::optional<bool> flag;
};

struct Counter {
  // The value behind the Counter class's add, count accessor and copy.
  double count = 0;
};

// Has no state. Its constructor function can fail, which exercises failing construction.
struct Other {};

// Asks for as many bytes as it is told, in its constructor, a method and a getter.
struct Block {
  // Running total of the bytes allocated by make_block and grow.
  double bytes = 0;
};

// A record of every field kind, for lists long enough to be built from columns.
struct Row {
  // Covers u64 ids past the exact range of a double, signed zero scores, an optional note and the
  // largest u32 values.
  std::uint64_t id = 0;
  double score = 0;
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  std::uint32_t small = 0;
};

}  // namespace probe

template <>
struct binding::Record<probe::Options> {
  using R = probe::Options;
  static constexpr std::string_view name = "ProbeOptions";
  // Each Field pairs a property name with the member it reads and writes. Options uses "name" and
  // "tags" for its members.
  static constexpr auto fields = std::tuple{
      Field{"name", &R::name}, Field{"tags", &R::tags}, Field{"groups", &R::groups},
      Field{"extra", &R::extra}, Field{"flag", &R::flag},
  };
};

template <>
struct binding::Record<probe::Row> {
  using R = probe::Row;
  static constexpr std::string_view name = "ProbeRow";
  static constexpr auto fields = std::tuple{
      Field{"id", &R::id},     Field{"score", &R::score}, Field{"name", &R::name},
      Field{"note", &R::note}, Field{"flag", &R::flag},   Field{"small", &R::small},
  };
};

template <>
struct binding::ClassTraits<probe::Counter> {
  // Each class bound by def_class below has a ClassTraits specialization that gives its two names.
  static constexpr std::string_view js_name = "Counter";
  static constexpr std::string_view native_name = "CounterNapi";
};

template <>
struct binding::ClassTraits<probe::Block> {
  static constexpr std::string_view js_name = "Block";
  static constexpr std::string_view native_name = "BlockNapi";
};

template <>
struct binding::ClassTraits<probe::Other> {
  static constexpr std::string_view js_name = "Other";
  static constexpr std::string_view native_name = "OtherNapi";
};

namespace probe {
namespace {

// Each echo returns its argument unchanged, so a round trip shows one conversion kind in each
// direction.
std::string echo_string(std::string s) { return s; }
double echo_number(double d) { return d; }
std::uint32_t echo_u32(std::uint32_t u) { return u; }
bool echo_bool(bool b) { return b; }
std::optional<std::string> echo_optional(std::optional<std::string> s) { return s; }
std::vector<std::string> echo_list(std::vector<std::string> v) { return v; }
binding::StringMap<double> echo_map(binding::StringMap<double> m) { return m; }
binding::StringMap<std::string> echo_texts(binding::StringMap<std::string> m) { return m; }
JsonValue echo_json(JsonValue v) { return v; }
// Shows the JSON text produced from the converted value, so the caller sees how the argument came
// across.
std::string json_text(JsonValue v) { return support::json::to_string(v); }
Options echo_options(Options o) { return o; }
// Always fails with the given text. succeed returns an empty Status, exercising the void result
// path.
support::Result<std::string> fail_with(std::string text) { return support::fail(std::move(text)); }
support::Status succeed() { return {}; }
// The second argument is optional. With b empty, ("a", nullopt) gives "a|<absent>".
std::string arity_two(std::string a, std::optional<std::string> b) { return a + "|" + b.value_or("<absent>"); }

// UINT64_MAX and INT64_MAX lie beyond what a double holds exactly; they sit beside a negative
// integer and a fraction.
JsonValue big_numbers() {
  JsonValue out = JsonValue::array();
  out.push_back(std::uint64_t{18446744073709551615u});
  out.push_back(std::uint64_t{9223372036854775807u});
  out.push_back(std::int64_t{-5});
  out.push_back(2.5);
  return out;
}

// n JSON values {"i": i, "t": "é<i>"}, the one at `odd` (if any) a NaN that
// JSON text cannot carry.
std::vector<JsonValue> json_list(std::uint32_t n, std::uint32_t odd) {
  // An odd of n or more puts no NaN in the list. For example, n 3 and odd 1 give {"i":0,"t":"é0"},
  // NaN, {"i":2,"t":"é2"}.
  std::vector<JsonValue> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == odd) {
      out.emplace_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    JsonValue value = JsonValue::object();
    value["i"] = i;
    value["t"] = "\u00e9" + std::to_string(i);
    out.push_back(std::move(value));
  }
  return out;
}

// n rows; with `huge`, the last id is above the signed 64-bit range.
std::vector<Row> rows(std::uint32_t n, bool huge) {
  std::vector<Row> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    Row row;
    // Ids cycle through powers of two up to 2**59. For example, row 3 has id 8, score -0.0, name
    // "ré3", no note, flag true and small 4294967292.
    row.id = std::uint64_t{1} << (i % 60);
    row.score = i % 3 == 0 ? -0.0 : i / 4.0;
    row.name.append("r\u00e9").append(number);
    if (i % 2 == 0) row.note.emplace("n").append(number);
    row.flag = i % 2 == 1;
    row.small = 4294967295u - i;
    out.push_back(std::move(row));
  }
  // With n zero the list stays empty, so huge has no effect.
  if (huge && n > 0) out.back().id = 18446744073709551615u;
  return out;
}

// Throws a native exception instead of returning a failure result, exercising the exception path.
std::string throw_inside(std::string) { throw std::runtime_error("probe fault"); }

// A real allocation of `bytes`; 2**60 fails with std::bad_alloc.
double allocate(double bytes) {
  const std::string block(static_cast<std::size_t>(bytes), 'x');
  // The string holds exactly the count asked for, so the result is bytes truncated to a whole
  // number.
  return static_cast<double>(block.size());
}
Block make_block(double bytes) { return Block{allocate(bytes)}; }
// Grows the Block in place and returns its new total.
double block_grow(Block& b, double bytes) { return b.bytes += allocate(bytes); }
// A getter that always requests 2**60 bytes, so reading "huge" hits the allocation failure.
double block_huge(const Block&) { return allocate(0x1p60); }

// A missing start gives a count of 0.
Counter make_counter(std::optional<double> start) { return Counter{start.value_or(0)}; }
support::Result<Other> make_other(std::string must_be_ok) {
  // Any argument other than "ok" fails, for example "no" gives "not ok: no".
  if (must_be_ok != "ok") return support::fail("not ok: " + must_be_ok);
  return Other{};
}
double counter_add(Counter& c, double n) { return c.count += n; }
double counter_get(const Counter& c) { return c.count; }
void counter_set(Counter& c, double n) { c.count = n; }
// A static factory: from(2) gives a Counter with count 20.
Counter counter_from(double n) { return Counter{n * 10}; }
// Exposed as a plain function taking a class instance, so the instance is converted as an
// argument, not as this.
double counter_read(const Counter& c) { return c.count; }
Counter counter_copy(const Counter& c) { return c; }

// def_class pairs a class with its constructor function and members. accessor takes a getter and,
// for "count", a setter; "huge" has a getter only, and Other has no members.
const binding::Exports exports{
    binding::def<&echo_string>("echoString"),
    binding::def<&echo_number>("echoNumber"),
    binding::def<&echo_u32>("echoU32"),
    binding::def<&echo_bool>("echoBool"),
    binding::def<&echo_optional>("echoOptional"),
    binding::def<&echo_list>("echoList"),
    binding::def<&echo_map>("echoMap"),
    binding::def<&echo_texts>("echoTexts"),
    binding::def<&echo_json>("echoJson"),
    binding::def<&json_text>("jsonText"),
    binding::def<&echo_options>("echoOptions"),
    binding::def<&fail_with>("failWith"),
    binding::def<&succeed>("succeed"),
    binding::def<&arity_two>("arityTwo"),
    binding::def<&big_numbers>("bigNumbers"),
    binding::def<&json_list>("jsonList"),
    binding::def<&rows>("rows"),
    binding::def<&throw_inside>("throwInside"),
    binding::def<&allocate>("allocate"),
    binding::def<&counter_read>("readCounter"),
    binding::def_class<Counter, &make_counter>({
        binding::method<&counter_add>("add"),
        binding::accessor<&counter_get, &counter_set>("count"),
        binding::method<&counter_copy>("copy"),
        binding::static_method<&counter_from>("from"),
    }),
    binding::def_class<Other, &make_other>({}),
    binding::def_class<Block, &make_block>({
        binding::method<&block_grow>("grow"),
        binding::accessor<&block_huge>("huge"),
    }),
};

}  // namespace
}  // namespace probe
