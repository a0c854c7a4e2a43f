// "Position Fit" (Fit > Positions): the settings of a fit of Hamiltonian
// parameters to observed positions and levels. "OK(fit, save report)" runs
// the fit (fit/position_fit.h) into the report file, "Save Report &As"
// chooses another report first; a complete fit closes the dialog.
#pragma once

#include "fit/position_fit.h"
#include "ui/dialog_f.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class PositFitDialog : public CDialogF {
  Q_OBJECT

 public:
  PositFitDialog(CPELKDoc& document, QWidget* parent);

  // Controls into the fit's values; false after a validation message.
  bool TakeFields() override;
  // Runs the fit with its report at `path`; 1 after a complete fit.
  int WriteToFile(const std::string& path) override;

  CPositFit m_fit;

 private:
  void PutFields();

  QComboBox* task_;
  QComboBox* polyad_;
  QComboBox* dataType_;
  QLineEdit* jMax_;
  QLineEdit* obsCalc_;
  QLineEdit* labels_;
  QLineEdit* tolerance_;
  QLineEdit* convergence_;
  QLineEdit* iterations_;
  QCheckBox* details_;
  QCheckBox* jumps_;
};
