#pragma once

// Reading the catalog back: the directory loader, the decomposed catalog
// (key -> chunk content) and the schema recomposition helpers that retrieval
// builds on.

#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace retrieve {

// ---- Catalog directory loader -------------------------------------------------

// Walks `dir` and lists every decomposed JSON file, enum Markdown file and
// decomposed skill Markdown file as {"json": [...], "md": [...]} chunks with
// score 0.0, in walk order. Symbolic links to files are followed; symbolic
// links to directories are never descended into, so a link cycle cannot loop.
// Fails with "Directory not found: <dir>", the OS text of a failed listing or
// JSON read, "stream did not contain valid UTF-8", or the JSON reader's error.
// Writes one warning line to standard error when nothing is admitted.
support::Result<JsonValue> load_catalog_from_dir(std::string_view dir);

}  // namespace retrieve
