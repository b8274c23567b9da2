#pragma once

// A skills index on disk: "skills_index.json" and the decomposed files below
// "skills/decomposed/" of an index directory.

#include <filesystem>

#include "pageindex/types.hpp"
#include "support/result.hpp"

namespace skills_io {

// Writes every file of the index below `dir`, then "skills_index.json" (the
// documents as pretty JSON). Every key is checked first, and the smallest
// refused one fails the call naming it before anything is created: a
// document id that cannot name a directory (empty, "." or "..", holding "/"
// or NUL, over 255 bytes) or holds a "\", then a file key that is empty,
// absolute, NUL-holding, has a ".." component or holds a "\" (the loaders
// read a "\" as "/", so either would load back as another id or key). Files
// already there are rewritten even when unchanged, and nothing is removed;
// after a failure what was written stays.
support::Status write_skills_index(const pageindex::types::SkillsIndex& index, const std::filesystem::path& dir);

// "skills_index.json" together with the decomposed files, whose documents
// replace those of the same key; the decomposed files alone when there is no
// "skills_index.json", also when it is removed while the load looks at it.
// The directory is opened once and everything below it is read through that
// handle, so the load gives the index it opened even when the directory is
// moved meanwhile. "skills decomposed directory not found: " with the
// directory joined with "skills/decomposed/" when it cannot be opened.
support::Result<pageindex::types::SkillsIndex> load_skills_index_from_dir(const std::filesystem::path& dir);

// Adds the files of each document directory below "skills/decomposed/" and of
// its "chunks" folder, and the document of each readable "document.json"
// under its directory's name. No "skills/decomposed/" adds nothing. Only
// regular files are read (links followed): a FIFO, socket or device is passed
// over, and so are a link that leads nowhere and a writer's temporary file,
// which another writer may rename away while the load runs. The writer
// removes nothing, so a file or directory gone between its listing and its
// reading means the index changed under the load, which fails with the OS
// text. A failure leaves what was added before in `index`.
support::Status load_decomposed_files_into_index(const std::filesystem::path& dir,
                                                 pageindex::types::SkillsIndex& index);

}  // namespace skills_io
