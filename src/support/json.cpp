/*
 * Parses JSON text into JsonValue and writes JsonValue back as compact or indented JSON text.
 * Parser is a recursive descent over a pointer range: with Build set it builds the value, and
 * without it it runs the same grammar only to check the text, which is what parses_to_object uses.
 * Every writer entry point makes one Writer over the target string, and write_value recurses
 * through the value into it. The written text reaches the string only when that Writer is
 * destroyed, so the string must not be read while its Writer is still alive.
 */
#include "support/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include "support/utf8.hpp"

namespace support::json {

namespace {

using ObjectMap = JsonValue::object_t;
using ArrayVec = JsonValue::array_t;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any byte that is not a hex digit; read_hex4 turns that into "invalid escape" at the
// offending byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Recursive descent over the text. Every step returns false after recording
// the first failure; the position is only turned into line/column then.
// Without Build the text is only checked: the same grammar and the same
// failures, nothing built.
template <bool Build>
class Parser {
 public:
  // begin_ stays at the start of the text so that record can count lines up to a failure.
  explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<JsonValue> run() {
    JsonValue value;
    skip_blanks();
    if (p_ == end_) return error("EOF while parsing a value", p_);
    if (!parse_value(value, 0)) return fail(std::move(error_));
    skip_blanks();
    if (p_ != end_) return error("trailing characters", p_);
    return value;
  }

  // Whether the text is one JSON object; only checked.
  bool object() {
    // A first byte other than '{' gives false without parsing, so an array or scalar is never an
    // object. Any failure message that is recorded is dropped.
    JsonValue unused;
    skip_blanks();
    if (p_ == end_ || *p_ != '{' || !parse_value(unused, 0)) return false;
    skip_blanks();
    return p_ == end_;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  // Holds the first failure with its position; each failing step returns false at once, so nothing
  // overwrites it.
  std::string error_;
  // Collects a string's decoded text once an escape appears, and is reused for every string.
  std::string scratch_;
  // A stack of pending object members shared by every nesting level; each object takes the part
  // above the size it saw on entry.
  ObjectMap::Storage members_;
  std::string scratch_key_;  // texts only checked

  std::unexpected<std::string> error(std::string_view message, const char* at) {
    record(message, at);
    return fail(std::move(error_));
  }

  bool record(std::string_view message, const char* at) {
    std::size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    const auto column = static_cast<std::size_t>(at - line_start) + 1;
    error_.assign(message);
    error_ += " at line ";
    error_ += std::to_string(line);
    error_ += " column ";
    error_ += std::to_string(column);
    return false;
  }

  // Only the four JSON blank bytes are skipped; a form feed or a non-ASCII space is left and later
  // fails as a value or separator.
  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // The switch reads *p_, so p_ must not be at end_; every caller checks this first.
  bool parse_value(JsonValue& out, int depth) {
    // The caller has skipped blanks and checked for the end of input.
    switch (*p_) {
      case '{':
        return parse_object(out, depth);
      case '[':
        return parse_array(out, depth);
      case '"': {
        if constexpr (Build) {
          std::string text;
          if (!parse_string(text)) return false;
          out = JsonValue(std::move(text));
          return true;
        } else {
          // In check mode the text is parsed into a scratch string and never kept.
          return parse_string(scratch_key_);
        }
      }
      case 't':
        return parse_literal("true", out, JsonValue(true));
      case 'f':
        return parse_literal("false", out, JsonValue(false));
      case 'n':
        return parse_literal("null", out, JsonValue(nullptr));
      default:
        if (*p_ == '-' || is_digit(*p_)) return parse_number(out);
        return record("expected value", p_);
    }
  }

  // Each byte is compared in turn: "tru" at the end of the text gives EOF, and "trux" gives
  // "invalid literal" at x. What follows the word is left to the caller, so "truex" fails as
  // trailing characters or a missing separator.
  bool parse_literal(std::string_view word, JsonValue& out, JsonValue value) {
    for (char c : word) {
      if (p_ == end_) return record("EOF while parsing a value", p_);
      if (*p_ != c) return record("invalid literal", p_);
      ++p_;
    }
    if constexpr (Build) out = std::move(value);
    return true;
  }

  // depth counts the containers that enclose this one, and the top level is 0. A container fails
  // once depth + 1 exceeds kMaxDepth, so at most kMaxDepth containers nest.
  bool enter(int depth, const char* at) {
    if (depth + 1 > kMaxDepth) return record("recursion limit exceeded", at);
    return true;
  }

  bool parse_array(JsonValue& out, int depth) {
    if (!enter(depth, p_)) return false;
    ++p_;
    ArrayVec* items = nullptr;
    if constexpr (Build) {
      out = JsonValue::array();
      // The array is taken once and items are emplaced directly into it, so each element is parsed
      // in place without a copy.
      items = out.get_ptr<ArrayVec*>();
    }
    skip_blanks();
    if (p_ == end_) return record("EOF while parsing a list", p_);
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      // In check mode every element "goes" into out, which no check-mode step writes.
      JsonValue* item = &out;
      if constexpr (Build) item = &items->emplace_back();
      if (!parse_value(*item, depth + 1)) return false;
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing a list", p_);
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return record("expected `,` or `]`", p_);
      ++p_;
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing a value", p_);
      // "[1,]" fails here as "trailing comma" at column 4.
      if (*p_ == ']') return record("trailing comma", p_);
    }
  }

  bool parse_object(JsonValue& out, int depth) {
    if (!enter(depth, p_)) return false;
    ++p_;
    // Members gather on a stack shared by all levels and become the object
    // at its end, sorted once.
    const std::size_t base = members_.size();
    const auto close = [&] {
      ++p_;
      if constexpr (Build) {
        // Only the entries above base belong to this object; the entries below it are the pending
        // members of enclosing objects, which resize(base) leaves in their place.
        ObjectMap::Storage members(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                                   std::make_move_iterator(members_.end()));
        members_.resize(base);
        out = JsonValue(ObjectMap::from_unsorted(std::move(members)));
      }
      return true;
    };
    skip_blanks();
    if (p_ == end_) return record("EOF while parsing an object", p_);
    if (*p_ == '}') return close();
    for (;;) {
      if (*p_ != '"') return record("key must be a string", p_);
      std::string key;
      // Both arms are std::string lvalues, so the key is parsed either into the local key or into
      // the scratch string.
      if (!parse_string(Build ? key : scratch_key_)) return false;
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing an object", p_);
      if (*p_ != ':') return record("expected `:`", p_);
      ++p_;
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing a value", p_);
      // A later duplicate key replaces the earlier value.
      JsonValue value;
      if (!parse_value(value, depth + 1)) return false;
      if constexpr (Build) members_.emplace_back(std::move(key), std::move(value));
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing an object", p_);
      if (*p_ == '}') return close();
      if (*p_ != ',') return record("expected `,` or `}`", p_);
      ++p_;
      skip_blanks();
      if (p_ == end_) return record("EOF while parsing an object", p_);
      if (*p_ == '}') return record("trailing comma", p_);
    }
  }

  // Appends the raw bytes [from, to) after checking they are valid UTF-8.
  bool append_raw(std::string& out, const char* from, const char* to) {
    // Validates one run of raw bytes and reports the position of its first invalid byte.
    const std::string_view raw(from, static_cast<std::size_t>(to - from));
    const std::size_t valid = utf8::valid_prefix(raw);
    if (valid != raw.size()) return record("invalid unicode code point", from + valid);
    if constexpr (Build) out.append(raw);
    return true;
  }

  // Four hex digits are read most significant first: "00e9" gives 0xE9. A short or non-hex escape
  // fails at the offending byte.
  bool read_hex4(unsigned& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return record("EOF while parsing a string", p_);
      const int digit = hex_value(*p_);
      if (digit < 0) return record("invalid escape", p_);
      value = value * 16 + static_cast<unsigned>(digit);
      ++p_;
    }
    return true;
  }

  bool parse_escape(std::string& out) {
    // p_ is just past the backslash.
    if (p_ == end_) return record("EOF while parsing a string", p_);
    const char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return record("invalid escape", p_ - 1);
    }
    unsigned unit = 0;
    if (!read_hex4(unit)) return false;
    char32_t cp = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return record("lone trailing surrogate in hex escape", p_ - 6);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Only a following \u escape of a trailing surrogate completes the pair.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        if (p_ == end_) return record("EOF while parsing a string", p_);
        return record("lone leading surrogate in hex escape", p_);
      }
      const char* second = p_;
      p_ += 2;
      unsigned low = 0;
      if (!read_hex4(low)) return false;
      // The failure points at the backslash of the second escape, whose value is not a trailing
      // half.
      if (low < 0xDC00 || low > 0xDFFF) return record("lone leading surrogate in hex escape", second);
      cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, cp);
    return true;
  }

  // Requires p_ on the opening quote. As long as no escape has appeared, the string is one raw run
  // that is validated and assigned in a single step. After the first escape, raw runs and decoded
  // escapes gather in scratch_ and are copied to out at the closing quote.
  bool parse_string(std::string& out) {
    ++p_;  // opening quote
    const char* run = p_;
    bool plain = true;  // no escape so far: the text is one run of raw bytes
    for (;;) {
      // Skip the bytes that need no attention.
      while (p_ != end_) {
        const auto b = static_cast<unsigned char>(*p_);
        // Bytes at or above 0x80 pass this loop and are checked as UTF-8 only when their run ends.
        // Raw control bytes, a tab included, stop the loop and fail below.
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++p_;
      }
      if (p_ == end_) return record("EOF while parsing a string", p_);
      const char c = *p_;
      if (c == '"') {
        if (plain) {
          const std::string_view raw(run, static_cast<std::size_t>(p_ - run));
          const std::size_t valid = utf8::valid_prefix(raw);
          if (valid != raw.size()) return record("invalid unicode code point", run + valid);
          if constexpr (Build) out.assign(raw);
        } else {
          if (!append_raw(scratch_, run, p_)) return false;
          if constexpr (Build) out.assign(scratch_);
        }
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (plain) {
          scratch_.clear();
          plain = false;
        }
        if (!append_raw(scratch_, run, p_)) return false;
        ++p_;
        if (!parse_escape(scratch_)) return false;
        run = p_;
        continue;
      }
      return record("control character found while parsing a string", p_);
    }
  }

  // `from` starts at the optional sign. Digits stop adding once the value reaches 10^12, so an
  // exponent with any number of digits stays below 10^13 without overflow. That is still large
  // enough to make magnitude's sign right.
  static std::int64_t read_exponent(const char* from, const char* to) {
    bool negative = false;
    if (*from == '+' || *from == '-') negative = *from++ == '-';
    std::int64_t e = 0;
    for (; from != to; ++from) {
      if (e < 1'000'000'000'000) e = e * 10 + (*from - '0');
    }
    return negative ? -e : e;
  }

  // Decimal exponent of the leading significant digit; only called for a
  // number the conversion found out of range, so its sign tells overflow
  // from underflow.
  static std::int64_t magnitude(const char* int_begin, const char* int_end, const char* frac_begin,
                                const char* frac_end, std::int64_t exponent) {
    // For example, "12e400" gives 1 + 400 = 401, which is overflow. "0.00123e-400" reaches the
    // third fraction digit and gives -3 - 400 = -403, which is underflow.
    for (const char* q = int_begin; q != int_end; ++q) {
      if (*q != '0') return (int_end - q - 1) + exponent;
    }
    for (const char* q = frac_begin; q != frac_end; ++q) {
      if (*q != '0') return -(q - frac_begin + 1) + exponent;
    }
    return 0;
  }

  // The grammar is checked before any conversion: "01" fails at the second digit, and "1." or "1e"
  // with no digit after it fails. Text without a fraction or exponent is read as uint64 when
  // non-negative and int64 when negative. Text that does not fit, such as "18446744073709551616"
  // or "-9223372036854775809", falls through to a double.
  bool parse_number(JsonValue& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return record("EOF while parsing a value", p_);
    const char* int_begin = p_;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return record("invalid number", p_);
    } else if (is_digit(*p_)) {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return record("invalid number", p_);
    }
    const char* int_end = p_;
    const char* frac_begin = p_;
    const char* frac_end = p_;
    std::int64_t exponent = 0;
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_) return record("EOF while parsing a value", p_);
      if (!is_digit(*p_)) return record("invalid number", p_);
      frac_begin = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      frac_end = p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      const char* exp_begin = p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return record("EOF while parsing a value", p_);
      if (!is_digit(*p_)) return record("invalid number", p_);
      while (p_ != end_ && is_digit(*p_)) ++p_;
      exponent = read_exponent(exp_begin, p_);
    }
    if (whole) {
      if (!negative) {
        std::uint64_t u = 0;
        if (std::from_chars(start, p_, u).ec == std::errc{}) {
          if constexpr (Build) out = JsonValue(u);
          return true;
        }
      } else {
        std::int64_t i = 0;
        // "-0" is not below zero: it stays the double -0.0.
        if (std::from_chars(start, p_, i).ec == std::errc{} && i != 0) {
          if constexpr (Build) out = JsonValue(i);
          return true;
        }
      }
    }
    double d = 0.0;
    const auto result = std::from_chars(start, p_, d);
    // Out of range is overflow only when the leading digit's exponent is positive; otherwise the
    // value underflows to a zero that keeps the sign of the text.
    if (result.ec == std::errc::result_out_of_range) {
      if (magnitude(int_begin, int_end, frac_begin, frac_end, exponent) > 0) {
        return record("number out of range", start);
      }
      d = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || result.ptr != p_) {
      return record("invalid number", start);
    }
    if constexpr (Build) out = JsonValue(d);
    return true;
  }
};

constexpr char kHex[] = "0123456789abcdef";

// Collects the text in a buffer of its own (on the stack while it is short)
// and appends it to the string in one piece when the writer goes, so the
// string is allocated once at its final size and each small piece costs a
// bounds check and a copy.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // The destructor is the only place where text reaches out_.
  ~Writer() { out_.append(begin_, static_cast<std::size_t>(cur_ - begin_)); }
  // Copying is deleted because begin_, cur_ and end_ may point into this object's own local_
  // buffer, which a copy would share.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  [[gnu::always_inline]] void put(char c) {
    if (cur_ == end_) grow(1);
    *cur_++ = c;
  }
  [[gnu::always_inline]] void put(std::string_view text) {
    if (static_cast<std::size_t>(end_ - cur_) < text.size()) grow(text.size());
    std::char_traits<char>::copy(cur_, text.data(), text.size());
    cur_ += text.size();
  }
  [[gnu::always_inline]] void spaces(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) < count) grow(count);
    std::char_traits<char>::assign(cur_, count, ' ');
    cur_ += count;
  }

 private:
  // Grows to twice the capacity or to exactly what is needed, whichever is larger. For example, a
  // full 1024-byte buffer asked for 3000 more bytes grows to 4024. Only the used bytes are copied,
  // and the replaced heap block is freed by heap_.
  void grow(std::size_t count) {
    const auto used = static_cast<std::size_t>(cur_ - begin_);
    const std::size_t size = std::max(2 * static_cast<std::size_t>(end_ - begin_), used + count);
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    std::char_traits<char>::copy(bigger.get(), begin_, used);
    heap_ = std::move(bigger);
    begin_ = heap_.get();
    cur_ = begin_ + used;
    end_ = begin_ + size;
  }

  std::string& out_;
  char local_[1024];
  std::unique_ptr<char[]> heap_;
  char* begin_ = local_;
  char* cur_ = local_;
  char* end_ = local_ + sizeof local_;
};

void write_quoted(Writer& out, std::string_view text) {
  out.put('"');
  std::size_t pos = 0;
  std::size_t run = 0;  // start of the bytes not yet copied
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
      ++pos;
      continue;
    }
    out.put(text.substr(run, pos - run));
    if (b < 0x80) {
      out.put('\\');
      switch (b) {
        case '"': out.put('"'); break;
        case '\\': out.put('\\'); break;
        case '\b': out.put('b'); break;
        case '\f': out.put('f'); break;
        case '\n': out.put('n'); break;
        case '\r': out.put('r'); break;
        case '\t': out.put('t'); break;
        default: {
          const char escape[] = {'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
          out.put(std::string_view(escape, sizeof escape));
        }
      }
      ++pos;
    } else {
      const std::size_t start = pos;
      const char32_t cp = utf8::decode(text, pos);
      if (cp == utf8::kReplacement) {
        std::string replacement;
        utf8::append(replacement, cp);
        out.put(replacement);
      } else {
        out.put(text.substr(start, pos - start));
      }
    }
    run = pos;
  }
  out.put(text.substr(run, pos - run));
  out.put('"');
}

// Non-finite values become null so that the output stays JSON, and a zero keeps its sign as
// "-0.0". Otherwise kk places the decimal point. For example, 1500 gives digits "15" with kk 4,
// written "1500.0"; 3.25 gives "325" with kk 1, written "3.25". 0.00123 gives kk -2, written
// "0.00123". 1e20 (kk 21) is written "1e20", and 1.5e-7 (kk -6) is written "1.5e-7".
void write_double(Writer& out, double value) {
  if (!std::isfinite(value)) {
    out.put("null");
    return;
  }
  if (value == 0.0) {
    out.put(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits as "d.ddde±x"; rebuilt in our own layout.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t pos = 0;
  if (sci[pos] == '-') {
    out.put('-');
    ++pos;
  }
  const std::size_t e_pos = sci.find('e', pos);
  char digit_buf[32];
  std::size_t len = 0;
  for (std::size_t i = pos; i < e_pos; ++i) {
    if (sci[i] != '.') digit_buf[len++] = sci[i];
  }
  const std::string_view digits(digit_buf, len);
  int exp10 = 0;
  // to_chars writes a '+' in a positive exponent, which integer from_chars does not accept, so
  // that byte is skipped.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  // value = 0.digits × 10^kk
  const int kk = exp10 + 1;
  const int n = static_cast<int>(len);
  const auto zeros = [&](int count) {
    for (int i = 0; i < count; ++i) out.put('0');
  };
  if (n <= kk && kk <= 16) {
    out.put(digits);
    zeros(kk - n);
    out.put(".0");
  } else if (kk > 0 && kk <= 16) {
    out.put(digits.substr(0, static_cast<std::size_t>(kk)));
    out.put('.');
    out.put(digits.substr(static_cast<std::size_t>(kk)));
  } else if (kk > -5 && kk <= 0) {
    out.put("0.");
    zeros(-kk);
    out.put(digits);
  } else {
    out.put(digits[0]);
    if (n > 1) {
      out.put('.');
      out.put(digits.substr(1));
    }
    out.put('e');
    char exp_buf[16];
    const auto e = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, kk - 1);
    out.put(std::string_view(exp_buf, static_cast<std::size_t>(e.ptr - exp_buf)));
  }
}

template <class Number>
void write_integer(Writer& out, Number value) {
  // Twenty-four bytes hold any 64-bit integer with its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// level is the nesting depth of `value` and sets the indentation of its closing bracket. In pretty
// mode each element or member goes on its own line, indented two spaces per level, and keys are
// followed by ": ". Empty containers are always written "[]" or "{}". Members come out in the
// object's iteration order.
void write_value(Writer& out, const JsonValue& value, bool pretty, int level) {
  const auto indent = [&](int at) { out.spaces(static_cast<std::size_t>(at) * 2); };
  switch (value.type()) {
    case JsonValue::value_t::null:
      out.put("null");
      return;
    case JsonValue::value_t::boolean:
      out.put(*value.get_ptr<const JsonValue::boolean_t*>() ? "true" : "false");
      return;
    case JsonValue::value_t::number_integer:
      write_integer(out, *value.get_ptr<const JsonValue::number_integer_t*>());
      return;
    case JsonValue::value_t::number_unsigned:
      write_integer(out, *value.get_ptr<const JsonValue::number_unsigned_t*>());
      return;
    case JsonValue::value_t::number_float:
      write_double(out, *value.get_ptr<const JsonValue::number_float_t*>());
      return;
    case JsonValue::value_t::string:
      write_quoted(out, *value.get_ptr<const JsonValue::string_t*>());
      return;
    case JsonValue::value_t::array: {
      const auto& items = *value.get_ptr<const ArrayVec*>();
      if (items.empty()) {
        out.put("[]");
        return;
      }
      out.put('[');
      bool first = true;
      for (const auto& item : items) {
        if (!first) out.put(',');
        first = false;
        if (pretty) {
          out.put('\n');
          indent(level + 1);
        }
        write_value(out, item, pretty, level + 1);
      }
      if (pretty) {
        out.put('\n');
        indent(level);
      }
      out.put(']');
      return;
    }
    case JsonValue::value_t::object: {
      const auto& members = *value.get_ptr<const ObjectMap*>();
      if (members.empty()) {
        out.put("{}");
        return;
      }
      out.put('{');
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out.put(',');
        first = false;
        if (pretty) {
          out.put('\n');
          indent(level + 1);
        }
        write_quoted(out, key);
        out.put(pretty ? ": " : ":");
        write_value(out, member, pretty, level + 1);
      }
      if (pretty) {
        out.put('\n');
        indent(level);
      }
      out.put('}');
      return;
    }
    case JsonValue::value_t::binary:
    case JsonValue::value_t::discarded:
      // Neither kind is ever built by the system; keep the output valid JSON.
      out.put("null");
      return;
  }
}

}  // namespace

Result<JsonValue> parse(std::string_view text) { return Parser<true>(text).run(); }

// Checks only, building nothing, so a large object costs no allocation beyond the scratch strings.
bool parses_to_object(std::string_view text) { return Parser<false>(text).object(); }

// Counts nested containers and ignores scalars: the result is true when more than `levels`
// containers nest. For example, [[1]] is deeper than 1 because [1] at 0 levels is still a
// container, while [1] is not deeper than 1.
bool nested_deeper_than(const JsonValue& value, int levels) {
  if (!value.is_structured()) return levels < 0;
  if (levels <= 0) return true;
  for (const JsonValue& child : value) {
    if (nested_deeper_than(child, levels - 1)) return true;
  }
  return false;
}

std::string to_string(const JsonValue& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

void append_compact(std::string& out, const JsonValue& value) {
  Writer writer(out);
  write_value(writer, value, false, 0);
}

std::string to_string_pretty(const JsonValue& value) {
  std::string out;
  {
    Writer writer(out);
    write_value(writer, value, true, 0);
  }
  return out;
}

// level gives the starting indentation, so that the text can continue inside an enclosing document
// that is already indented.
void append_pretty(std::string& out, const JsonValue& value, int level) {
  Writer writer(out);
  write_value(writer, value, true, level);
}

void append_double(std::string& out, double value) {
  Writer writer(out);
  write_double(writer, value);
}

void append_quoted(std::string& out, std::string_view text) {
  Writer writer(out);
  write_quoted(writer, text);
}

// Gives null when `object` is not an object or has no such key; the pointer stays valid only while
// the object is unchanged.
const JsonValue* find(const JsonValue& object, std::string_view key) {
  const auto* members = object.get_ptr<const ObjectMap*>();
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : &it->second;
}

// Also gives null when the member exists but is not a string.
const std::string* find_string(const JsonValue& object, std::string_view key) {
  const JsonValue* member = find(object, key);
  return member == nullptr ? nullptr : member->get_ptr<const std::string*>();
}

}  // namespace support::json
