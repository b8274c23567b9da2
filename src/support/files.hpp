#pragma once

// Whole-file I/O and directory operations on POSIX calls, so failures keep the
// OS error number: every failure text is "<OS description> (os error N)".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace support::files {

using Path = std::filesystem::path;

// "<strerror text> (os error N)".
std::string os_error_text(int error_number);

// The whole file as UTF-8 text; "stream did not contain valid UTF-8" otherwise.
Result<std::string> read_text(const Path& path);

// Like read_text, but only a regular file (links followed) is read; anything
// else (a FIFO, socket, device or directory) gives nothing. A FIFO named like a
// skill file must not block the host, so the file is opened without waiting
// and its type checked on the open descriptor.
Result<std::optional<std::string>> read_regular_text(const Path& path);

// Creates or truncates the file and writes `content` whole.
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

struct FileStat {
  FileType type;
  std::uint64_t size;
  std::int64_t mtime_ns;  // modification time since the epoch
};

// Metadata following symbolic links (stat) or of the link itself (lstat).
Result<FileStat> stat(const Path& path, bool follow_links = true);

// Whether the path names an existing entry (a dangling link counts when not followed).
bool exists(const Path& path, bool follow_links = true);

Status remove_file(const Path& path);

// Removes a directory only when it is empty.
Status remove_empty_dir(const Path& path);

}  // namespace support::files
