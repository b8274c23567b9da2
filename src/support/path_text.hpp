#pragma once

// Path texts split into components by our own rules rather than by
// std::filesystem::path iteration, which keeps "." components and an empty
// trailing component where we must not. Shared by the catalog and the skills
// index.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support::path_text {

// Components of a path text: "/" separates, repeated separators count as one,
// a trailing separator is ignored, a leading "/" is a component of its own
// ("/"), "." is dropped except as the very first component of a relative
// path, ".." is kept. The empty text has no components.
std::vector<std::string> split_components(std::string_view path);

// Component views of one path, held inline while there are few of them: the
// catalog's keys are split on every lookup.
class ComponentViews {
 public:
  ComponentViews() = default;
  ComponentViews(const ComponentViews&) = delete;
  ComponentViews& operator=(const ComponentViews&) = delete;

  void push_back(std::string_view part) {
    if (size_ == kInline && spill_.empty()) spill_.assign(inline_.begin(), inline_.end());
    if (!spill_.empty()) {
      spill_.push_back(part);
    } else {
      inline_[size_] = part;
    }
    ++size_;
  }
  void pop_back() {
    --size_;
    if (!spill_.empty()) spill_.pop_back();
  }
  const std::string_view* data() const { return spill_.empty() ? inline_.data() : spill_.data(); }
  const std::string_view* begin() const { return data(); }
  const std::string_view* end() const { return data() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string_view& operator[](std::size_t i) const { return data()[i]; }
  const std::string_view& front() const { return data()[0]; }
  const std::string_view& back() const { return data()[size_ - 1]; }

 private:
  static constexpr std::size_t kInline = 16;
  std::array<std::string_view, kInline> inline_{};
  std::vector<std::string_view> spill_;
  std::size_t size_ = 0;
};

// The same as views into `path`, without copies.
void split_views(std::string_view path, ComponentViews& out);

// Joins with one "/" between components; a leading "/" component is not
// doubled ({"/", "a"} gives "/a").
std::string join_components(std::span<const std::string> components);
std::string join_components(std::span<const std::string_view> components);

// The last component when it is a name: nothing for "", "/", "." and "..".
// With `levels_up`, the component that many levels above the last one
// ("doc" for "a/doc/chunks/0.md" and 2), under the same rule.
std::optional<std::string> file_name(std::string_view path, std::size_t levels_up = 0);

// The last component without its last extension: "a.b.c" gives "a.b", ".md"
// (a leading dot and no other) gives ".md". The empty text when the path has
// no last name ("", "/", ".", "..").
std::string file_stem(std::string_view path);

// What follows the last dot of the last name ("md" for "a/b.md", "" for "a."),
// nothing when the name has no dot after its first character (".md", "noext")
// or the path has no last name.
std::optional<std::string> extension(std::string_view path);

// A file path as the text a record or key holds: bytes that are not UTF-8
// replaced by U+FFFD and every "\" turned into "/".
std::string to_key_text(std::string_view path);

}  // namespace support::path_text
