// The console tools' reader of parameter files (parcut, parconv), with what
// it prints as the messages of the input. The tools read their group from
// the file itself; a tool process loads one, so each input starts with
// none.
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "fuzz_outcome.h"
#include "fuzz_stdout.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  parlib::TablesDir() = std::string(PELK_SOURCE_TABLES) + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOutcome();
  const std::string path = fuzz::WriteInput(data, size, "input.par");
  bool read = false;
  {
    fuzz::CapturedStdout captured(fuzz::ScratchDir() + "report.txt");
    parlib::FreeGroup(parlib::LoadedGroup());
    parlib::TENZOR set;
    try {
      read = parlib::ReadTenzorText(set, path) != 0;
    } catch (const parlib::ToolFailure&) {
    }
  }
  fuzz::Accepted(read);
  return 0;
}
