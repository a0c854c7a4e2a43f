// The program's application object. An exception that a command lets
// escape into the event loop would end the process and lose every open
// project: it is shown as "Internal Error: ..." instead, and the event
// counts as not handled.
#pragma once

#include <QApplication>

class PelkApplication : public QApplication {
 public:
  PelkApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
