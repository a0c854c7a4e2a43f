// "Options": the calculation options of a project.
#pragma once

#include <QDialog>

#include "ui/model_edits.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class COptions : public QDialog {
  Q_OBJECT

 public:
  COptions(const OptionValues& values, QWidget* parent = nullptr);

  // OK: takes the controls into m_values (the dialog stays open after a
  // validation message).
  void OnOK();
  bool TakeFields();

  OptionValues m_values;

 private:
  QComboBox* units_;
  QComboBox* format_;
  QLineEdit* temperature_;
  QLineEdit* partitionFunction_;
  QLineEdit* minIntensity_;
  QLineEdit* principalComponents_;
  QLineEdit* kernels_;
  QLineEdit* jMinFunction_;
  QLineEdit* maxRotDegree_;
  QLineEdit* fieldLength_;
  QComboBox* diagProgram_;
  QCheckBox* useBeta_;
};
