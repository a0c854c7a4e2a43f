// The help pages as installed beside the program: every page a dialog or a
// command opens exists, every link between pages leads to a page; F1 in a
// dialog opens its page, and a page that is not installed is reported with
// the path that was looked for.
#include "ui/help.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBrowser>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/recording_sink.h"
#include "ui/options_dialog.h"
#include "ui_test_support.h"

namespace {

// The pages installed with the program in the build tree.
std::string InstalledHelp() { return std::string(std::getenv("PELK_BIN")) + "/Help/"; }

using uitest::ReadText;

TEST(Help, EveryPageOfTheProgramIsInstalledAndEveryLinkLeadsToAPage) {
  const std::string folder = InstalledHelp();
  const char* pages[] = {"",
                         kHelpPatternDialog,
                         kHelpNewPolyad,
                         kHelpNewTransition,
                         kHelpOptions,
                         kHelpIntensityFit,
                         kHelpPositionFit,
                         kHelpSummary,
                         kHelpDeletePolyad,
                         kHelpDeleteTransition,
                         kHelpLevelInfo,
                         kHelpFitStatistics,
                         kHelpCommutators,
                         kHelpCombinationalDifferences,
                         kHelpBuildParameters,
                         kHelpBinaryToAscii,
                         kHelpComments,
                         kHelpPenWidths,
                         kHelpTables,
                         kHelpViewPolyads,
                         kHelpFitManager,
                         kHelpProgress};
  for (const char* page : pages) {
    const std::string file = HelpPageFile(folder, page);
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_NE(ReadText(file).find("<title>"), std::string::npos) << file;
  }
  const QRegularExpression link("href=\"([^\"#]+)");
  int links = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    const QString text = QString::fromStdString(ReadText(entry.path().string()));
    for (auto match = link.globalMatch(text); match.hasNext();) {
      const std::filesystem::path target = entry.path().parent_path() / match.next().captured(1).toStdString();
      EXPECT_TRUE(std::filesystem::is_regular_file(target)) << entry.path() << " -> " << target;
      ++links;
    }
  }
  EXPECT_GT(links, 40);
}

// A reader who starts at the contents finds every installed page by its
// links, the console tools' page among them.
TEST(Help, EveryInstalledPageIsReachedFromTheContents) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::canonical(InstalledHelp());
  const QRegularExpression link("href=\"([^\"#]+)");
  std::set<fs::path> reached{folder / "index.htm"};
  std::vector<fs::path> open{folder / "index.htm"};
  while (!open.empty()) {
    const fs::path page = open.back();
    open.pop_back();
    const QString text = QString::fromStdString(ReadText(page.string()));
    for (auto match = link.globalMatch(text); match.hasNext();) {
      const fs::path target = (page.parent_path() / match.next().captured(1).toStdString()).lexically_normal();
      if (fs::is_regular_file(target) && reached.insert(target).second) open.push_back(target);
    }
  }
  std::vector<std::string> unreached;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".htm" && !reached.count(entry.path().lexically_normal()))
      unreached.push_back(entry.path().string());
  EXPECT_TRUE(unreached.empty()) << "not reached from the contents: " << ::testing::PrintToString(unreached);
  EXPECT_TRUE(reached.count(folder / "html1" / "console_tools.htm"));
}

TEST(Help, APageIsShownInTheHelpWindowOfTheDialogThatAsked) {
  uitest::App();
  COptions dialog(OptionValues{}, nullptr);
  QWidget* browser = OpenHelpBrowser(&dialog, HelpPageFile(InstalledHelp(), kHelpOptions));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->window(), browser);
  EXPECT_EQ(browser->parentWidget(), &dialog);  // usable while the dialog is modal
  auto* text = browser->findChild<QTextBrowser*>("helpText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->documentTitle(), "Options");
  EXPECT_TRUE(text->toPlainText().contains("Diagonalisation Program"));
  // A second page reuses the window.
  EXPECT_EQ(OpenHelpBrowser(&dialog, HelpPageFile(InstalledHelp(), "")), browser);
  EXPECT_EQ(text->documentTitle(), "PELK Help");
}

TEST(Help, F1InADialogLooksBesideTheProgramAndNamesThePathWhenThePageIsMissing) {
  uitest::App();
  ScopedRecordingSink sink;
  COptions dialog(OptionValues{}, nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog;
  // This test program has no help beside it (the program's are in bin/Help).
  const std::string expected = HelpPageFile(HelpFolder(), kHelpOptions);
  ASSERT_FALSE(std::filesystem::exists(expected));
  for (auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_F1, modifiers);
    QApplication::sendEvent(focus, &press);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, modifiers);
    QApplication::sendEvent(focus, &key);
  }
  ASSERT_EQ(sink->Texts().size(), 2u);
  EXPECT_EQ(sink->Texts()[0], "The help page is not installed: '" + expected + "' was not found.");
  EXPECT_EQ(sink->Texts()[0].find(".chm"), std::string::npos);
}

}  // namespace
