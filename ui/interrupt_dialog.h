// "Interrupt": the window that a long calculation on the user-interface
// thread shows while it runs. The calculation writes the file it is writing
// and its progress into it and polls it between units of work; its
// Interrupt button (or Escape, or closing it) asks "Do you really want to
// interrupt calculation", and a Yes makes every later poll report the
// interruption. While it is shown, the other windows take no input.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "calc/calculation_progress.h"

class QLabel;
class QPlainTextEdit;

class CInterrupt : public QDialog, public CalculationProgress {
  Q_OBJECT

 public:
  // Shows the window at once.
  CInterrupt();

  // Handles the waiting events (so that the window stays responsive); 1 once
  // the user has confirmed the interruption, 0 to go on. 0 at once when the
  // window has been closed.
  int CheckInterrupt() override;

  // The file being written and the progress text (such as the current J).
  void ShowFile(const std::string& text) override;
  void ShowProgress(const std::string& text) override;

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

// The progress of a calculation command: the Interrupt window appears when
// a long step first reports, and goes when the command ends.
class InterruptOnDemand : public CalculationProgress {
 public:
  void ShowFile(const std::string& path) override { Dialog().ShowFile(path); }
  void ShowProgress(const std::string& text) override { Dialog().ShowProgress(text); }
  int CheckInterrupt() override { return Dialog().CheckInterrupt(); }
  bool Shown() const { return dialog_ != nullptr; }

 private:
  CInterrupt& Dialog() {
    if (!dialog_) dialog_ = std::make_unique<CInterrupt>();
    return *dialog_;
  }
  std::unique_ptr<CInterrupt> dialog_;
};
