#pragma once

// The spec texts of one content or reconstruction request, unparsed: each
// list may be empty, and only its number of texts decides which mode a
// request takes.

#include <string>
#include <vector>

namespace pageindex::spec_refs {

struct OwnedSpecRefs {
  std::vector<std::string> line_nums;
  std::vector<std::string> node_ids;
  std::vector<std::string> chunk_ids;
};

}  // namespace pageindex::spec_refs
