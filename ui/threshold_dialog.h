// "Get Threshold for undetermined parameters": the threshold below which a
// fitted parameter counts as undetermined, the parameter file to read and
// the parameter file to write with those parameters fixed.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

class CThresholdUndetermined : public QDialog {
  Q_OBJECT

 public:
  explicit CThresholdUndetermined(QWidget* parent = nullptr);

  // "Old Parameters file" / "New Parameters file".
  void OnBrowseInput();
  void OnBrowseOutput();
  // Takes the threshold (a number, else the dialog stays open and no file
  // chooser opens), asks for the files that are still missing, and closes
  // once both are known.
  void OnOK();

  std::string m_strInputPath;
  std::string m_strOutputPath;
  double m_dThreshold = 5.0;

 private:
  QLineEdit* threshold_;
  QLabel* inputFile_;
  QLabel* outputFile_;
};
