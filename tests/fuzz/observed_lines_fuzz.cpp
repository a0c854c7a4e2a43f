// Observed line files (".exp"), with the parser's J limit at 100 and each of
// the flag requirements (the byte after the group selector chooses it).
#include "fuzz_support.h"
#include "levels/observed_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size) || size < 1) return 0;
  const int requiredFlags = data[0] % 3;
  const std::string path = fuzz::WriteInput(data + 1, size - 1, "input.exp");
  CObservedData observed;
  observed.m_nJMax = 100;
  const bool read = observed.ReadExpFile(path, -1, -1, -1, -1, requiredFlags) != 0;
  // A file is refused when a line of it is malformed (it has a message).
  fuzz::Accepted(read && fuzz::LastOutcome().messages.empty());
  return 0;
}
