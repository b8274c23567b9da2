#pragma once

// What a pruning writer does to a reader, made deterministic: right after the
// reader lists one of the watched directories (the first one it lists), the
// given paths are removed, except that directory itself. A reader then opens
// entries that are gone.

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "support/files.hpp"

class RemovedAfterListing {
 public:
  RemovedAfterListing(std::vector<std::filesystem::path> watched, std::vector<std::filesystem::path> removed) {
    state() = State{std::move(watched), std::move(removed), false};
    support::files::set_listed_hook(&listed);
  }
  RemovedAfterListing(const RemovedAfterListing&) = delete;
  RemovedAfterListing& operator=(const RemovedAfterListing&) = delete;
  ~RemovedAfterListing() {
    support::files::set_listed_hook(nullptr);
    state() = State{};
  }

  // Whether a watched directory was listed, so the paths were removed.
  bool fired() const { return state().fired; }

 private:
  struct State {
    std::vector<std::filesystem::path> watched;
    std::vector<std::filesystem::path> removed;
    bool fired = false;
  };
  static State& state() {
    static State held;
    return held;
  }
  static void listed(const std::filesystem::path& dir) {
    State& s = state();
    if (s.fired) return;
    // "a/b" and "a/b/" name one directory.
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
      return (a / "").lexically_normal() == (b / "").lexically_normal();
    };
    bool watched = false;
    for (const auto& path : s.watched) watched = watched || same(path, dir);
    if (!watched) return;
    s.fired = true;
    std::error_code ignored;
    for (const auto& path : s.removed) {
      if (!same(path, dir)) std::filesystem::remove_all(path, ignored);
    }
  }
};
