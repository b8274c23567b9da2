/*
 * Checks how PageIndexConfig::from_value reads a parsed JSON value into its switches and BM25
 * cohesion chunker settings. Each row pairs an input text with the fields expected afterwards, and
 * the loop parses, converts and compares all six of them.
 */
#include <gtest/gtest.h>

#include "json_testing.hpp"
#include "pageindex/config.hpp"

namespace {

using bm25_cohesion::config::WindowMode;
using pageindex::config::PageIndexConfig;

// Switch strings such as "YES" and "True" read as on, while "", "0" and "no" read as off. Numbers
// and null leave the default. A nested bm25_cohesion chunk_size beats a top-level one, so 100
// beside 200 gives 200.
TEST(PageIndexConfig, ReadsSwitchesAndChunkerSettingsOnlyWhenAsked) {
  // Every field but json holds the value expected after reading; rows that should change nothing
  // repeat the defaults true, false, true, 2048, 0.8 and Sentence.
  struct Row {
    const char* json;
    bool ids, text, chunking;
    std::uint64_t chunk_size;
    double threshold;
    WindowMode mode;
  };
  const auto S = WindowMode::Sentence;
  const Row rows[] = {
      {"{}", true, false, true, 2048, 0.8, S},
      {"null", true, false, true, 2048, 0.8, S},
      {"3", true, false, true, 2048, 0.8, S},
      {R"([{"if_add_node_id":false}])", true, false, true, 2048, 0.8, S},
      {R"({"if_add_node_text":"YES"})", true, true, true, 2048, 0.8, S},
      {R"({"if_add_node_text":""})", true, false, true, 2048, 0.8, S},
      {R"({"if_add_node_text":1})", true, false, true, 2048, 0.8, S},
      {R"({"if_add_node_id":"0"})", false, false, true, 2048, 0.8, S},
      {R"({"if_add_node_id":0})", true, false, true, 2048, 0.8, S},
      {R"({"if_add_node_id":false,"enable_bm25_chunking":"no"})", false, false, false, 2048, 0.8, S},
      {R"({"enable_bm25_chunking":null})", true, false, true, 2048, 0.8, S},
      {R"({"enable_bm25_chunking":"True"})", true, false, true, 2048, 0.8, S},
      // Chunker keys count only beside "bm25_cohesion" or "chunk_size".
      {R"({"threshold":0.5})", true, false, true, 2048, 0.8, S},
      {R"({"threshold":0.5,"chunk_size":2048})", true, false, true, 2048, 0.5, S},
      {R"({"window_mode":"word"})", true, false, true, 2048, 0.8, S},
      {R"({"window_mode":"word","chunk_size":2048})", true, false, true, 2048, 0.8, WindowMode::Word},
      {R"({"bm25_cohesion":{"chunk_size":512}})", true, false, true, 512, 0.8, S},
      {R"({"chunk_size":100,"bm25_cohesion":{"chunk_size":200}})", true, false, true, 200, 0.8, S},
      {R"({"bm25_cohesion":null})", true, false, true, 2048, 0.8, S},
      {R"({"bm25_cohesion":null,"threshold":0.25})", true, false, true, 2048, 0.25, S},
      {R"({"chunk_size":null,"window_mode":"word"})", true, false, true, 2048, 0.8, WindowMode::Word},
      // Chunking off through the chunker; the switch itself stays on.
      {R"({"chunk_size":0})", true, false, true, 0, 0.8, S},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    // Non-object inputs such as null, 3 or an array yield the defaults rather than an error.
    const auto c = PageIndexConfig::from_value(json_testing::parse(r.json));
    EXPECT_EQ(c.if_add_node_id, r.ids);
    EXPECT_EQ(c.if_add_node_text, r.text);
    EXPECT_EQ(c.enable_bm25_chunking, r.chunking);
    EXPECT_EQ(c.bm25_cohesion.chunk_size, r.chunk_size);
    // Compared with exact equality, so the threshold must come through unchanged from the JSON
    // number.
    EXPECT_EQ(c.bm25_cohesion.threshold, r.threshold);
    EXPECT_EQ(c.bm25_cohesion.window_mode, r.mode);
  }
  // Word mode brings its own defaults only through the chunker reader.
  EXPECT_EQ(PageIndexConfig::from_value(json_testing::parse(R"({"window_mode":"word","chunk_size":9})"))
                .bm25_cohesion.similarity_window,
            500u);
}

}  // namespace
