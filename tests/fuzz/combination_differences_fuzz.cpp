// The combination-differences search of one upper polyad: its reader of
// the predictions and of the observed lines, then the search. The input is
// the predictions file, a NUL byte and the observed-lines file (all of it
// observed lines without a NUL).
#include <algorithm>

#include "fit/combination_differences.h"
#include "fuzz_support.h"
#include "project/pelk_doc.h"
#include "tests/fit/combination_differences_project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const uint8_t* end = data + size;
  const uint8_t* nul = std::find(data, end, uint8_t{0});
  if (nul == end) {
    fuzz::WriteInput(nullptr, 0, "t.prd");
    fuzz::WriteInput(data, size, "t.exp");
  } else {
    fuzz::WriteInput(data, static_cast<size_t>(nul - data), "t.prd");
    fuzz::WriteInput(nul + 1, static_cast<size_t>(end - nul - 1), "t.exp");
  }
  CPELKDoc document;
  combination_differences_test::AddTwoPolyadProject(document);
  CCombinationalDifferences search(&document, fuzz::ScratchDir() + "project.plk");
  fuzz::Accepted(search.Search(fuzz::ScratchDir() + "CombDiff.out") != 0);
  return 0;
}
