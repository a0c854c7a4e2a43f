// The matrix-element step on a C3v project: the basis-function files it
// writes (their blocks span the whole rovibrational space of each polyad),
// the matrix-element files, statuses and times, the 6G table freed, and the
// stop when the builder is interrupted.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "arith/g6_table.h"
#include "calc/calculation_progress.h"
#include "calc/matr_elm_file.h"
#include "project/calculation_steps.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

// Interrupts at the first poll.
class Interrupting : public CalculationProgress {
 public:
  int CheckInterrupt() override { return 1; }
};

// The dimension of the space a basis-function file spans: every function
// counts with the dimension of its irrep.
int SpannedDimension(const COperatorSet& functions, const GROUP_TABLE& group) {
  int dimension = 0;
  for (const TensorOperator& f : functions.pTensors) dimension += group.Irrep(f.G()).Space;
  return dimension;
}

// (2J + 1) summed over J = 0 .. jMax, times the number of vibrational
// states (with their degeneracy) of the polyad.
int RovibrationalDimension(int jMax, int vibrationalStates) {
  int dimension = 0;
  for (int J = 0; J <= jMax; ++J) dimension += 2 * J + 1;
  return dimension * vibrationalStates;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MatrixElementStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tables_.BuildAll(6, 4, 4)) << sink_->Last();
    project_ = std::make_unique<StepProject>(tables_.path());
    AddStepPolyad(doc(), 0, 2, 3)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 1, 2)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    AddStepTransition(doc(), 0, 1, 0);
    project_->Save();
    ASSERT_EQ(doc().BuildParameters(1), 1);
    sink_->Clear();
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }

  // The step forced on `threads` threads: its result, the messages shown,
  // the statuses it left and the matrix-element files it wrote.
  struct Run {
    int result = 0;
    std::vector<std::string> messages;
    std::vector<int> statuses;
    std::vector<std::string> files;
  };
  Run BuildOn(int threads, CalculationProgress* progress = nullptr) {
    for (auto& p : doc().m_polyads) p->m_nStatus = 1;
    for (auto& t : doc().m_transitions) t->m_nStatus = 1;
    for (const char* name : {"P0.mte", "P1.mte", "T01.mte"}) std::remove(File(name).c_str());
    doc().m_nOmpKernels = threads;
    sink_->Clear();
    Run run;
    run.result = doc().BuildMatrixElements(0, progress);
    run.messages = sink_->Texts();
    run.statuses = Statuses(doc());
    for (const char* name : {"P0.mte", "P1.mte", "T01.mte"}) run.files.push_back(ReadBytes(File(name)));
    return run;
  }
  static void ExpectSame(const Run& run, const Run& reference) {
    EXPECT_EQ(run.result, reference.result);
    EXPECT_EQ(run.messages, reference.messages);
    EXPECT_EQ(run.statuses, reference.statuses);
    EXPECT_TRUE(run.files == reference.files);
  }

  ScopedRecordingSink sink_;
  StepTables tables_;
  std::unique_ptr<StepProject> project_;
};

TEST_F(MatrixElementStepTest, WritesTheBasisFunctionsAndMatrixElementsOfEveryObject) {
  ASSERT_EQ(doc().BuildMatrixElements(0), 1) << sink_->Last();
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(doc().IsModified());
  EXPECT_EQ(g_G6Table.m_nCount, 0);

  // The ground state (one vibrational state) and nu2 (E, two).
  const int vibrationalStates[] = {1, 2};
  for (int P = 0; P < 2; ++P) {
    SCOPED_TRACE(P);
    const CPolyad& polyad = *doc().m_polyads[static_cast<size_t>(P)];
    const COperatorSet functions = ReadOperators(File(polyad.m_strFunFile));
    EXPECT_EQ(functions.header[0], "FUNCTION");
    EXPECT_EQ(functions.header[4], FormatString("%d,%d", P, polyad.m_nJMax));
    EXPECT_EQ(SpannedDimension(functions, doc().m_groupTable),
              RovibrationalDimension(polyad.m_nJMax, vibrationalStates[P]));

    CMatrElmFile mte;
    mte.m_strFileName = File(polyad.m_strMteFile);
    ASSERT_EQ(mte.OpenMatrElmFile(), 1);
    ASSERT_EQ(mte.LoadMatrElmParameters(), 1);
    EXPECT_EQ(CompareOperatorSets(mte.m_parameters, ReadOperators(File("P1.par"))), 0);
    EXPECT_EQ(mte.m_nAddresses, (polyad.m_nJMax + 1) * doc().m_groupTable.NumberRepr);
    std::int64_t time = 0;
    ASSERT_TRUE(FileModificationTime(mte.m_strFileName, time));
    EXPECT_EQ(polyad.m_tMte, time);
  }
  CMatrElmFile mte;
  mte.m_strFileName = File("T01.mte");
  ASSERT_EQ(mte.OpenMatrElmFile(), 1);
  EXPECT_TRUE(mte.IsTransitionKind());
  EXPECT_GT(mte.m_nAddresses, 0);
}

TEST_F(MatrixElementStepTest, OneModeBasisFunctionsCountTheirLeavesFromOne) {
  ASSERT_EQ(SetUpVibrationalPattern(doc().m_groupTable, doc().m_pattern, doc().m_nNuclearWeights, 0.0, 4000.0, 300.0,
                                    "C3v", "1534.0", "3", "4|4|2"),
            1);
  doc().m_transitions.clear();
  sink_->Answer({IDNO});  // overwrite the parameter file
  ASSERT_EQ(doc().BuildParameters(1), 1);
  ASSERT_EQ(doc().BuildMatrixElements(1), 1) << sink_->Last();
  const COperatorSet functions = ReadOperators(File("P1.fun"));
  ASSERT_GT(functions.nTensors, 0);
  int lowest = functions.nLeaves + 1, highest = 0;
  for (const TensorOperator& f : functions.pTensors) {
    lowest = std::min(lowest, static_cast<int>(f.tree));
    highest = std::max(highest, static_cast<int>(f.tree));
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, functions.nLeaves);
  EXPECT_EQ(SpannedDimension(functions, doc().m_groupTable), RovibrationalDimension(2, 2));
}

TEST_F(MatrixElementStepTest, AnInterruptedBuildStopsTheStep) {
  Interrupting interrupting;
  EXPECT_EQ(doc().BuildMatrixElements(0, &interrupting), 0);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{1, 1, 1}));
  EXPECT_FALSE(doctest::Exists(File("P0.mte")));
  EXPECT_EQ(g_G6Table.m_nCount, 0);
}

// On several threads, builds above a size (lowered here to every project)
// run side by side on tables loaded once (the ground polyad's J max 1 is
// below its operators' rotational degree: its build and the band's then run
// on their own, with their own tables). The step ends as on one thread:
// the same files, statuses and messages, after success, after a failed
// build and when interrupted.
class SideBySideTest : public MatrixElementStepTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    MatrixElementStepTest::SetUp();
    previous_ = SetSideBySideWork(GetParam());
  }
  void TearDown() override { SetSideBySideWork(previous_); }
  double previous_ = 0.0;
};

TEST_P(SideBySideTest, BuildsEndAsBuildsInTurn) {
  for (const int groundJMax : {3, 1}) {
    SCOPED_TRACE(groundJMax);
    doc().m_polyads[0]->m_nJMax = groundJMax;
    const Run inTurn = BuildOn(1);
    ASSERT_EQ(inTurn.result, 1) << sink_->Last();
    EXPECT_EQ(inTurn.statuses, (std::vector<int>{2, 2, 2}));
    for (const std::string& bytes : inTurn.files) EXPECT_FALSE(bytes.empty());
    for (const int threads : {2, 4}) {
      SCOPED_TRACE(threads);
      ExpectSame(BuildOn(threads), inTurn);
    }
  }
  EXPECT_EQ(g_G6Table.m_nCount, 0);

  // The band's parameter file holds a Hamiltonian: its build fails after
  // both polyads' are done, with one message.
  {
    std::ifstream in(File("P1.par"), std::ios::binary);
    std::ofstream(File("T01.par"), std::ios::binary) << in.rdbuf();
  }
  const Run failedInTurn = BuildOn(1);
  EXPECT_EQ(failedInTurn.result, 0);
  ASSERT_EQ(failedInTurn.messages.size(), 1u);
  EXPECT_EQ(failedInTurn.statuses, (std::vector<int>{2, 2, 1}));
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    ExpectSame(BuildOn(threads), failedInTurn);

    Interrupting interrupting;
    const Run interrupted = BuildOn(threads, &interrupting);
    EXPECT_EQ(interrupted.result, 0);
    EXPECT_TRUE(interrupted.messages.empty());
    EXPECT_EQ(interrupted.statuses, (std::vector<int>{1, 1, 1}));
    for (const std::string& bytes : interrupted.files) EXPECT_TRUE(bytes.empty());
  }
}

// 0: every project side by side; 1e30: none.
INSTANTIATE_TEST_SUITE_P(Lanes, SideBySideTest, ::testing::Values(0.0, 1e30));

TEST_F(MatrixElementStepTest, AKTableTooSmallForTheProjectStopsTheStep) {
  ASSERT_TRUE(tables_.BuildKTable(6, 2));
  sink_->Clear();
  EXPECT_EQ(doc().BuildMatrixElements(0), 0);
  // The message names the limits, then how to build the table.
  ASSERT_EQ(sink_->Count(), 1u);
  EXPECT_EQ(sink_->Last().rfind("Insufficient KSymbols table, build tables with J_Ham>=4, J_Matr>=J_Dipl=3\n", 0), 0u)
      << sink_->Last();
  EXPECT_NE(sink_->Last().find("pelk --build-tables '" + File("project.plk") + "'"), std::string::npos)
      << sink_->Last();
  EXPECT_FALSE(doctest::Exists(File("P0.fun")));
}

}  // namespace
