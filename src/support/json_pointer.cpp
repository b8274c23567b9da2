/*
 * Turns a URI fragment into JSON pointer tokens and walks a JsonValue by them. fragment_tokens
 * percent-decodes the whole fragment before splitting, so "%2F" becomes a separator, not part of a
 * key. resolve then applies step once per token from the root and stops at the first token that
 * names nothing.
 */
#include "support/json_pointer.hpp"

#include <charconv>

namespace support::json_pointer {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescaped(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Only "~0" and "~1" are escapes, each read once, so "~01" gives "~1", not "/"; any other "~"
    // is copied as it is.
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
      continue;
    }
    out += token[i];
  }
  return out;
}

}  // namespace

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "a%4" ends too soon and is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<Tokens> fragment_tokens(std::string_view fragment) {
  if (fragment.empty()) return Tokens{};
  if (!fragment.starts_with('/')) return std::nullopt;
  const std::string pointer = percent_decoded(fragment);
  Tokens tokens;
  // Dropping the leading "/" makes "/" give one empty token (the member named "") and "/a/" give
  // "a" and "".
  std::string_view rest = std::string_view(pointer).substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    tokens.push_back(unescaped(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return tokens;
}

const JsonValue* step(const JsonValue& at, std::string_view token) {
  if (at.is_object()) return support::json::find(at, token);
  if (!at.is_array()) return nullptr;
  std::size_t index = 0;
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, index);
  // The token must be all decimal digits: a sign, trailing text such as "1a", an empty token or an
  // overflowing number gives null. Against three elements, "2" gives the last one and "3" gives
  // null.
  if (token.empty() || error != std::errc() || stop != end || index >= at.size()) return nullptr;
  return &at.get_ref<const JsonValue::array_t&>()[index];
}

const JsonValue* resolve(const JsonValue& root, const Tokens& tokens) {
  const JsonValue* at = &root;
  for (const std::string& token : tokens) {
    at = step(*at, token);
    if (at == nullptr) return nullptr;
  }
  return at;
}

}  // namespace support::json_pointer
