// Shared helpers of the operator-set tests: fixture paths, temporary files
// and a test base that starts every test with no group table loaded and the
// committed tables as the tables directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/parameter_file.h"
#include "platform/recording_sink.h"

inline std::string FixtureDir() {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/parameter_files/";
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixtures of every operator-set type.
inline const char* const kParameterFixtures[] = {
    "hamiltonian_td",    "generation_td",        "function_td",  "phase_td",
    "transition_ir_c3v", "transition_raman_d3h", "potential_td", "hyperfine_td",
};

class OperatorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTables_ = g_TablesDir;
    g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/";
    ResetProcessGroupTable();
  }
  void TearDown() override {
    ResetProcessGroupTable();
    g_TablesDir = savedTables_;
  }

  // Writes `text` to a fresh file of the test's temporary directory.
  std::string WriteTemp(const std::string& text, const std::string& name = "file.par") {
    const std::string path = ::testing::TempDir() + std::to_string(++files_) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    lastTemp_ = path;
    return path;
  }
  // The path of the file WriteTemp wrote last.
  const std::string& LastTemp() const { return lastTemp_; }

  // Reads a parameter file given as text into `set` (group table reloaded
  // from the file's header).
  int ReadTextInto(const std::string& text, COperatorSet& set, std::vector<ThirdValue>* collector = nullptr) {
    ResetProcessGroupTable();
    return ReadParameterFile(set, WriteTemp(text), collector);
  }

  int ReadFixture(const std::string& name, COperatorSet& set) {
    ResetProcessGroupTable();
    return ReadParameterFile(set, FixtureDir() + name + ".par");
  }

  ScopedRecordingSink sink_;

 private:
  std::string savedTables_;
  std::string lastTemp_;
  int files_ = 0;
};
