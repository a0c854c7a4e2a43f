// Every dialog's help page, as installed beside the program, names what the
// dialog shows: its title, every label, check box, button and group, and
// the choices of its fixed lists. Each dialog is built as the program
// builds it and asked which page its F1 opens; the page's text is compared
// as a reader sees it (tags and entities resolved, white space collapsed).
// Each dialog is also wide enough for its title in the window frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "calc/binary_to_text.h"
#include "fit/fit_thread.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "program_dialogs.h"
#include "project/pelk_doc.h"
#include "ui/binary_to_ascii_dialog.h"
#include "ui/comments_dialog.h"
#include "ui/fit_manager_view.h"
#include "ui/help.h"
#include "ui/interrupt_dialog.h"
#include "ui/qt_message_sink.h"
#include "ui_test_support.h"

namespace {

// The lists whose choices are fixed (the others hold the project's polyads,
// transitions, J values or symmetries).
const QStringList kFixedLists = {"task", "dataType", "units", "format", "diagProgram", "type", "group"};

// The standard buttons every dialog has.
const QStringList kStandardButtons = {"OK", "Cancel"};

QString Collapsed(QString text) { return text.replace(QRegularExpression("\\s+"), " ").trimmed(); }

// A label as the page names it: without the keyboard-shortcut marks, the
// closing colon and the line breaks.
QString Shown(QString text) {
  text.replace("&&", "\x01").remove('&').replace("\x01", "&");
  text = Collapsed(text);
  if (text.endsWith(':')) text.chop(1);
  return text.trimmed();
}

// What a dialog shows: title, static labels (a label with an object name
// shows a value, except the tables dialog's prompt), buttons, groups and the
// choices of its fixed lists.
QStringList ShownTexts(QWidget& dialog) {
  QStringList texts{Shown(dialog.windowTitle())};
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->objectName().isEmpty() || label->objectName() == "prompt") texts << Shown(label->text());
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
    if (!kStandardButtons.contains(Shown(button->text()))) texts << Shown(button->text());
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) texts << Shown(box->title());
  for (QComboBox* list : dialog.findChildren<QComboBox*>())
    if (kFixedLists.contains(list->objectName()))
      for (int i = 0; i < list->count(); ++i) texts << Shown(list->itemText(i));
  texts.removeAll(QString());
  texts.removeDuplicates();
  return texts;
}

class HelpPages : public uitest::DyadProjectTest {
 protected:
  // Checks one dialog: its page names everything it shows, and its title
  // fits in the frame.
  void Check(const char* name, QWidget& dialog) {
    const QString page = dialog.property(kHelpPageProperty).toString();
    ASSERT_FALSE(page.isEmpty()) << name << " opens no help page";
    const QString text = uitest::InstalledPageText(page.toStdString());
    QStringList missing;
    for (const QString& shown : ShownTexts(dialog))
      if (!text.contains(shown)) missing << "\"" + shown + "\"";
    EXPECT_TRUE(missing.isEmpty()) << name << ": the page " << page.toStdString() << " does not name "
                                   << missing.join(", ").toStdString();
    ++checked_;
    const int title = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle());
    EXPECT_GE(std::max(dialog.minimumWidth(), dialog.minimumSizeHint().width()), title + 150)
        << name << ": the title \"" << dialog.windowTitle().toStdString() << "\" is cut in the frame";
  }

  int checked_ = 0;
};

TEST_F(HelpPages, EveryDialogsPageNamesWhatTheDialogShows) {
  const auto dialogs = uitest::ProgramDialogs(doc_);
  for (const auto& [name, make] : dialogs) {
    std::unique_ptr<QDialog> dialog = make();
    Check(name, *dialog);
  }
  CBinaryToASCII listing;
  BinaryToAsciiDialog binary(listing, nullptr);
  Check("Binary To ASCII", binary);
  std::string comments = "first line";
  CComments commentsDialog(comments, nullptr);
  Check("Edit Project Comments", commentsDialog);
  CInterrupt progress;
  Check("Interrupt", progress);
  progress.close();
  CInterruptModal manager("/p/report.out");
  QtFitManagerView view(manager, nullptr);
  Check("Fit Thread Manager", *view.Dialog());
  EXPECT_EQ(checked_, static_cast<int>(dialogs.size()) + 4);
}

// The interrupt question of the progress window and of the Fit Thread
// Manager, as the program shows it: the page that F1 opens in each window
// names every button of the question.
TEST_F(HelpPages, TheInterruptQuestionsPagesNameEachOfItsButtons) {
  const auto buttonsOfTheQuestion = [](QAbstractButton* interrupt) {
    const auto previous = SetMessageSink(std::make_shared<QtMessageSink>());
    QStringList buttons;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&buttons] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) continue;
        EXPECT_EQ(box->text(), "Do you really want to interrupt calculation");
        for (QAbstractButton* button : box->buttons()) buttons << Shown(button->text());
        box->button(QMessageBox::No)->click();
      }
    });
    watch.start(5);
    interrupt->click();
    SetMessageSink(previous);
    return buttons;
  };
  const auto checkPage = [](QWidget& window, const QStringList& buttons) {
    ASSERT_EQ(buttons.size(), 3) << buttons.join(", ").toStdString();
    const QString text = uitest::InstalledPageText(window.property(kHelpPageProperty).toString().toStdString());
    const qsizetype question = text.indexOf("\"Do you really want to interrupt calculation\"");
    ASSERT_GE(question, 0) << text.toStdString();
    // The sentences that follow the question.
    const QString answers = text.mid(question, 200);
    for (const QString& button : buttons)
      EXPECT_TRUE(answers.contains(QRegularExpression("\\b" + button + "\\b")))
          << window.windowTitle().toStdString() << ": " << button.toStdString()
          << " not named in: " << answers.toStdString();
  };
  CInterrupt progress;
  checkPage(progress, buttonsOfTheQuestion(progress.findChild<QAbstractButton*>("interrupt")));
  progress.close();
  CInterruptModal manager("/p/report.out");
  manager.m_bBusy = 1;  // a regression under way
  QtFitManagerView view(manager, nullptr);
  checkPage(*view.Dialog(), buttonsOfTheQuestion(view.Dialog()->findChild<QAbstractButton*>("interrupt")));
}

}  // namespace
