// The desktop program's message sink: every message and question is shown
// in a message box with the application's title. A call from a worker thread
// is handed to the user-interface thread and waits there for the answer.
#pragma once

#include <QFontMetrics>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "ui/message_box.h"

inline constexpr const char* kApplicationTitle = "PELK";

// Shows a message box (MessageBox: its text can be read whole, selected
// and copied) of an MB_* type over the active window (else the main
// window), which has the keyboard focus back afterwards; the ID* of the
// button pressed (Escape counts as Cancel, or No without Cancel).
int ShowMessageBox(const QString& text, unsigned type);
// The default button (Return) is the first, or the second with
// MB_DEFBUTTON2. The same with the texts of Yes, No and Cancel replaced by
// those of `buttons` (an empty text keeps the standard one): the first is
// then the default and, without a Cancel button, the answer of Escape. With
// `details`, the box offers them under Show Details.
int ShowMessageBoxWithButtons(const QString& text, unsigned type, const std::vector<std::string>& buttons,
                              const QString& details = QString());

class QtMessageSink : public MessageSink {
 public:
  // Shows a text of an MB_* type on the user-interface thread; returns the
  // ID* answer.
  using Presenter = std::function<int(const QString& text, unsigned type)>;

  // Create it on the user-interface thread, after the application object.
  // Without a presenter the messages go to ShowMessageBox.
  explicit QtMessageSink(Presenter presenter = {});
  ~QtMessageSink() override;

  int Show(const std::string& text, unsigned type) override;
  // With the default presenter the buttons carry the texts given; a
  // presenter of its own is asked as for Show.
  int ShowWithButtons(const std::string& text, unsigned type, const std::vector<std::string>& buttons) override;
  // With the default presenter the details are under Show Details; a
  // presenter of its own gets them below the text.
  int ShowWithDetails(const std::string& text, const std::string& details, unsigned type) override;
  std::string DetailsPlace() const override;

 private:
  // Runs `present` on the user-interface thread; the answer of a sink
  // without a user interface is the default one.
  int OnUiThread(const std::string& text, unsigned type, const std::function<int(const QString&)>& present);

  bool customPresenter_ = false;
  Presenter presenter_;
  std::unique_ptr<QObject> uiThreadContext_;
};
