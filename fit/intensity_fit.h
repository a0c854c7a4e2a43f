// The intensity fit (Fit > Intensities, dialog 155 "Intensity Fit"): fits
// the dipole-moment parameters of one transition, optionally with the lower
// transitions of the same polyad difference, to the observed intensities of
// their observed-data files. The dialog's window belongs to the shell; this
// class holds its values, fills its lists and runs the fit when the user
// presses "OK(fit, save report)".
#pragma once

#include <string>
#include <vector>

#include "fit/fit_host.h"
#include "fit/fit_outcome.h"

class CPELKDoc;

class CIntensityFit {
 public:
  // Control ids of dialog 155.
  static constexpr int kJMaxEdit = 1003;
  static constexpr int kObsCalcEdit = 1004;
  static constexpr int kLabelsEdit = 1007;
  static constexpr int kTaskCombo = 1012;
  static constexpr int kTransitionCombo = 1013;
  static constexpr int kConvergenceEdit = 1030;
  static constexpr int kIterationsEdit = 1031;
  static constexpr int kDetailsCheck = 1036;
  static constexpr int kFitLowerCheck = 1037;

  // Items of combo 1012.
  static const std::vector<std::string>& TaskItems();

  CIntensityFit(CPELKDoc* document, FitHost host = {});

  int m_nJMax = 10;
  int m_nTask = 0;
  int m_nTransition = 0;          // position of the chosen transition in the document's list
  double m_dObsCalcFilter = 0.0;  // percent
  std::string m_strAdditionalLabels;
  double m_dConvergence = 0.0001;
  int m_nMaxIterations = 3;
  int m_bDetails = 0;
  int m_bFitLowerTransitions = 0;
  std::string m_strPathName;  // the report path

  // Combo 1013: "%d %d %s" (lower and upper polyad positions + 1, name) per
  // transition.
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
  int ReadFromFile(const std::string&) { return 0; }
  // How the last WriteToFile ended.
  const FitOutcome& Outcome() const { return m_outcome; }

 private:
  CPELKDoc* m_pDocument;
  FitHost m_host;
  FitOutcome m_outcome;
};
