// The combination-differences search of one upper polyad: its reader of
// the predictions and of the observed lines, then the search. The input is
// the predictions file, a NUL byte and the observed-lines file (all of it
// observed lines without a NUL).
#include <algorithm>

#include "fit/combination_differences.h"
#include "fuzz_support.h"
#include "project/pelk_doc.h"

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
  for (int p = 0; p < 2; ++p) {
    CPolyad* polyad = document.AddPolyad();
    polyad->m_nNumber = p;
    polyad->m_nJMax = 20;
    polyad->m_strName = p ? "Upper" : "Ground";
  }
  CTransition* transition = document.AddTransition();
  transition->m_nLower = 0;
  transition->m_nUpper = 1;
  transition->m_bUseObserved = 1;
  transition->m_strPrdFile = "t.prd";
  transition->m_strExpFile = "t.exp";
  CCombinationalDifferences search(&document, fuzz::ScratchDir() + "project.plk");
  fuzz::Accepted(search.Search(fuzz::ScratchDir() + "CombDiff.out") != 0);
  return 0;
}
