/*
 * Table-driven tests of the support::json reader and writer. Each test runs literal text or values
 * through parse, to_string, to_string_pretty or an append_* writer and compares the exact output
 * or error message. A failed parse carries an error() message that names a 1-based line and byte
 * column. Written text is parsed again to show that the writer's output reads back unchanged. The
 * rows pin down number kinds, double layouts, escapes, key order, duplicate keys, the nesting
 * limit and lookup without insertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "support/json.hpp"

namespace {

namespace json = support::json;
using Kind = JsonValue::value_t;

// Only the three number kinds get names of their own, so a failed comparison prints readable text.
// Every other kind maps to "other", so these checks cannot tell strings from arrays.
std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::number_unsigned: return "unsigned";
    case Kind::number_integer: return "signed";
    case Kind::number_float: return "double";
    default: return "other";
  }
}

TEST(JsonRead, NumberKindsAndWrittenForms) {
  struct Row {
    std::string text;
    Kind kind;
    std::string written;
  };
  // Non-negative integers that fit in 64 bits stay unsigned, and negative ones that fit in signed
  // 64 bits stay signed. A fraction, an exponent, minus zero or an out-of-range integer makes a
  // double. For example, 18446744073709551615 fits unsigned, but one more becomes
  // 1.8446744073709552e19.
  const Row rows[] = {
      {"0", Kind::number_unsigned, "0"},
      {"-0", Kind::number_float, "-0.0"},
      {"1", Kind::number_unsigned, "1"},
      {"1.0", Kind::number_float, "1.0"},
      {"-1", Kind::number_integer, "-1"},
      {"18446744073709551615", Kind::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Kind::number_float, "1.8446744073709552e19"},
      {"-9223372036854775808", Kind::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Kind::number_float, "-9.223372036854776e18"},
      {"5000000000", Kind::number_unsigned, "5000000000"},
      {"5000000000.0", Kind::number_float, "5000000000.0"},
      {"1234567890123456.0", Kind::number_float, "1234567890123456.0"},
      {"1e16", Kind::number_float, "1e16"},
      {"1E2", Kind::number_float, "100.0"},
      {"1.5e-7", Kind::number_float, "1.5e-7"},
      {"1e-7", Kind::number_float, "1e-7"},
      {"0.1", Kind::number_float, "0.1"},
      {"12.34", Kind::number_float, "12.34"},
      {"123e-2", Kind::number_float, "1.23"},
      {"0.00001", Kind::number_float, "0.00001"},
      {"0.000012", Kind::number_float, "0.000012"},
      {"0.000001", Kind::number_float, "1e-6"},
      {"-0.0", Kind::number_float, "-0.0"},
      {"1.2345e20", Kind::number_float, "1.2345e20"},
      {"12345678901234567.5", Kind::number_float, "1.2345678901234568e16"},
      {"1.7976931348623157e308", Kind::number_float, "1.7976931348623157e308"},
      {"4e-324", Kind::number_float, "5e-324"},
      // Below the smallest subnormal: underflows to zero, keeping the sign.
      {"1e-400", Kind::number_float, "0.0"},
      {"-1e-400", Kind::number_float, "-0.0"},
      {"0e999999999999999999999", Kind::number_float, "0.0"},
      {"0.0000000000000000000000000000001e-400", Kind::number_float, "0.0"},
  };
  // Each row must parse, must have the expected kind and compact text, and that text must parse to
  // the same text again, so the writer's output is a fixed point.
  for (const auto& row : rows) {
    const auto parsed = json::parse(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
    EXPECT_EQ(kind_name(parsed->type()), kind_name(row.kind)) << row.text;
    EXPECT_EQ(json::to_string(*parsed), row.written) << row.text;
    // The written form reads back to the same kind and text.
    const auto again = json::parse(row.written);
    ASSERT_TRUE(again.has_value()) << row.written;
    EXPECT_EQ(json::to_string(*again), row.written);
  }
  // Text equality cannot show that "-0" read as a double kept its sign bit, so the sign is checked
  // directly.
  EXPECT_TRUE(std::signbit(json::parse("-0")->get<double>()));
}

TEST(JsonWrite, DoubleLayouts) {
  struct Row {
    double value;
    std::string written;
  };
  // Integral values below 1e16 are written in fixed notation with ".0", so 1e15 gives
  // "1000000000000000.0", and 1e16 switches to exponent form. Small values stay fixed down to
  // 0.00001 and switch to "1e-6" at 0.000001. Digits are the shortest that read back to the same
  // double, as with 1/3, and non-finite values become null.
  const Row rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e17, "1e17"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& row : rows) {
    // Starting from "x" checks that append_double adds after existing text instead of replacing
    // it.
    std::string out = "x";
    json::append_double(out, row.value);
    EXPECT_EQ(out, "x" + row.written) << row.written;
  }
}

TEST(JsonRead, ErrorsNameTheOffendingPosition) {
  struct Row {
    std::string text;
    std::string error;
  };
  // On end of input the column is one past the last byte, so "[" fails at column 2. Out-of-range
  // numbers are reported at their first byte; in "[0, -1e400]" column 5 is the minus sign. A
  // trailing comma is reported at the closing bracket, a lone leading surrogate at the byte after
  // its escape, and a lone trailing surrogate at its backslash. Form feed and vertical tab are
  // rejected as blanks.
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f{}", "expected value at line 1 column 1"},
      {"{}\f", "trailing characters at line 1 column 3"},
      {"{}\v", "trailing characters at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[0, -1e400]", "number out of range at line 1 column 5"},
      {"1.7976931348623159e308", "number out of range at line 1 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 2"},
      {"\"a\tb\"", "control character found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xED\xA0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\\n\xC3\"", "invalid unicode code point at line 1 column 4"},
      {"{\"k\xC0\x80\":1}", "invalid unicode code point at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 4"},
      {"1ex", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trux", "invalid literal at line 1 column 4"},
      {"'a'", "expected value at line 1 column 1"},
      // Lines count line feeds only; columns count bytes.
      {"{\n  \"a\": 1,\n  \"b\": [1,\n    2 3]\n}", "expected `,` or `]` at line 4 column 7"},
      {"[1,\n", "EOF while parsing a value at line 2 column 1"},
      {"[\r\n x]", "expected value at line 2 column 2"},
      {"[\"\xC3\xA9\", x]", "expected value at line 1 column 8"},
  };
  // Every row must fail, and the message is compared as a whole, position included.
  for (const auto& row : rows) {
    const auto parsed = json::parse(row.text);
    ASSERT_FALSE(parsed.has_value()) << row.text;
    EXPECT_EQ(parsed.error(), row.error) << row.text;
  }
}

TEST(JsonRead, AcceptsTheFourBlanksAroundAndInside) {
  // Space, tab, carriage return and line feed are taken before, between and after tokens, and none
  // of them reach the compact output.
  const auto parsed = json::parse(" \t\r\n[ 1 ,\t2 , {\r\n\"a\" : [ ] } ]\n\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(json::to_string(*parsed), "[1,2,{\"a\":[]}]");
}

TEST(JsonRead, NestingLimit) {
  // Each object level adds five bytes ({"a":) where an array level adds one, which the expected
  // error column below relies on.
  const auto nested = [](int depth, bool objects) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "0";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
  };
  for (bool objects : {false, true}) {
    const auto ok = json::parse(nested(json::kMaxDepth, objects));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(json::to_string(*ok), nested(json::kMaxDepth, objects));
    const auto deep = json::parse(nested(json::kMaxDepth + 1, objects));
    ASSERT_FALSE(deep.has_value());
    // The failing bracket opens level kMaxDepth + 1, after kMaxDepth prefixes. It is at column
    // kMaxDepth + 1 for arrays and 5 * kMaxDepth + 1 for objects; with the 127 implied below, that
    // is 128 or 636.
    const int column = objects ? 5 * json::kMaxDepth + 1 : json::kMaxDepth + 1;
    std::string expected = "recursion limit exceeded at line 1 column ";
    expected += std::to_string(column);
    EXPECT_EQ(deep.error(), expected);
  }
  // Empty containers count as a level too.
  EXPECT_FALSE(json::parse(std::string(128, '[') + std::string(128, ']')).has_value());
  EXPECT_TRUE(json::parse(std::string(127, '[') + std::string(127, ']')).has_value());
  // Far deeper input fails cleanly instead of exhausting the stack.
  EXPECT_EQ(json::parse(std::string(1'000'000, '[')).error(), "recursion limit exceeded at line 1 column 128");
}

// Levels counted as the reader counts them: the deepest value the reader
// takes is nested exactly kMaxDepth levels.
TEST(JsonNesting, CountsArraysAndObjectsAsTheReaderDoes) {
  // nested_deeper_than(value, n) holds exactly when the value has more than n levels, so checking
  // at levels - 1 and at levels pins the depth. A scalar counts 0, and each array or object, empty
  // or not, adds one; the inner [] of "[1, {\"a\": []}]" is level 3.
  struct Row {
    std::string text;
    int levels;  // nested exactly this deep
  };
  const Row rows[] = {
      {"0", 0},
      {"[]", 1},
      {"{}", 1},
      {"[1, {\"a\": []}]", 3},
      {"{\"a\": 1, \"b\": [[[]]], \"c\": [[]]}", 4},
      {std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']'), json::kMaxDepth},
  };
  for (const Row& row : rows) {
    // Only the first 40 bytes are traced, so the kMaxDepth-deep row does not flood failure output.
    SCOPED_TRACE(row.text.substr(0, 40));
    const auto value = json::parse(row.text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_TRUE(json::nested_deeper_than(*value, row.levels - 1));
    EXPECT_FALSE(json::nested_deeper_than(*value, row.levels));
  }
}

TEST(JsonRead, LaterDuplicateKeyWins) {
  struct Row {
    std::string text;
    std::string written;
  };
  const Row rows[] = {
      {"{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}"},
      {"{\"a\":{\"x\":[1,2]},\"a\":\"s\"}", "{\"a\":\"s\"}"},
      {"{\"a\":1,\"a\":{\"y\":null}}", "{\"a\":{\"y\":null}}"},
      // Keys are ordered by bytes, and an escaped key equals its raw form.
      {"{\"\\u0061\":1,\"a\":2,\"B\":0,\"\xC3\xA9\":3}", "{\"B\":0,\"a\":2,\"\xC3\xA9\":3}"},
  };
  for (const auto& row : rows) {
    const auto parsed = json::parse(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
    EXPECT_EQ(json::to_string(*parsed), row.written) << row.text;
  }
}

TEST(JsonRead, StringEscapesDecode) {
  struct Row {
    std::string text;
    std::string value;
  };
  const Row rows[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0000\u001F\u007f")", std::string("\0\x1F\x7F", 3)},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("a\nb\u0041c")", "a\nbAc"},
      {"\"\xE2\x82\xAC \xF0\x9F\x98\x80\"", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\"\xEF\xBF\xBD\"", "\xEF\xBF\xBD"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& row : rows) {
    const auto parsed = json::parse(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
    ASSERT_TRUE(parsed->is_string());
    EXPECT_EQ(parsed->get_ref<const std::string&>(), row.value) << row.text;
  }
}

TEST(JsonWrite, StringEscapes) {
  struct Row {
    std::string value;
    std::string written;
  };
  const Row rows[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"\x0B\x1B", R"("\u000b\u001b")"},
      // DEL, "/" and non-ASCII are written as they are.
      {"\x7F/a/b", "\"\x7F/a/b\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      // Ill-formed UTF-8 becomes U+FFFD, one per maximal subpart.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xC3\xA9\xC3", "\"\xC3\xA9\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& row : rows) {
    std::string out;
    json::append_quoted(out, row.value);
    EXPECT_EQ(out, row.written) << row.written;
    // to_string of a string value must match append_quoted into an empty buffer.
    EXPECT_EQ(json::to_string(JsonValue(row.value)), row.written);
    // Whatever went in, the text is valid JSON again.
    EXPECT_TRUE(json::parse(out).has_value()) << row.written;
  }
}

TEST(JsonWrite, InvalidUtf8KeysAreReplaced) {
  JsonValue object = JsonValue::object();
  // Keys are escaped by the same rule as values, so an ill-formed byte in a key also becomes
  // U+FFFD.
  object.emplace("k\xFF", "v\xC0");
  EXPECT_EQ(json::to_string(object), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

TEST(JsonWrite, PrettyLayout) {
  const auto parsed = json::parse(R"({"b":[],"a":{},"c":[1,{"d":null,"e":[[],{}]}],"f":"x","g":-0.0,"h":true})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Each level is indented two spaces, one element per line, with ": " after each key. Empty
  // containers stay on one line as [] and {}, and keys come out sorted in both the pretty and
  // compact forms.
  EXPECT_EQ(json::to_string_pretty(*parsed),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": [\n"
            "        [],\n"
            "        {}\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\",\n"
            "  \"g\": -0.0,\n"
            "  \"h\": true\n"
            "}");
  EXPECT_EQ(json::to_string(*parsed), R"({"a":{},"b":[],"c":[1,{"d":null,"e":[[],{}]}],"f":"x","g":-0.0,"h":true})");
  // Empty top-level containers and scalars are written without any line break.
  EXPECT_EQ(json::to_string_pretty(JsonValue::array()), "[]");
  EXPECT_EQ(json::to_string_pretty(JsonValue::object()), "{}");
  EXPECT_EQ(json::to_string_pretty(JsonValue("a")), "\"a\"");
}

TEST(JsonWrite, AppendCompactKeepsWhatIsThere) {
  // The prefix survives, so append_compact appends after what the string already holds.
  std::string out = "key=";
  json::append_compact(out, JsonValue::array({1, "two", nullptr}));
  EXPECT_EQ(out, "key=[1,\"two\",null]");
}

TEST(JsonFind, NeverInsertsOrThrows) {
  const auto parsed = json::parse(R"({"name":"x","count":3,"nested":{"name":"y"}})");
  ASSERT_TRUE(parsed.has_value());
  const JsonValue& object = *parsed;
  // find returns a pointer into the object or nullptr. find_string also gives nullptr when the
  // member exists but is not a string, as for "count" and "nested".
  ASSERT_NE(json::find(object, "count"), nullptr);
  EXPECT_EQ(json::to_string(*json::find(object, "count")), "3");
  EXPECT_EQ(json::find(object, "missing"), nullptr);
  ASSERT_NE(json::find_string(object, "name"), nullptr);
  EXPECT_EQ(*json::find_string(object, "name"), "x");
  EXPECT_EQ(json::find_string(object, "count"), nullptr);
  EXPECT_EQ(json::find_string(object, "nested"), nullptr);
  EXPECT_EQ(json::find_string(object, "missing"), nullptr);
  // The size is still three after looking up "missing", so neither lookup adds members.
  EXPECT_EQ(object.size(), 3u);
  // The array holding "name" and the string "name" show that only object keys are searched.
  for (const char* text : {"null", "[\"name\"]", "\"name\"", "1"}) {
    const auto other = json::parse(text);
    EXPECT_EQ(json::find(*other, "name"), nullptr) << text;
    EXPECT_EQ(json::find_string(*other, "name"), nullptr) << text;
  }
}

TEST(JsonRead, CorpusRoundTrip) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream in(std::string(KELVO_CORPUS_DIR) + "/mcp-tools.json", std::ios::binary);
  ASSERT_TRUE(in) << "corpus file missing";
  std::stringstream buffer;
  buffer << in.rdbuf();
  const auto first = json::parse(buffer.str());
  ASSERT_TRUE(first.has_value()) << first.error();
  // Compact output must be a fixed point under parse and write, and the pretty form must read back
  // to the same compact text.
  const std::string compact = json::to_string(*first);
  const auto second = json::parse(compact);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(json::to_string(*second), compact);
  const auto from_pretty = json::parse(json::to_string_pretty(*first));
  ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error();
  EXPECT_EQ(json::to_string(*from_pretty), compact);
}

}  // namespace
