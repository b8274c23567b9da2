#pragma once

// Records of the skills page index.

#include <cstdint>
#include <string>

#include "support/json.hpp"

namespace pageindex::types {

// What the Markdown parser gives for one document.
struct MdIndexResult {
  std::string doc_name;
  JsonValue structure = JsonValue::array();  // prefix nodes, then the header tree
  std::uint32_t line_count = 1;
};

}  // namespace pageindex::types
