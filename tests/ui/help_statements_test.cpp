// What the installed help pages say about the program, checked against the
// program on the bundled example: the pen widths are not saved, View
// Polyads lists what the page says from each dialog, Clean Up after Delete
// Polyad leaves the deleted polyad's files, and transitions are drawn as the
// pages say.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "tests/project/recording_painter.h"
#include "ui/help.h"
#include "ui/model_edits.h"
#include "ui/new_polyad_dialog.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;

// The text of an installed page of html1/ as a reader sees it.
std::string PageText(const std::string& page) { return uitest::InstalledPageText("html1/" + page).toStdString(); }

class HelpStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    uitest::UseCommittedTables();
    fs::copy_file(std::string(PELK_SOURCE_DIR) + "/examples/ch3d.plk", project_);
    ASSERT_EQ(doc_.OnOpenDocument(project_), 1);
    ASSERT_EQ(doc_.m_polyads.size(), 2u);
  }

  // The states View Polyads lists when `dialog` opens it.
  static std::string ListedStates(CNewPolyad& dialog) {
    std::string listed;
    uitest::WhenModal([&listed](QWidget* view) {
      listed = view->findChild<QPlainTextEdit*>("stateList")->toPlainText().toStdString();
      static_cast<QDialog*>(view)->accept();
    });
    dialog.OnView();
    return listed;
  }

  // The polyad numbers at the heads of the listed states.
  static std::set<int> Polyads(const std::string& listed) {
    std::set<int> numbers;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) numbers.insert(std::stoi(line));
    return numbers;
  }

  uitest::TempDir dir_;
  std::string project_ = dir_ / "ch3d.plk";
  ScopedRecordingSink sink_;
  CPELKDoc doc_;
};

TEST_F(HelpStatements, PenWidthsAreNotSavedWithTheProject) {
  const std::string page = PageText("pen_widths_dialog_box.htm");
  EXPECT_NE(page.find("They are not saved, neither in the project file nor in the program's settings"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("starts with the widths 2 and 5 and the thin pen"), std::string::npos) << page;
  doc_.m_nThinPenWidth = 7;
  doc_.m_nThickPenWidth = 12;
  doc_.m_bThickLine = 1;
  ASSERT_EQ(doc_.OnSaveDocument(project_), 1);
  CPELKDoc reopened;
  ASSERT_EQ(reopened.OnOpenDocument(project_), 1);
  EXPECT_EQ((std::vector<int>{reopened.m_nThinPenWidth, reopened.m_nThickPenWidth, reopened.m_bThickLine}),
            (std::vector<int>{2, 5, 0}));
}

TEST_F(HelpStatements, ViewPolyadsListsOnePolyadFromUpdateAndEveryPolyadFromAdd) {
  const std::string page = PageText("view_polyads_dialog_box.htm");
  EXPECT_NE(page.find("Opened from Update Polyad Properties (an existing polyad), the list holds only that polyad's "
                      "states. Opened from Add New Polyad, it lists the states of every polyad of the pattern"),
            std::string::npos)
      << page;
  // The example's pattern has the polyads 0 (ground state) and 1 (dyad).
  for (int polyad : {0, 1}) {
    CNewPolyad update(doc_, *doc_.m_polyads[static_cast<size_t>(polyad)], nullptr);
    EXPECT_EQ(Polyads(ListedStates(update)), (std::set<int>{polyad}));
  }
  CNewPolyad add(doc_, 2, nullptr);
  EXPECT_EQ(Polyads(ListedStates(add)), (std::set<int>{0, 1}));
}

TEST_F(HelpStatements, CleanUpLeavesTheFilesOfADeletedPolyad) {
  const std::string page = PageText("delete_polyad_dialog_box.htm");
  EXPECT_NE(page.find("Edit > Clean Up does not remove them: it deletes only the files of the polyads and transitions "
                      "still in the project"),
            std::string::npos)
      << page;
  for (const char* kinds : {"(*.par)", "(*.fun)", "(*.mte", "(*.egn)", "(*.elv)", "(*.par, *.mte, *.tir, *.prd)"})
    EXPECT_NE(page.find(kinds), std::string::npos) << kinds;
  const std::vector<std::string> dyad = {"Dyad.par", "Dyad.fun", "Dyad.mte", "Dyad.egn", "Dyad.elv"};
  const std::vector<std::string> band = {"Ground_Dyad.par", "Ground_Dyad.mte", "Ground_Dyad.tir", "Ground_Dyad.prd"};
  const std::vector<std::string> ground = {"Ground.fun", "Ground.mte", "Ground.egn", "Ground.elv"};
  for (const auto* files : {&dyad, &band, &ground})
    for (const std::string& file : *files) std::ofstream(dir_ / file) << "calculated";
  ASSERT_EQ(doc_.m_polyads[1]->m_strParFile, "Dyad.par");
  ASSERT_TRUE(DeletePolyadAt(doc_, 1));  // with its transition, after the question
  ASSERT_EQ(doc_.m_polyads.size(), 1u);
  ASSERT_TRUE(doc_.m_transitions.empty());
  sink_->Answer({IDYES, IDYES});  // the calculated files, and the matrix elements too
  doc_.OnCleanUp();
  for (const std::string& file : ground) EXPECT_FALSE(fs::exists(dir_ / file)) << file;
  for (const auto* files : {&dyad, &band})
    for (const std::string& file : *files) EXPECT_TRUE(fs::exists(dir_ / file)) << file;
}

// The example's band joins the ground state (polyad 0) and the dyad
// (polyad 1): it is drawn as an arrow (its shaft and the two strokes of its
// head); a transition within one polyad is drawn as an ellipse.
TEST_F(HelpStatements, TransitionsAreArrowsBetweenTwoPolyadsAndEllipsesWithinOne) {
  const std::string summary = PageText("user_interface_summary.htm");
  EXPECT_NE(summary.find("A transition between two polyads is an arrow down from the upper polyad's line to the lower "
                         "one's; a transition within one polyad is an ellipse at the end of its line."),
            std::string::npos)
      << summary;
  const std::string start = PageText("getting_started.htm");
  EXPECT_NE(start.find("an arrow per transition, down from its upper polyad to its lower one (a transition within "
                       "one polyad is an ellipse)"),
            std::string::npos)
      << start;
  for (const std::string& page : {summary, start}) EXPECT_EQ(page.find("ellipse per transition"), std::string::npos);

  const auto shapes = [](CTransition& transition) {
    RecordingPainter painter;
    const int size[2] = {200, 20};
    EXPECT_EQ(transition.Draw(painter, 2, 0, 0, 0, size), 1);
    std::string kinds;
    for (const auto& shape : painter.shapes) kinds += shape.kind;
    return kinds;
  };
  CTransition& band = *doc_.m_transitions[0];
  ASSERT_EQ(band.m_nLower, 0);
  ASSERT_EQ(band.m_nUpper, 1);
  EXPECT_EQ(shapes(band), "LLL");
  band.m_nLower = band.m_nUpper;
  EXPECT_EQ(shapes(band), "E");
}

}  // namespace
