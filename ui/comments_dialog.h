// "Edit Project Comments": the project's comments; Save stores them in the
// document, Cancel leaves them as they were.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

class CComments : public QDialog {
  Q_OBJECT

 public:
  CComments(std::string& comments, QWidget* parent = nullptr);
  void OnOK();

 private:
  std::string& m_comments;
  QPlainTextEdit* edit_;
};
