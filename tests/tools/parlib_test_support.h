// Shared set-up of the parameter-file library tests: the test group tables,
// scratch files, and capture of what the library prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/tools/run_program.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/tables_dir.h"

namespace tooltest {

// Frees the loaded group and points the library at the committed tables;
// with a name, loads that group.
inline void UseTestGroup(const std::string& name = "") {
  parlib::FreeGroup(parlib::LoadedGroup());
  parlib::TablesDir() = tooltest::TablesDir() + "/";
  if (!name.empty()) {
    ASSERT_EQ(parlib::ReadGroupFile(parlib::LoadedGroup(), parlib::TablesDir(), name), 1);
  }
}

// What `write` prints to the stream it is given.
inline std::string PrintedText(const std::function<void(std::FILE*)>& write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  write(stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// What `action` prints on standard output.
inline std::string StandardOutputOf(const std::function<void()>& action) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

class ScratchDir {
 public:
  ScratchDir() : path_(MakeTempDir()) {}
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace tooltest
