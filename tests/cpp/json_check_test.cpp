// The check that a text parses to an object, made without building it, must
// answer as parsing does: on texts of every failure the reader knows and on
// every prefix of real schema files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/json.hpp"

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

}  // namespace
