#pragma once

// URI references resolved against a base, as RFC 3986 section 5 lays out:
// the "$id" and "$ref" texts of a schema are read this way.

#include <string>
#include <string_view>

namespace support::uri {

// `reference` resolved against `base` (RFC 3986, 5.2.2): paths merged and dot
// segments removed. `base` should be absolute; its fragment is ignored.
std::string resolve(std::string_view base, std::string_view reference);

// `text` without its fragment: "#" and everything after it.
std::string_view without_fragment(std::string_view text);

// The path with "." and ".." segments removed (RFC 3986, 5.2.4).
std::string remove_dot_segments(std::string_view path);

}  // namespace support::uri
