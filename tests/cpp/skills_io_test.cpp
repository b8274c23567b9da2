/*
 * Checks write_skills_index, the two loaders and SkillsBuilder: load_skills_index_from_dir also
 * reads skills_index.json, while SkillsIndex::from_decomposed_dir reads only the decomposed files.
 * Most cases build a small index from sources through built(), write it below the test directory,
 * load it back and compare sorted_files and document_texts. Refusal cases check that a bad key or
 * id fails the write before the index directory exists. Race cases hand ChangedWhenSeen a Seen
 * event, watched paths and paths to remove or rename, then check through fired() that the change
 * happened during the load.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "json_testing.hpp"
#include "pageindex/build.hpp"
#include "changed_when_seen.hpp"
#include "skills_builder.hpp"
#include "skills_tempdir.hpp"
#include "skills_io.hpp"

namespace {

namespace fs = std::filesystem;
using json_testing::parse;
using pageindex::config::PageIndexConfig;
using pageindex::types::SkillDocument;
using pageindex::types::SkillsIndex;
using skills_tempdir::document_texts;
using skills_tempdir::sorted_files;

class SkillsIoTest : public skills_tempdir::SkillsTest {
 protected:
  // Two documents, one with a frontmatter and nested headers.
  SkillsIndex built() {
    // Frontmatter, a preamble and a "##" header nested under "#", beside a file with a header
    // only.
    put("src/tools/git.md", "---\nname: git\n---\nUse git.\n# Commit\nRun commit.\n## Amend\nAmend it.");
    put("src/notes.md", "# Notes\nPlain.");
    auto index = pageindex::build::build_skills_index(std::vector<std::string>{at("src")}, PageIndexConfig{});
    // EXPECT rather than ASSERT, since a fatal assertion cannot sit in a function returning a
    // value; a failed build yields an empty index that the callers' comparisons then reject.
    EXPECT_TRUE(index.has_value()) << index.error();
    return index.value_or(SkillsIndex{});
  }

  // A file that cannot be read comes back as "<unreadable>", which no expected text equals.
  std::string read(const std::string& relative) const {
    return support::files::read_text(at(relative)).value_or("<unreadable>");
  }
};

// skills_index.json holds exactly the pretty-printed to_skills_index_json, and both loaders give
// back the same documents and files as the built index.
TEST_F(SkillsIoTest, WrittenIndexLoadsBackByBothLoaders) {
  const SkillsIndex index = built();
  ASSERT_TRUE(skills_io::write_skills_index(index, at("out/idx")).has_value());
  EXPECT_EQ(read("out/idx/skills_index.json"), support::json::to_string_pretty(index.to_skills_index_json()));

  auto loaded = skills_io::load_skills_index_from_dir(at("out/idx"));
  auto decomposed = SkillsIndex::from_decomposed_dir(at("out/idx"));
  // Taking pointers lets one set of assertions run on each result.
  for (const auto* result : {&loaded, &decomposed}) {
    ASSERT_TRUE(result->has_value()) << result->error();
    EXPECT_EQ(document_texts(**result), document_texts(index));
    EXPECT_EQ(sorted_files(**result), sorted_files(index));
  }
}

// The write leaves an unknown document directory in place and overwrites a stale node file with
// the new text; the load then finds three documents, the two built and "old".
TEST_F(SkillsIoTest, WritingKeepsWhatIsThereAndLoadingBringsItBack) {
  put("idx/skills/decomposed/old/document.json", R"({"id": "old"})");
  put("idx/skills/decomposed/tools__git/2.md", "stale");
  const SkillsIndex index = built();
  ASSERT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
  EXPECT_EQ(read("idx/skills/decomposed/tools__git/2.md"), index.files.at("skills/decomposed/tools__git/2.md"));
  auto loaded = skills_io::load_skills_index_from_dir(at("idx"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->documents.size(), 3u);
  EXPECT_TRUE(loaded->files.contains("skills/decomposed/old/document.json"));
}

// Both missing directories are made, and the file has no trailing newline.
TEST_F(SkillsIoTest, EmptyIndexWritesItsDirectoryAndAnEmptyDocumentsObject) {
  ASSERT_TRUE(skills_io::write_skills_index(SkillsIndex{}, at("a/b")).has_value());
  EXPECT_EQ(read("a/b/skills_index.json"), "{\n  \"documents\": {}\n}");
}

TEST_F(SkillsIoTest, RefusedKeysWriteNothing) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", R"(refused skills index file key "": empty key)"},
      {"/tmp/x.md", R"(refused skills index file key "/tmp/x.md": absolute path)"},
      {"skills/../../x.md", R"(refused skills index file key "skills/../../x.md": a ".." component is not allowed)"},
      {"a/../b.md", R"(refused skills index file key "a/../b.md": a ".." component is not allowed)"},
      {std::string("a\0b.md", 6), R"(refused skills index file key "a\u0000b.md": contains a NUL byte)"},
  };
  for (const auto& [key, error] : rows) {
    SCOPED_TRACE(error);
    SkillsIndex index;
    index.files.emplace("skills/decomposed/a/0.md", "fine");
    index.files.emplace(key, "bad");
    auto written = skills_io::write_skills_index(index, at("idx"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), error);
    EXPECT_FALSE(fs::exists(at("idx")));
  }
}

// A document id names the directory its files load back from: one that
// cannot fails the write, the smallest first, before anything is made.
TEST_F(SkillsIoTest, RefusedDocumentIdsWriteNothing) {
  // Message for a refused id, given the id already quoted as the write prints it.
  const auto refusal = [](std::string_view quoted) {
    return "refused skills index document id " + std::string(quoted) + ": it cannot name a directory";
  };
  const auto document = [](const std::string& id) {
    SkillDocument doc;
    doc.id = id;
    return doc;
  };
  // 256 bytes, one past the longest name; the message quotes only its first 120 bytes followed by
  // "...".
  const std::string too_long(256, 'x');
  // With several bad ids the error names the smallest: "." sorts before "b/b" and "z/z".
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"a/b"}, refusal(R"("a/b")")},
      {{"."}, refusal(R"(".")")},
      {{".."}, refusal(R"("..")")},
      {{""}, refusal(R"("")")},
      {{"/abs"}, refusal(R"("/abs")")},
      {{std::string("a\0b", 3)}, refusal(R"("a\u0000b")")},
      {{too_long}, refusal("\"" + too_long.substr(0, 120) + "...\"")},
      {{"z/z", "b/b", "."}, refusal(R"(".")")},
  };
  for (const auto& [ids, error] : rows) {
    SCOPED_TRACE(error);
    SkillsIndex index;
    index.files.emplace("skills/decomposed/a/0.md", "fine");
    // A valid document and a valid file sit beside the bad id, and still nothing is written.
    index.documents.emplace("a", document("a"));
    for (const std::string& id : ids) index.documents.emplace(id, document(id));
    auto written = skills_io::write_skills_index(index, at("idx"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), error);
    EXPECT_FALSE(fs::exists(at("idx")));
  }
  // The longest name a directory can have is written.
  SkillsIndex index;
  // 255 bytes is the longest id the write accepts.
  const std::string longest(255, 'x');
  index.documents.emplace(longest, document(longest));
  EXPECT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
}

// Each row lays out an index directory "idx" and names what each loader
// gives: an error text, or (empty) success.
struct LoadRow {
  const char* name;
  // Paths below the test directory and their contents.
  std::vector<std::pair<std::string, std::string>> files;
  // Error from load_skills_index_from_dir, empty for success.
  std::string from_dir_error;
  // Error from from_decomposed_dir, empty for success.
  std::string decomposed_error;
};

// When skills_index.json exists the directory loader reports its errors and can succeed on it
// alone, while the decomposed loader never reads it and fails with not_found for lack of
// skills/decomposed/. A loose file or a document.json without an id counts as no document, and
// JSON and UTF-8 errors come back as the parser's text.
TEST_F(SkillsIoTest, LoaderOutcomes) {
  const std::string not_found = "skills decomposed directory not found: " + at("idx").native() + "/skills/decomposed/";
  const std::string no_docs = "no skill documents found in decomposed directory";
  const std::string doc_dir = "idx/skills/decomposed/d/";
  const std::vector<LoadRow> rows = {
      {"nothing at all", {{"idx/other.txt", "x"}}, not_found, not_found},
      {"empty decomposed", {{"idx/skills/decomposed/loose.md", "x"}}, no_docs, no_docs},
      {"index file alone", {{"idx/skills_index.json", R"({"documents": {"a": {"id": "a"}}})"}}, "", not_found},
      {"index file not JSON", {{"idx/skills_index.json", "{"}}, "EOF while parsing an object at line 1 column 2",
       not_found},
      {"index without documents", {{"idx/skills_index.json", R"({"documents": []})"}},
       "skills index missing documents object", not_found},
      {"index with a bad entry", {{"idx/skills_index.json", R"({"documents": {"a": {"id": "a"}, "b": 1}})"}},
       "invalid document entry for b", not_found},
      {"document.json not JSON", {{doc_dir + "document.json", "nope"}}, "invalid literal at line 1 column 2",
       "invalid literal at line 1 column 2"},
      {"document without an id", {{doc_dir + "document.json", R"({"name": "d"})"}}, no_docs, no_docs},
      {"file not UTF-8", {{doc_dir + "document.json", R"({"id": "d"})"}, {doc_dir + "chunks/0.md", "\xff"}},
       "stream did not contain valid UTF-8", "stream did not contain valid UTF-8"},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty "idx".
    fs::remove_all(at("idx"));
    for (const auto& [file, content] : row.files) put(file, content);
    auto from_dir = skills_io::load_skills_index_from_dir(at("idx"));
    auto decomposed = SkillsIndex::from_decomposed_dir(at("idx"));
    // A result converts to true on success, so success shows as an empty text beside the expected
    // one.
    EXPECT_EQ(from_dir ? "" : from_dir.error(), row.from_dir_error);
    EXPECT_EQ(decomposed ? "" : decomposed.error(), row.decomposed_error);
  }
}

// The decomposed loader files each document under its directory name, not the id inside, and takes
// files directly in the directory or directly in chunks/. It skips a loose file, deeper folders,
// other subfolders, FIFOs, sockets and links to them, and a dangling link in chunks/. A
// document.json holding "[]" stays among the files but makes no document.
TEST_F(SkillsIoTest, WhatTheDecomposedLoaderTakes) {
  put("idx/skills/decomposed/loose.md", "not in a document directory");
  put("idx/skills/decomposed/dir/document.json", R"({"id": "other", "line_count": 3})");
  put("idx/skills/decomposed/dir/2.md", "node");
  put("idx/skills/decomposed/dir/chunks/0.md", "chunk");
  put("idx/skills/decomposed/dir/chunks/deeper/1.md", "too deep");
  put("idx/skills/decomposed/dir/sub/3.md", "not a chunks folder");
  put("idx/skills/decomposed/noid/document.json", "[]");
  fifo("idx/skills/decomposed/dir/pipe.md");
  fifo("idx/skills/decomposed/dir/chunks/pipe.md");
  socket_file("idx/skills/decomposed/dir/s.md");
  socket_file("idx/skills/decomposed/dir/chunks/s.md");
  fs::create_symlink(at("idx/skills/decomposed/dir/s.md"), at("idx/skills/decomposed/dir/linked_socket.md"));
  fs::create_symlink(at("idx/missing.md"), at("idx/skills/decomposed/dir/chunks/dangling.md"));
  auto index = SkillsIndex::from_decomposed_dir(at("idx"));
  ASSERT_TRUE(index.has_value()) << index.error();
  ASSERT_EQ(index->documents.size(), 1u);
  EXPECT_EQ(index->documents.at("dir").id, "other");  // filed under the directory name
  EXPECT_EQ(sorted_files(*index), (std::map<std::string, std::string>{
                                      {"skills/decomposed/dir/2.md", "node"},
                                      {"skills/decomposed/dir/chunks/0.md", "chunk"},
                                      {"skills/decomposed/dir/document.json", R"({"id": "other", "line_count": 3})"},
                                      {"skills/decomposed/noid/document.json", "[]"},
                                  }));
}

// The loaders read a "\\" in a name as "/": a document id or file key holding
// one would load back as another, so the write refuses it before anything is
// made. Written, each id and key loads back as itself.
TEST_F(SkillsIoTest, OnlyWhatLoadsBackAsItselfIsWritten) {
  struct Row {
    const char* name;
    // Used both as the documents key and as the directory in the document.json key.
    std::string id;
    std::string extra_key;  // a file beside the document's own "document.json"
    std::string error;      // empty when written
  };
  // The refusals quote names as JSON does, so the one backslash shows as two.
  const Row rows[] = {
      {"a backslash in a document id", R"(a\b)", R"(skills/decomposed/a\b/x.md)",
       R"(refused skills index document id "a\\b": it cannot name a directory)"},
      {"a backslash in a file key", "s1__skill", R"(skills/decomposed/s1__skill/extra\x.md)",
       R"(refused skills index file key "skills/decomposed/s1__skill/extra\\x.md": contains a backslash)"},
      {"plain", "s1__skill", "skills/decomposed/s1__skill/extra.md", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(at("idx"));
    SkillsIndex index;
    SkillDocument doc;
    doc.id = row.id;
    // The document.json text is the document's own pretty JSON, so the loaded document matches the
    // one in memory.
    index.files.emplace("skills/decomposed/" + row.id + "/document.json", support::json::to_string_pretty(doc.to_json()));
    index.files.emplace(row.extra_key, "extra");
    index.documents.emplace(row.id, std::move(doc));
    auto written = skills_io::write_skills_index(index, at("idx"));
    if (!row.error.empty()) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error(), row.error);
      EXPECT_FALSE(fs::exists(at("idx")));
      continue;
    }
    ASSERT_TRUE(written.has_value()) << written.error();
    // Only the plain row gets here; the loaded ids and keys must equal those written.
    auto loaded = skills_io::load_skills_index_from_dir(at("idx"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(document_texts(*loaded), document_texts(index));
    EXPECT_EQ(sorted_files(*loaded), sorted_files(index));
  }
}

// The writer removes nothing, so an entry gone between its listing and its
// read means the index directory changed under the load: both loaders fail
// with the OS text rather than give part of the index. A link that leads
// nowhere by then is still passed over, and so is a writer's temporary file.
TEST_F(SkillsIoTest, EntriesRemovedAfterTheirListingFailTheLoad) {
  // OS text for a path that is no longer there.
  const std::string gone = "No such file or directory (os error 2)";
  const std::string notes = "skills/decomposed/notes";
  using support::files::Seen;
  struct Row {
    const char* name;
    // The Seen event on the watched path that sets off the removal.
    Seen seen;
    std::string watched;  // below the index directory
    std::string removed;  // likewise
    std::string error;    // empty when the load gives the files below
    // Keys expected absent from a successful load.
    std::vector<std::string> left_out = {};
  };
  // Removing any entry the load has listed fails it, whether file, directory, chunks folder or
  // link; removing a link's target only drops the link, and removing a temporary file changes
  // nothing the load returns.
  const Row rows[] = {
      {"a file", Seen::listed, notes, notes + "/document.json", gone},
      {"a document directory", Seen::listed, "skills/decomposed", notes, gone},
      {"a document directory, once opened", Seen::opened, notes, notes, gone},
      {"a chunks folder", Seen::listed, notes, notes + "/chunks", gone},
      {"a chunk file", Seen::listed, notes + "/chunks", notes + "/chunks/0.md", gone},
      {"a link", Seen::listed, notes, notes + "/linked.md", gone},
      {"a link's target", Seen::listed, notes, "target.md", "", {notes + "/linked.md"}},
      {"a writer's temporary file", Seen::listed, notes, notes + "/.2.md.tmp-0123456789abcdef", ""},
  };
  const SkillsIndex index = built();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool decomposed_only : {false, true}) {
      fs::remove_all(at("idx"));
      // Each run writes afresh, since the previous run removed part of the index.
      ASSERT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
      // The chunks rows need that folder to exist.
      ASSERT_TRUE(fs::is_directory(at("idx/" + notes + "/chunks")));
      put("idx/target.md", "linked");
      // The link sits in the notes document and loads as a file with its target's text; the target
      // itself lies outside skills/decomposed and is not loaded.
      fs::create_symlink(at("idx/target.md"), at("idx/" + notes + "/linked.md"));
      // A name in the writer's temporary form, which neither loader returns.
      put("idx/" + notes + "/.2.md.tmp-0123456789abcdef", "half a node");
      std::map<std::string, std::string> expected = sorted_files(index);
      expected.emplace(notes + "/linked.md", "linked");
      // The link-target row expects the link to be passed over once it leads nowhere.
      for (const std::string& key : row.left_out) expected.erase(key);

      // Removes the row's removed path when the loader reaches row.seen on the watched path.
      ChangedWhenSeen writer(row.seen, {at("idx/" + row.watched)}, {at("idx/" + row.removed)});
      auto loaded = decomposed_only ? SkillsIndex::from_decomposed_dir(at("idx"))
                                    : skills_io::load_skills_index_from_dir(at("idx"));
      // Checks the removal really fell inside the load, so a passing row did test the race.
      EXPECT_TRUE(writer.fired());
      if (!row.error.empty()) {
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), row.error);
        continue;
      }
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      EXPECT_EQ(sorted_files(*loaded), expected);
      EXPECT_EQ(document_texts(*loaded), document_texts(index));
    }
  }
}

// A load opens the index directory once and reads everything below it
// through that handle: moved away, or replaced by another index, while the
// load runs, it still gives the whole index it opened.
TEST_F(SkillsIoTest, ALoadReadsTheDirectoryItOpened) {
  using support::files::Seen;
  using Step = ChangedWhenSeen::Step;
  // idx is the index the load opens; away is where it is moved to, and other is what replaces it.
  const fs::path idx = at("idx");
  const fs::path away = at("idx.away");
  const fs::path notes = idx / "skills/decomposed/notes";
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // Each Step gives an event, watched paths, paths to remove (none here) and pairs to rename, the
  // first of each pair to the second.
  const Row rows[] = {
      {"moved away once opened", {{Seen::opened, {idx}, {}, {{idx, away}}}}},
      {"moved away once opened, and back once a document is listed",
       {{Seen::opened, {idx}, {}, {{idx, away}}}, {Seen::listed, {notes}, {}, {{away, idx}}}}},
      {"replaced by another index once opened", {{Seen::opened, {idx}, {}, {{idx, away}, {at("other"), idx}}}}},
  };
  const SkillsIndex index = built();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool decomposed_only : {false, true}) {
      // Clears all three places, since a run can leave the index in any of them.
      for (const fs::path& dir : {idx, away, at("other")}) fs::remove_all(dir);
      ASSERT_TRUE(skills_io::write_skills_index(index, idx).has_value());
      // A different index, with its own document "other", so reading from it would show in the
      // comparisons.
      put("other/skills/decomposed/other/document.json", R"({"id": "other"})");
      put("other/skills_index.json", R"({"documents": {}})");
      ChangedWhenSeen mover(row.steps);
      auto loaded = decomposed_only ? SkillsIndex::from_decomposed_dir(idx) : skills_io::load_skills_index_from_dir(idx);
      EXPECT_TRUE(mover.fired());
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      EXPECT_EQ(sorted_files(*loaded), sorted_files(index));
      EXPECT_EQ(document_texts(*loaded), document_texts(index));
    }
  }
}

// "skills/decomposed/" removed for good once "skills_index.json" was read
// cannot be told from one that was never there: the documents of the index
// file, without decomposed files.
TEST_F(SkillsIoTest, DecomposedFilesGoneAfterTheIndexFileLoadAsNone) {
  struct Row {
    const char* name;
    bool written;  // the decomposed files, removed once the index file is read
  };
  const Row rows[] = {{"never there", false}, {"removed once the index file is read", true}};
  const SkillsIndex index = built();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(at("idx"));
    // In the first row no decomposed files exist at all.
    if (row.written) {
      ASSERT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
    }
    // The index file is written in both rows, so the loader reads the same documents either way.
    put("idx/skills_index.json", support::json::to_string_pretty(index.to_skills_index_json()));
    // Removes skills/decomposed as soon as the index file is read.
    ChangedWhenSeen remover(support::files::Seen::read, {at("idx/skills_index.json")}, {at("idx/skills/decomposed")});
    auto loaded = skills_io::load_skills_index_from_dir(at("idx"));
    EXPECT_TRUE(remover.fired());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(document_texts(*loaded), document_texts(index));
    // Either way the load has the index file's documents and no files.
    EXPECT_TRUE(loaded->files.empty());
  }
}

// A tool that regenerates "skills_index.json" removes it and puts it back:
// gone between the loader's check and its read, the load goes on as if it
// had not been there, from the decomposed files alone.
TEST_F(SkillsIoTest, IndexFileGoneAfterItsCheckLeavesTheDecomposedFiles) {
  struct Row {
    const char* name;
    bool removed;
    std::size_t documents;
  };
  // With the file kept, its extra document "listed" makes three.
  const Row rows[] = {
      {"there", false, 3},  // the written two and the one only the index file lists
      {"gone after its check", true, 2},
  };
  const SkillsIndex index = built();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(at("idx"));
    ASSERT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
    // Replaces the written index file with one that lists only "listed", which has no decomposed
    // files.
    put("idx/skills_index.json", R"({"documents": {"listed": {"id": "listed"}}})");
    std::vector<fs::path> watched;
    // For the kept row nothing is watched, so nothing fires; otherwise the file is removed once
    // its check has happened.
    if (row.removed) watched.push_back(at("idx/skills_index.json"));
    ChangedWhenSeen regenerating(support::files::Seen::checked, watched, watched);
    auto loaded = skills_io::load_skills_index_from_dir(at("idx"));
    EXPECT_EQ(regenerating.fired(), row.removed);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->documents.size(), row.documents);
    // The decomposed files load the same in both rows.
    EXPECT_EQ(sorted_files(*loaded), sorted_files(index));
  }
}

// A writer killed before its rename leaves its temporary file behind, named
// as the writer names them: both loaders pass it over, in a document
// directory and in its "chunks" folder. Names the writer never makes load.
TEST_F(SkillsIoTest, LeftoverTemporaryFilesAreNotLoaded) {
  // A temporary name here is a leading dot, the file name, ".tmp-" and 16 lower-case hex digits;
  // these contents, even the broken JSON, are never parsed.
  const SkillsIndex index = built();
  ASSERT_TRUE(skills_io::write_skills_index(index, at("idx")).has_value());
  const std::string doc = "idx/skills/decomposed/notes/";
  put(doc + ".2.md.tmp-0123456789abcdef", "half a node");
  put(doc + ".document.json.tmp-00000000000000ff", R"({"id": "half)");
  put(doc + "chunks/.0.md.tmp-fedcba9876543210", "half a chunk");
  std::map<std::string, std::string> expected = sorted_files(index);
  // Both loaders run on the same directory and must return the written index alone.
  for (const auto& [loader, loaded] : {std::pair{"from dir", skills_io::load_skills_index_from_dir(at("idx"))},
                                       std::pair{"decomposed", SkillsIndex::from_decomposed_dir(at("idx"))}}) {
    SCOPED_TRACE(loader);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(sorted_files(*loaded), expected);
    EXPECT_EQ(document_texts(*loaded), document_texts(index));
  }

  // Each name breaks the pattern once (upper-case digits, no leading dot, or 15 digits), so these
  // load as ordinary files.
  put(doc + ".2.md.tmp-0123456789ABCDEF", "upper-case digits");
  put(doc + "chunks/0.md.tmp-0123456789abcdef", "no leading dot");
  put(doc + "chunks/.0.md.tmp-0123456789abcde", "fifteen digits");
  expected.emplace("skills/decomposed/notes/.2.md.tmp-0123456789ABCDEF", "upper-case digits");
  expected.emplace("skills/decomposed/notes/chunks/0.md.tmp-0123456789abcdef", "no leading dot");
  expected.emplace("skills/decomposed/notes/chunks/.0.md.tmp-0123456789abcde", "fifteen digits");
  // Only the decomposed loader is checked on these names.
  auto loaded = SkillsIndex::from_decomposed_dir(at("idx"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(sorted_files(*loaded), expected);
}

// write_catalog fails until a build has succeeded. A failed second build leaves the first index in
// place, which the builder made with no arguments still returns without writing .catalog. A
// builder made with false writes to .catalog below the working directory, and one also given a
// path writes there, making its missing directories.
TEST_F(SkillsIoTest, BuilderKeepsItsIndexAndWritesOnlyWhenAsked) {
  put("src/a.md", "# A");
  const std::vector<std::string> roots = {at("src")};
  const std::vector<std::string> missing = {at("missing")};

  skills_builder::SkillsBuilder memory;
  auto unbuilt = memory.write_catalog();
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_EQ(unbuilt.error(), "call build_from_dirs before write_catalog");
  ASSERT_TRUE(memory.build_from_dirs(roots, PageIndexConfig{}).has_value());
  auto failed = memory.build_from_dirs(missing, PageIndexConfig{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "skills directory not found: " + at("missing").native());

  // Writes go below the working directory, which this test moves into its own.
  const fs::path cwd = fs::current_path();
  // The working directory moves to the test directory and back before any ASSERT can return early.
  fs::current_path(root_);
  auto kept = memory.write_catalog();
  EXPECT_FALSE(fs::exists(".catalog"));
  skills_builder::SkillsBuilder writing(false);
  EXPECT_FALSE(writing.write_catalog().has_value());
  ASSERT_TRUE(writing.build_from_dirs(roots, PageIndexConfig{}).has_value());
  auto written = writing.write_catalog();
  fs::current_path(cwd);

  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(document_texts(**kept).size(), 1u);
  EXPECT_TRUE((*kept)->documents.contains("a"));
  ASSERT_TRUE(written.has_value()) << written.error();
  // The file on disk matches the returned index.
  EXPECT_EQ(read(".catalog/skills/decomposed/a/2.md"), (*written)->files.at("skills/decomposed/a/2.md"));

  // out/deep does not exist yet, so the write has to make it.
  skills_builder::SkillsBuilder elsewhere(false, at("out/deep").native());
  ASSERT_TRUE(elsewhere.build_from_dirs(roots, PageIndexConfig{}).has_value());
  ASSERT_TRUE(elsewhere.write_catalog().has_value());
  EXPECT_TRUE(fs::exists(at("out/deep/skills_index.json")));
}

}  // namespace
