// The Markdown parser on any text: the frontmatter and preamble nodes carry
// ids 0 and 1, the header nodes ids from 2 in pre-order (or none when ids are
// off), header lines rise strictly in that order, every line number lies
// within the document and a header node's text opens with its header.

#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "pageindex/config.hpp"
#include "pageindex/index.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace {

struct Walk {
  bool with_ids;
  std::uint32_t line_count;
  std::uint64_t next_id = 2;
  std::uint64_t last_line = 0;

  void header(const JsonValue& node) {
    FUZZ_CHECK(node.is_object());
    FUZZ_CHECK(support::json::find(node, "kind") == nullptr);
    const std::string* title = support::json::find_string(node, "title");
    const std::string* text = support::json::find_string(node, "text");
    FUZZ_CHECK(title != nullptr && !title->empty());
    FUZZ_CHECK(text != nullptr && text->starts_with("#"));
    const JsonValue* line = support::json::find(node, "line_num");
    FUZZ_CHECK(line != nullptr && line->is_number_unsigned());
    const auto line_num = line->get<std::uint64_t>();
    FUZZ_CHECK(line_num > last_line && line_num <= line_count);
    last_line = line_num;
    const JsonValue* id = support::json::find(node, "node_id");
    if (with_ids) {
      FUZZ_CHECK(id != nullptr && id->is_number_unsigned() && id->get<std::uint64_t>() == next_id);
      ++next_id;
    } else {
      FUZZ_CHECK(id == nullptr);
    }
    if (const JsonValue* children = support::json::find(node, "nodes")) {
      FUZZ_CHECK(children->is_array() && !children->empty());
      for (const JsonValue& child : *children) header(child);
    }
  }
};

void check(const std::string& markdown, bool with_ids) {
  pageindex::config::PageIndexConfig config;
  config.if_add_node_id = with_ids;
  const auto result = pageindex::index::md_to_tree(markdown, "skills/doc.md", config);
  FUZZ_CHECK(result.doc_name == "doc");
  FUZZ_CHECK(result.line_count >= 1);
  FUZZ_CHECK(result.structure.is_array());
  Walk walk{with_ids, result.line_count};
  std::uint64_t next_prefix_id = 0;
  for (const JsonValue& node : result.structure) {
    const std::string* kind = support::json::find_string(node, "kind");
    if (kind == nullptr) {
      walk.header(node);
      continue;
    }
    // Prefix nodes come first: frontmatter (0), then preamble (1).
    FUZZ_CHECK(walk.last_line == 0);
    const auto id = support::json::find(node, "node_id")->get<std::uint64_t>();
    FUZZ_CHECK((*kind == "frontmatter" && id == 0) || (*kind == "preamble" && id == 1));
    FUZZ_CHECK(id >= next_prefix_id);
    next_prefix_id = id + 1;
    const auto line = support::json::find(node, "line_num")->get<std::uint64_t>();
    FUZZ_CHECK(line >= 1 && line <= result.line_count);
    const std::string* text = support::json::find_string(node, "text");
    FUZZ_CHECK(text != nullptr && !text->empty());
  }
}

}  // namespace

KELVO_FUZZ_TARGET(input) {
  // Documents are read as UTF-8 text.
  const std::string markdown = support::utf8::sanitize(input);
  check(markdown, true);
  check(markdown, false);
}
