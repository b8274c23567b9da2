// Decomposed keys are found without splitting a path whose components join
// back to its own text: on paths of every shape the key must be the one that
// splitting and joining gives.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paths.hpp"

namespace {

// The key by its definition: the components from the first "schemas",
// "decomposed" pair on, joined again.
std::optional<std::string> key_by_definition(std::string_view path, std::string_view first, std::string_view second) {
  const std::vector<std::string> components = paths::split_components(path);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (components[i] == first && components[i + 1] == second) {
      return paths::join_components(std::span<const std::string>(components).subspan(i));
    }
  }
  return std::nullopt;
}

TEST(DecomposedKey, AnyPathGivesTheKeyOfItsComponents) {
  std::mt19937 random(3);
  const char* const parts[] = {"schemas", "decomposed", "skills", "", ".", "..", "a", "t.json", "xschemas", "decomposedx"};
  const char* const separators[] = {"/", "/", "/", "//"};
  for (int round = 0; round < 20000; ++round) {
    std::string path = random() % 4 == 0 ? "/" : random() % 4 == 0 ? "./" : "";
    for (std::size_t n = random() % 6; n > 0; --n) {
      path += parts[random() % std::size(parts)];
      if (n > 1 || random() % 4 == 0) path += separators[random() % std::size(separators)];
    }
    ASSERT_EQ(paths::to_decomposed_key(path), key_by_definition(path, "schemas", "decomposed")) << path;
    ASSERT_EQ(paths::to_skills_decomposed_key(path), key_by_definition(path, "skills", "decomposed")) << path;
  }
}

}  // namespace
