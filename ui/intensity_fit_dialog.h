// "Intensity Fit" (Fit > Intensities): the settings of a fit of the
// dipole-moment parameters of one transition to observed intensities.
// "OK(fit, save report)" runs the fit (fit/intensity_fit.h) into the report
// file, "Save Report &As" chooses another report first; a complete fit
// closes the dialog.
#pragma once

#include "fit/intensity_fit.h"
#include "ui/dialog_f.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class IntensityFitDialog : public CDialogF {
  Q_OBJECT

 public:
  IntensityFitDialog(CPELKDoc& document, QWidget* parent);

  bool TakeFields() override;
  int WriteToFile(const std::string& path) override;

  CIntensityFit m_fit;

 private:
  QComboBox* task_;
  QComboBox* transition_;
  QLineEdit* jMax_;
  QLineEdit* obsCalc_;
  QLineEdit* labels_;
  QLineEdit* convergence_;
  QLineEdit* iterations_;
  QCheckBox* details_;
  QCheckBox* fitLower_;
};
