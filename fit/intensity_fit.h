// The intensity fit (Fit > Intensities, dialog 155 "Intensity Fit"): fits
// the dipole-moment parameters of one transition, optionally with the lower
// transitions of the same polyad difference, to the observed intensities of
// their observed-data files. The dialog's window belongs to the shell; this
// class holds its values, fills its lists and runs the fit when the user
// presses "OK(fit, save report)".
#pragma once

#include <string>
#include <vector>

#include "fit/fit_dialog.h"

class CIntensityFit : public FitDialog {
 public:
  // Control ids of dialog 155 beside the shared ones.
  static constexpr int kTransitionCombo = 1013;
  static constexpr int kFitLowerCheck = 1037;

  // Items of combo 1012.
  static const std::vector<std::string>& TaskItems();

  CIntensityFit(CPELKDoc* document, FitHost host = {});

  int m_nTask = 0;
  int m_nTransition = 0;  // position of the chosen transition in the document's list
  int m_bFitLowerTransitions = 0;

  // Combo 1013: one TransitionListEntry per transition ("0 1 Ground_Dyad").
  std::vector<std::string> TransitionItems() const;
  // Takes the document's settings, corrected: a transition position out of
  // range selects the last transition, a negative task the first, fewer
  // than 1 iteration 3. Returns 1.
  int OnInitDialog();
  // Stores the settings in the document (marked modified when the report
  // path changes). The first step of WriteToFile.
  void StoreSettings(const std::string& reportPath);
  // Runs the fit and writes its report to `reportPath`: 1 after a complete
  // fit (the dialog is then closed with OK), 0 when it stopped.
  int WriteToFile(const std::string& reportPath);
};
