// Shared set-up of the coefficient-table and table-command tests: a
// scratch tables directory holding copies of the committed group tables,
// a group table made current for a test, and the reference fixtures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"

inline std::string SourceTablesDir() {
  const char* dir = std::getenv("PELK_TABLES");
  return std::string(dir ? dir : "tables") + "/";
}

inline std::string ReferenceFixture(const char* name) {
  const char* data = std::getenv("PELK_TEST_DATA");
  return std::string(data ? data : "tests") + "/reference/fixtures/" + name;
}

// A fresh directory with the committed group tables, made the tables
// directory for its lifetime; the previous directory, current group and
// mode come back afterwards.
class ScratchTablesDir {
 public:
  ScratchTablesDir() : previousDir_(g_TablesDir), previousGroup_(g_pCurrentGroup), previousMode_(g_bRationalMode) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("pelk-tables-" + std::to_string(::getpid()) + "-" + (info ? info->name() : std::string("x")));
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const char* group : {"C3v", "Td", "Oh", "D3h", "C2v"})
      fs::copy_file(SourceTablesDir() + "Group" + group + ".tbl", path_ / ("Group" + std::string(group) + ".tbl"));
    g_TablesDir = path_.string() + "/";
  }
  ~ScratchTablesDir() {
    g_TablesDir = previousDir_;
    g_pCurrentGroup = previousGroup_;
    g_bRationalMode = previousMode_;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchTablesDir(const ScratchTablesDir&) = delete;
  ScratchTablesDir& operator=(const ScratchTablesDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  // The names of the files other than the group tables, sorted.
  std::vector<std::string> WrittenFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Group", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  std::string previousDir_;
  GROUP_TABLE* previousGroup_;
  int previousMode_;
};

// A group table of the test's own, current while the object lives.
class CurrentGroup {
 public:
  explicit CurrentGroup(const char* name) : previous_(g_pCurrentGroup) {
    EXPECT_EQ(LoadGroupTable(table_, g_TablesDir, name), 1) << name;
    g_pCurrentGroup = &table_;
  }
  ~CurrentGroup() {
    g_pCurrentGroup = previous_;
    FreeGroupTable(table_);
  }
  CurrentGroup(const CurrentGroup&) = delete;
  CurrentGroup& operator=(const CurrentGroup&) = delete;
  const GROUP_TABLE& table() const { return table_; }

 private:
  GROUP_TABLE table_;
  GROUP_TABLE* previous_;
};
