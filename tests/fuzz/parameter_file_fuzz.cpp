// Parameter files (".par"): the reader, and the text of every set it accepts.
#include "fuzz_support.h"
#include "operators/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUpProgramState();
  const std::string path = fuzz::WriteInput(data, size, "input.par");
  COperatorSet set;
  std::vector<ThirdValue> thirds;
  if (ReadParameterFile(set, path, &thirds)) (void)FormatParameterFile(set, kDefaultOperatorFieldLength);
  return 0;
}
