// Project files (".plk"): the compound-file container and the document's
// archive, opened as File > Open does.
#include "fuzz_support.h"
#include "project/pelk_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUpProgramState();
  const std::string path = fuzz::WriteInput(data, size, "input.plk");
  CPELKDoc document;
  document.OnOpenDocument(path);
  return 0;
}
