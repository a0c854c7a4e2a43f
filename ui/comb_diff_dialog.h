// "Combinational Differences" (Calculus > Combinational Differences): the
// upper polyad whose observed lines are compared with their predictions,
// the search range and tolerance, and the output file. The search is the
// command's own (fit/combination_differences.h).
#pragma once

#include <QDialog>

#include "fit/combination_differences.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CombDiffDialog : public QDialog {
  Q_OBJECT

 public:
  CombDiffDialog(CPELKDoc& document, const std::string& projectPath, QWidget* parent);

  // Controls into the fields; false after a validation message.
  bool TakeFields();
  // "OK (Save)": one search on the output path, then the dialog closes.
  void OnOK();
  // "Save As": chooses the output path, then proceeds as OK.
  void OnBrowse();

  CCombinationalDifferences m_search;

 private:
  void FillJList();

  QCheckBox* onlyCheck_;
  QComboBox* polyad_;
  QComboBox* j_;
  QLineEdit* range_;
  QLineEdit* delta_;
};
