#pragma once

// What another process does to a reader, made deterministic: right after the
// reader first sees one of the watched paths in the given way (lists it as a
// directory, or checks it with stat or dir_id), the given paths are removed,
// except a directory just listed. A reader then opens entries, or lists a
// directory, that are gone.

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "support/files.hpp"

class RemovedWhenSeen {
 public:
  RemovedWhenSeen(support::files::Seen seen, std::vector<std::filesystem::path> watched,
                  std::vector<std::filesystem::path> removed) {
    state() = State{seen, std::move(watched), std::move(removed), false};
    support::files::set_seen_hook(&hook);
  }
  RemovedWhenSeen(const RemovedWhenSeen&) = delete;
  RemovedWhenSeen& operator=(const RemovedWhenSeen&) = delete;
  ~RemovedWhenSeen() {
    support::files::set_seen_hook(nullptr);
    state() = State{};
  }

  // Whether a watched path was seen, so the paths were removed.
  bool fired() const { return state().fired; }

 private:
  struct State {
    support::files::Seen seen = support::files::Seen::listed;
    std::vector<std::filesystem::path> watched;
    std::vector<std::filesystem::path> removed;
    bool fired = false;
  };
  static State& state() {
    static State held;
    return held;
  }
  static void hook(const std::filesystem::path& path, support::files::Seen seen) {
    State& s = state();
    if (s.fired || seen != s.seen) return;
    // "a/b" and "a/b/" name one path.
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
      return (a / "").lexically_normal() == (b / "").lexically_normal();
    };
    bool watched = false;
    for (const auto& p : s.watched) watched = watched || same(p, path);
    if (!watched) return;
    s.fired = true;
    std::error_code ignored;
    for (const auto& p : s.removed) {
      if (seen == support::files::Seen::checked || !same(p, path)) std::filesystem::remove_all(p, ignored);
    }
  }
};
