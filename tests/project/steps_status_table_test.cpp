// The status table of the calculation steps: on a project calculated to
// the end (polyads P0 and P1, band T01), each case sets the statuses, ages
// every file, runs one step, and compares the statuses it leaves and the
// files it rewrote, for each step forced and not, after success and after
// the failures the steps know.
#include <gtest/gtest.h>

#include <set>

#include "calc/calculation_progress.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

// The step picks which CPELKDoc method Run calls.
enum class Step { kParameters, kMatrixElements, kEigenVectors, kEnergyLevels, kPredictions };

enum class Fault {
  kNone,
  // Only the matrix-element step uses this fault; Run gives it the Interrupting progress.
  kInterrupt,        // the progress display interrupts
  // Applied by raising P0's J max to 5 before the step.
  kJMaxBeyondFiles,  // P0's J max above its matrix elements
};

// The statuses before and after run P0, P1, T01, as Statuses(doc()) returns them. rewritten lists
// the files in kFiles whose time moved off kOld.
struct Case {
  const char* name;
  Step step;
  int force;
  std::vector<int> before;  // P0, P1, T01
  int result;
  std::vector<int> after;
  std::set<std::string> rewritten;
  Fault fault = Fault::kNone;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The files a fully calculated project holds. Only these are aged and compared, so a write to any
// other file goes unseen.
const std::vector<std::string> kFiles = {"P1.par", "T01.par", "P0.fun",  "P1.fun", "P0.mte", "P1.mte", "T01.mte",
                                         "P0.egn", "P1.egn",  "T01.tir", "P0.elv", "P1.elv", "T01.prd"};

// For example, MatrixElements from {1, 2, 0}: P0 at 1 gets P0.fun and P0.mte, and T01 at 0 gets
// T01.mte. P1 at 2 is skipped, and all three end at 2.
const Case kCases[] = {
    {"ParametersSkipALastPolyadAtOne", Step::kParameters, 0, {0, 1, 0}, 1, {0, 1, 1}, {"T01.par"}},
    {"ParametersOfTheLastPolyadSetEveryPolyad", Step::kParameters, 0, {1, 0, 1}, 1, {1, 1, 1}, {"P1.par"}},
    {"ParametersForced", Step::kParameters, 1, {4, 4, 4}, 1, {1, 1, 1}, {"P1.par", "T01.par"}},
    {"MatrixElements", Step::kMatrixElements, 0, {1, 2, 0}, 1, {2, 2, 2}, {"P0.fun", "P0.mte", "T01.mte"}},
    {"MatrixElementsForced",
     Step::kMatrixElements,
     1,
     {4, 4, 4},
     1,
     {2, 2, 2},
     {"P0.fun", "P1.fun", "P0.mte", "P1.mte", "T01.mte"}},
    // The basis functions of every polyad taken are written before the first build.
    {"MatrixElementsInterrupted",
     Step::kMatrixElements,
     0,
     {1, 1, 1},
     0,
     {1, 1, 1},
     {"P0.fun", "P1.fun"},
     Fault::kInterrupt},
    {"EigenVectors", Step::kEigenVectors, 0, {2, 3, 3}, 1, {3, 3, 3}, {"P0.egn"}},
    {"EigenVectorsOfTheBand", Step::kEigenVectors, 0, {3, 2, 2}, 1, {3, 3, 3}, {"P1.egn", "T01.tir"}},
    {"EigenVectorsForced", Step::kEigenVectors, 1, {4, 4, 4}, 1, {3, 3, 3}, {"P0.egn", "P1.egn", "T01.tir"}},
    {"EigenVectorsOfAPolyadThatFails",
     Step::kEigenVectors,
     0,
     {2, 2, 4},
     0,
     {2, 3, 2},
     {"P1.egn"},
     Fault::kJMaxBeyondFiles},
    {"EnergyLevels", Step::kEnergyLevels, 0, {3, 4, 4}, 1, {4, 4, 4}, {"P0.elv"}},
    {"EnergyLevelsForcedTakeThreeAndUp", Step::kEnergyLevels, 1, {2, 4, 4}, 1, {2, 4, 4}, {"P1.elv"}},
    {"Predictions", Step::kPredictions, 0, {4, 4, 3}, 1, {4, 4, 4}, {"T01.prd"}},
    {"PredictionsDone", Step::kPredictions, 0, {4, 4, 4}, 1, {4, 4, 4}, {}},
    {"PredictionsForced", Step::kPredictions, 1, {4, 4, 4}, 1, {4, 4, 4}, {"T01.prd"}},
};

// CheckInterrupt returns 1 at every poll, so the build stops at the first one.
class Interrupting : public CalculationProgress {
 public:
  int CheckInterrupt() override { return 1; }
};

class StatusTableTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Create makes the project, then the four steps bring every object to status 4. SetUp stops at
    // the first failure.
    ASSERT_NO_FATAL_FAILURE(project_.Create(*sink_));
    ASSERT_EQ(doc().BuildMatrixElements(0), 1) << sink_->Last();
    ASSERT_EQ(doc().BuildEigenVectors(0), 1) << sink_->Last();
    ASSERT_EQ(doc().WriteEnergyLevels(0), 1) << sink_->Last();
    ASSERT_EQ(doc().WritePredictions(0), 1) << sink_->Last();
    ASSERT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
    // Each file is set to the fixed past time kOld, so any file a step writes shows a different
    // time.
    for (const std::string& name : kFiles) doctest::SetFileTime(project_.File(name), kOld);
    sink_->Clear();
  }

  CPELKDoc& doc() { return project_.doc(); }

  // Interrupting lives for the whole call, so the pointer passed to BuildMatrixElements stays
  // valid.
  int Run(const Case& c) {
    Interrupting interrupting;
    switch (c.step) {
      case Step::kParameters:
        // Every .par file exists after SetUp, so the question comes; IDNO lets the step
        // re-initialise.
        sink_->Answer({IDNO});  // overwrite the existing files
        return doc().BuildParameters(c.force);
      case Step::kMatrixElements:
        return doc().BuildMatrixElements(c.force, c.fault == Fault::kInterrupt ? &interrupting : nullptr);
      case Step::kEigenVectors:
        return doc().BuildEigenVectors(c.force);
      case Step::kEnergyLevels:
        return doc().WriteEnergyLevels(c.force);
      case Step::kPredictions:
        return doc().WritePredictions(c.force);
    }
    // Reached only for a Step value outside the enum.
    return -1;
  }

  static constexpr std::int64_t kOld = 1600000000;
  ScopedRecordingSink sink_;
  SpectrumProject project_;
};

TEST_P(StatusTableTest, StepTakesItsObjectsAndLeavesTheirStatus) {
  const Case& c = GetParam();
  // before[0] and before[1] go to P0 and P1, and before[2] goes to T01.
  for (size_t i = 0; i < 2; ++i) doc().m_polyads[i]->m_nStatus = c.before[i];
  doc().m_transitions[0]->m_nStatus = c.before[2];
  // In EigenVectorsOfAPolyadThatFails, this makes P0 fail and stay at 2. P1 still moves to 3, T01
  // drops from 4 to 2, and the result is 0.
  if (c.fault == Fault::kJMaxBeyondFiles) doc().m_polyads[0]->m_nJMax = 5;

  EXPECT_EQ(Run(c), c.result) << sink_->Last();
  EXPECT_EQ(Statuses(doc()), c.after);
  std::set<std::string> rewritten;
  for (const std::string& name : kFiles)
    if (project_.Time(name) != kOld) rewritten.insert(name);
  EXPECT_EQ(rewritten, c.rewritten);
  // Every status a step moved forward carries the time of its file.
  const std::pair<const char*, std::int64_t> stamps[] = {
      {"P0.mte", doc().m_polyads[0]->m_tMte}, {"P0.egn", doc().m_polyads[0]->m_tEgn},
      {"P1.egn", doc().m_polyads[1]->m_tEgn}, {"T01.tir", doc().m_transitions[0]->m_tTir},
      {"P0.elv", doc().m_polyads[0]->m_tElv}, {"T01.prd", doc().m_transitions[0]->m_tPrd}};
  for (const auto& [name, stamp] : stamps)
    if (c.rewritten.count(name)) {
      EXPECT_EQ(stamp, project_.Time(name)) << name;
    }
}

// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Steps, StatusTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
