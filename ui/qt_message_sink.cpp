/*
 * Maps the MB_* message types onto Qt message boxes and carries the sink's messages to the
 * user-interface thread. IconOf, ButtonsOf and AnswerOf turn type bits into Qt icons and buttons,
 * and the pressed button back into an ID* answer; ShowMessageBoxWithButtons builds the box from
 * them. QtMessageSink sends each kind of message through OnUiThread, which calls the presenter
 * directly on that thread, blocks a worker thread until it answers, and prints to stderr when
 * there is no application object.
 */
#include "ui/qt_message_sink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "ui/focus_return.h"

namespace {

QMessageBox::Icon IconOf(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ButtonsOf(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

int AnswerOf(int button, unsigned type) {
  switch (button) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    // Example: an MB_YESNO box shut by its window's close button answers IDNO, an MB_OK box IDOK,
    // any other type IDCANCEL.
    default:  // closed without a button
      return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : ((type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL);
  }
}

}  // namespace

int ShowMessageBox(const QString& text, unsigned type) { return ShowMessageBoxWithButtons(text, type, {}); }

int ShowMessageBoxWithButtons(const QString& text, unsigned type, const std::vector<std::string>& buttons,
                              const QString& details) {
  const FocusReturn focus;
  MessageBox box(IconOf(type), kApplicationTitle, text, ButtonsOf(type), focus.Window());
  if (!details.isEmpty()) box.setDetailedText(details);
  // The i-th text of `buttons` goes to Yes, No and Cancel in this order; texts past the third are
  // ignored and a button the type does not show is skipped, so with MB_OKCANCEL only Cancel can be
  // renamed. Example: MB_YESNO with {"Discard", "Keep"} makes Discard the default and, with no
  // Cancel, Escape's answer.
  const QMessageBox::StandardButton standard[] = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
  QAbstractButton* first = nullptr;
  for (size_t i = 0; i < buttons.size() && i < std::size(standard); ++i) {
    QAbstractButton* button = box.button(standard[i]);
    if (button == nullptr) continue;
    if (first == nullptr) first = button;
    if (!buttons[i].empty()) button->setText(QString::fromStdString(buttons[i]));
  }
  // Buttons that say what they do: the first is the safe one, the answer
  // of Return and, without Cancel, of Escape.
  if (first != nullptr) {
    box.setEscapeButton(box.button(QMessageBox::Cancel) != nullptr ? box.button(QMessageBox::Cancel) : first);
    box.setDefaultButton(static_cast<QPushButton*>(first));
  }
  // A default named by the type: Return answers No (or Cancel) there.
  if ((type & MB_DEFMASK) == MB_DEFBUTTON2) {
    // Example: with MB_DEFBUTTON2, MB_YESNO makes No the default and MB_OKCANCEL makes Cancel,
    // replacing the first button chosen above.
    if (auto* second = qobject_cast<QPushButton*>(
            box.button((type & MB_TYPEMASK) == MB_OKCANCEL ? QMessageBox::Cancel : QMessageBox::No)))
      box.setDefaultButton(second);
  }
  return AnswerOf(box.exec(), type);
}

QtMessageSink::QtMessageSink(Presenter presenter)
    : customPresenter_(static_cast<bool>(presenter)),
      presenter_(presenter ? std::move(presenter) : Presenter(ShowMessageBox)),
      uiThreadContext_(std::make_unique<QObject>()) {
  // The context object lives on the application's thread so that invokeMethod on it runs the call
  // there; with no application yet it stays where it was created.
  if (QCoreApplication::instance() != nullptr) uiThreadContext_->moveToThread(QCoreApplication::instance()->thread());
}

QtMessageSink::~QtMessageSink() = default;

int QtMessageSink::OnUiThread(const std::string& text, unsigned type,
                              const std::function<int(const QString&)>& present) {
  const QString message = QString::fromStdString(text);
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {  // no user interface (yet): the console's way
    std::fprintf(stderr, "%s\n", text.c_str());
    return DefaultAnswer(type);
  }
  // A blocking queued call to the thread one is already on would wait for itself, so the
  // user-interface thread presents directly.
  if (QThread::currentThread() == app->thread()) return present(message);
  // The default answer stands if the queued call does not run; the lambda may capture by reference
  // because the call blocks until it returns.
  int answer = DefaultAnswer(type);
  QMetaObject::invokeMethod(
      uiThreadContext_.get(), [&] { answer = present(message); }, Qt::BlockingQueuedConnection);
  return answer;
}

int QtMessageSink::Show(const std::string& text, unsigned type) {
  return OnUiThread(text, type, [&](const QString& message) { return presenter_(message, type); });
}

int QtMessageSink::ShowWithButtons(const std::string& text, unsigned type, const std::vector<std::string>& buttons) {
  // A presenter of its own gets only text and type, so the button texts are dropped.
  if (customPresenter_) return Show(text, type);
  return OnUiThread(text, type,
                    [&](const QString& message) { return ShowMessageBoxWithButtons(message, type, buttons); });
}

std::string QtMessageSink::DetailsPlace() const { return customPresenter_ ? "below" : "under Show Details"; }

int QtMessageSink::ShowWithDetails(const std::string& text, const std::string& details, unsigned type) {
  // Without an application the details are joined below the text, so the console line shows them
  // too.
  if (customPresenter_ || QCoreApplication::instance() == nullptr) return Show(text + "\n" + details, type);
  const QString detailed = QString::fromStdString(details);
  return OnUiThread(text, type,
                    [&](const QString& message) { return ShowMessageBoxWithButtons(message, type, {}, detailed); });
}
