// Observed line files (".exp").
#include "fuzz_support.h"
#include "levels/observed_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUpProgramState();
  const std::string path = fuzz::WriteInput(data, size, "input.exp");
  CObservedData observed;
  observed.ReadExpFile(path, -1, -1, -1, -1, 0);
  return 0;
}
