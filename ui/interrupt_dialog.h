// "Interrupt": the window that a long calculation on the user-interface
// thread shows while it runs. The calculation writes the file it is writing
// and its progress into it and polls it between units of work; its
// Interrupt button (or Escape, or closing it) asks "Do you really want to
// interrupt calculation", and a Yes makes every later poll report the
// interruption. While it is shown, the other windows take no input.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;

class CInterrupt : public QDialog {
  Q_OBJECT

 public:
  // Shows the window at once.
  CInterrupt();

  // Handles the waiting events (so that the window stays responsive); 1 once
  // the user has confirmed the interruption, 0 to go on. 0 at once when the
  // window has been closed.
  int CheckInterrupt();

  // The file being written and the progress text (such as the current J).
  void SetFileText(const std::string& text);
  void SetProgressText(const std::string& text);

  // The Interrupt button, Escape and closing the window: asks for
  // confirmation; Yes sets the flag. The window stays open.
  void OnCancel();
  void reject() override { OnCancel(); }

  int m_bInterrupt = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* file_;
  QLabel* progress_;
};
