// The node-id, chunk-id and line-number spec parsers: every spec gives an
// ascending list without duplicates, or an error. A merge of several specs
// (one per input line) fails when one of them fails, and otherwise gives the
// union of what each gives.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "pageindex/chunk_id.hpp"
#include "pageindex/retrieve.hpp"
#include "support/utf8.hpp"

namespace {

using Ids = std::vector<std::uint32_t>;
using Parse = support::Result<Ids> (*)(std::string_view);
using Merge = support::Result<Ids> (*)(std::span<const std::string>);

void check(Parse parse, Merge merge, const std::vector<std::string>& specs) {
  Ids all;
  bool every_one_parses = true;
  for (const std::string& spec : specs) {
    const auto ids = parse(spec);
    if (!ids) {
      FUZZ_CHECK(!ids.error().empty());
      every_one_parses = false;
      continue;
    }
    FUZZ_CHECK(std::adjacent_find(ids->begin(), ids->end(), std::greater_equal<>()) == ids->end());
    all.insert(all.end(), ids->begin(), ids->end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  const auto merged = merge(specs);
  if (!every_one_parses) FUZZ_CHECK(!merged.has_value());
  // The merge shares one expansion budget, so it may refuse what each spec alone stays within.
  if (merged) FUZZ_CHECK(all == *merged);
}

}  // namespace

KELVO_FUZZ_TARGET(input) {
  // Specs come from JavaScript strings: UTF-8.
  const std::string text = support::utf8::sanitize(input);
  std::vector<std::string> specs;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    specs.push_back(text.substr(start, end - start));
  }
  specs.push_back(text.substr(start));
  check(&pageindex::retrieve::parse_node_ids, &pageindex::retrieve::merge_node_id_specs, specs);
  check(&pageindex::chunk_id::parse_chunk_ids, &pageindex::retrieve::merge_chunk_id_specs, specs);
  check(&pageindex::retrieve::parse_line_nums, &pageindex::retrieve::merge_line_num_specs, specs);
}
