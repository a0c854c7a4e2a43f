// Parameter files (".par"): the reader, and the text of every set it accepts.
#include "fuzz_support.h"
#include "operators/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "input.par");
  COperatorSet set;
  std::vector<ThirdValue> thirds;
  const bool read = ReadParameterFile(set, path, &thirds) != 0;
  fuzz::Accepted(read);
  if (read) (void)FormatParameterFile(set, kDefaultOperatorFieldLength);
  return 0;
}
