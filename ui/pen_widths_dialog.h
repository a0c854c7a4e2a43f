// "Pen Widths": the thin and thick pen widths of the project diagram.
#pragma once

#include <QDialog>

class QLineEdit;

class CPenWidthsDlg : public QDialog {
  Q_OBJECT

 public:
  CPenWidthsDlg(int thin, int thick, QWidget* parent = nullptr);

  // OK: both widths 1 to 20; the dialog stays open after a validation
  // message.
  void OnOK();
  // "Default": 2 and 5 into the fields; the dialog stays open.
  void OnDefault();

  int m_nThinWidth;
  int m_nThickWidth;

 private:
  QLineEdit* thin_;
  QLineEdit* thick_;
};
