/*
 * Tests for CatalogBuilder, which stores tool entries and looks them up by server and tool. It
 * also gathers their enum values and builds a catalog index that it caches until the next add.
 * Each test gets a fresh temporary root from TempDirTest, and path settings are changed through a
 * snapshot, change and configure helper and reset on teardown. That lets the tests show which
 * settings a builder fixes at creation and which it reads when listing or writing. Written
 * directories are compared file by file with the index, and failed writes are shown to keep
 * entries and cache.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "json_testing.hpp"
#include "catalog_builder.hpp"
#include "paths.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = support::files;
using catalog_builder::CatalogBuilder;

using json_testing::parse;

// Compact JSON text of a value, so entries and lists compare as plain strings such as "7" or the
// enum list below.
std::string text_of(const JsonValue& value) { return support::json::to_string(value); }

// Keys of a file map in sorted order, so they can be compared with a sorted listing of a written
// directory whatever order the map iterates in.
std::vector<std::string> sorted_keys(const build::FileMap& files) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : files) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// An entry of tool `name` with an optional enum property.
JsonValue entry(std::string_view server, std::string_view name, std::string_view colours = R"(["red", "blue"])") {
  // The schema requires "a" and has an optional "colour" whose enum list is spliced in as raw JSON
  // text. By default that list holds red and blue, so two entries that differ only in colours add
  // different enum values.
  return tool_entries::prepare_tool_entry(
      server, name, "Tool " + std::string(name),
      parse(R"({"type": "object", "required": ["a"], "properties": {"a": {"type": "string"},
               "colour": {"type": "string", "enum": )" +
            std::string(colours) + "}}}"));
}

// Every test gets a fresh directory under /tmp and the shipped settings; the
// builder's default directory is pointed there so nothing lands in the
// working directory.
class CatalogBuilderTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base runs first so that root_ exists before the default catalog directory is pointed
    // under it.
    TempDirTest::SetUp();
    configure([&](paths::PathConfig& c) { c.default_catalog_dir = root_ / "default"; });
  }
  void TearDown() override {
    // Settings are reset before the base removes the directory, so no setting changed here reaches
    // the next test.
    paths::configure({});
    TempDirTest::TearDown();
  }

  template <class F>
  void configure(F change) {
    // Only the members the callable changes differ from the settings in force; everything else is
    // carried over from the snapshot.
    paths::PathConfig config = paths::snapshot();
    change(config);
    paths::configure(std::move(config));
  }

  bool there(const fs::path& p) const { return files::exists(p, false); }

};

TEST_F(CatalogBuilderTest, MemoryOnlyFlagIsFixedAtCreation) {
  struct Row {
    const char* what;
    bool configured_at_creation;
    std::optional<bool> given;
    bool expected;
  };
  // Each row sets the setting, creates a builder with the row's explicit flag or none, then flips
  // the setting. The expected value shows that an explicit flag wins and that otherwise the
  // setting at creation decides.
  const Row rows[] = {
      {"default follows the setting (false)", false, std::nullopt, false},
      {"default follows the setting (true)", true, std::nullopt, true},
      {"explicit false beats a true setting", true, false, false},
      {"explicit true beats a false setting", false, true, true},
  };
  for (const Row& row : rows) {
    configure([&](paths::PathConfig& c) { c.builder_memory_only = row.configured_at_creation; });
    CatalogBuilder builder = CatalogBuilder::new_with_options(row.given, std::nullopt);
    // A later change of the setting does not reach an existing builder.
    configure([&](paths::PathConfig& c) { c.builder_memory_only = !row.configured_at_creation; });
    EXPECT_EQ(builder.memory_only(), row.expected) << row.what;
  }
}

TEST_F(CatalogBuilderTest, EntriesAreKeyedByServerAndTool) {
  CatalogBuilder builder = CatalogBuilder::new_with_options(true, std::nullopt);
  JsonValue first = entry("srv", "t");
  JsonValue second = entry("srv", "t", R"(["green"])");
  second["id"] = "t2";  // the id plays no part in the key
  builder.add_tool(first);
  builder.add_tool(second);
  // Three malformed entries all key under two empty texts. The lookup below finds the last of
  // them, the bare 7, so a later add under a pair hides an earlier one.
  builder.add_tool(parse(R"({"note": "no server, no tool"})"));
  builder.add_tool(parse(R"({"server": 5, "tool": ["x"], "id": "odd"})"));
  builder.add_tool(parse("7"));

  // Nothing is dropped or merged on add: all five entries stay, malformed ones included.
  ASSERT_EQ(builder.tools().size(), 5u);
  struct Row {
    const char* server;
    const char* tool;
    const char* expected;  // compact JSON, or nullptr for no entry
  };
  // Taken after the id change, so it is the text the lookup for srv/t must return.
  const std::string second_text = text_of(second);
  const Row rows[] = {
      {"srv", "t", second_text.c_str()},
      {"srv", "t2", nullptr},   // the id of the second entry
      {"", "t", nullptr},       // the server must match too
      {"srv", "T", nullptr},    // byte-wise
      {"", "", "7"},            // non-objects and missing or non-string members key under two empty texts
      {"never", "added", nullptr},
  };
  for (const Row& row : rows) {
    const JsonValue* found = builder.get_tool_info(row.server, row.tool);
    if (row.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << row.server << "/" << row.tool;
    } else {
      ASSERT_NE(found, nullptr) << row.server << "/" << row.tool;
      EXPECT_EQ(text_of(*found), row.expected);
    }
  }

  // Enum values of both entries, in order, duplicates kept; entries without a
  // full schema contribute none.
  EXPECT_EQ(text_of(JsonValue(builder.enums())), R"(["red","blue","green"])");

  // Both entries under the same pair are built; the later id-"t" files win.
  const build::CatalogIndex& index = builder.index();
  ASSERT_EQ(index.tools.size(), 5u);
  // tools.json lists entries in add order, so the second entry sits at index 1.
  EXPECT_EQ(text_of(parse(index.files.at("tools.json"))[1]), second_text);
  // Full-schema files are named by id, so t and t2 both exist although their entries share one
  // pair.
  EXPECT_TRUE(index.files.contains("schemas/full/t.json"));
  EXPECT_TRUE(index.files.contains("schemas/full/t2.json"));
  for (const char* value : {"red", "blue", "green"}) {
    EXPECT_TRUE(index.files.contains("schemas/decomposed/" + std::string(value) + ".md")) << value;
  }
}

TEST_F(CatalogBuilderTest, EnumsComeFromAnyInputSchemaMember) {
  CatalogBuilder builder = CatalogBuilder::new_with_options(true, std::nullopt);
  // Enum values are read from inside the inputSchema even when it is an array, and 1 and "1" are
  // distinct values, so both are kept. An enum outside full_schema, a full_schema that is no
  // object and a differently spelled input_schema key contribute nothing.
  builder.add_tool(parse(R"({"full_schema": {"inputSchema": [{"enum": [1, "1"]}]}, "enum": ["outside"]})"));
  builder.add_tool(parse(R"({"full_schema": "not an object", "tool": "x"})"));
  builder.add_tool(parse(R"({"full_schema": {"input_schema": {"enum": ["wrong key"]}}})"));
  EXPECT_EQ(text_of(JsonValue(builder.enums())), R"([1,"1"])");
}

TEST_F(CatalogBuilderTest, IndexIsCachedUntilTheNextAdd) {
  CatalogBuilder builder = CatalogBuilder::new_with_options(true, std::nullopt);
  EXPECT_FALSE(builder.has_cached_index());
  builder.add_tool(entry("", "t"));
  builder.to_catalog_dict();
  ASSERT_TRUE(builder.has_cached_index());

  // The index was built under ".json"; a changed extension only shows after a
  // rebuild, so neither a listing nor a write may rebuild it.
  configure([](paths::PathConfig& c) { c.json_ext = ".schema"; });
  // Listing and writing both reuse the cached index, so the new extension does not show yet.
  builder.to_catalog_dict();
  ASSERT_TRUE(builder.write_catalog().has_value());
  EXPECT_TRUE(builder.index().files.contains("schemas/full/t.json"));
  EXPECT_FALSE(builder.index().files.contains("schemas/full/t.schema"));

  // An add drops the cache; the next index() call rebuilds with the extension now set, so t's
  // full-schema file moves to the new name.
  builder.add_tool(entry("", "u"));
  EXPECT_FALSE(builder.has_cached_index());
  const build::CatalogIndex& rebuilt = builder.index();
  EXPECT_EQ(rebuilt.tools.size(), 2u);
  EXPECT_TRUE(rebuilt.files.contains("schemas/full/u.schema"));
  EXPECT_FALSE(rebuilt.files.contains("schemas/full/t.json"));
}

TEST_F(CatalogBuilderTest, ListingUsesThePrefixOfTheMoment) {
  CatalogBuilder builder = CatalogBuilder::new_with_options(true, std::nullopt);
  builder.add_tool(entry("", "t"));
  // Lists the catalog anew on each call and returns the first json chunk path ending in /t.json,
  // or a marker when none does.
  const auto root_path = [&] {
    const JsonValue dict = builder.to_catalog_dict();
    for (const JsonValue& chunk : dict["json"]) {
      const std::string path = chunk["file_path"].get<std::string>();
      if (path.ends_with("/t.json")) return path;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(root_path(), "catalog/schemas/decomposed/t.json");
  // The prefix is read at listing time, so the same builder lists under the new prefix without any
  // add.
  configure([](paths::PathConfig& c) { c.catalog_prefix = "elsewhere"; });
  EXPECT_EQ(root_path(), "elsewhere/schemas/decomposed/t.json");
}

TEST_F(CatalogBuilderTest, WritesIntoItsDirectoryWhatTheIndexHolds) {
  const fs::path dir = root_ / "given";
  CatalogBuilder builder = CatalogBuilder::new_with_options(false, dir.string());
  builder.add_tool(entry("s", "t"));
  builder.add_tool(entry("s", "t", R"(["green"])"));

  auto written = builder.write_catalog();
  ASSERT_TRUE(written.has_value()) << written.error();
  // On success the result points at the builder's own index.
  EXPECT_EQ(*written, &builder.index());
  std::vector<std::string> on_disk;
  // Every regular file must match the index text under its path relative to the directory, written
  // with forward slashes. The sorted key lists must also be equal, so nothing extra and nothing
  // missing is written.
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file()) {
      const std::string key = item.path().lexically_relative(dir).generic_string();
      on_disk.push_back(key);
      EXPECT_EQ(files::read_text(item.path()).value_or("<unreadable>"), builder.index().files.at(key)) << key;
    }
  }
  std::sort(on_disk.begin(), on_disk.end());
  EXPECT_EQ(on_disk, sorted_keys(builder.index().files));
  // "tools.json" lists both entries under the shared pair.
  EXPECT_EQ(parse(files::read_text(dir / "tools.json").value_or("[]")).size(), 2u);
  EXPECT_FALSE(there(root_ / "default"));
}

TEST_F(CatalogBuilderTest, DirectoryAndPruneFlagAreReadAtWriteTime) {
  // No directory is given, so the default from the settings is used; the test shows it is read at
  // write time, not at creation.
  CatalogBuilder builder = CatalogBuilder::new_with_options(false, std::nullopt);
  builder.add_tool(entry("", "t"));

  const fs::path late = root_ / "late";
  ASSERT_TRUE(files::create_dirs(late).has_value());
  ASSERT_TRUE(files::write_file(late / "stale.json", "{}").has_value());

  // With pruning off, a file the index does not hold is left in place; turned on below, the same
  // write removes it.
  configure([&](paths::PathConfig& c) {
    c.default_catalog_dir = late;
    c.write_catalog_prune = false;
  });
  ASSERT_TRUE(builder.write_catalog().has_value());
  EXPECT_FALSE(there(root_ / "default"));
  EXPECT_TRUE(there(late / "tools.json"));
  EXPECT_TRUE(there(late / "stale.json"));

  configure([](paths::PathConfig& c) { c.write_catalog_prune = true; });
  ASSERT_TRUE(builder.write_catalog().has_value());
  EXPECT_FALSE(there(late / "stale.json"));
  EXPECT_TRUE(there(late / "schemas/decomposed/t.json"));
}

TEST_F(CatalogBuilderTest, MemoryOnlyWriteTouchesNoDisk) {
  const fs::path dir = root_ / "never";
  // Memory-only beats a given directory: the write returns the index but creates neither that
  // directory nor the default.
  CatalogBuilder builder = CatalogBuilder::new_with_options(true, dir.string());
  builder.add_tool(entry("", "t"));
  auto written = builder.write_catalog();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ((*written)->tools.size(), 1u);
  EXPECT_FALSE(there(dir));
  EXPECT_FALSE(there(root_ / "default"));
}

TEST_F(CatalogBuilderTest, FailedWriteKeepsEntriesAndCachedIndex) {
  // The directory lies below a regular file, so it cannot be created.
  ASSERT_TRUE(files::write_file(root_ / "blocker", "").has_value());
  CatalogBuilder builder = CatalogBuilder::new_with_options(false, (root_ / "blocker" / "cat").string());
  builder.add_tool(entry("", "t"));

  auto failed = builder.write_catalog();
  ASSERT_FALSE(failed.has_value());
  // The error text is expected verbatim as the operating system reports it.
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
  // A failed write keeps the cached index and every entry; its address is saved to show that the
  // retry writes the same object.
  ASSERT_TRUE(builder.has_cached_index());
  const build::CatalogIndex* cached = &builder.index();
  EXPECT_EQ(builder.tools().size(), 1u);

  // Once the way is clear the same cached index is written.
  ASSERT_TRUE(files::remove_file(root_ / "blocker").has_value());
  // With the blocker removed, the retry succeeds and returns the very same index, so nothing was
  // rebuilt.
  auto written = builder.write_catalog();
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, cached);
  EXPECT_TRUE(there(root_ / "blocker" / "cat" / "tools.json"));
}

TEST_F(CatalogBuilderTest, UnsafeToolIdsAreRefusedByTheWriter) {
  const fs::path dir = root_ / "cat";
  CatalogBuilder builder = CatalogBuilder::new_with_options(false, dir.string());
  builder.add_tool(entry("", "t"));
  // An id that climbs two directories up makes a file key that leaves the catalog directory.
  builder.add_tool(entry("", "../../escaped"));
  auto written = builder.write_catalog();
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("refused catalog file key ")) << written.error();
  // The refusal comes before anything is written: not even the catalog directory is created, and
  // the cache stays built.
  EXPECT_FALSE(there(dir));
  EXPECT_FALSE(there(root_ / "escaped.json"));
  EXPECT_TRUE(builder.has_cached_index());
}

}  // namespace
