/*
 * Shows the fit manager window over a running fit and builds the fit's desktop host. The view's
 * setters and EndDialog may be called from the worker thread, so each one queues a lambda on the
 * dialog's thread. The dialog's buttons, Escape and close box call back into the CInterruptModal,
 * which alone decides when the window ends. DoModal runs the dialog until EndDialog's queued call
 * ends it, and keeps that result for a DoModal that comes after the end.
 */
#include "ui/fit_manager_view.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/interrupt_dialog.h"

namespace {

// The manager's dialog: Escape and the close box go to the manager, which
// asks before it interrupts; only the manager ends the dialog.
class ManagerDialog : public QDialog {
 public:
  ManagerDialog(CInterruptModal& manager, QWidget* parent) : QDialog(parent), manager_(manager) {}
  // Escape calls reject. Sending it to OnCancel instead of QDialog::reject keeps the dialog open
  // until the manager ends it.
  void reject() override { manager_.OnCancel(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the window open while the manager decides what to do.
    event->ignore();
    manager_.OnCancel();
  }

 private:
  CInterruptModal& manager_;
};

}  // namespace

QtFitManagerView::QtFitManagerView(CInterruptModal& manager, QWidget* parent) : manager_(manager) {
  dialog_ = new ManagerDialog(manager, parent);
  dialog_->setWindowTitle("Fit Thread Manager");
  auto* interrupt = new QPushButton("&Interrupt", dialog_);
  interrupt->setObjectName("interrupt");
  interrupt->setDefault(true);
  suspend_ = new QPushButton("&Suspend", dialog_);
  suspend_->setObjectName("suspend");
  report_ = new QPlainTextEdit(QString::fromStdString(manager.m_strReportPath), dialog_);
  report_->setReadOnly(true);
  report_->setMaximumHeight(48);
  iterations_ = new QLabel(dialog_);
  iterations_->setObjectName("iterations");
  deviation_ = new QLabel(dialog_);
  deviation_->setObjectName("deviation");
  seriesLabel_ = new QLabel("Fitting:", dialog_);
  series_ = new QLabel(dialog_);
  series_->setObjectName("series");
  seriesLabel_->setVisible(false);
  series_->setVisible(false);
  QObject::connect(interrupt, &QPushButton::clicked, dialog_, [this] { manager_.OnOK(); });
  // After each toggle the button's text is read back from the manager, so it shows the state the
  // manager holds.
  QObject::connect(suspend_, &QPushButton::clicked, dialog_, [this] {
    manager_.OnSuspendResume();
    suspend_->setText(manager_.IsSuspended() ? "&Resume" : "&Suspend");
  });
  auto* layout = new QGridLayout(dialog_);
  layout->addWidget(new QLabel("Write in file:", dialog_), 0, 0);
  layout->addWidget(report_, 0, 1);
  layout->addWidget(interrupt, 0, 2);
  layout->addWidget(new QLabel("Number iterations:", dialog_), 1, 0);
  layout->addWidget(iterations_, 1, 1);
  layout->addWidget(suspend_, 1, 2);
  layout->addWidget(new QLabel("St.Dev. :", dialog_), 2, 0);
  layout->addWidget(deviation_, 2, 1);
  layout->addWidget(seriesLabel_, 3, 0);
  layout->addWidget(series_, 3, 1);
  FinishDialog(dialog_, kHelpFitManager);
}

// dialog_ is a QPointer, so it is null here when the dialog was already destroyed with its parent,
// and deleting null does nothing.
QtFitManagerView::~QtFitManagerView() { delete dialog_.data(); }

int QtFitManagerView::DoModal() {
  if (ended_ || dialog_.isNull()) return result_;
  return dialog_->exec();
}

void QtFitManagerView::EndDialog(int result) {
  // The copied QPointer lets the queued lambda skip its work if the dialog is gone by the time it
  // runs.
  QPointer<QDialog> dialog = dialog_;
  QMetaObject::invokeMethod(
      dialog_.data(),
      [this, dialog, result] {
        if (dialog.isNull()) return;
        // ended_ and result_ are set before done(), so a DoModal that has not yet entered exec
        // returns this result instead of opening a dialog that nothing would end.
        ended_ = true;
        result_ = result;
        CloseModalWindowsOver(dialog);  // the interrupt question, when the worker ended under it
        dialog->done(result);
      },
      Qt::QueuedConnection);
}

void QtFitManagerView::SetItemText(int id, const std::string& text) {
  const QString value = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      dialog_.data(),
      [this, id, value] {
        switch (id) {
          case CInterruptModal::kReportPath:
            report_->setPlainText(value);
            break;
          case CInterruptModal::kIterations:
            iterations_->setText(value);
            break;
          case CInterruptModal::kStandardDeviation:
            deviation_->setText(value);
            break;
          case CInterruptModal::kSeriesProgress:
            series_->setText(value);
            seriesLabel_->setVisible(true);
            series_->setVisible(true);
            break;
          default:
            // The remaining ids are the two buttons, found by object name: kInterruptButton names
            // the interrupt button, and any other id names the suspend button.
            if (QPushButton* button =
                    dialog_->findChild<QPushButton*>(id == CInterruptModal::kInterruptButton ? "interrupt" : "suspend"))
              button->setText(value);
            break;
        }
      },
      Qt::QueuedConnection);
}

void QtFitManagerView::SetCaption(const std::string& text) {
  const QString value = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      dialog_.data(), [this, value] { dialog_->setWindowTitle(value); }, Qt::QueuedConnection);
}

FitHost DesktopFitHost(QDialog* dialog) {
  FitHost host;
  host.managerView = [dialog](CInterruptModal& manager) -> std::unique_ptr<FitManagerView> {
    return std::make_unique<QtFitManagerView>(manager, dialog);
  };
  host.waitForWorker = [](CFitNLIN& worker) {
    // Events are processed on every pass, so the manager window stays responsive while this thread
    // waits. The short sleep keeps the loop from spinning.
    while (!worker.Finished()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  host.chooseEigenVectorFile = [dialog] {
    FileRequest request;
    request.title = kFollowJumpsTitle;
    request.explanation = kFollowJumpsExplanation;
    request.filter = "Eigen Vectors (*.egn)|*.egn||";
    request.defaultExtension = "egn";
    request.mustExist = true;
    return ChooseFile(dialog, request);
  };
  host.endDialog = [dialog] { dialog->accept(); };
  return host;
}
