// The position fit (Fit > Positions, dialog 151 "Position Fit"): fits the
// Hamiltonian parameters of one polyad, or of all polyads, to observed line
// positions and observed energy levels, and reports the agreement. The
// dialog's window belongs to the shell; this class holds its values, fills
// its lists and runs the fit when the user presses "OK(fit, save report)".
#pragma once

#include <string>
#include <vector>

#include "fit/fit_dialog.h"

class CPositFit : public FitDialog {
 public:
  // Control ids of dialog 151 beside the shared ones.
  static constexpr int kPolyadCombo = 1013;
  static constexpr int kDataTypeCombo = 1039;
  static constexpr int kToleranceEdit = 1029;
  static constexpr int kJumpsCheck = 1037;

  // Items of the two fixed combos.
  static const std::vector<std::string>& TaskItems();
  static const std::vector<std::string>& DataTypeItems();

  CPositFit(CPELKDoc* document, FitHost host = {});

  int m_nTask = -1;
  int m_nPolyad = -1;  // a polyad number; the number of polyads for "All Polyads"
  int m_nDataType = 0;
  double m_dSeparationTolerance = 0.0;
  int m_bAssignmentJumps = 0;  // check 1037

  // Combo 1013: "%d %s" (number, name) per polyad, then "All Polyads".
  std::vector<std::string> PolyadItems() const;
  // Takes the document's settings, corrected: a polyad index below 0 or
  // above the number of polyads selects "All Polyads", a negative task or
  // data type the first item, fewer than 1 iteration 3. Returns 1.
  int OnInitDialog();
  // Writes the settings to the profile's "POSITION FIT" section and stores
  // them with `reportPath` in the document (marked modified when the report
  // path changes). The first step of WriteToFile.
  void StoreSettings(const std::string& reportPath);
  // Runs the fit and writes its report to `reportPath`: 1 after a complete
  // fit (the dialog is then closed with OK), 0 when it stopped.
  int WriteToFile(const std::string& reportPath);
};
