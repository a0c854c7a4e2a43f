// The Calculus commands on a C3v project of two polyads and a transition
// whose matrix-element files are written here (the first Hamiltonian
// operator diagonal with known values): the steps each command runs, the
// statuses it leaves, the files, the final save and "End of calculation",
// and the stop at the first step that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "calc/calculation_progress.h"
#include "project/calculation_road.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

constexpr double kB = 2.0;
const char* const kEnd = "End of calculation";

class CalculationRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tables_.BuildKTable(6, 4)) << sink_->Last();
    project_ = std::make_unique<StepProject>(tables_.path());
    AddStepPolyad(doc(), 0, 2, 3)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 1, 2)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    AddStepTransition(doc(), 0, 1, 0);
    project_->Save();
    ASSERT_EQ(doc().BuildParameters(1), 1);
    SetFirstParameter(File("P1.par"), kB);
    SetFirstParameter(File("T01.par"), 1.0);
    WriteDiagonalMatrElm(doc(), 0, 3, File("P1.par"), File("P0.mte"));
    WriteDiagonalMatrElm(doc(), 1, 2, File("P1.par"), File("P1.mte"));
    WriteTransitionMatrElm(doc(), 0, 3, 1, 2, File("T01.par"), File("T01.mte"));
    // As the matrix-element step leaves them.
    for (auto& p : doc().m_polyads) {
      p->m_nStatus = kStatusMatrixElements;
      p->m_tPar = Time("P1.par");
      p->m_tMte = Time(p->m_strMteFile);
    }
    CTransition& t = *doc().m_transitions[0];
    t.m_nStatus = kStatusMatrixElements;
    t.m_tPar = Time("T01.par");
    t.m_tMte = Time("T01.mte");
    project_->Save();
    sink_->Clear();
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }
  std::int64_t Time(const std::string& name) const {
    std::int64_t t = -1;
    FileModificationTime(File(name), t);
    return t;
  }
  int EndMessages() {
    int n = 0;
    for (const auto& e : sink_->Entries()) n += e.text == kEnd && e.type == MB_ICONINFORMATION;
    return n;
  }

  // The energies of an energy-levels file, and the energies expected of
  // polyad P: B times the diagonal values of its blocks.
  static std::multiset<long long> FileEnergies(const std::string& path) {
    std::multiset<long long> energies;
    std::istringstream in(doctest::ReadText(path));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      int index, P, J, N;
      char symmetry[8];
      double energy;
      if (std::sscanf(line.c_str(), "%d %d %d %7s %d %lf", &index, &P, &J, symmetry, &N, &energy) == 6)
        energies.insert(std::llround(energy * 1e5));
    }
    return energies;
  }
  std::multiset<long long> ExpectedEnergies(int P, int jMax) {
    std::multiset<long long> energies;
    for (const auto& [jg, range] : BlockRanges(BasisFunctions(doc(), P, jMax)))
      for (int k = 0; k < range.second - range.first; ++k)
        energies.insert(std::llround(kB * DiagonalValue(P, jg.first, jg.second, k) * 1e5));
    return energies;
  }

  ScopedRecordingSink sink_;
  StepTables tables_;
  std::unique_ptr<StepProject> project_;
};

TEST_F(CalculationRoadTest, BuildRunsTheLaterStepsAndSaves) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{kEnd});
  EXPECT_EQ(EndMessages(), 1);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(FileEnergies(File("P0.elv")), ExpectedEnergies(0, 3));
  EXPECT_EQ(FileEnergies(File("P1.elv")), ExpectedEnergies(1, 2));
  EXPECT_TRUE(doctest::Exists(File("T01.prd")));
  EXPECT_FALSE(doc().IsModified());
  EXPECT_GT(project_->ui.invalidations, 0);

  // Reopened, the project holds what the road left.
  CPELKDoc reopened;
  ASSERT_EQ(reopened.OnOpenDocument(File("project.plk")), 1);
  EXPECT_EQ(Statuses(reopened), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(reopened.m_polyads[1]->m_tElv, Time("P1.elv"));
  EXPECT_EQ(reopened.m_transitions[0]->m_tPrd, Time("T01.prd"));
  doc().MakeCurrent();

  // Nothing left to do: the road runs again without rewriting anything.
  doctest::SetFileTime(File("P0.elv"), Time("P0.elv"));
  sink_->Clear();
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{kEnd});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
}

TEST_F(CalculationRoadTest, SingleCommandsRunOneStepWithoutTheFinalSave) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kEigenVectors), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{kEnd});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 3}));
  EXPECT_FALSE(doctest::Exists(File("P0.elv")));
  EXPECT_TRUE(doc().IsModified());

  // The next command finds the document modified and asks to save it first.
  sink_->Clear();
  sink_->Answer({IDOK});
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kPredictions), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), (std::vector<std::string>{"Do you want save this project?", kEnd}));
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 4}));
  EXPECT_TRUE(doctest::Exists(File("T01.prd")));
  EXPECT_FALSE(doctest::Exists(File("P0.elv")));
}

TEST_F(CalculationRoadTest, ParametersCommandAsksOnceAndRewritesEveryFile) {
  sink_->Answer({IDNO});
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 1) << sink_->Last();
  EXPECT_EQ(sink_->Count(), 2u);
  EXPECT_EQ(sink_->Last(), kEnd);
  EXPECT_EQ(ReadValues(File("P1.par")).pValues[0], 0.0);
  EXPECT_EQ(ReadValues(File("T01.par")).pValues[0], 0.0);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{1, 1, 1}));

  sink_->Clear();
  SetFirstParameter(File("P1.par"), kB);
  sink_->Answer({IDYES, IDCANCEL});
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 0);
  EXPECT_EQ(EndMessages(), 0);
  EXPECT_EQ(ReadValues(File("P1.par")).pValues[0], kB);
}

TEST_F(CalculationRoadTest, AFailingStepEndsTheRoadWithoutMessageOrSave) {
  std::filesystem::remove(tables_.dir / "K_C3v.tbl");
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 0);
  EXPECT_EQ(EndMessages(), 0);
  ASSERT_EQ(sink_->Texts().size(), 1u);
  EXPECT_EQ(sink_->Last().rfind("The coefficient tables K_C3v.tbl, G6_C3v.tbl, Y_C3v.tbl and X_C3v.tbl of this "
                                "project's point group are missing from the tables folder '" +
                                    tables_.dir.str() + "'",
                                0),
            0u)
      << sink_->Last();
  EXPECT_FALSE(doctest::Exists(File("P0.egn")));
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
}

// Interrupts from the moment the coefficient tables start loading.
class InterruptWhileLoadingTables : public CalculationProgress {
 public:
  void ShowStep(const std::string& text) override { steps.push_back(text); }
  void ShowProgress(const std::string& text) override {
    texts.push_back(text);
    if (text == "loading the coefficient tables") loading = true;
  }
  int CheckInterrupt() override {
    pollsWhileLoading += loading;
    return loading ? 1 : 0;
  }
  std::vector<std::string> steps, texts;
  bool loading = false;
  int pollsWhileLoading = 0;
};

// The table load polls the interruption: the builder never reaches its next
// stage, no matrix-element file changes, and the command says what was kept.
TEST_F(CalculationRoadTest, AnInterruptWhileTheTablesLoadIsHonoured) {
  ASSERT_TRUE(tables_.BuildAll(6, 4, 1)) << sink_->Last();
  sink_->Clear();
  const std::string before = doctest::ReadText(File("P0.mte"));
  InterruptWhileLoadingTables progress;
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kRebuild, &progress), 0);
  EXPECT_GE(progress.pollsWhileLoading, 1);
  ASSERT_FALSE(progress.texts.empty());
  EXPECT_EQ(progress.texts.back(), "loading the coefficient tables");
  EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), "Matrix elements of polyad P0"),
            progress.steps.end());
  EXPECT_EQ(doctest::ReadText(File("P0.mte")), before);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(EndMessages(), 0);
  ASSERT_EQ(sink_->Texts().size(), 1u);
  EXPECT_EQ(sink_->Last(), InterruptedCalculationText(doc()));
  EXPECT_EQ(sink_->Last().rfind("Calculation interrupted.\nKept:\n  polyad P0: matrix elements\n", 0), 0u)
      << sink_->Last();
}

TEST_F(CalculationRoadTest, ARefusedSaveEndsTheCommandBeforeAnyStep) {
  doc().SetModifiedFlag();
  sink_->Answer({IDCANCEL});
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 0);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Do you want save this project?"});
  EXPECT_FALSE(doctest::Exists(File("P0.egn")));
}

// A project that can no longer be written (here its file has become a
// folder) stops the Build at the first save, with a message that names the
// project, its folder, the cause and the way out, and says that the
// calculation stopped; nothing ends as a success.
TEST_F(CalculationRoadTest, AProjectThatCannotBeSavedStopsTheBuildAndSaysWhy) {
  const std::string project = File("project.plk");
  std::filesystem::remove(project);
  std::filesystem::create_directories(project + "/x");
  const std::string failure = "Not able to write the project '" + project + "' in the folder '" +
                              project.substr(0, project.size() - std::string("/project.plk").size()) + "': ";
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 0);
  EXPECT_EQ(EndMessages(), 0);
  ASSERT_EQ(sink_->Count(), 1u);
  EXPECT_EQ(sink_->Last().rfind("The calculation stopped because the project could not be saved.\n" + failure, 0), 0u)
      << sink_->Last();
  EXPECT_NE(sink_->Last().find("(File > Save As)"), std::string::npos) << sink_->Last();
  EXPECT_EQ(sink_->Entries()[0].type & MB_ICONMASK, static_cast<unsigned>(MB_ICONHAND));
  EXPECT_FALSE(doctest::Exists(File("P0.egn")));

  // Nor does a Build whose steps all ran end as one when its final save
  // fails.
  sink_->Clear();
  EXPECT_EQ(FinishCalculusCommand(doc(), CalculusCommand::kBuild, 1, false), 0);
  EXPECT_EQ(EndMessages(), 0);
  EXPECT_EQ(sink_->Last().rfind("The calculation stopped because the project could not be saved.\n", 0), 0u);

  // A command that must save the project first says the same.
  sink_->Clear();
  doc().SetModifiedFlag();
  sink_->Answer({IDOK});
  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 0);
  ASSERT_EQ(sink_->Count(), 2u);
  EXPECT_EQ(sink_->Last().rfind("The command stopped because the project could not be saved.\n" + failure, 0), 0u)
      << sink_->Last();
}

// A file of observations that a polyad or a transition uses and that is gone
// stops the commands that read observations before their first step, with
// one message that names each file, who uses it and the remedy; the
// commands that read none still run.
TEST_F(CalculationRoadTest, AMissingObservedFileStopsTheCommandsThatReadItWithOneMessage) {
  CTransition& transition = *doc().m_transitions[0];
  transition.m_bUseObserved = 1;
  transition.m_strExpFile = File("T01.exp");
  CPolyad& polyad = *doc().m_polyads[1];
  polyad.m_bUseObserved = 1;
  polyad.m_strObsLevelsFile = File("P1-observed.elv");
  project_->Save();
  const std::string expected = "Can't open file " + File("P1-observed.elv") +
                               ": the file does not exist.\nIt holds the observed energy levels of the polyad P1. "
                               "Restore the file, or untick \"Use file with observed energy levels (*.elv)\" in "
                               "Model > Polyad Properties for P1.\nCan't open file " +
                               File("T01.exp") +
                               ": the file does not exist.\nIt holds the observed lines of the transition T01. "
                               "Restore the file, or untick \"Use "
                               "file including assignments, positions/intensities\" in Model > Transition Properties "
                               "for T01.\n";
  const std::pair<CalculusCommand, const char*> commands[] = {
      {CalculusCommand::kBuild, "Calculus > Build"},
      {CalculusCommand::kRebuild, "Calculus > Rebuild"},
      {CalculusCommand::kPredictions, "Calculus > Predictions"}};
  for (const auto& [command, name] : commands) {
    sink_->Clear();
    EXPECT_EQ(RunCalculusCommand(doc(), command), 0) << name;
    EXPECT_EQ(sink_->Texts(),
              std::vector<std::string>{expected + name + " has stopped before its first step; run it again then."});
    EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
    EXPECT_FALSE(doctest::Exists(File("P0.egn")));
  }

  sink_->Clear();
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kEigenVectors), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{kEnd});

  // Unticked, the polyad's file is no longer asked for; the transition's,
  // restored, is read.
  polyad.m_bUseObserved = 0;
  doctest::WriteText(File("T01.exp"), "");
  project_->Save();
  sink_->Clear();
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{kEnd});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
}

}  // namespace
