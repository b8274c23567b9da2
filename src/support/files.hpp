#pragma once

// Whole-file I/O and directory operations on POSIX calls, so failures keep the
// OS error number: every failure text is "<OS description> (os error N)".

#include <dirent.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace support::files {

using Path = std::filesystem::path;

// "<strerror text> (os error N)".
std::string os_error_text(int error_number);

// The whole file as UTF-8 text; "stream did not contain valid UTF-8" otherwise.
Result<std::string> read_text(const Path& path);

// What a read makes of a file that is not there (removed since it was seen).
enum class Removed { fails, gives_nothing };

// Like read_text, but only a regular file (links followed) is read; anything
// else (a FIFO, socket, device or directory) gives nothing and is never
// opened: a socket cannot be, and a FIFO or device could block the host. A
// link that leads nowhere counts as a missing file, which fails unless
// `removed` says it gives nothing.
Result<std::optional<std::string>> read_regular_text(const Path& path, Removed removed = Removed::fails);

// The name of a fresh temporary file for the file `name`, in its directory:
// "." + the first 64 bytes of `name` + ".tmp-" + 16 random lower-case hex
// digits. Hidden, so a prune passes it over, and never a name the system
// gives one of its own files.
std::string temporary_name(std::string_view name);

// Whether `name` is one that temporary_name makes. Such a file is a writer's
// unfinished work, renamed away at any moment or left behind by a writer
// that was killed: readers of a directory pass it over.
bool is_temporary_name(std::string_view name);

// Writes `content` as the whole file at `path`, atomically: into a temporary
// file in the same directory, then renamed over `path`. A reader sees the old
// file or the new one, never a part; a link at `path` is replaced, never
// written through; a failed write leaves no temporary file behind. The
// directories of `path` are taken as the caller names them, links included.
Status write_file(const Path& path, std::string_view content);

// Creates the directory and every missing parent (mode 0777 before the umask).
// An existing directory is no error.
Status create_dirs(const Path& path);

enum class FileType { file, directory, symlink, other };

struct DirEntry {
  std::string name;  // the bare file name
  Path path;         // the directory joined with the name
  FileType type;     // of the entry itself: a symbolic link is reported as such
};

// The entries of a directory in the order the OS lists them, without "." and "..".
Result<std::vector<DirEntry>> list_dir(const Path& path);

// For tests only: called with each path that stat or dir_id has looked at
// (Seen::checked), each directory that list_dir has listed (Seen::listed),
// each directory opened as a Dir (Seen::opened) and each file whose text was
// read (Seen::read), just before they return, so that a test can change the
// file system between one step of a reader and the next, as another process
// may. What a Dir does is reported by the path it stands for, wherever the
// directory is by then. Null (the default) calls nothing.
enum class Seen { checked, listed, opened, read };
using SeenHook = void (*)(const Path& path, Seen seen);
void set_seen_hook(SeenHook hook);

struct FileStat {
  FileType type;
  std::uint64_t size;
  std::int64_t mtime_ns;  // modification time since the epoch
};

// Metadata following symbolic links (stat) or of the link itself (lstat).
Result<FileStat> stat(const Path& path, bool follow_links = true);

// What tells two directories apart: the device and inode.
struct DirId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirId&) const = default;
};

// The identity of the directory `path` names, links followed; the OS error
// text when it names no directory ("Not a directory (os error 20)" for
// anything else). A walk that follows links keeps the ids of the directories
// on its current path and enters no directory whose id is among them, so a
// link cycle is cut.
Result<DirId> dir_id(const Path& path);

// An open directory, and the path it was opened by. A load that reads
// everything below a directory through one Dir, and the Dirs opened from it,
// reads the directory it opened even while it is renamed elsewhere: a move
// cannot split the load between two states of the file system. Names are
// taken relative to the directory, and a link is followed relative to the
// directory that holds it. Entries are reported by the path they stand for,
// the directory's path joined with the name. Closed when destroyed.
class Dir {
 public:
  // `path` opened as a directory, links followed; the OS error text otherwise.
  static Result<Dir> open(const Path& path);

  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  const Path& path() const { return path_; }
  DirId id() const { return id_; }

  // The directory that `name` (a relative path) names, links followed, or
  // nothing when it names none: missing, a link that leads nowhere, or no
  // directory. A directory that cannot be opened gives the OS error text.
  Result<std::optional<Dir>> open_dir(std::string_view name) const;

  // The directory a listed entry names, links followed. Nothing when it is
  // not one (a file, a link that leads nowhere or to a file). An entry gone
  // since the listing, or listed as a directory and no longer one, gives
  // nothing or fails with the OS error text, as `removed` says.
  Result<std::optional<Dir>> open_listed_dir(const DirEntry& entry, Removed removed) const;

  // The directory reached from this one through `steps` (entry names, links
  // followed, or ".." for the directory above), opened again, when it is
  // still the directory `id`: a walk that let go of the handle of a directory
  // it listed comes back to it this way, and reads that directory or none.
  // Nothing when a step is gone or no directory, or when another directory
  // stands there now; the OS error text for any other failure. The steps are
  // taken in pieces short enough for the path limit, so any depth is reached
  // with at most two descriptors open at a time. Reported by `shown`.
  Result<std::optional<Dir>> reopen(std::span<const std::string> steps, DirId id, Path shown) const;

  // Like list_dir. A directory removed since it was opened fails as missing;
  // list_if_present gives nothing for it.
  Result<std::vector<DirEntry>> list() const;
  Result<std::optional<std::vector<DirEntry>>> list_if_present() const;

  // Like files::stat, of the entry `name`.
  Result<FileStat> stat(std::string_view name, bool follow_links = true) const;

  // Like files::read_regular_text, of the file `name`.
  Result<std::optional<std::string>> read_regular_text(std::string_view name, Removed removed) const;

  // The text of an entry this directory listed: a regular file (links
  // followed) is read as by read_regular_text; a writer's temporary file
  // (is_temporary_name), a FIFO, socket, device or directory and a link that
  // leads nowhere give nothing and are never read. An entry gone since the
  // listing gives nothing or fails with the OS error text, as `removed` says.
  // A file that cannot be read or is not UTF-8 gives its error.
  Result<std::optional<std::string>> read_listed_file(const DirEntry& entry, Removed removed) const;

  // Whether the directory was removed since it was opened.
  bool removed() const;

 private:
  Dir(Path path, int fd, DIR* listing, DirId id) : fd_(fd), listing_(listing), path_(std::move(path)), id_(id) {}
  // `name` in the directory `dir_fd` opened as a Dir standing for `shown`;
  // the OS error number when it cannot be.
  static std::expected<Dir, int> open_at(int dir_fd, const char* name, Path shown);
  Result<std::optional<Dir>> open_below(const std::string& name, FileType listed, Removed removed) const;
  // The entries, or the OS error number of the listing.
  std::expected<std::vector<DirEntry>, int> entries() const;
  int fd_ = -1;
  DIR* listing_ = nullptr;  // reads fd_; null when the directory can be searched but not read
  Path path_;
  DirId id_;
};

// Whether the path names an existing entry (a dangling link counts when not followed).
bool exists(const Path& path, bool follow_links = true);

Status remove_file(const Path& path);

// Removes a directory only when it is empty.
Status remove_empty_dir(const Path& path);

// ---- a tree of files below a directory ----------------------------------------

// Whether `name` is one plain path component: joined to a directory, it names
// an entry directly inside it (not empty, not "." or "..", no "/" or NUL).
bool is_plain_name(std::string_view name);

// Whether `name` can be the name of a file or directory: a plain name that
// the file system can hold (at most 255 bytes).
bool can_name_entry(std::string_view name);

// How the reader of a tree takes a "\" in a key: as a plain byte, or as a
// separator (the skills loader turns it into "/"), so that a key holding one
// would load back as another key.
enum class Backslash { plain, separator };

// Nothing when `key` may be joined to a directory as a relative file path;
// otherwise "refused <owner> file key \"<key>\": <why>". Keys come from
// outside input (tool ids, enum texts, document ids), so an empty key, an
// absolute one, one with a ".." component or a NUL byte is refused rather than
// allowed to reach outside the directory. Every ".." is refused, also one that
// would stay inside: whether it does depends on the links on the way. With
// Backslash::separator a key holding a "\" is refused too. The message shows
// the key as utf8::excerpt cuts it.
std::optional<std::string> check_file_key(std::string_view key, std::string_view owner,
                                          Backslash backslash = Backslash::plain);

struct TreeFile {
  std::string_view key;  // relative path below the directory, "/" separated
  std::string_view text;
};

// What write_tree does with a file whose bytes are already right.
enum class Unchanged { skip, rewrite };

// Writes every file below `dir`:
// 1. every key (of `files` and `dirs`) is checked with check_file_key, under
//    `backslash`; a refused key fails the call before anything is created
//    (the smallest refused file key is the one reported);
// 2. `dir` is created with its missing parents; it may be, or pass through, a
//    symbolic link (the caller named it);
// 3. `dirs` (relative keys of directories made even when no file lands in
//    them), then the parent directories of each file, are created below `dir`
//    one component at a time, never through a symbolic link: a link in the way
//    fails the call with a message naming its path, before anything under it is
//    written;
// 4. each file is written like write_file; with Unchanged::skip a regular file
//    (not a link) already holding exactly the text is left as it is, its
//    modification time included. Keys that name one path ("a//b", "./a/b")
//    give one file.
// Files are written directory by directory, in byte order of their path
// components; the first failure ends the call and what was written before it
// stays. `owner` names the directory in refusals ("catalog", "skills index").
Status write_tree(const Path& dir, std::span<const TreeFile> files, std::string_view owner, Unchanged unchanged,
                  std::span<const std::string> dirs = {}, Backslash backslash = Backslash::plain);

}  // namespace support::files
