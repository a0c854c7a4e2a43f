// The console tools' reader of parameter files (parcut, parconv).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tools report on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  parlib::TablesDir() = std::string(PELK_SOURCE_TABLES) + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("pelk-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return (dir / "input.par").string();
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  parlib::TENZOR set;
  try {
    parlib::ReadTenzorText(set, path);
  } catch (const parlib::ToolFailure&) {
  }
  return 0;
}
