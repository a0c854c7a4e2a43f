// The project that Combinational Differences is tried on, for its unit
// tests, its fuzz target and its benchmark: the polyads 0 "Ground" and 1,
// and one transition from 0 to 1 that uses its observed lines, with its
// predictions in t.prd and its observed lines in t.exp of the project's
// folder.
#pragma once

#include <string>

#include "project/pelk_doc.h"

namespace combination_differences_test {

struct TwoPolyads {
  int lowerJMax = 20;
  int upperJMax = 20;
  std::string upperName = "Upper";
};

// Adds the polyads and the transition to `document`.
inline void AddTwoPolyadProject(CPELKDoc& document, const TwoPolyads& polyads = {}) {
  for (int p = 0; p < 2; ++p) {
    CPolyad* polyad = document.AddPolyad();
    polyad->m_nNumber = p;
    polyad->m_nJMax = p ? polyads.upperJMax : polyads.lowerJMax;
    polyad->m_strName = p ? polyads.upperName : "Ground";
  }
  CTransition* transition = document.AddTransition();
  transition->m_nLower = 0;
  transition->m_nUpper = 1;
  transition->m_bUseObserved = 1;
  transition->m_strPrdFile = "t.prd";
  transition->m_strExpFile = "t.exp";
}

}  // namespace combination_differences_test
