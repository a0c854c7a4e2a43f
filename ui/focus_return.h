// Gives the keyboard focus back when a modal window (a message box, the
// print dialog) closes: the window system may leave no window active, so
// the window that was active (else the main window) is activated again and
// its focus widget takes the focus back.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

class FocusReturn {
 public:
  FocusReturn() : window_(QApplication::activeWindow()), focus_(QApplication::focusWidget()) {
    if (window_.isNull())
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) window_ = top;
  }
  ~FocusReturn() {
    if (window_.isNull() || !window_->isVisible()) return;
    window_->activateWindow();
    if (!focus_.isNull() && focus_->isVisible() && focus_->window() == window_) focus_->setFocus(Qt::OtherFocusReason);
  }
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

  // The window that gets the focus back (null when none is shown).
  QWidget* Window() const { return window_; }

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;
};
