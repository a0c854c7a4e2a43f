/*
 * Wraps Qt's event dispatch so that an exception escaping any handler becomes an internal-error
 * message box and an unhandled event.
 */
#include "ui/pelk_application.h"

#include <exception>

#include "platform/captured_failure.h"
#include "platform/messages.h"

PelkApplication::PelkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PelkApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowText(InternalErrorText(std::current_exception()), MB_ICONHAND);
    return false;
  }
}
