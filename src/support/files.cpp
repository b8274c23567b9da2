#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "support/utf8.hpp"

namespace support::files {

namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer).
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_text(int rc, const char* buffer) { return rc == 0 ? buffer : nullptr; }

std::unexpected<std::string> os_failure(int error_number) { return fail(os_error_text(error_number)); }

// A path holding a NUL byte would be cut short by the C calls and name another
// file, so it is refused before reaching them.
bool has_nul(const Path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<std::string> nul_failure() { return fail("file name contained an unexpected NUL byte"); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::file;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  return FileType::other;
}

bool is_directory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of one level; an existing directory counts as success.
int make_one(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error_number = errno;
  if (error_number != ENOENT && is_directory(path.c_str())) return 0;
  return error_number;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* text = strerror_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
  std::string out = text != nullptr ? text : "Unknown error";
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

namespace {

// Reads the rest of an open file whole and checks that it is UTF-8.
Result<std::string> read_open_file(int fd, const struct stat& st) {
  std::string content;
  std::size_t capacity = 8192;
  if (S_ISREG(st.st_mode) && st.st_size > 0) capacity = static_cast<std::size_t>(st.st_size) + 1;
  std::size_t used = 0;
  for (;;) {
    if (content.size() - used == 0) content.resize(used == 0 ? capacity : content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  if (!utf8::is_valid(content)) return fail("stream did not contain valid UTF-8");
  return content;
}

}  // namespace

Result<std::string> read_text(const Path& path) {
  if (has_nul(path)) return nul_failure();
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return os_failure(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) st = {};
  return read_open_file(fd, st);
}

Result<std::optional<std::string>> read_regular_text(const Path& path) {
  if (has_nul(path)) return nul_failure();
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return os_failure(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  auto text = read_open_file(fd, st);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Status write_file(const Path& path, std::string_view content) {
  if (has_nul(path)) return nul_failure();
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return os_failure(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      return os_failure(error_number);
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close can be the only sign of a write that never reached the disk.
  if (::close(fd) != 0 && errno != EINTR) return os_failure(errno);
  return {};
}

Status create_dirs(const Path& path) {
  if (has_nul(path)) return nul_failure();
  std::string target = path.native();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target.empty()) return {};
  int error_number = make_one(target);
  if (error_number != ENOENT) return error_number == 0 ? Status{} : os_failure(error_number);
  // Some parent is missing: create the chain from the deepest existing one down.
  std::vector<std::string> missing{target};
  for (;;) {
    std::string parent = missing.back();
    const auto slash = parent.rfind('/');
    if (slash == std::string::npos) break;
    parent.resize(slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent.empty()) break;
    error_number = make_one(parent);
    if (error_number == 0) break;
    if (error_number != ENOENT) return os_failure(error_number);
    missing.push_back(std::move(parent));
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    error_number = make_one(*it);
    if (error_number != 0) return os_failure(error_number);
  }
  return {};
}

Result<std::vector<DirEntry>> list_dir(const Path& path) {
  if (has_nul(path)) return nul_failure();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return os_failure(errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_failure(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirEntry item{std::string(name), path / std::string(name), FileType::other};
    switch (entry->d_type) {
      case DT_REG: item.type = FileType::file; break;
      case DT_DIR: item.type = FileType::directory; break;
      case DT_LNK: item.type = FileType::symlink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing.
        struct stat st {};
        if (::lstat(item.path.c_str(), &st) != 0) return os_failure(errno);
        item.type = type_of_mode(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

Result<FileStat> stat(const Path& path, bool follow_links) {
  if (has_nul(path)) return nul_failure();
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return os_failure(errno);
  return FileStat{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool exists(const Path& path, bool follow_links) {
  if (has_nul(path)) return false;
  struct stat st {};
  return (follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

Status remove_file(const Path& path) {
  if (has_nul(path)) return nul_failure();
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

Status remove_empty_dir(const Path& path) {
  if (has_nul(path)) return nul_failure();
  if (::rmdir(path.c_str()) != 0) return os_failure(errno);
  return {};
}

}  // namespace support::files
