// What the dialogs of the position fit (151) and the intensity fit (155)
// share: their common controls and settings, the report path, the
// document and host they run on, and how their last run ended. Each fit's
// class adds its own task list, settings and run.
#pragma once

#include <string>
#include <utility>

#include "fit/fit_host.h"
#include "fit/fit_outcome.h"

class CPELKDoc;

class FitDialog {
 public:
  // Control ids both dialogs use.
  static constexpr int kJMaxEdit = 1003;
  static constexpr int kObsCalcEdit = 1004;
  static constexpr int kLabelsEdit = 1007;
  static constexpr int kTaskCombo = 1012;
  static constexpr int kConvergenceEdit = 1030;
  static constexpr int kIterationsEdit = 1031;
  static constexpr int kDetailsCheck = 1036;

  int m_nJMax = 10;
  double m_dObsCalcFilter = 0.0;  // cm-1 for positions, percent for intensities
  std::string m_strAdditionalLabels;
  double m_dConvergence;
  int m_nMaxIterations = 3;
  int m_bDetails = 0;
  std::string m_strPathName;  // the report path
  // A run from the command line: its settings and report path apply to
  // that run only. WriteToFile then stores them neither in the profile nor
  // in the project, and writes the report at the path given (an absolute
  // one), wherever it is, without asking.
  bool m_bCommandLine = false;
  // Whether the last WriteToFile refused its report's path, a file of the
  // project or a table (project/output_guard.h).
  bool m_bReportRefused = false;

  // The report is written, never read.
  int ReadFromFile(const std::string&) { return 0; }
  // How the last WriteToFile ended.
  const FitOutcome& Outcome() const { return m_outcome; }

 protected:
  FitDialog(CPELKDoc* document, FitHost host, double convergence)
      : m_dConvergence(convergence), m_pDocument(document), m_host(std::move(host)) {}

  CPELKDoc* m_pDocument;
  FitHost m_host;
  FitOutcome m_outcome;
};
