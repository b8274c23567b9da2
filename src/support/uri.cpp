/*
 * Splits a URI reference into scheme, authority, path, query and fragment, then rebuilds a target
 * from a base and a reference by the resolution steps of RFC 3986 section 5.2.2. A reference with
 * a scheme or an authority supplies those parts itself; otherwise the base's authority is kept,
 * and the path comes from the base, from the reference alone, or from the two merged. Every path
 * built from the reference goes through remove_dot_segments. The fragment always comes from the
 * reference.
 */
#include "support/uri.hpp"

#include <optional>

namespace support::uri {

namespace {

// The five components of a URI reference (RFC 3986, appendix B); an undefined
// component differs from an empty one.
struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Cuts from the right: the fragment first, so a '?' inside it is not taken as a query, then the
// query. A scheme is taken only when a ':' comes before any '/' and is not the first character:
// "a/b:c" has no scheme, and neither has ":x".
Components split(std::string_view text) {
  Components out;
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    out.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (const std::size_t mark = text.find('?'); mark != std::string_view::npos) {
    out.query = text.substr(mark + 1);
    text = text.substr(0, mark);
  }
  if (const std::size_t colon = text.find_first_of(":/"); colon != std::string_view::npos && colon > 0 &&
                                                           text[colon] == ':') {
    out.scheme = text.substr(0, colon);
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    // The authority runs up to the next '/', or to the end of the text. "//h" gives authority "h"
    // and an empty path.
    const std::size_t end = text.find('/', 2);
    out.authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  out.path = text;
  return out;
}

// RFC 3986, 5.2.3.
std::string merge(const Components& base, std::string_view path) {
  std::string out;
  if (base.authority && base.path.empty()) {
    out += '/';
    out += path;
    return out;
  }
  const std::size_t slash = base.path.rfind('/');
  // Keeps the base path up to and including its last '/'. Base path "/a/b" with "c" gives "/a/c".
  // A base path with no '/' adds nothing.
  if (slash != std::string_view::npos) out = base.path.substr(0, slash + 1);
  out += path;
  return out;
}

// The output without its last segment and that segment's "/" before it.
void drop_last_segment(std::string& out) {
  const std::size_t slash = out.rfind('/');
  // "/a/b" becomes "/a". Output with no '/' becomes empty.
  out.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::string remove_dot_segments(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  while (!input.empty()) {
    // Each pass strips one prefix of the input or moves one segment to the output. For example,
    // "/a/b/../c" moves "/a" and "/b". Then "/../c" becomes "/c" and drops "/b". Moving "/c" gives
    // "/a/c".
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment(out);
    } else if (input == "/..") {
      input = "/";
      drop_last_segment(out);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1, so a leading '/' is copied along with its segment.
      const std::size_t end = input.find('/', 1);
      const std::size_t length = end == std::string_view::npos ? input.size() : end;
      out += input.substr(0, length);
      input.remove_prefix(length);
    }
  }
  return out;
}

std::string resolve(std::string_view base_text, std::string_view reference) {
  const Components base = split(base_text);
  const Components ref = split(reference);
  // A scheme in the reference replaces the base's. Otherwise the base's scheme is kept.
  std::optional<std::string_view> scheme = base.scheme;
  std::optional<std::string_view> authority;
  std::string path;
  std::optional<std::string_view> query;
  if (ref.scheme) {
    scheme = ref.scheme;
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
    query = ref.query;
  } else if (ref.authority) {
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
    query = ref.query;
  } else {
    authority = base.authority;
    // An empty reference path keeps the base path, and it keeps the base query unless the
    // reference has its own.
    if (ref.path.empty()) {
      path = base.path;
      query = ref.query ? ref.query : base.query;
    } else {
      path = remove_dot_segments(ref.path.starts_with('/') ? std::string(ref.path) : merge(base, ref.path));
      query = ref.query;
    }
  }
  std::string out;
  if (scheme) {
    out += *scheme;
    out += ':';
  }
  if (authority) {
    out += "//";
    out += *authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (ref.fragment) {
    out += '#';
    out += *ref.fragment;
  }
  return out;
}

// When there is no '#', find gives npos and the whole text is returned.
std::string_view without_fragment(std::string_view text) { return text.substr(0, text.find('#')); }

}  // namespace support::uri
