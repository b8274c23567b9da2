// The check that a text parses to an object, made without building it, must
// answer as parsing does: on texts of every failure the reader knows and on
// every prefix of real schema files. The writer copies plain runs of a string
// whole: a byte to escape is found wherever it sits.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace {

namespace json = support::json;

bool parsed_object(std::string_view text) {
  const auto value = json::parse(text);
  return value.has_value() && value->is_object();
}

TEST(JsonCheck, AnswersAsParsingDoes) {
  const std::string deep_ok = std::string(126, '[') + "{}" + std::string(126, ']');
  const std::string too_deep = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  const std::vector<std::string> texts = {
      "{}", " \t\r\n{ } \n", "[]", "\"s\"", "1", "null", "", "{", "}", "{\"a\":1,}", "{\"a\" 1}", "{a:1}",
      "{\"a\":1}x", "{\"a\":1} {}", "{\"a\":[1,2,{\"b\":null}],\"a\":true}", "{\"a\":1e400}", "{\"a\":1e-400}",
      "{\"a\":-0}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":\"\\ud83d\\ude00\"}", "{\"a\":\"\\ud83d\"}",
      "{\"a\":\"\\ude00\"}", "{\"a\":\"\\x\"}", "{\"a\":\"\xff\"}", "{\"\xc3\xa9\":\"\xe2\x82\xac\"}",
      "{\"a\":\"\x01\"}", "{\"a\":tru}", "{\"a\":nul}", "{\"a\":[1 2]}", "{\"a\":[1,]}",
      "{\"a\":" + deep_ok + "}", too_deep, "{\"a\":\"" + std::string(300, 'x') + "\\n\"}"};
  for (const std::string& text : texts) EXPECT_EQ(json::parses_to_object(text), parsed_object(text)) << text;
}

TEST(JsonCheck, EveryPrefixOfRealFiles) {
  const auto corpus = support::files::read_text(std::filesystem::path(KELVO_CORPUS_DIR) / "mcp-tools.json");
  ASSERT_TRUE(corpus.has_value());
  const auto value = json::parse(*corpus);
  ASSERT_TRUE(value.has_value());
  // A few tools pretty-printed as the catalog writes its files.
  std::size_t checked = 0;
  for (const JsonValue& server : value->at("servers")) {
    const std::string text = json::to_string_pretty(server.at("tools").front());
    for (std::size_t length = 0; length <= text.size(); ++length) {
      const std::string_view prefix(text.data(), length);
      ASSERT_EQ(json::parses_to_object(prefix), parsed_object(prefix)) << prefix;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
}

// Escapes one byte at a time, the way a string literal is defined.
std::string quoted_by_bytes(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    const char* named = b == '"' ? "\\\"" : b == '\\' ? "\\\\" : b == '\n' ? "\\n" : b == '\t' ? "\\t" : b == '\r' ? "\\r"
                       : b == '\b' ? "\\b" : b == '\f' ? "\\f" : nullptr;
    if (named != nullptr) {
      out += named;
      ++pos;
    } else if (b < 0x20) {
      const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      ++pos;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
    } else {
      const std::size_t start = pos;
      const char32_t cp = support::utf8::decode(text, pos);
      if (cp == support::utf8::kReplacement) {
        support::utf8::append(out, cp);
      } else {
        out.append(text.substr(start, pos - start));
      }
    }
  }
  return out + "\"";
}

TEST(JsonWrite, EveryByteToEscapeAtEveryPlace) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80", "\xff", "\xc3", "\xed\xa0\x80", " ", "/"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at < 24; ++at) {
      for (const std::size_t length : {at + special.size(), std::size_t{24}, std::size_t{40}}) {
        std::string text(std::max(length, at + special.size()), 'x');
        text.replace(at, special.size(), special);
        std::string written;
        json::append_quoted(written, text);
        ASSERT_EQ(written, quoted_by_bytes(text)) << at << " " << length;
        EXPECT_EQ(json::to_string(JsonValue(text)), written);
      }
    }
  }
}

}  // namespace
