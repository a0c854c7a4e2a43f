// The Model and Options commands' effect on a project: what they store,
// which statuses they lower, and what they refuse; the enabled state of the
// view commands; the view's diagram extent and scrolling steps.
#include "ui/model_edits.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>

#include "platform/recording_sink.h"
#include "project/calculation_road.h"
#include "project/pelk_doc.h"
#include "tests/project/steps_test_support.h"
#include "ui/command_ids.h"
#include "ui/new_polyad_dialog.h"
#include "ui/new_transition_dialog.h"
#include "ui/update_rules.h"
#include "ui/view_layout.h"

namespace {

// A project of `statuses.size()` polyads (the last two adding their
// parameters to the top one) and the given transitions, everything at the
// given statuses.
class Project : public ::testing::Test {
 protected:
  void Build(const std::vector<int>& polyadStatuses, const std::vector<std::array<int, 3>>& transitions) {
    for (size_t i = 0; i < polyadStatuses.size(); ++i) {
      CPolyad& p = *doc.AddPolyad();
      p.m_nNumber = static_cast<int>(doc.m_polyads.size()) - 1;
      p.m_strName = "P" + std::to_string(p.m_nNumber);
      p.m_strParFile = p.m_strName + ".par";
      p.m_nJMax = 10;
      p.m_nOrder = 4;
      p.m_bAddToUpper = p.m_nNumber > 0 ? 1 : 0;
      p.m_nStatus = polyadStatuses[i];
    }
    for (const auto& [lower, upper, status] : transitions) {
      CTransition& t = *doc.AddTransition();
      t.m_nLower = lower;
      t.m_nUpper = upper;
      t.m_strName = "T" + std::to_string(lower) + std::to_string(upper);
      t.m_strParFile = t.m_strName + ".par";
      t.m_nDipoleOrder = 1;
      t.m_nStatus = status;
    }
    doc.SetModifiedFlag(false);
  }
  std::vector<int> PolyadStatuses() const {
    std::vector<int> s;
    for (const auto& p : doc.m_polyads) s.push_back(p->m_nStatus);
    return s;
  }
  std::vector<int> TransitionStatuses() const {
    std::vector<int> s;
    for (const auto& t : doc.m_transitions) s.push_back(t->m_nStatus);
    return s;
  }

  CPELKDoc doc;
  ScopedRecordingSink sink;
};

TEST_F(Project, PolyadUpdatesLowerTheStatusesTheirChangeMakesStale) {
  Build({4, 4, 4}, {{0, 1, 4}, {0, 2, 4}, {1, 1, 4}});
  PolyadFields f = FieldsOf(*doc.m_polyads[1]);
  f.jMax = 12;  // stale: the polyad's matrix elements and its transitions
  EXPECT_TRUE(UpdatePolyadFromFields(doc, *doc.m_polyads[1], f));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 1, 4}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{1, 4, 1}));
  EXPECT_EQ(doc.m_polyads[1]->m_nJMax, 12);

  f = FieldsOf(*doc.m_polyads[0]);
  f.order = 6;  // a new order: every operator set is stale
  EXPECT_TRUE(UpdatePolyadFromFields(doc, *doc.m_polyads[0], f));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{1, 2, 1}));
}

TEST_F(Project, RenamingChangesNoStatusButMarksTheProjectModified) {
  Build({3, 2}, {{0, 1, 3}});
  PolyadFields f = FieldsOf(*doc.m_polyads[0]);
  f.name = "Ground";
  EXPECT_TRUE(UpdatePolyadFromFields(doc, *doc.m_polyads[0], f));
  TransitionFields t = FieldsOf(*doc.m_transitions[0]);
  t.name = "Band";
  EXPECT_TRUE(UpdateTransitionFromFields(doc, *doc.m_transitions[0], t));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{3, 2}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{3}));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.m_polyads[0]->m_strName, "Ground");

  doc.SetModifiedFlag(false);
  EXPECT_FALSE(UpdatePolyadFromFields(doc, *doc.m_polyads[0], FieldsOf(*doc.m_polyads[0])));
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(Project, ANewParameterFileOfTheTopPolyadGoesToThePolyadsThatAddTheirs) {
  Build({4, 4, 4}, {{0, 2, 4}});
  doc.m_polyads[1]->m_bAddToUpper = 0;  // keeps its own file
  PolyadFields f = FieldsOf(*doc.m_polyads[2]);
  f.parFile = "/data/new.par";
  DerivePolyadFileNames(f, true);
  EXPECT_TRUE(UpdatePolyadFromFields(doc, *doc.m_polyads[2], f));
  EXPECT_EQ(doc.m_polyads[2]->m_strEgnFile, "/data/new.egn");
  EXPECT_EQ(doc.m_polyads[1]->m_strParFile, "P1.par");
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{2}));
}

TEST_F(Project, DeletingAPolyadAsksOnceForItsTransitions) {
  Build({4, 4, 4}, {{0, 2, 4}, {1, 2, 4}, {2, 2, 4}, {0, 1, 4}});
  sink->Answer({IDCANCEL});
  EXPECT_FALSE(DeletePolyadAt(doc, 2));
  EXPECT_EQ(sink->Last(), "Delete all(3) transitions for this polyad ?");
  EXPECT_EQ(doc.m_polyads.size(), 3u);

  sink->Answer({IDOK});
  EXPECT_TRUE(DeletePolyadAt(doc, 2));
  ASSERT_EQ(doc.m_transitions.size(), 1u);
  EXPECT_EQ(doc.m_transitions[0]->m_strName, "T01");
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{2}));
  EXPECT_EQ(doc.m_polyads.back()->m_nStatus, 0);  // the new top polyad
}

// A C2v project of the ground state and nu2, the ground state adding its
// parameters to the file of nu2, with fitted values in Nu2.par. Deleting
// Nu2 gives the ground state a file of its own that holds the values of
// its operators; Nu2.par stays as it was, and the next Build's parameters
// step asks nothing and rewrites no file.
TEST(PolyadDeletion, TheRemainingPolyadKeepsItsFittedValuesInAFileOfItsOwn) {
  ScopedRecordingSink sink;
  doctest::UseCommittedTables();
  stepstest::StepProject project(g_TablesDir, [](CPELKDoc& doc) {
    ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 1700.0, 300.0, "C2v",
                                      "3657.0|1595.0|3756.0", "1|1|4", "1|1|1|1"),
              1);
  });
  CPELKDoc& doc = project.doc;
  for (const char* name : {"Ground", "Nu2"}) {
    CPolyad* p = stepstest::AddStepPolyad(doc, static_cast<int>(doc.m_polyads.size()), 2, 4);
    p->m_strName = name;
    p->m_bAddToUpper = 1;  // as a new polyad has it
    for (auto [field, extension] : {std::pair{&p->m_strParFile, ".par"},
                                    {&p->m_strFunFile, ".fun"},
                                    {&p->m_strMteFile, ".mte"},
                                    {&p->m_strEgnFile, ".egn"},
                                    {&p->m_strElvFile, ".elv"}})
      *field = std::string(name) + extension;
  }
  doc.ShareTopParameterFile();
  ASSERT_EQ(doc.m_polyads[0]->m_strParFile, "Nu2.par");
  project.Save();
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kParameters), 1) << sink->Last();

  // Fitted values: operator i holds (i + 1) / 2 with flag 1.
  COperatorSet fitted = stepstest::ReadValues(project.File("Nu2.par"));
  for (int i = 0; i < fitted.nTensors; ++i) {
    fitted.pFreedom[static_cast<size_t>(i)] = 1;
    fitted.pValues[static_cast<size_t>(i)] = 0.5 * (i + 1);
  }
  fitted.path = project.File("Nu2.par");
  ASSERT_EQ(WriteParameterFile(fitted, 6), 1);
  const std::string nu2Text = doctest::ReadText(project.File("Nu2.par"));

  sink->Clear();
  ASSERT_TRUE(DeletePolyadAt(doc, 1));
  ASSERT_EQ(doc.m_polyads.size(), 1u);
  const CPolyad& ground = *doc.m_polyads[0];
  EXPECT_EQ(ground.m_strParFile, "Ground.par");
  EXPECT_EQ(ground.m_nStatus, kStatusParameters);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_NE(sink->Last().find("Ground now takes its parameters from a file of its own, Ground.par, made with the "
                              "flags and values of Nu2.par"),
            std::string::npos)
      << sink->Last();
  EXPECT_EQ(doctest::ReadText(project.File("Nu2.par")), nu2Text);

  // Every operator of the ground state took the value of the same operator
  // in Nu2.par.
  const COperatorSet own = stepstest::ReadValues(project.File("Ground.par"));
  ASSERT_GT(own.nTensors, 0);
  EXPECT_LT(own.nTensors, fitted.nTensors);
  for (int j = 0; j < own.nTensors; ++j) {
    SCOPED_TRACE(j);
    const int i = static_cast<int>(own.pValues[static_cast<size_t>(j)] * 2.0 + 0.5) - 1;
    ASSERT_GE(i, 0);
    ASSERT_LT(i, fitted.nTensors);
    EXPECT_EQ(own.pFreedom[static_cast<size_t>(j)], 1);
    const TensorOperator& a = own.pTensors[static_cast<size_t>(j)];
    const TensorOperator& b = fitted.pTensors[static_cast<size_t>(i)];
    EXPECT_EQ((std::array<int, 7>{a.J(), a.K(), a.N(), a.GR(), a.G(), a.order(), a.vMinus()}),
              (std::array<int, 7>{b.J(), b.K(), b.N(), b.GR(), b.G(), b.order(), b.vMinus()}));
    EXPECT_EQ(FormatTreeLeaves(own, a), FormatTreeLeaves(fitted, b));
  }

  // The next Build's parameters step has nothing to write.
  const std::string groundText = doctest::ReadText(project.File("Ground.par"));
  sink->Clear();
  ASSERT_EQ(doc.VerifyProjectStatus(), 1);
  ASSERT_EQ(doc.BuildParameters(0), 1);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  EXPECT_EQ(doctest::ReadText(project.File("Ground.par")), groundText);
  EXPECT_EQ(doctest::ReadText(project.File("Nu2.par")), nu2Text);
}

TEST_F(Project, TransitionsAreRefusedWithoutTwoPolyadsDownwardsOrTwice) {
  Build({0}, {});
  TransitionFields f;
  f.name = "P0_P0";
  EXPECT_EQ(AddTransitionFromFields(doc, f), nullptr);
  EXPECT_EQ(sink->Last().rfind("Can't add this transition: a project needs at least two polyads", 0), 0u)
      << sink->Last();

  Build({0}, {{0, 1, 0}});  // a second polyad
  f.lower = 1;
  f.upper = 0;
  EXPECT_EQ(AddTransitionFromFields(doc, f), nullptr);
  f.lower = 0;
  f.upper = 1;
  EXPECT_EQ(AddTransitionFromFields(doc, f), nullptr);
  EXPECT_EQ(sink->Count(), 3u);
  f.upper = 0;
  ASSERT_NE(AddTransitionFromFields(doc, f), nullptr);
  EXPECT_EQ(doc.m_transitions.back()->m_nUpper, 0);
  EXPECT_EQ(sink->Count(), 3u);
}

TEST_F(Project, TransitionUpdatesResetOrLowerItsStatus) {
  Build({4, 4}, {{0, 1, 4}});
  CTransition& t = *doc.m_transitions[0];
  // A use of observed data stored as 2 (by another program) is shown
  // ticked, and OK with the box as shown changes nothing.
  CPolyad& p = *doc.m_polyads[1];
  t.m_bUseObserved = p.m_bUseObserved = 2;
  t.m_strExpFile = "lines.exp";
  p.m_strObsLevelsFile = "levels.elv";
  TransitionFields shown = FieldsOf(t);
  PolyadFields shownPolyad = FieldsOf(p);
  EXPECT_TRUE(shown.useObservedFile);
  EXPECT_TRUE(shownPolyad.useObserved);
  shown.useObservedFile = shownPolyad.useObserved = true;  // as the dialogs give a ticked box back
  EXPECT_FALSE(UpdateTransitionFromFields(doc, t, shown));
  EXPECT_FALSE(UpdatePolyadFromFields(doc, p, shownPolyad));
  EXPECT_EQ(t.m_nStatus, 4);
  EXPECT_EQ(p.m_nStatus, 4);
  t.m_bUseObserved = p.m_bUseObserved = 0;
  t.m_strExpFile.clear();
  TransitionFields f = FieldsOf(t);
  f.expFile = "lines.exp";
  f.useObservedFile = 1;
  EXPECT_TRUE(UpdateTransitionFromFields(doc, t, f));
  EXPECT_EQ(t.m_nStatus, 3);
  f.dipoleOrder = 2;
  EXPECT_TRUE(UpdateTransitionFromFields(doc, t, f));
  EXPECT_EQ(t.m_nStatus, 0);
}

// Observed lines or levels attached, detached or replaced lower the
// listings that show their differences: the transition's predictions and
// the energy levels of the polyads whose levels they derive (the upper
// polyad of a transition from the polyad just below, and every polyad
// above it).
TEST_F(Project, ObservedDataChangesLowerTheListingsThatShowThem) {
  Build({4, 4, 4}, {{0, 1, 4}, {1, 2, 4}, {0, 2, 4}});
  CTransition& t01 = *doc.m_transitions[0];
  TransitionFields f = FieldsOf(t01);
  f.expFile = "lines.exp";
  f.useObservedFile = 1;
  EXPECT_TRUE(UpdateTransitionFromFields(doc, t01, f));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 3, 3}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{3, 4, 4}));

  // A transition that skips a polyad derives no level.
  for (auto& p : doc.m_polyads) p->m_nStatus = 4;
  CTransition& t02 = *doc.m_transitions[2];
  f = FieldsOf(t02);
  f.expFile = "skipping.exp";
  f.useObservedFile = 1;
  EXPECT_TRUE(UpdateTransitionFromFields(doc, t02, f));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 4, 4}));

  // Deleted with its lines, a transition takes their differences along.
  doc.m_transitions[1]->m_bUseObserved = 1;
  ASSERT_TRUE(DeleteTransitionAt(doc, 1));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 4, 3}));

  // Observed levels of polyad 1: its levels and those above.
  for (auto& p : doc.m_polyads) p->m_nStatus = 4;
  PolyadFields levels = FieldsOf(*doc.m_polyads[1]);
  levels.useObserved = 1;
  levels.observedFile = "levels.elv";
  EXPECT_TRUE(UpdatePolyadFromFields(doc, *doc.m_polyads[1], levels));
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 3, 3}));

  // A new transition with observed lines.
  for (auto& p : doc.m_polyads) p->m_nStatus = 4;
  doc.m_transitions.erase(doc.m_transitions.begin());
  TransitionFields added;
  added.lower = 0;
  added.upper = 1;
  added.name = "T01";
  added.useObservedFile = 1;
  added.expFile = "lines.exp";
  ASSERT_NE(AddTransitionFromFields(doc, added), nullptr);
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 3, 3}));
}

TEST_F(Project, OptionsLowerTheStatusesOfWhatTheyChange) {
  Build({4, 4}, {{0, 1, 4}});
  OptionValues v = OptionsOf(doc);
  v.temperature = 150.0;
  v.format = 1;
  ApplyOptions(doc, v);
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 4}));
  EXPECT_EQ(TransitionStatuses(), (std::vector<int>{2}));
  EXPECT_TRUE(doc.IsModified());

  // A declined beta change keeps everything; the kernel count is stored
  // without marking the project modified.
  doc.SetModifiedFlag(false);
  v = OptionsOf(doc);
  v.useBeta = 0;
  v.ompKernels = 4;
  sink->Answer({IDNO});
  ApplyOptions(doc, v);
  EXPECT_EQ(doc.m_bUseBeta, 1);
  EXPECT_EQ(doc.m_nOmpKernels, 4);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{4, 4}));

  sink->Answer({IDYES});
  ApplyOptions(doc, v);
  EXPECT_EQ(doc.m_bUseBeta, 0);
  EXPECT_EQ(PolyadStatuses(), (std::vector<int>{1, 1}));

  // The expert trio only on Yes.
  v = OptionsOf(doc);
  v.diagProgram = 2;
  sink->Answer({IDCANCEL});
  ApplyOptions(doc, v);
  EXPECT_EQ(doc.m_nDiagProgram, 0);
  sink->Answer({IDYES});
  ApplyOptions(doc, v);
  EXPECT_EQ(doc.m_nDiagProgram, 2);
}

// The options the steps read lower the statuses of the files written with
// their previous values; the expert ones only once applied.
TEST_F(Project, OptionsTheStepsReadLowerTheirFiles) {
  struct Case {
    const char* what;
    std::function<void(OptionValues&)> change;
    std::vector<int> polyads, transitions;
  };
  const Case cases[] = {
      {"J minimum", [](OptionValues& v) { v.jMinFunction = 2; }, {1, 1}, {1}},
      {"maximum rotational degree", [](OptionValues& v) { v.maxRotDegree = 4; }, {0, 0}, {0}},
      {"operator field length", [](OptionValues& v) { v.operatorFieldLength = 8; }, {3, 3}, {4}},
      {"diagonalisation", [](OptionValues& v) { v.diagProgram = 2; }, {2, 2}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build({4, 4}, {{0, 1, 4}});
    OptionValues v = OptionsOf(doc);
    c.change(v);
    sink->Answer({IDYES});
    ApplyOptions(doc, v);
    EXPECT_EQ(PolyadStatuses(), c.polyads);
    EXPECT_EQ(TransitionStatuses(), c.transitions);
    EXPECT_TRUE(doc.IsModified());
    doc.m_polyads.clear();
    doc.m_transitions.clear();
  }
}

TEST_F(Project, CommandsAreEnabledByTheStateOfTheProject) {
  EXPECT_TRUE(ViewCommandEnabled(ID_MODEL_NEW_PATTERN, doc));
  EXPECT_FALSE(ViewCommandEnabled(ID_MODEL_ADD_POLYAD, doc));
  EXPECT_FALSE(ViewCommandEnabled(ID_CALCULUS_VERIFY_STATUS, doc));
  EXPECT_TRUE(ViewCommandEnabled(ID_MODEL_COMMENTS, doc));
  Build({3, 2}, {});
  EXPECT_TRUE(ViewCommandEnabled(ID_MODEL_ADD_TRANSITION, doc));
  EXPECT_TRUE(ViewCommandEnabled(ID_CALCULUS_EIGENVECTORS, doc));
  EXPECT_FALSE(ViewCommandEnabled(ID_CALCULUS_PARTITION_FUNCTION, doc));
  EXPECT_FALSE(ViewCommandEnabled(ID_MODEL_TRANSITION_PROPERTIES, doc));
  doc.m_polyads[1]->m_nStatus = 3;
  EXPECT_TRUE(ViewCommandEnabled(ID_CALCULUS_PARTITION_FUNCTION, doc));
  EXPECT_FALSE(ViewCommandEnabled(ID_FIT_INTENSITIES, doc));  // no transition yet
  Build({}, {{0, 1, 3}});
  EXPECT_TRUE(ViewCommandEnabled(ID_FIT_INTENSITIES, doc));
  doc.m_transitions[0]->m_nStatus = 2;
  EXPECT_FALSE(ViewCommandEnabled(ID_CALCULUS_PREDICTIONS, doc));
}

TEST(FileNames, FollowTheNameOrTheChosenParameterFile) {
  struct Case {
    std::string name, par;
    bool chosen;
    std::string expectPar, expectEgn;
  } cases[] = {
      {"P2", "", false, "P2.par", "P2.egn"},
      {"P2", "/x/ham.PAR", true, "/x/ham.PAR", "/x/ham.egn"},
      {"P2", "/x/base", true, "/x/base", "/x/base.egn"},
  };
  for (const Case& c : cases) {
    PolyadFields f;
    f.name = c.name;
    f.parFile = c.par;
    DerivePolyadFileNames(f, c.chosen);
    EXPECT_EQ(f.parFile, c.expectPar);
    EXPECT_EQ(f.egnFile, c.expectEgn);
    TransitionFields t;
    t.name = c.name;
    t.parFile = c.par;
    DeriveTransitionFileNames(t, c.chosen);
    EXPECT_EQ(t.parFile, c.expectPar);
    EXPECT_EQ(t.tirFile, c.expectEgn.substr(0, c.expectEgn.size() - 3) + "tir");
  }
  EXPECT_FALSE(ParameterFileChosen("Ground", "ground.PAR"));
  EXPECT_TRUE(ParameterFileChosen("Ground", "other.par"));
}

TEST(ViewGeometry, DiagramExtentTruncatesLikeIntegerArithmetic) {
  const PainterRect r = DiagramExtent(100, 15, 3, 2);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.right, 3 * (100 + 6) + 60);
  EXPECT_EQ(r.bottom, -9 - 90 - 1);  // (-90)/10, 3*15*2, 3/2
}

TEST(ViewGeometry, ScrollStepsAreFractionsOfTheHiddenExtent) {
  struct Case {
    ScrollCode code;
    int thumb, hidden, position, offset;
    bool moved;
    int expectPosition, expectOffset;
  } cases[] = {
      {ScrollCode::kLineForward, 0, 500, 0, 0, true, 10, 5},          // a hundredth
      {ScrollCode::kPageForward, 0, 500, 0, 0, true, 100, 50},        // a tenth
      {ScrollCode::kLineForward, 0, 50, 0, 0, true, 20, 1},           // at least one unit
      {ScrollCode::kLineBack, 0, 500, 0, 0, false, 0, 0},             // already at the start
      {ScrollCode::kLineForward, 0, 0, 0, 0, false, 0, 0},            // nothing hidden
      {ScrollCode::kPageBack, 0, 500, 40, 20, true, 0, 0},            // clamped at the start
      {ScrollCode::kPageForward, 0, 500, 990, 495, true, 1000, 500},  // clamped at the end
      {ScrollCode::kThumbPosition, 250, 400, 0, 0, true, 250, 100},
      {ScrollCode::kOther, 250, 400, 0, 0, false, 0, 0},  // tracking does not scroll
  };
  for (const Case& c : cases) {
    ScrollBarState s{0, 1000, c.position, c.offset};
    EXPECT_EQ(ApplyScroll(c.code, c.thumb, c.hidden, s), c.moved) << static_cast<int>(c.code);
    EXPECT_EQ(s.position, c.expectPosition) << static_cast<int>(c.code);
    EXPECT_EQ(s.offset, c.expectOffset) << static_cast<int>(c.code);
  }
}

}  // namespace
