// "Interrupt": the progress window of a long calculation (a Calculus
// command or a table build) that runs on a worker thread. The calculation
// writes the step under way, the file it is writing and its progress within
// the step (such as "J 12 of 20") into it from its thread; the window shows
// them a few times a second. Its Interrupt button (or Escape, or closing
// it) asks "Do you really want to interrupt calculation"; while the question
// is open the calculation waits at its next poll, a No lets it go on and a
// Yes makes every later poll report the interruption, from any thread. A
// question still open when the calculation ends is closed. While the
// window is shown, the contents of the window it belongs to (menus,
// toolbar, project windows) take no input but are repainted; that window
// itself can still be closed, which asks the same question
// (AskToInterruptForClosing).
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "calc/calculation_progress.h"

class QLabel;
class QPlainTextEdit;
class QTimer;

class CInterrupt : public QDialog, public CalculationProgress {
  Q_OBJECT

 public:
  // Shows the window at once.
  explicit CInterrupt(QWidget* parent = nullptr);
  ~CInterrupt() override;

  // 1 once the user has confirmed the interruption, 0 to go on; 0 at once
  // when the window has been closed. On the user-interface thread it first
  // handles the waiting events; on any other thread it waits while the
  // interrupt question is open.
  int CheckInterrupt() override;

  // Any thread.
  void ShowStep(const std::string& text) override;
  void ShowFile(const std::string& text) override;
  void ShowProgress(const std::string& text) override;

  // The Interrupt button, Escape and closing the window: asks for
  // confirmation; Yes sets the flag. The window stays open.
  void OnCancel();
  void reject() override { OnCancel(); }
  // The close button of the window it belongs to: asks as Interrupt does,
  // adding that the program closes once the calculation has stopped. True
  // when the calculation is interrupted (now or before) or has ended.
  bool AskToInterruptForClosing();

  // The calculation has ended (user-interface thread): closes the question
  // when it is open; a later answer counts for nothing.
  void OnWorkEnded();

  // Whether the user confirmed the interruption (whether or not the window
  // is still shown).
  bool Interrupted() const { return m_bInterrupt.load() != 0; }
  // Whether the calculation ended while the interrupt question was open
  // (the question was closed unanswered).
  bool EndedWhileAsked() const { return ended_while_asked_; }
  // Threads of the calculation waiting at a poll for the answer.
  int PausedThreads() const { return paused_.load(); }

  std::atomic<int> m_bInterrupt{0};

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Copies the texts the calculation left into the widgets.
  void Refresh();
  bool OnUiThread() const;
  // Asks `question`; Yes sets the flag.
  void Ask(const std::string& question);
  // While the window is shown, the contents of the window it belongs to take
  // no input (they are disabled, and enabled again when it hides).
  void HoldOwnerInput();
  void ReleaseOwnerInput();

  QLabel* step_;
  QPlainTextEdit* file_;
  QLabel* progress_;
  QTimer* refresh_;
  std::atomic<bool> shown_{false};
  std::mutex mutex_;
  std::string step_text_, file_text_, progress_text_;
  bool changed_ = false;
  // The interrupt question: open (guarded by mutex_), and its answer
  // awaited by the polls of the calculation's threads.
  std::atomic<bool> asking_{false};
  std::condition_variable answered_;
  std::atomic<int> paused_{0};
  bool work_ended_ = false;  // user-interface thread only
  bool ended_while_asked_ = false;
  QPointer<QWidget> modal_below_question_;  // the modal window shown when the question was asked
  std::vector<QPointer<QWidget>> held_;     // the owner's contents disabled while shown
  QPointer<QWidget> held_focus_;            // the owner's focus widget before
};

// Closes the modal windows opened over `window` (a question shown from it),
// topmost first; nothing unless `window` is itself modal and shown.
void CloseModalWindowsOver(QWidget* window);
// Closes the modal windows above `below` (every modal window when null),
// topmost first.
void CloseModalWindowsAbove(QWidget* below);
