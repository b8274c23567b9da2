#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <utility>

#include "support/json.hpp"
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

// `path` relative to the directory handle `dir_fd` (AT_FDCWD: the working directory).
int open_retrying(int dir_fd, const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::openat(dir_fd, path, flags | O_CLOEXEC, mode);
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

// A directory handle for the *at calls only: no read right needed on it.
#ifdef O_PATH
constexpr int kDirHandle = O_PATH | O_DIRECTORY;
#else
constexpr int kDirHandle = O_RDONLY | O_DIRECTORY;
#endif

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

std::atomic<SeenHook> seen_hook{nullptr};

void call_seen_hook(const Path& path, Seen seen) {
  if (const SeenHook hook = seen_hook.load(std::memory_order_relaxed)) hook(path, seen);
}

// Whether `name` in `dir_fd` is there itself, links not followed: a link
// that leads nowhere is, an entry removed is not.
bool entry_there(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

using ReadResult = Result<std::optional<std::string>>;

// The text of the file `name` in `dir_fd`, just seen to be regular; `shown`
// is the path it stands for. Opened without waiting and checked again on
// the open descriptor, since something else may have taken its name
// meanwhile: nothing then, as for any entry that is no regular file (opening
// a socket fails with ENXIO). `missing` gives what a file gone since makes.
template <typename Missing>
ReadResult read_if_still_regular(int dir_fd, const char* name, const Path& shown, const Missing& missing) {
  const int fd = open_retrying(dir_fd, name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENXIO) return std::optional<std::string>{};
    if (errno == ENOENT) return missing();
    return os_failure(errno);
  }
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  auto text = read_open_file(fd, st);
  if (!text) return std::unexpected(std::move(text.error()));
  call_seen_hook(shown, Seen::read);
  return std::optional<std::string>(std::move(*text));
}

// read_regular_text of `name` in `dir_fd`.
ReadResult read_regular_at(int dir_fd, const char* name, const Path& shown, Removed removed) {
  const auto missing = [&]() -> ReadResult {
    if (removed == Removed::gives_nothing) return std::optional<std::string>{};
    return os_failure(ENOENT);
  };
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, 0) != 0) {
    if (errno == ENOENT) return missing();
    return os_failure(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  return read_if_still_regular(dir_fd, name, shown, missing);
}

Result<FileStat> stat_at(int dir_fd, const char* name, const Path& shown, bool follow_links) {
  struct stat st {};
  const int rc = ::fstatat(dir_fd, name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
  const int error_number = errno;
  call_seen_hook(shown, Seen::checked);
  if (rc != 0) return os_failure(error_number);
  return FileStat{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The entries `dir` lists from where its stream stands, as list_dir gives
// them below `path`; the OS error number when the listing fails.
std::expected<std::vector<DirEntry>, int> list_entries(DIR* dir, const Path& path) {
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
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
        // Some file systems leave the type out of the listing. An entry gone
        // since (a writer's temporary file renamed away) is left out, as a
        // listing a moment later would leave it.
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          return std::unexpected(errno);
        }
        item.type = type_of_mode(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

Status write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes `name` in the directory `dir_fd` through a temporary file renamed
// over it; the temporary file never outlives a failure.
Status write_at(int dir_fd, const std::string& name, std::string_view content) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_name(name);
    fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) return os_failure(errno);
  }
  Status written = write_all(fd, content);
  // A failing close can be the only sign of a write that never reached the disk.
  if (::close(fd) != 0 && errno != EINTR && written) written = os_failure(errno);
  if (written && ::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) written = os_failure(errno);
  if (!written) ::unlinkat(dir_fd, temporary.c_str(), 0);
  return written;
}

// Whether `name` in `dir_fd` is a regular file (not a link) holding exactly `text`.
bool holds_text(int dir_fd, const std::string& name, std::string_view text) {
  // Non-blocking, so a FIFO in the way cannot hang the open.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != text.size())
    return false;
  const auto content = read_open_file(fd, st);
  return content && *content == text;
}

std::string link_refusal(const Path& path) {
  std::string out = "refused to write through the symbolic link ";
  support::json::append_quoted(out, utf8::sanitize(path.native()));
  out += ": nothing below the target directory is reached through a link";
  return out;
}

// Directories below a root, opened one component at a time and never through
// a link. The chain to the directory last reached stays open, so files of
// one directory share it; at most one handle per level is open.
class DirWalk {
 public:
  DirWalk(int root_fd, Path root) : root_fd_(root_fd), root_(std::move(root)) {}
  DirWalk(const DirWalk&) = delete;
  DirWalk& operator=(const DirWalk&) = delete;
  ~DirWalk() {
    close_from(0);
    ::close(root_fd_);
  }

  // The handle of the directory `components` below the root, made when missing.
  Result<int> reach(std::span<const std::string> components) {
    std::size_t common = 0;
    while (common < chain_.size() && common < components.size() && chain_[common].first == components[common])
      ++common;
    close_from(common);
    Path shown = root_;
    for (std::size_t i = 0; i < components.size(); ++i) {
      shown /= components[i];
      if (i < common) continue;
      auto fd = enter(chain_.empty() ? root_fd_ : chain_.back().second, components[i], shown);
      if (!fd) return fd;
      chain_.emplace_back(components[i], *fd);
    }
    return chain_.empty() ? root_fd_ : chain_.back().second;
  }

 private:
  static Result<int> enter(int parent, const std::string& name, const Path& shown) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
    const int fd = ::openat(parent, name.c_str(), kDirHandle | O_NOFOLLOW | O_CLOEXEC);
    const int open_error = errno;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return fd;
    if (fd >= 0) ::close(fd);
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return fail(link_refusal(shown));
      if (!S_ISDIR(st.st_mode)) return os_failure(EEXIST);  // what mkdir says of a file in the way
    }
    return os_failure(fd >= 0 ? ENOTDIR : open_error);
  }

  void close_from(std::size_t level) {
    while (chain_.size() > level) {
      ::close(chain_.back().second);
      chain_.pop_back();
    }
  }

  int root_fd_;
  Path root_;
  std::vector<std::pair<std::string, int>> chain_;
};

// The components of a checked key: "/" separated, empty and "." ones dropped.
std::vector<std::string> key_components(std::string_view key) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('/', start), key.size());
    const std::string_view part = key.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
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

// "." + at most kTemporaryStemBytes of the name + kTemporaryMark + kTemporaryDigits lower-case hex digits.
constexpr std::size_t kTemporaryStemBytes = 64;  // room left below the name length limit
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryDigits = 16;
constexpr char kLowerHex[] = "0123456789abcdef";

std::string temporary_name(std::string_view name) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  const std::uint64_t bits = random() ^ counter.fetch_add(1, std::memory_order_relaxed);
  std::string out = ".";
  out += name.substr(0, kTemporaryStemBytes);
  out += kTemporaryMark;
  for (std::size_t digit = kTemporaryDigits; digit-- > 0;) out += kLowerHex[(bits >> (4 * digit)) & 0xF];
  return out;
}

bool is_temporary_name(std::string_view name) {
  const std::size_t suffix = kTemporaryMark.size() + kTemporaryDigits;
  if (name.size() < 1 + 1 + suffix || name.size() > 1 + kTemporaryStemBytes + suffix || name.front() != '.') {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - suffix);
  return tail.starts_with(kTemporaryMark) &&
         tail.find_first_not_of(kLowerHex, kTemporaryMark.size()) == std::string_view::npos;
}

Result<std::string> read_text(const Path& path) {
  if (has_nul(path)) return nul_failure();
  const int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0) return os_failure(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) st = {};
  return read_open_file(fd, st);
}

Result<std::optional<std::string>> read_regular_text(const Path& path, Removed removed) {
  if (has_nul(path)) return nul_failure();
  return read_regular_at(AT_FDCWD, path.c_str(), path, removed);
}

Status write_file(const Path& path, std::string_view content) {
  if (has_nul(path)) return nul_failure();
  const Path name = path.filename();
  if (name.empty()) return os_failure(EISDIR);
  const Path parent = path.parent_path();
  const int dir_fd = open_retrying(AT_FDCWD, parent.empty() ? "." : parent.c_str(), kDirHandle);
  if (dir_fd < 0) return os_failure(errno);
  FdCloser closer{dir_fd};
  return write_at(dir_fd, name.native(), content);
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
  auto entries = list_entries(dir.get(), path);
  if (!entries) return os_failure(entries.error());
  call_seen_hook(path, Seen::listed);
  return std::move(*entries);
}

void set_seen_hook(SeenHook hook) { seen_hook.store(hook, std::memory_order_relaxed); }

Result<FileStat> stat(const Path& path, bool follow_links) {
  if (has_nul(path)) return nul_failure();
  return stat_at(AT_FDCWD, path.c_str(), path, follow_links);
}

Result<DirId> dir_id(const Path& path) {
  if (has_nul(path)) return nul_failure();
  struct stat st {};
  const int rc = ::stat(path.c_str(), &st);
  const int error_number = errno;
  call_seen_hook(path, Seen::checked);
  if (rc != 0) return os_failure(error_number);
  if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
  return DirId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// A name for the *at calls, refused as a path is when it holds a NUL byte.
std::optional<std::string> name_text(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::expected<Dir, int> Dir::open_at(int dir_fd, const char* name, Path shown) {
  bool readable = true;
  int fd = open_retrying(dir_fd, name, O_RDONLY | O_DIRECTORY);
#ifdef O_PATH
  // A directory that can be searched but not read: its entries can still be
  // reached by name, and its listing fails, as a listing by path would.
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = open_retrying(dir_fd, name, O_PATH | O_DIRECTORY);
  }
#endif
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error_number = errno;
    ::close(fd);
    return std::unexpected(error_number);
  }
  DIR* listing = nullptr;
  if (readable && (listing = ::fdopendir(fd)) == nullptr) {
    const int error_number = errno;
    ::close(fd);
    return std::unexpected(error_number);
  }
  call_seen_hook(shown, Seen::opened);
  return Dir(std::move(shown), fd, listing,
             DirId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

Result<Dir> Dir::open(const Path& path) {
  if (has_nul(path)) return nul_failure();
  auto dir = open_at(AT_FDCWD, path.c_str(), path);
  if (!dir) return os_failure(dir.error());
  return std::move(*dir);
}

Dir::Dir(Dir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      listing_(std::exchange(other.listing_, nullptr)),
      path_(std::move(other.path_)),
      id_(other.id_) {}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    std::swap(fd_, other.fd_);
    std::swap(listing_, other.listing_);
    std::swap(path_, other.path_);
    std::swap(id_, other.id_);
  }
  return *this;
}

Dir::~Dir() {
  if (listing_ != nullptr) {
    ::closedir(listing_);  // closes fd_ too
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<std::optional<Dir>> Dir::open_below(const std::string& name, FileType listed, Removed removed) const {
  auto opened = open_at(fd_, name.c_str(), path_ / name);
  if (opened) return std::optional<Dir>(std::move(*opened));
  const int error_number = opened.error();
  // An entry gone since its listing, or listed as a directory and no longer
  // one, means the directory changed under the reader.
  if (removed == Removed::fails &&
      (error_number == ENOENT ? !entry_there(fd_, name.c_str()) : listed == FileType::directory)) {
    return os_failure(error_number);
  }
  if (error_number == ENOENT) return std::optional<Dir>{};
  // Only a directory that cannot be opened fails; anything else is no directory.
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return os_failure(error_number);
  return std::optional<Dir>{};
}

Result<std::optional<Dir>> Dir::open_dir(std::string_view name) const {
  const auto text = name_text(name);
  if (!text) return nul_failure();
  return open_below(*text, FileType::other, Removed::gives_nothing);
}

Result<std::optional<Dir>> Dir::open_listed_dir(const DirEntry& entry, Removed removed) const {
  if (entry.type != FileType::directory && entry.type != FileType::symlink) return std::optional<Dir>{};
  return open_below(entry.name, entry.type, removed);
}

Result<std::optional<Dir>> Dir::reopen(std::span<const std::string> steps, DirId id, Path shown) const {
  // At most this many steps go into one open: fewer than the 40 links that
  // one lookup may follow, so a path through links that the walk could enter
  // one by one is never refused as a loop.
  constexpr std::size_t kStepsPerOpen = 32;
  // A step that is gone, or is no directory (a link that leads nowhere or round).
  const auto gone = [](int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
  };
  int from = fd_;
  FdCloser piece_end{-1};
  std::size_t next = 0;
  for (;;) {
    std::string piece;
    for (std::size_t taken = 0; next < steps.size() && taken < kStepsPerOpen; ++taken, ++next) {
      const std::string_view step = steps[next];
      if (step.find('\0') != std::string_view::npos) return nul_failure();
      if (!piece.empty()) {
        if (piece.size() + step.size() >= PATH_MAX - 1) break;
        piece.push_back('/');
      }
      piece.append(step);
    }
    const char* target = piece.empty() ? "." : piece.c_str();
    if (next == steps.size()) {
      auto opened = open_at(from, target, std::move(shown));
      if (!opened) return gone(opened.error()) ? Result<std::optional<Dir>>{} : os_failure(opened.error());
      if (opened->id() != id) return std::optional<Dir>{};
      return std::optional<Dir>(std::move(*opened));
    }
    const int fd = open_retrying(from, target, kDirHandle);
    if (fd < 0) return gone(errno) ? Result<std::optional<Dir>>{} : os_failure(errno);
    if (piece_end.fd >= 0) ::close(piece_end.fd);
    piece_end.fd = from = fd;
  }
}

std::expected<std::vector<DirEntry>, int> Dir::entries() const {
  if (listing_ == nullptr) return std::unexpected(EACCES);
  ::rewinddir(listing_);
  auto entries = list_entries(listing_, path_);
  // The OS ends the listing of a removed directory as if it were empty.
  if (entries && entries->empty() && removed()) return std::unexpected(ENOENT);
  if (entries) call_seen_hook(path_, Seen::listed);
  return entries;
}

Result<std::vector<DirEntry>> Dir::list() const {
  auto listed = entries();
  if (!listed) return os_failure(listed.error());
  return std::move(*listed);
}

Result<std::optional<std::vector<DirEntry>>> Dir::list_if_present() const {
  auto listed = entries();
  if (!listed && listed.error() == ENOENT) return std::nullopt;
  if (!listed) return os_failure(listed.error());
  return std::move(*listed);
}

Result<FileStat> Dir::stat(std::string_view name, bool follow_links) const {
  const auto text = name_text(name);
  if (!text) return nul_failure();
  return stat_at(fd_, text->c_str(), path_ / *text, follow_links);
}

Result<std::optional<std::string>> Dir::read_regular_text(std::string_view name, Removed removed) const {
  const auto text = name_text(name);
  if (!text) return nul_failure();
  return read_regular_at(fd_, text->c_str(), path_ / *text, removed);
}

Result<std::optional<std::string>> Dir::read_listed_file(const DirEntry& entry, Removed removed) const {
  if (is_temporary_name(entry.name)) return std::optional<std::string>{};
  const char* name = entry.name.c_str();
  // Gone since the listing; a link that leads nowhere is no file.
  const auto missing = [&]() -> ReadResult {
    if (removed == Removed::gives_nothing || entry_there(fd_, name)) return std::optional<std::string>{};
    return os_failure(ENOENT);
  };
  if (entry.type == FileType::symlink) {
    struct stat st {};
    if (::fstatat(fd_, name, &st, 0) != 0) {
      if (errno == ENOENT) return missing();
      return std::optional<std::string>{};
    }
    if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  } else if (entry.type != FileType::file) {
    return std::optional<std::string>{};
  }
  return read_if_still_regular(fd_, name, entry.path, missing);
}

bool Dir::removed() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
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

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool can_name_entry(std::string_view name) { return is_plain_name(name) && name.size() <= NAME_MAX; }

std::optional<std::string> check_file_key(std::string_view key, std::string_view owner, Backslash backslash) {
  const auto refused = [&](std::string_view why) {
    std::string out = "refused ";
    out += owner;
    out += " file key ";
    support::json::append_quoted(out, utf8::excerpt(key));
    out += ": ";
    out += why;
    return out;
  };
  if (key.empty()) return refused("empty key");
  if (key.find('\0') != std::string_view::npos) return refused("contains a NUL byte");
  if (key.front() == '/') return refused("absolute path");
  for (const std::string& component : key_components(key)) {
    if (component == "..") return refused("a \"..\" component is not allowed");
  }
  if (backslash == Backslash::separator && key.find('\\') != std::string_view::npos) {
    return refused("contains a backslash");
  }
  return std::nullopt;
}

Status write_tree(const Path& dir, std::span<const TreeFile> files, std::string_view owner, Unchanged unchanged,
                  std::span<const std::string> dirs, Backslash backslash) {
  const TreeFile* first_refused = nullptr;
  for (const TreeFile& file : files) {
    if (check_file_key(file.key, owner, backslash) && (first_refused == nullptr || file.key < first_refused->key))
      first_refused = &file;
  }
  if (first_refused != nullptr) return fail(*check_file_key(first_refused->key, owner, backslash));
  for (const std::string& key : dirs) {
    if (auto refused = check_file_key(key, owner, backslash)) return fail(std::move(*refused));
  }

  if (auto made = create_dirs(dir); !made) return made;
  const int root_fd = open_retrying(AT_FDCWD, dir.c_str(), kDirHandle);
  if (root_fd < 0) return os_failure(errno);
  DirWalk walk(root_fd, dir);

  for (const std::string& key : dirs) {
    if (auto reached = walk.reach(key_components(key)); !reached) return fail(std::move(reached.error()));
  }

  // One entry per path, ordered by directory so each one is reached once.
  struct Target {
    std::vector<std::string> parent;
    std::string name;
    std::string_view text;
  };
  std::vector<Target> targets;
  targets.reserve(files.size());
  for (const TreeFile& file : files) {
    std::vector<std::string> components = key_components(file.key);
    // Like writing to a path that ends in "/" or names the directory itself.
    if (components.empty() || file.key.back() == '/') return os_failure(EISDIR);
    std::string name = std::move(components.back());
    components.pop_back();
    targets.push_back(Target{std::move(components), std::move(name), file.text});
  }
  const auto order = [](const Target& a, const Target& b) { return std::tie(a.parent, a.name) < std::tie(b.parent, b.name); };
  const auto same = [](const Target& a, const Target& b) { return a.parent == b.parent && a.name == b.name; };
  std::stable_sort(targets.begin(), targets.end(), order);
  targets.erase(std::unique(targets.begin(), targets.end(), same), targets.end());

  for (const Target& target : targets) {
    auto dir_fd = walk.reach(target.parent);
    if (!dir_fd) return fail(std::move(dir_fd.error()));
    if (unchanged == Unchanged::skip && holds_text(*dir_fd, target.name, target.text)) continue;
    if (auto written = write_at(*dir_fd, target.name, target.text); !written) return written;
  }
  return {};
}

}  // namespace support::files
