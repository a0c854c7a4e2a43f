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
#include <functional>
#include <memory>
#include <sstream>

#include "arith/group_table.h"
#include "calc/binary_to_text.h"
#include "fit/fit_thread.h"
#include "operators/table_commands.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "ui/binary_to_ascii_dialog.h"
#include "ui/build_parameters_dialog.h"
#include "ui/comb_diff_dialog.h"
#include "ui/comments_dialog.h"
#include "ui/commutators_dialog.h"
#include "ui/dialog_setup.h"
#include "ui/fit_manager_view.h"
#include "ui/help.h"
#include "ui/intensity_fit_dialog.h"
#include "ui/interrupt_dialog.h"
#include "ui/level_info_dialog.h"
#include "ui/model_dialog.h"
#include "ui/model_view_dialog.h"
#include "ui/new_polyad_dialog.h"
#include "ui/new_transition_dialog.h"
#include "ui/options_dialog.h"
#include "ui/pen_widths_dialog.h"
#include "ui/pick_dialogs.h"
#include "ui/posit_fit_dialog.h"
#include "ui/tables_dialog.h"
#include "ui/threshold_dialog.h"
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

class HelpPages : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    uitest::UseCommittedTables();
    previousProfile_ = SetAppProfile(std::make_shared<MemoryProfile>());
    doc_.OnNewDocument();
    ASSERT_EQ(LoadGroupTable(doc_.m_groupTable, g_TablesDir, "C3v"), 1);
    doc_.MakeCurrent();
    for (int i = 0; i < 2; ++i) {
      CPolyad& p = *doc_.AddPolyad();
      p.m_nNumber = i;
      p.m_strName = i ? "Dyad" : "Ground";
      p.m_nJMax = 3;
    }
    CTransition& t = *doc_.AddTransition();
    t.m_nLower = 0;
    t.m_nUpper = 1;
    t.m_strName = "Ground_Dyad";
  }
  void TearDown() override { SetAppProfile(previousProfile_); }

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

  std::shared_ptr<Profile> previousProfile_;
  ScopedRecordingSink sink_;
  CPELKDoc doc_;
  int checked_ = 0;
};

TEST_F(HelpPages, EveryDialogsPageNamesWhatTheDialogShows) {
  using Dialog = std::unique_ptr<QDialog>;
  const std::vector<std::pair<const char*, std::function<Dialog()>>> dialogs = {
      {"Setup Vibrational Pattern",
       [&]() -> Dialog {
         return std::make_unique<CModel>(nullptr, doc_.m_groupTable, doc_.m_pattern, doc_.m_nNuclearWeights);
       }},
      {"View Polyads", [&]() -> Dialog { return std::make_unique<CModelView>(doc_.m_pattern, true, -1, nullptr); }},
      {"View Polyads (accept)",
       [&]() -> Dialog { return std::make_unique<CModelView>(doc_.m_pattern, false, -1, nullptr); }},
      {"Add New Polyad", [&]() -> Dialog { return std::make_unique<CNewPolyad>(doc_, 2, nullptr); }},
      {"Update Polyad Properties",
       [&]() -> Dialog { return std::make_unique<CNewPolyad>(doc_, *doc_.m_polyads[1], nullptr); }},
      {"Add New Transition",
       [&]() -> Dialog { return std::make_unique<CNewTransition>(doc_.m_polyads, doc_.m_transitions, nullptr); }},
      {"Update Transition Properties",
       [&]() -> Dialog { return std::make_unique<CNewTransition>(doc_.m_polyads, *doc_.m_transitions[0], nullptr); }},
      {"Delete Polyad",
       [&]() -> Dialog { return std::make_unique<CDeletePolyad>(doc_.m_polyads, true, false, nullptr); }},
      {"Update Polyad",
       [&]() -> Dialog { return std::make_unique<CDeletePolyad>(doc_.m_polyads, false, true, nullptr); }},
      {"Delete Transition",
       [&]() -> Dialog { return std::make_unique<CDeleteTransition>(doc_.m_transitions, true, nullptr); }},
      {"Update Transition",
       [&]() -> Dialog { return std::make_unique<CDeleteTransition>(doc_.m_transitions, false, nullptr); }},
      {"Options", [&]() -> Dialog { return std::make_unique<COptions>(OptionValues{}, nullptr); }},
      {"Pen Widths", [&]() -> Dialog { return std::make_unique<CPenWidthsDlg>(2, 5, nullptr); }},
      {"Level Info", [&]() -> Dialog { return std::make_unique<CLevelInfoDialog>(nullptr, doc_); }},
      {"Combinational Differences",
       [&]() -> Dialog { return std::make_unique<CombDiffDialog>(doc_, "/p/project.plk", nullptr); }},
      {"Position Fit", [&]() -> Dialog { return std::make_unique<PositFitDialog>(doc_, nullptr); }},
      {"Intensity Fit", [&]() -> Dialog { return std::make_unique<IntensityFitDialog>(doc_, nullptr); }},
      {"Threshold", [&]() -> Dialog { return std::make_unique<CThresholdUndetermined>(nullptr); }},
      {"Commutators", [&]() -> Dialog { return std::make_unique<CommutatorsDialog>(nullptr); }},
      {"Build Parameters", [&]() -> Dialog { return std::make_unique<BuildParametersDialog>(nullptr); }},
      {"Tables 6G", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTable6G, "C3v", nullptr); }},
      {"Tables 9G", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTable9G, "C3v", nullptr); }},
      {"Tables Y", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableY, "C3v", nullptr); }},
      {"Tables X", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableX, "C3v", nullptr); }},
      {"Tables K", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableK, "C3v", nullptr); }},
  };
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
