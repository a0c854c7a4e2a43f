// Every dialog's help page, as installed beside the program, names what the
// dialog shows: its title, every label, check box, button and group, and
// the choices of its fixed lists. Each dialog is built as the program
// builds it and asked which page its F1 opens; the page's text is compared
// as a reader sees it (tags and entities resolved, white space collapsed).
// Each dialog is also wide enough for its title in the window frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <fstream>
#include <memory>
#include <sstream>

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

// The text of an installed page as a reader sees it.
QString PageText(const std::string& page) {
  const std::string file = HelpPageFile(std::string(std::getenv("PELK_BIN")) + "/Help/", page);
  std::ifstream in(file);
  std::stringstream html;
  html << in.rdbuf();
  EXPECT_FALSE(html.str().empty()) << file;
  QTextDocument document;
  document.setHtml(QString::fromStdString(html.str()));
  return Collapsed(document.toPlainText());
}

class HelpPages : public uitest::DyadProjectTest {
 protected:
  // Checks one dialog: its page names everything it shows, and its title
  // fits in the frame.
  void Check(const char* name, QWidget& dialog) {
    const QString page = dialog.property(kHelpPageProperty).toString();
    ASSERT_FALSE(page.isEmpty()) << name << " opens no help page";
    const QString text = PageText(page.toStdString());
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

}  // namespace
