#pragma once

// A fresh directory per test for the skills tests, with HOME pointing at its
// "home" folder (restored afterwards) and helpers to lay files out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "temp_dir.hpp"
#include "pageindex/types.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace skills_tempdir {

namespace fs = std::filesystem;

class SkillsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    home_ = root_ / "home";
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    TempDirTest::TearDown();
  }

  fs::path at(const std::string& relative) const { return root_ / relative; }

  void put(const std::string& relative, const std::string& content) const {
    const fs::path file = at(relative);
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(support::files::write_file(file, content).has_value()) << relative;
  }

  void fifo(const std::string& relative) const {
    fs::create_directories(at(relative).parent_path());
    ASSERT_EQ(::mkfifo(at(relative).c_str(), 0600), 0) << relative;
  }

  void socket_file(const std::string& relative) const {
    fs::create_directories(at(relative).parent_path());
    ASSERT_TRUE(make_socket(at(relative))) << relative;
  }

  fs::path home_;
  std::optional<std::string> saved_home_;
};

// Documents as their JSON texts, by key, so two indexes compare by value text.
inline std::map<std::string, std::string> document_texts(const pageindex::types::SkillsIndex& index) {
  std::map<std::string, std::string> out;
  for (const auto& [key, doc] : index.documents) out.emplace(key, support::json::to_string(doc.to_json()));
  return out;
}

inline std::map<std::string, std::string> sorted_files(const pageindex::types::SkillsIndex& index) {
  return {index.files.begin(), index.files.end()};
}

}  // namespace skills_tempdir
