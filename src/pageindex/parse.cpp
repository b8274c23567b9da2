/*
 * A line-based Markdown reader over string views into the caller's text. split_lines cuts the text
 * at LF, and classify decides whether a line is a fence, a header or plain text, with
 * may_be_marked settling most lines from their first byte. Each scan flips an in_fence flag on
 * every fence line, so headers inside fences are ignored. extract_skill_prefix looks for a
 * frontmatter block between the first non-blank "---" line and the next one, then reads the
 * preamble up to the first header outside a fence. extract_node_text_content slices the lines
 * between consecutive header line numbers. join_lines copies a run of lines in one piece when they
 * lie side by side in the source text.
 */
#include "pageindex/parse.hpp"

#include <algorithm>
#include <cstring>

#include "support/unicode.hpp"

namespace pageindex::parse {

namespace {

using support::unicode::is_blank;
using support::unicode::trim;
using support::unicode::trim_start;

enum class LineKind { Other, Fence, Header };

// Most lines start with an ASCII byte that is neither blank, "#" nor "`":
// they are settled without trimming.
bool may_be_marked(std::string_view line) {
  if (line.empty()) return false;
  const auto b = static_cast<unsigned char>(line.front());
  // Only these first bytes can begin a fence or header after trimming. They are "#" and "`", the
  // ASCII blanks (tab through CR, and space) that trim_start may remove, and any non-ASCII byte,
  // since White_Space trimming may also strip a multibyte space. A line starting with "a" is
  // settled at once.
  return b == '#' || b == '`' || b >= 0x80 || b == ' ' || (b >= '\t' && b <= '\r');
}

bool starts_fence(std::string_view trimmed) { return trimmed.starts_with("```"); }

std::optional<HeaderLine> header_of_trimmed_start(std::string_view text) {
  std::size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') ++hashes;
  // This rejects a run of seven or more "#", a line of hashes alone, and a tab or other byte after
  // the hashes in place of a U+0020 space. For example, "####### x" and "##\tx" are not headers.
  if (hashes == 0 || hashes > 6 || hashes == text.size() || text[hashes] != ' ') return std::nullopt;
  // The line's own trailing blanks go with the title's.
  const std::string_view title = trim(text.substr(hashes));
  // "#   " has a space but a blank rest, so it is not a header.
  if (title.empty()) return std::nullopt;
  return HeaderLine{static_cast<std::uint8_t>(hashes), title};
}

LineKind classify(std::string_view line) {
  if (!may_be_marked(line)) return LineKind::Other;
  const std::string_view text = trim_start(line);
  if (starts_fence(text)) return LineKind::Fence;
  return header_of_trimmed_start(text) ? LineKind::Header : LineKind::Other;
}

// Only "---" with surrounding white space counts as a rule; "----" and "--- x" do not.
bool is_rule(std::string_view line) { return trim(line) == "---"; }

// The lines joined with LF, less `skip` bytes at the start of the first line
// and `drop` bytes at the end of the last.
std::string join_lines(std::span<const std::string_view> lines, std::size_t skip = 0, std::size_t drop = 0) {
  if (lines.empty()) return {};
  // Lines split from one text sit one LF apart unless a CR was cut: then the
  // joined text is that stretch of the text, copied at once.
  bool contiguous = true;
  for (std::size_t i = 1; i < lines.size() && contiguous; ++i) {
    // Two lines lie side by side when the previous one ends exactly one byte before the next
    // begins and that byte is LF. After CRLF, the removed CR makes the gap two bytes, which forces
    // the copying path below.
    contiguous = lines[i - 1].data() + lines[i - 1].size() + 1 == lines[i].data() && lines[i].data()[-1] == '\n';
  }
  if (contiguous) {
    const char* begin = lines.front().data() + skip;
    const char* end = lines.back().data() + lines.back().size() - drop;
    return std::string(begin, end);
  }
  // The count is one LF between each pair of lines, less the trimmed bytes. This assumes skip and
  // drop fit within the first and last lines.
  std::size_t size = lines.size() - 1 - skip - drop;
  for (std::string_view line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (i == 0) {
      line.remove_prefix(skip);
    } else {
      out += '\n';
    }
    // With a single line, both skip and drop come off that line.
    if (i + 1 == lines.size()) line.remove_suffix(drop);
    out += line;
  }
  return out;
}

std::optional<std::uint32_t> line_number(std::size_t index) {
  // A 0-based index of 4294967295 or more has no 1-based uint32 number.
  if (index >= UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(index + 1);
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A guess rather than a counting pass over the whole text.
  lines.reserve(text.size() / 32 + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // memchr finds each LF without testing bytes one at a time in a loop here.
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (hit == nullptr) {
      lines.push_back(text.substr(pos));
      break;
    }
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t end = lf;
    // Only a CR directly before the LF is dropped, so a lone CR stays in the line. For example,
    // "a\r\nb\n" gives "a" and "b", and the final LF adds no empty line.
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(pos, end - pos));
    pos = lf + 1;
  }
  return lines;
}

bool is_fence_line(std::string_view line) { return starts_fence(trim_start(line)); }

std::optional<HeaderLine> parse_header_line(std::string_view line) {
  return header_of_trimmed_start(trim_start(line));
}

std::string join_trimmed(std::span<const std::string_view> lines) {
  std::size_t first = 0;
  while (first < lines.size() && is_blank(lines[first])) ++first;
  if (first == lines.size()) return {};
  std::size_t last = lines.size() - 1;
  while (is_blank(lines[last])) --last;
  // Blank lines hold only white space, so trimming the joined text trims the
  // first and last non-blank lines.
  const std::size_t skip = lines[first].size() - trim_start(lines[first]).size();
  const std::size_t drop = lines[last].size() - support::unicode::trim_end(lines[last]).size();
  // For example, ["", "  a", "b  ", ""] keeps "  a" and "b  " with skip 2 and drop 2, giving
  // "a\nb".
  return join_lines(lines.subspan(first, last - first + 1), skip, drop);
}

Preamble extract_preamble_from_lines(std::span<const std::string_view> lines, std::size_t start) {
  if (start >= lines.size()) return {};
  bool in_fence = false;
  std::optional<std::size_t> first_content;
  std::size_t end = start;
  for (; end < lines.size(); ++end) {
    const LineKind kind = classify(lines[end]);
    if (kind == LineKind::Fence) {
      // A header between an opening and a closing fence line does not end the preamble.
      in_fence = !in_fence;
      continue;
    }
    if (!in_fence && kind == LineKind::Header) break;
    // Fence lines are skipped before this test, so the reported line is the first non-blank,
    // non-fence line. A preamble made only of fence lines gets text but no line.
    if (!first_content && !is_blank(lines[end])) first_content = end;
  }
  Preamble preamble;
  std::string text = join_trimmed(lines.subspan(start, end - start));
  if (text.empty()) return preamble;
  preamble.text = std::move(text);
  if (first_content) preamble.line = line_number(*first_content);
  return preamble;
}

SkillPrefix extract_skill_prefix(std::string_view text) { return extract_skill_prefix(split_lines(text)); }

SkillPrefix extract_skill_prefix(std::span<const std::string_view> lines) {
  SkillPrefix prefix;
  std::size_t preamble_start = 0;
  // Frontmatter is recognised only when the first non-blank line is a rule; blank lines before it
  // are allowed.
  const auto opening = std::find_if_not(lines.begin(), lines.end(), [](std::string_view l) { return is_blank(l); });
  if (opening != lines.end() && is_rule(*opening)) {
    const auto closing = std::find_if(opening + 1, lines.end(), is_rule);
    // An unclosed block is neither frontmatter nor preamble.
    if (closing == lines.end()) return prefix;
    std::string frontmatter = "---\n";
    // Lines "---", "a: 1", "---" give "---\na: 1\n---", and an empty block gives "---\n\n---".
    frontmatter += join_lines(std::span(opening + 1, closing));
    frontmatter += "\n---";
    prefix.frontmatter = std::move(frontmatter);
    // The 1-based number of the opening rule is recorded; the preamble search resumes after the
    // closing rule.
    prefix.frontmatter_line = line_number(static_cast<std::size_t>(opening - lines.begin()));
    preamble_start = static_cast<std::size_t>(closing - lines.begin()) + 1;
  }
  Preamble preamble = extract_preamble_from_lines(lines, preamble_start);
  prefix.preamble = std::move(preamble.text);
  prefix.preamble_line = preamble.line;
  return prefix;
}

std::vector<HeaderNode> extract_headers(std::span<const std::string_view> lines) {
  std::vector<HeaderNode> headers;
  bool in_fence = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!may_be_marked(lines[i])) continue;
    const std::string_view text = trim_start(lines[i]);
    if (starts_fence(text)) {
      in_fence = !in_fence;
    } else if (!in_fence) {
      // Header line numbers are 1-based. A "#" line inside frontmatter counts, because frontmatter
      // is not treated as a fence here.
      if (auto header = header_of_trimmed_start(text)) headers.push_back({header->title, i + 1});
    }
  }
  return headers;
}

MarkdownHeaders extract_nodes_from_markdown(std::string_view text) {
  MarkdownHeaders out;
  out.lines = split_lines(text);
  out.headers = extract_headers(out.lines);
  return out;
}

std::vector<ContentNode> extract_node_text_content(std::span<const HeaderNode> headers,
                                                   std::span<const std::string_view> lines) {
  std::vector<ContentNode> nodes;
  nodes.reserve(headers.size());
  for (std::size_t h = 0; h < headers.size(); ++h) {
    // Line numbers that do not name a line of `lines` give an empty text.
    const std::size_t begin = std::min<std::uint64_t>(headers[h].line_num == 0 ? 0 : headers[h].line_num - 1, lines.size());
    const std::size_t end =
        h + 1 < headers.size() ? std::clamp<std::uint64_t>(headers[h + 1].line_num - 1, begin, lines.size()) : lines.size();
    ContentNode node;
    node.title = headers[h].title;
    node.line_num = headers[h].line_num;
    if (begin < lines.size()) {
      // The level is re-read from the line itself. If that line does not parse as a header, the
      // default level 1 stays.
      if (auto header = parse_header_line(lines[begin])) node.level = header->level;
    }
    // The slice starts at the header line, so the node text begins with that header.
    node.text = join_trimmed(lines.subspan(begin, end - begin));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace pageindex::parse
