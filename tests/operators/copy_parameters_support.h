// Shared helpers of the copy, free and builder-dialog tests: a scratch
// directory of their own, the committed tables, a recording message sink.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "platform/recording_sink.h"

// Each test gets the committed tables from the directory named by PELK_TABLES, a freshly reset
// group table, and an empty scratch directory named by process id and test name; TearDown undoes
// these in reverse order. Write and ReadText use binary mode so every byte, including CR, LF and a
// byte-order mark, round-trips unchanged.
class ParameterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTables_ = g_TablesDir;
    // The trailing slash lets table file names be appended directly.
    g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/";
    ResetProcessGroupTable();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ =
        std::filesystem::temp_directory_path() / ("pelk_parcopy_" + std::to_string(::getpid()) + "_" + info->name());
    // Clears leftovers from an earlier run that had the same process id and test name.
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    std::filesystem::remove_all(directory_);
    ResetProcessGroupTable();
    g_TablesDir = savedTables_;
  }

  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(PathOf(name), std::ios::binary) << text;
    return PathOf(name);
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  ScopedRecordingSink sink_;
  std::filesystem::path directory_;

 private:
  std::string savedTables_;
};
