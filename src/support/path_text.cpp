/*
 * Splits path texts into components and derives names, stems and extensions from them. split_views
 * is the one splitter, keeping views into the caller's text. split_components copies those views,
 * and file_name, file_stem and extension all go through it, so "a//b/" gives the same results as
 * "a/b".
 */
#include "support/path_text.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace support::path_text {

namespace {

// Index of the dot that starts the extension of a name, or npos. A name that
// is only a leading dot and the rest (".hidden") has no extension.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // rfind picks the last dot, so "a.b.c" splits at "a.b"; a dot at 0 is the only dot, as in ".md".
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

void split_views(std::string_view path, ComponentViews& out) {
  std::size_t pos = 0;
  if (path.starts_with('/')) {
    out.push_back("/");
  } else if (path == "." || path.starts_with("./")) {
    // Only a leading "." of a relative path survives.
    out.push_back(".");
    // Skipping the dot leaves "/" or the end next, so "./a" gives "." and "a".
    pos = 1;
  }
  while (pos < path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, end - pos);
    // Empty parts come from repeated or trailing separators; a later ".", as in "a/./b", is
    // dropped.
    if (!part.empty() && part != ".") out.push_back(part);
    pos = end + 1;
  }
}

std::vector<std::string> split_components(std::string_view path) {
  ComponentViews views;
  split_views(path, views);
  return std::vector<std::string>(views.begin(), views.end());
}

namespace {

template <class Part>
std::string join_parts(std::span<const Part> components) {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    // No separator before the first part nor right after a leading "/": {"/", "a", "b"} gives
    // "/a/b".
    if (i > 0 && !(i == 1 && components[0] == "/")) out += '/';
    out += components[i];
  }
  return out;
}

}  // namespace

std::string join_components(std::span<const std::string> components) { return join_parts(components); }
std::string join_components(std::span<const std::string_view> components) { return join_parts(components); }

std::optional<std::string> file_name(std::string_view path, std::size_t levels_up) {
  auto components = split_components(path);
  // Counting back from the last: "a/doc/chunks/0.md" has 4 components, so levels_up 2 picks index
  // 1, "doc"; 4 or more gives nothing.
  if (components.size() <= levels_up) return std::nullopt;
  std::string& name = components[components.size() - 1 - levels_up];
  if (name == "/" || name == "." || name == "..") return std::nullopt;
  return std::move(name);
}

std::string file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return {};
  const std::size_t dot = extension_dot(*name);
  if (dot != std::string::npos) name->resize(dot);
  return std::move(*name);
}

std::optional<std::string> extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = extension_dot(*name);
  if (dot == std::string::npos) return std::nullopt;
  // A trailing dot, as in "a.", leaves the empty extension.
  return name->substr(dot + 1);
}

std::string to_key_text(std::string_view path) {
  std::string text = utf8::sanitize(path);
  // After sanitizing, a byte '\' can only be the backslash itself, as UTF-8 multibyte sequences
  // use bytes of 0x80 and above.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace support::path_text
