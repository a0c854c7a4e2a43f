// Observed energy-level files (".elv").
#include "fuzz_support.h"
#include "project/level_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUpProgramState();
  const std::string path = fuzz::WriteInput(data, size, "input.elv");
  LevelArray array;
  LoadLevelsFile(path, 100, array, nullptr);
  return 0;
}
