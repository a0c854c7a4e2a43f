/*
 * Implements the progress window that a worker-thread calculation writes into. The Show* calls
 * store texts under mutex_ and set changed_; a 100 ms timer, or a direct call on the UI thread,
 * copies them into the widgets. Polls through CheckInterrupt run the event loop on the UI thread,
 * or block a worker on answered_ while Ask has the question open. Ask sets m_bInterrupt under the
 * same mutex before it wakes them.
 */
#include "ui/interrupt_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "platform/messages.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"

namespace {

constexpr int kRefreshMilliseconds = 100;

}  // namespace

CInterrupt::CInterrupt(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Interrupt");
  auto* button = new QPushButton("&Interrupt", this);
  button->setObjectName("interrupt");
  step_ = new QLabel(this);
  step_->setObjectName("step");
  step_->setMinimumWidth(320);
  file_ = new QPlainTextEdit(this);
  file_->setObjectName("file");
  file_->setReadOnly(true);
  file_->setMaximumHeight(48);
  progress_ = new QLabel(this);
  progress_->setObjectName("progress");
  connect(button, &QPushButton::clicked, this, &CInterrupt::OnCancel);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Step:", this), 0, 0);
  layout->addWidget(step_, 0, 1);
  layout->addWidget(button, 0, 2);
  layout->addWidget(new QLabel("Write in file:", this), 1, 0);
  layout->addWidget(file_, 1, 1);
  layout->addWidget(new QLabel("Progress:", this), 2, 0);
  layout->addWidget(progress_, 2, 1);
  refresh_ = new QTimer(this);
  connect(refresh_, &QTimer::timeout, this, &CInterrupt::Refresh);
  refresh_->start(kRefreshMilliseconds);
  FinishDialog(this, kHelpProgress);
  show();
}

CInterrupt::~CInterrupt() { ReleaseOwnerInput(); }

bool CInterrupt::OnUiThread() const { return QThread::currentThread() == thread(); }

// A hidden window returns 0 at once, even after a confirmed interruption. A worker waits only when
// asking_ is already set, and paused_ counts the waiting workers. The wait predicate re-reads
// asking_, so a spurious wakeup goes back to waiting.
int CInterrupt::CheckInterrupt() {
  if (!shown_.load()) return 0;
  if (OnUiThread()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else if (asking_.load()) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++paused_;
    answered_.wait(lock, [this] { return !asking_.load(); });
    --paused_;
  }
  return m_bInterrupt.load();
}

void CInterrupt::ShowStep(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    step_text_ = text;
    changed_ = true;
  }
  if (OnUiThread()) Refresh();
}

void CInterrupt::ShowFile(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_text_ = text;
    changed_ = true;
  }
  if (OnUiThread()) Refresh();
}

void CInterrupt::ShowProgress(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_text_ = text;
    changed_ = true;
  }
  if (OnUiThread()) Refresh();
}

// Copies all three texts under the lock and sets the widgets outside it, so a worker calling Show*
// never waits on the widgets. Nothing is done when no text changed since the last call, and an
// unchanged file text is not set again.
void CInterrupt::Refresh() {
  std::string step, file, progress;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    step = step_text_;
    file = file_text_;
    progress = progress_text_;
  }
  step_->setText(QString::fromStdString(step));
  if (file_->toPlainText().toStdString() != file) file_->setPlainText(QString::fromStdString(file));
  progress_->setText(QString::fromStdString(progress));
}

void CInterrupt::OnCancel() { Ask(MessageText(IDS_INTERRUPT_CALCULATION)); }

bool CInterrupt::AskToInterruptForClosing() {
  Ask(std::string(MessageText(IDS_INTERRUPT_CALCULATION)) + "\nPELK closes once the calculation has stopped.");
  return Interrupted() || work_ended_;
}

// Returns at once when the interruption is already confirmed, a question is already open, or the
// work has ended. It records the modal widget that is active before the question, so OnWorkEnded
// closes only the windows above it.
void CInterrupt::Ask(const std::string& question) {
  if (Interrupted() || asking_.load() || work_ended_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asking_ = true;
  }
  modal_below_question_ = QApplication::activeModalWidget();
  const int answer = ShowText(question, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  {
    // The flag is set before the waiting threads are let go.
    std::lock_guard<std::mutex> lock(mutex_);
    // work_ended_ is checked after the box has closed, so a Yes given after OnWorkEnded does not
    // set the flag.
    if (answer == IDYES && !work_ended_) m_bInterrupt = 1;
    asking_ = false;
  }
  answered_.notify_all();
  if (Interrupted()) progress_->setText("Interrupting...");
}

void CInterrupt::OnWorkEnded() {
  work_ended_ = true;
  if (!asking_.load()) return;
  ended_while_asked_ = true;
  // Closing the windows above the recorded one ends the open question; Ask then ignores its
  // answer.
  CloseModalWindowsAbove(modal_below_question_);
}

void CloseModalWindowsOver(QWidget* window) {
  if (window == nullptr || !window->isVisible() || !window->isModal()) return;
  CloseModalWindowsAbove(window);
}

// Each pass closes the top modal widget and reads the top again. If the top is still the same
// widget, it did not close, and the loop stops instead of spinning.
void CloseModalWindowsAbove(QWidget* below) {
  for (QWidget* top = QApplication::activeModalWidget(); top != nullptr && top != below;) {
    if (auto* dialog = qobject_cast<QDialog*>(top))
      dialog->reject();
    else
      top->close();
    QWidget* next = QApplication::activeModalWidget();
    if (next == top) break;  // it refused to close
    top = next;
  }
}

void CInterrupt::closeEvent(QCloseEvent* event) {
  // The close is always ignored, so the window stays open; closing only asks the question.
  event->ignore();
  OnCancel();
}

void CInterrupt::showEvent(QShowEvent* event) {
  shown_ = true;
  HoldOwnerInput();
  QDialog::showEvent(event);
}

void CInterrupt::hideEvent(QHideEvent* event) {
  shown_ = false;
  ReleaseOwnerInput();
  QDialog::hideEvent(event);
}

// Not modal: a modal window would keep the close button of the window it
// belongs to from reaching that window.
void CInterrupt::HoldOwnerInput() {
  // A non-empty held_ means the owner is already held. Only direct children that are enabled and
  // are not windows are disabled and recorded, so release enables exactly those.
  if (!held_.empty() || parentWidget() == nullptr) return;
  QWidget* owner = parentWidget()->window();
  held_focus_ = owner->focusWidget();
  for (QWidget* part : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (part == this || part->isWindow() || !part->isEnabled()) continue;
    part->setEnabled(false);
    held_.emplace_back(part);
  }
}

void CInterrupt::ReleaseOwnerInput() {
  // QPointer skips parts destroyed meanwhile. The focus goes back only to a focus widget that is
  // still visible.
  for (const QPointer<QWidget>& part : held_)
    if (!part.isNull()) part->setEnabled(true);
  held_.clear();
  if (!held_focus_.isNull() && held_focus_->isVisible()) held_focus_->setFocus(Qt::OtherFocusReason);
  held_focus_ = nullptr;
}
