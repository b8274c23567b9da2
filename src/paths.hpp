#pragma once

// Path constants of the catalog (process-wide settings) and the catalog key helpers.

#include <filesystem>
#include <string>

#include "support/shared_record.hpp"

namespace paths {

struct PathConfig {
  std::string json_ext = ".json";
  std::string md_ext = ".md";
  std::string decomposed_prefix = "schemas/decomposed/";
  std::filesystem::path decomposed_root = "schemas/decomposed";
  std::string catalog_prefix = "catalog";
  std::filesystem::path default_catalog_dir = "catalog";
  bool builder_memory_only = false;
  bool write_catalog_prune = true;
};

namespace config_lock {
inline constinit const support::SharedRecord<PathConfig> CONFIG;
}

PathConfig snapshot();
void configure(PathConfig config);

std::string json_ext();
std::string md_ext();
std::string decomposed_prefix();
std::filesystem::path decomposed_root();
std::string catalog_prefix();
std::filesystem::path default_catalog_dir();

}  // namespace paths
