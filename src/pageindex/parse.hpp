#pragma once

// The line-based Markdown reader of skill documents: ATX headers, code fences
// of three backticks, a frontmatter block between "---" lines and the
// preamble before the first header. Setext headers, tilde fences, indented
// code and HTML are plain text here.
//
// Lines, header titles and the other views returned here point into the text
// they were read from, which must outlive them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pageindex::parse {

// The text split at each LF; a CR just before an LF goes with it, a final LF
// starts no further line and the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Trimmed text of more than two bytes starting with three backticks.
bool is_fence_line(std::string_view line);

struct HeaderLine {
  std::uint8_t level = 1;  // 1 to 6
  std::string_view title;  // trimmed, closing "#" characters kept
};

// One to six "#", a U+0020 space and a non-blank rest, on the trimmed line.
std::optional<HeaderLine> parse_header_line(std::string_view line);

struct SkillPrefix {
  std::optional<std::string> frontmatter;         // "---\n" ... "\n---"
  std::optional<std::string> preamble;            // trimmed, never empty
  std::optional<std::uint32_t> frontmatter_line;  // the opening "---"
  std::optional<std::uint32_t> preamble_line;     // first non-blank, non-fence line
};

struct Preamble {
  std::optional<std::string> text;
  std::optional<std::uint32_t> line;
};

struct HeaderNode {
  std::string_view title;
  std::uint64_t line_num = 0;  // 1-based
};

struct ContentNode {
  std::string title;
  std::string text;  // from the header line to the next header, trimmed
  std::uint64_t line_num = 0;
  std::uint8_t level = 1;
};

struct MarkdownHeaders {
  std::vector<HeaderNode> headers;
  std::vector<std::string_view> lines;
};

// An unclosed frontmatter gives neither frontmatter nor preamble.
SkillPrefix extract_skill_prefix(std::string_view text);
SkillPrefix extract_skill_prefix(std::span<const std::string_view> lines);

// From `start` up to the first header outside a fence; fence lines are taken.
Preamble extract_preamble_from_lines(std::span<const std::string_view> lines, std::size_t start);

// Every header outside a fence, frontmatter included, in text order.
MarkdownHeaders extract_nodes_from_markdown(std::string_view text);
std::vector<HeaderNode> extract_headers(std::span<const std::string_view> lines);

// Each header's own text: its line up to the next header of any level.
std::vector<ContentNode> extract_node_text_content(std::span<const HeaderNode> headers,
                                                   std::span<const std::string_view> lines);

// The lines joined with LF and trimmed, built in one pass.
std::string join_trimmed(std::span<const std::string_view> lines);

}  // namespace pageindex::parse
