#include "node.hpp"

#include <algorithm>

#include "binding/export.hpp"
#include "paths.hpp"
#include "runtime_config.hpp"

template <>
struct binding::Record<node::PathConfigNapi> {
  using R = node::PathConfigNapi;
  static constexpr std::string_view name = "PathConfigNapi";
  static constexpr auto fields = std::tuple{
      Field{"mdExt", &R::md_ext},
      Field{"jsonExt", &R::json_ext},
      Field{"decomposedPrefix", &R::decomposed_prefix},
      Field{"decomposedRoot", &R::decomposed_root},
      Field{"catalogPrefix", &R::catalog_prefix},
      Field{"builderMemoryOnly", &R::builder_memory_only},
      Field{"defaultCatalogDir", &R::default_catalog_dir},
      Field{"writeCatalogPrune", &R::write_catalog_prune},
  };
};

namespace node {

void configure_path_constants(PathConfigNapi config) {
  paths::configure(paths::PathConfig{
      .json_ext = std::move(config.json_ext),
      .md_ext = std::move(config.md_ext),
      .decomposed_prefix = std::move(config.decomposed_prefix),
      .decomposed_root = std::move(config.decomposed_root),
      .catalog_prefix = std::move(config.catalog_prefix),
      .default_catalog_dir = std::move(config.default_catalog_dir),
      .builder_memory_only = config.builder_memory_only,
      .write_catalog_prune = config.write_catalog_prune,
  });
}

void configure_runtime_defaults(double decomposed_score, double enum_score, double rerank_score,
                                std::uint32_t empty_optional_fallback_k, std::string system_policy,
                                std::string mcp_policy) {
  runtime_config::configure(runtime_config::RuntimeConfig{
      .default_system_policy = std::move(system_policy),
      .default_mcp_policy = std::move(mcp_policy),
      .decomposed_score = decomposed_score,
      .enum_score = enum_score,
      .rerank_score = rerank_score,
      .empty_optional_fallback_k = empty_optional_fallback_k,
  });
}

std::string md_ext() { return paths::md_ext(); }
std::string json_ext() { return paths::json_ext(); }
std::string decomposed_prefix() { return paths::decomposed_prefix(); }
std::filesystem::path decomposed_root() { return paths::decomposed_root(); }
std::string catalog_prefix() { return paths::catalog_prefix(); }
std::filesystem::path path_default_catalog_dir() { return paths::default_catalog_dir(); }
bool path_builder_memory_only() { return paths::snapshot().builder_memory_only; }
bool path_write_catalog_prune() { return paths::snapshot().write_catalog_prune; }
double decomposed_score() { return runtime_config::snapshot().decomposed_score; }
double enum_score() { return runtime_config::snapshot().enum_score; }
double rerank_score() { return runtime_config::snapshot().rerank_score; }

std::uint32_t empty_optional_fallback_k() {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(runtime_config::empty_optional_fallback_k(), UINT32_MAX));
}

namespace {

using binding::def;

const binding::Exports settings_exports{
    def<&configure_path_constants>("configurePathConstants"),
    def<&configure_runtime_defaults>("configureRuntimeDefaults"),
    def<&md_ext>("mdExt"),
    def<&json_ext>("jsonExt"),
    def<&decomposed_prefix>("decomposedPrefix"),
    def<&decomposed_root>("decomposedRoot"),
    def<&catalog_prefix>("catalogPrefix"),
    def<&path_default_catalog_dir>("pathDefaultCatalogDir"),
    def<&path_builder_memory_only>("pathBuilderMemoryOnly"),
    def<&path_write_catalog_prune>("pathWriteCatalogPrune"),
    def<&decomposed_score>("decomposedScore"),
    def<&enum_score>("enumScore"),
    def<&rerank_score>("rerankScore"),
    def<&empty_optional_fallback_k>("emptyOptionalFallbackK"),
};

}  // namespace

}  // namespace node
