// The copies of observed-lines files that the fits write (".cur.exp"): every
// line parsed as the position fit (flag 1) or the intensity fit (flag 2)
// reads it, the byte after the group selector choosing which, and lines of
// odd upper J marked.
#include "fit/observed_copy.h"
#include "fuzz_support.h"
#include "levels/observed_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size) || size < 1) return 0;
  const bool intensities = (data[0] & 1) != 0;
  const std::string path = fuzz::WriteInput(data + 1, size - 1, "input.exp");
  CObservedData observed;
  observed.m_nJMax = 100;
  const ObservedCopy copy = WriteObservedCopy(
      path, fuzz::ScratchDir() + "input.cur.exp", observed, intensities ? 2 : 1, intensities ? 32 : 19,
      intensities ? '1' : 'n', [](const CIdentification& record) { return record.m_upper.J() % 2 == 1; });
  // A malformed line has its message; the copy is written all the same.
  fuzz::Accepted(copy.read && copy.written && fuzz::LastOutcome().messages.empty());
  return 0;
}
