// Observed energy-level files (".elv"), up to J 100.
#include "fuzz_support.h"
#include "project/level_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input is skipped; otherwise its first byte sets the group and mode, and the rest is
  // read with J up to 100.
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "input.elv");
  LevelArray array;
  fuzz::Accepted(LoadLevelsFile(path, 100, array, nullptr) != 0);
  return 0;
}
