/*
 * Checks the process-wide path and runtime settings records. Both return fixed defaults before any
 * configure. Each configure replaces the whole record, so fields it leaves out go back to their
 * defaults, while snapshots taken earlier keep their values. A reader must never see a mix of two
 * records while another thread keeps configuring. The fixture restores the defaults after every
 * test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "paths.hpp"
#include "runtime_config.hpp"

namespace {

// The records are process-wide: every test leaves the defaults in place.
struct SettingsTest : ::testing::Test {
  // Passing empty records restores the defaults because configure replaces the whole record rather
  // than merging into it, as the second test shows.
  void TearDown() override {
    paths::configure({});
    runtime_config::configure({});
  }
};

TEST_F(SettingsTest, DefaultsBeforeAnyConfigure) {
  const auto p = paths::snapshot();
  EXPECT_EQ(p.json_ext, ".json");
  EXPECT_EQ(p.md_ext, ".md");
  EXPECT_EQ(p.decomposed_prefix, "schemas/decomposed/");
  EXPECT_EQ(p.decomposed_root, "schemas/decomposed");
  EXPECT_EQ(p.catalog_prefix, "catalog");
  EXPECT_EQ(p.default_catalog_dir, "catalog");
  EXPECT_FALSE(p.builder_memory_only);
  EXPECT_TRUE(p.write_catalog_prune);

  const auto r = runtime_config::snapshot();
  EXPECT_EQ(r.default_system_policy, "prune_optional");
  EXPECT_EQ(r.default_mcp_policy, "prune_all");
  EXPECT_EQ(r.decomposed_score, 0.5);
  EXPECT_EQ(r.enum_score, 0.2);
  EXPECT_EQ(r.rerank_score, 0.003);
  EXPECT_EQ(r.empty_optional_fallback_k, 3u);
}

TEST_F(SettingsTest, ConfigureReplacesWholeRecordAndKeepsEarlierSnapshots) {
  // The snapshot is a value the test holds, so the configure below must leave it unchanged; the
  // check on before.json_ext confirms that.
  const auto before = paths::snapshot();
  // The designated initializers follow the field order of PathConfig. Empty strings are accepted
  // and stored as given, not swapped for defaults.
  paths::configure({.json_ext = "", .md_ext = ".markdown", .decomposed_prefix = "x/", .decomposed_root = "x",
                    .catalog_prefix = "", .default_catalog_dir = "/tmp/c", .builder_memory_only = true,
                    .write_catalog_prune = false});
  EXPECT_EQ(paths::json_ext(), "");
  EXPECT_EQ(paths::md_ext(), ".markdown");
  EXPECT_EQ(paths::decomposed_prefix(), "x/");
  EXPECT_EQ(paths::decomposed_root(), "x");
  EXPECT_EQ(paths::catalog_prefix(), "");
  EXPECT_EQ(paths::default_catalog_dir(), "/tmp/c");
  EXPECT_TRUE(paths::snapshot().builder_memory_only);
  EXPECT_EQ(before.json_ext, ".json");

  // A second configure replaces the first entirely, defaults included.
  paths::configure({.md_ext = ".txt"});
  EXPECT_EQ(paths::json_ext(), ".json");
  EXPECT_EQ(paths::md_ext(), ".txt");
  EXPECT_FALSE(paths::snapshot().builder_memory_only);

  // Only two fields are set here, so default_mcp_policy must read its default again.
  runtime_config::configure({.default_system_policy = "always_include", .empty_optional_fallback_k = 0});
  EXPECT_EQ(runtime_config::empty_optional_fallback_k(), 0u);
  EXPECT_EQ(runtime_config::snapshot().default_system_policy, "always_include");
  EXPECT_EQ(runtime_config::snapshot().default_mcp_policy, "prune_all");
}

TEST_F(SettingsTest, SnapshotsAreWholeUnderConcurrentConfigure) {
  // Two records that differ in every field; a reader must never see a mix.
  const paths::PathConfig a{};
  const paths::PathConfig b{.json_ext = "B", .md_ext = "B", .decomposed_prefix = "B", .decomposed_root = "B",
                            .catalog_prefix = "B", .default_catalog_dir = "B"};
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    // The writer alternates the two records 20000 times, then raises stop so the reader loop ends.
    for (int i = 0; i < 20000; ++i) paths::configure(i % 2 ? a : b);
    stop = true;
  });
  int mixed = 0;
  // Each snapshot is checked on four string fields: all must be "B" or none. A torn read between
  // records would count as mixed.
  while (!stop) {
    const auto s = paths::snapshot();
    const bool is_b = s.json_ext == "B";
    if (is_b != (s.md_ext == "B") || is_b != (s.catalog_prefix == "B") || is_b != (s.default_catalog_dir == "B")) ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
