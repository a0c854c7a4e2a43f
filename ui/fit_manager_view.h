// What the fits ask of the desktop program: the "Fit Thread Manager"
// window over a running regression or series of regressions (its buttons
// suspend, resume or interrupt the worker; the worker writes the pass
// counter, the standard deviation and the run of a series into it), the wait for a worker that keeps the windows alive,
// the choice of an eigenvector file and the closing of the fit's dialog.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "fit/fit_host.h"
#include "fit/fit_thread.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The window of dialog 137. Every call but DoModal may come from the
// worker thread: it is handed to the user-interface thread.
class QtFitManagerView : public FitManagerView {
 public:
  QtFitManagerView(CInterruptModal& manager, QWidget* parent);
  ~QtFitManagerView() override;

  int DoModal() override;
  void EndDialog(int result) override;
  void SetItemText(int id, const std::string& text) override;
  void SetCaption(const std::string& text) override;

  QDialog* Dialog() const { return dialog_; }

 private:
  CInterruptModal& manager_;
  QPointer<QDialog> dialog_;
  QPlainTextEdit* report_ = nullptr;
  QLabel* iterations_ = nullptr;
  QLabel* deviation_ = nullptr;
  QLabel* seriesLabel_ = nullptr;  // shown once a series (a sign scan) reports
  QLabel* series_ = nullptr;
  QPushButton* suspend_ = nullptr;
  bool ended_ = false;  // user-interface thread only
  int result_ = 0;
};

// The title of the Simple Fit's eigenvector-file chooser, and what the
// chooser says inside it (a title may be cut, or not shown at all).
inline constexpr const char* kFollowJumpsTitle =
    "Follow assignment jumps from an earlier eigenvector file (no fit is run); Cancel runs the Simple Fit";
inline constexpr const char* kFollowJumpsExplanation =
    "Follow the assignment jumps from an earlier eigenvector file: choose the file (.egn), and the jumps from it "
    "to the current eigenvectors of its polyad are written to the fit's report; no fit is run.\n"
    "Cancel runs the Simple Fit.";

// The host of a fit run from `dialog`: the manager window, a wait that
// serves the windows, an eigenvector-file chooser, and closing `dialog` with
// OK after a complete fit.
FitHost DesktopFitHost(QDialog* dialog);
