// The dialogs of the desktop program over one project, each built as the
// program builds it, in each of its modes: for the tests that go through
// every dialog. The dialogs that need more than the project (Binary To
// ASCII, the comments, the progress window and the Fit Thread Manager) are
// built by the tests themselves.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "operators/table_commands.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "ui/build_parameters_dialog.h"
#include "ui/comb_diff_dialog.h"
#include "ui/commutators_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/intensity_fit_dialog.h"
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

namespace uitest {

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;

// `doc` needs two polyads and a transition (MakeDyadProject).
inline std::vector<std::pair<const char*, DialogFactory>> ProgramDialogs(CPELKDoc& doc) {
  using Dialog = std::unique_ptr<QDialog>;
  // Each factory builds a fresh dialog on every call and holds `doc` by reference, so it must not
  // be called once `doc` is gone. The two update entries read m_polyads[1] and m_transitions[0],
  // which is why the project needs two polyads and a transition.
  return {
      {"Setup Vibrational Pattern",
       [&]() -> Dialog {
         // Unlike the other dialogs here, this one takes its parent first, then the project's
         // group table, vibrational pattern and nuclear weights.
         return std::make_unique<CModel>(nullptr, doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights);
       }},
      {"View Polyads", [&]() -> Dialog { return std::make_unique<CModelView>(doc.m_pattern, true, -1, nullptr); }},
      {"View Polyads (accept)",
       [&]() -> Dialog { return std::make_unique<CModelView>(doc.m_pattern, false, -1, nullptr); }},
      {"Add New Polyad", [&]() -> Dialog { return std::make_unique<CNewPolyad>(doc, 2, nullptr); }},
      {"Update Polyad Properties",
       [&]() -> Dialog { return std::make_unique<CNewPolyad>(doc, *doc.m_polyads[1], nullptr); }},
      {"Add New Transition", [&]() -> Dialog { return std::make_unique<CNewTransition>(doc, nullptr); }},
      {"Update Transition Properties",
       [&]() -> Dialog { return std::make_unique<CNewTransition>(doc, *doc.m_transitions[0], nullptr); }},
      {"Delete Polyad",
       [&]() -> Dialog { return std::make_unique<CDeletePolyad>(doc.m_polyads, true, false, nullptr); }},
      {"Update Polyad",
       [&]() -> Dialog { return std::make_unique<CDeletePolyad>(doc.m_polyads, false, true, nullptr); }},
      {"Delete Transition",
       [&]() -> Dialog { return std::make_unique<CDeleteTransition>(doc.m_transitions, true, nullptr); }},
      {"Update Transition",
       [&]() -> Dialog { return std::make_unique<CDeleteTransition>(doc.m_transitions, false, nullptr); }},
      {"Options", [&]() -> Dialog { return std::make_unique<COptions>(OptionValues{}, nullptr); }},
      {"Pen Widths", [&]() -> Dialog { return std::make_unique<CPenWidthsDlg>(2, 5, nullptr); }},
      {"Level Info", [&]() -> Dialog { return std::make_unique<CLevelInfoDialog>(nullptr, doc); }},
      {"Combinational Differences",
       [&]() -> Dialog { return std::make_unique<CombDiffDialog>(doc, "/p/project.plk", nullptr); }},
      {"Position Fit", [&]() -> Dialog { return std::make_unique<PositFitDialog>(doc, nullptr); }},
      {"Intensity Fit", [&]() -> Dialog { return std::make_unique<IntensityFitDialog>(doc, nullptr); }},
      {"Threshold", [&]() -> Dialog { return std::make_unique<CThresholdUndetermined>(nullptr); }},
      {"Commutators", [&]() -> Dialog { return std::make_unique<CommutatorsDialog>(nullptr); }},
      {"Build Parameters", [&]() -> Dialog { return std::make_unique<BuildParametersDialog>(nullptr); }},
      {"Tables 6G", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTable6G, "C3v", nullptr); }},
      {"Tables 9G", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTable9G, "C3v", nullptr); }},
      {"Tables Y", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableY, "C3v", nullptr); }},
      {"Tables X", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableX, "C3v", nullptr); }},
      {"Tables K", [&]() -> Dialog { return std::make_unique<CTablesDialog>(kTableK, "C3v", nullptr); }},
  };
}

// A test over the dyad project, with a profile of its own and its messages
// recorded.
class DyadProjectTest : public ::testing::Test {
 protected:
  // The order matters: the application object must exist before anything in a test makes a widget,
  // and the project is built only after the tables and the profile are in place.
  void SetUp() override {
    // Makes the application object if no earlier test has made it.
    App();
    UseCommittedTables();
    // Swaps in a fresh MemoryProfile and keeps the one it replaces, so TearDown can put that one
    // back and settings a test writes do not reach the next test.
    previousProfile_ = SetAppProfile(std::make_shared<MemoryProfile>());
    // A fatal failure here stops the test before its body runs, so no test works on a project
    // without the polyads and the transition that ProgramDialogs indexes.
    ASSERT_TRUE(MakeDyadProject(doc_));
  }
  // Undoes SetUp and whatever file chooser a test set, so each test starts from the same state.
  void TearDown() override {
    // An empty chooser sends later file requests back to the real file dialogs.
    SetFileChooser({});
    // Restores the profile saved in SetUp.
    SetAppProfile(previousProfile_);
  }

  // The profile that was current before SetUp, held until TearDown gives it back.
  std::shared_ptr<Profile> previousProfile_;
  // Declared before doc_, so it is made before the project and destroyed after it: messages the
  // project gives while it is built or torn down are still recorded.
  ScopedRecordingSink sink_;
  // Filled by MakeDyadProject in SetUp.
  CPELKDoc doc_;
};

}  // namespace uitest
