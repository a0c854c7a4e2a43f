// Project files (".plk"): the compound-file container and the document's
// archive, opened as File > Open does, beside the parameter files of the
// bundled example (neighbours/project_file), which the check of the
// project's statuses then reads.
#include "fuzz_support.h"
#include "project/pelk_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool neighbours = [] {
    for (const auto& entry : std::filesystem::directory_iterator(PELK_FUZZ_NEIGHBOURS "/project_file"))
      std::filesystem::copy_file(entry.path(), fuzz::ScratchDir() + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    return true;
  }();
  (void)neighbours;
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "input.plk");
  CPELKDoc document;
  fuzz::Accepted(document.OnOpenDocument(path) != 0);
  return 0;
}
