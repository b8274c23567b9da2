#pragma once

// What another process does to a reader, made deterministic. Each step runs
// once, right after the reader first sees one of its watched paths in its way
// (lists it, opens it as a directory, checks it with stat or dir_id, reads
// it), once the steps before it have run: it removes its paths, except a
// directory just listed, then renames each of its pairs in turn. A reader then
// opens entries, or lists a directory, that are gone or moved. What a reader
// does through a directory handle is seen by the path the handle stands for,
// wherever the directory is by then.

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "support/files.hpp"

class ChangedWhenSeen {
 public:
  struct Step {
    support::files::Seen seen;
    std::vector<std::filesystem::path> watched;
    std::vector<std::filesystem::path> removed;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved = {};  // from, to
  };

  explicit ChangedWhenSeen(std::vector<Step> steps) {
    state() = State{std::move(steps), 0};
    support::files::set_seen_hook(&hook);
  }
  // One step that removes paths.
  ChangedWhenSeen(support::files::Seen seen, std::vector<std::filesystem::path> watched,
                  std::vector<std::filesystem::path> removed)
      : ChangedWhenSeen(std::vector<Step>{{seen, std::move(watched), std::move(removed)}}) {}
  ChangedWhenSeen(const ChangedWhenSeen&) = delete;
  ChangedWhenSeen& operator=(const ChangedWhenSeen&) = delete;
  ~ChangedWhenSeen() {
    support::files::set_seen_hook(nullptr);
    state() = State{};
  }

  // Whether every step ran.
  bool fired() const { return state().ran == state().steps.size(); }

 private:
  struct State {
    std::vector<Step> steps;
    std::size_t ran = 0;
  };
  static State& state() {
    static State held;
    return held;
  }
  static void hook(const std::filesystem::path& path, support::files::Seen seen) {
    State& s = state();
    if (s.ran == s.steps.size()) return;
    const Step& step = s.steps[s.ran];
    if (seen != step.seen) return;
    // "a/b" and "a/b/" name one path.
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
      return (a / "").lexically_normal() == (b / "").lexically_normal();
    };
    bool watched = false;
    for (const auto& p : step.watched) watched = watched || same(p, path);
    if (!watched) return;
    ++s.ran;
    std::error_code ignored;
    for (const auto& p : step.removed) {
      if (seen != support::files::Seen::listed || !same(p, path)) std::filesystem::remove_all(p, ignored);
    }
    for (const auto& [from, to] : step.moved) std::filesystem::rename(from, to, ignored);
  }
};
