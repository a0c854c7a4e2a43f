// "Build a parameter file" (Tools > Build parameters): the window of the
// parameter-file builder. The builder itself (operators/
// build_parameters_file.h) reads the model file, builds the operators of the
// development and writes the file; this dialog shows its entries and hands
// it the file choosers.
#pragma once

#include <QDialog>

#include "operators/build_parameters_file.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class BuildParametersDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BuildParametersDialog(QWidget* parent = nullptr);

  // Controls into the builder's entries (the freedom flag 0 to 9); false
  // after a validation message.
  bool TakeFields();
  // "&SaveAs (OK)": builds and writes; closes when the file was written.
  void OnOK();
  // "&Open Vibrational Pattern": chooses the model file.
  void OnBrowseModel();

  CBuildParametersFile m_builder;

 private:
  void OnUseDefault();
  std::string ChooseModel();
  std::string ChooseOutput();

  QPlainTextEdit* model_;
  QComboBox* type_;
  QLineEdit* development_;
  QCheckBox* useDefault_;
  QLineEdit* freedom_;
  QLineEdit* value_;
};
