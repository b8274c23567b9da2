#include "paths.hpp"

namespace paths {

PathConfig snapshot() { return config_lock::CONFIG.snapshot(); }

void configure(PathConfig config) { config_lock::CONFIG.replace(std::move(config)); }

std::string json_ext() { return snapshot().json_ext; }
std::string md_ext() { return snapshot().md_ext; }
std::string decomposed_prefix() { return snapshot().decomposed_prefix; }
std::filesystem::path decomposed_root() { return snapshot().decomposed_root; }
std::string catalog_prefix() { return snapshot().catalog_prefix; }
std::filesystem::path default_catalog_dir() { return snapshot().default_catalog_dir; }

}  // namespace paths
