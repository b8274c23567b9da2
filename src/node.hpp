#pragma once

// The catalog, retrieval and policy API as seen from JavaScript: glue between
// the exported names and the core, in plain C++ values.

#include <cstdint>
#include <filesystem>
#include <string>

namespace node {

// The argument record of configurePathConstants; every field is required.
struct PathConfigNapi {
  std::string md_ext;
  std::string json_ext;
  std::string decomposed_prefix;
  std::string decomposed_root;
  std::string catalog_prefix;
  bool builder_memory_only = false;
  std::string default_catalog_dir;
  bool write_catalog_prune = false;
};

void configure_path_constants(PathConfigNapi config);
void configure_runtime_defaults(double decomposed_score, double enum_score, double rerank_score,
                                std::uint32_t empty_optional_fallback_k, std::string system_policy,
                                std::string mcp_policy);

std::string md_ext();
std::string json_ext();
std::string decomposed_prefix();
std::filesystem::path decomposed_root();
std::string catalog_prefix();
std::filesystem::path path_default_catalog_dir();
bool path_builder_memory_only();
bool path_write_catalog_prune();
double decomposed_score();
double enum_score();
double rerank_score();
std::uint32_t empty_optional_fallback_k();

}  // namespace node
