// A position fit through the whole calculation: a small C3v project (the
// ground state and the nu2 polyad, one shared Hamiltonian parameter file)
// is built with known values of the ground-state rotational constants and
// the nu2 band centre; its calculated levels (and predicted lines) become
// the observed ones; the parameters are then moved away, marked fitted,
// and a Simple Fit on the real matrix elements, eigenvectors and
// regression must bring them back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fit/assignment_jumps.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "levels/observed_data.h"
#include "tests/project/steps_test_support.h"

using namespace stepstest;

namespace {

// The levels of a calculated energy-levels file, rewritten as an observed
// levels file: the observed columns (from column 32) give weight 0.01, the
// rest of each line stands.
std::string ObservedLevels(const std::string& calculated, int* count) {
  std::istringstream in(doctest::ReadText(calculated));
  std::string out = "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt\n";
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 49 || line[0] == '#') continue;
    out += line.substr(0, 32) + FormatString(" %6.2lf %2d %6.3lf", 0.0, 1, 0.01) + line.substr(49) + "\n";
    ++*count;
  }
  return out;
}

// The lines of a predictions file, rewritten as an observed-lines file:
// the position from column 7 with the flag "+" in column 19, weight 0.002
// from column 35, then the lower and upper level labels.
std::string ObservedLines(const std::string& predictions, int* count) {
  std::istringstream in(doctest::ReadText(predictions));
  std::string out;
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    double position = 0, intensity = 0;
    int lp, lj, ln, up, uj, un;
    char ls[8], us[8];
    if (std::sscanf(line.c_str(), "%lf %le %d %d %7s %d %d %d %7s %d", &position, &intensity, &lp, &lj, ls, &ln, &up,
                    &uj, us, &un) != 10)
      continue;
    std::string columns(52, ' ');
    const std::string text = FormatString("%11.6lf", position);
    columns.replace(7, text.size(), text);
    columns[19] = '+';
    const std::string weight = FormatString("%8.6lf", 0.002);
    columns.replace(35, weight.size(), weight);
    out += columns + FormatString(" %d %d %s %d %d %d %s %d\n", lp, lj, ls, ln, up, uj, us, un);
    ++*count;
  }
  return out;
}

class PositionFitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
    ASSERT_TRUE(tables_.BuildAll(6, 4, 4)) << sink_->Last();
  }
  // The project, with the band between the two polyads when `band`.
  void Create(bool band) {
    project_ = std::make_unique<StepProject>(tables_.path());
    AddStepPolyad(doc(), 0, 2, 4)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 2, 3)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    if (band) AddStepTransition(doc(), 0, 1, 0);
    project_->Save();
    ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 1) << sink_->Last();
    if (band) SetFirstParameter(File("T01.par"), 0.1);
  }
  void TearDown() override {
    g_ObservedData.m_lines.clear();
    g_ObservedData.m_levels.Clear();
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }

  // The operators given values, the first of each (vibrational order, J,
  // K): the ground-state rotational constants (the scalar J^2 and J^4 terms
  // and the K splitting of J^2), the nu2 number operator (its band centre)
  // and the rank-1 nu2 term that splits its levels (a Coriolis coupling).
  void FindOperators() {
    const int keys[kFitted][3] = {{0, 2, 0}, {0, 2, 2}, {0, 4, 0}, {1, 0, 0}, {1, 1, 1}};
    const COperatorSet set = ReadValues(File("P1.par"));
    for (int k = 0; k < kFitted; ++k) {
      for (int i = 0; i < set.nTensors && indices_[k] < 0; ++i) {
        const TensorOperator& op = set.pTensors[static_cast<size_t>(i)];
        if (op.order() == keys[k][0] && op.J() == keys[k][1] && op.K() == keys[k][2]) indices_[k] = i;
      }
      ASSERT_GE(indices_[k], 0) << k;
    }
  }

  void SetValues(const std::vector<double>& values, int freedom) {
    COperatorSet set = ReadValues(File("P1.par"));
    for (int k = 0; k < kFitted; ++k) {
      set.pFreedom[static_cast<size_t>(indices_[k])] = freedom;
      set.pValues[static_cast<size_t>(indices_[k])] = values[static_cast<size_t>(k)];
    }
    set.path = File("P1.par");
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  std::vector<double> ValuesIn(const std::string& name) {
    const COperatorSet set = ReadValues(File(name));
    std::vector<double> values;
    for (int k = 0; k < kFitted; ++k) values.push_back(set.pValues[static_cast<size_t>(indices_[k])]);
    return values;
  }

  static constexpr int kFitted = 5;
  ScopedRecordingSink sink_;
  StepTables tables_;
  std::unique_ptr<StepProject> project_;
  int indices_[kFitted] = {-1, -1, -1, -1, -1};

  // Builds the project with `truth`, takes its calculated levels (and with
  // `band` its predicted lines) as observed, and moves the values to
  // `start`, marked fitted. Counts the observed levels of each polyad and
  // the lines.
  void Observe(bool band, const std::vector<double>& truth, const std::vector<double>& start, int levels[2],
               int& lines);
  // A Simple Fit of all polyads on `dataType`; the report in `report`.
  void Fit(int dataType, int assignmentJumps, const std::string& report);

  // Builds the project with known values, takes its calculated levels (and
  // with `band` its predicted lines) as observed, moves the values and fits
  // them back.
  void BuildFitAndCheck(bool band);
};

void PositionFitEndToEnd::Fit(int dataType, int assignmentJumps, const std::string& report) {
  bool ended = false;
  FitHost host;
  host.endDialog = [&ended] { ended = true; };
  CPositFit fit(&doc(), host);
  fit.OnInitDialog();
  fit.m_nTask = 1;                                           // Simple Fit
  fit.m_nPolyad = static_cast<int>(doc().m_polyads.size());  // all polyads
  fit.m_nDataType = dataType;
  fit.m_nJMax = 4;
  fit.m_dConvergence = 1e-10;
  fit.m_nMaxIterations = 20;
  fit.m_bAssignmentJumps = assignmentJumps;
  ASSERT_EQ(fit.WriteToFile(File(report)), 1) << sink_->Last();
  EXPECT_TRUE(ended);
  EXPECT_EQ(sink_->Last(), "End of calculation");
}

void PositionFitEndToEnd::Observe(bool band, const std::vector<double>& truth, const std::vector<double>& start,
                                  int levels[2], int& lines) {
  ASSERT_NO_FATAL_FAILURE(Create(band));
  ASSERT_NO_FATAL_FAILURE(FindOperators());
  ASSERT_NO_FATAL_FAILURE(SetValues(truth, 1));
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  ASSERT_EQ(Statuses(doc()), std::vector<int>(band ? 3 : 2, kStatusFinal));

  // The calculated levels of both polyads become the observed ones.
  for (int P = 0; P < 2; ++P) {
    const std::string name = "P" + std::to_string(P);
    doctest::WriteText(File(name + ".obs.elv"), ObservedLevels(File(name + ".elv"), &levels[P]));
    ASSERT_GT(levels[P], 4) << name;
    doc().m_polyads[static_cast<size_t>(P)]->m_bUseObserved = 1;
    doc().m_polyads[static_cast<size_t>(P)]->m_strObsLevelsFile = File(name + ".obs.elv");
  }
  lines = 0;
  if (band) {
    doctest::WriteText(File("T01.exp"), ObservedLines(File("T01.prd"), &lines));
    ASSERT_GT(lines, 10);
    doc().m_transitions[0]->m_bUseObserved = 1;
    doc().m_transitions[0]->m_strExpFile = File("T01.exp");
  }

  // The user moves the values away and marks them fitted, a second after
  // the build.
  ASSERT_NO_FATAL_FAILURE(SetValues(start, 2));
  doctest::SetFileTime(File("P1.par"), doc().m_polyads[1]->m_tPar + 1);
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  sink_->Clear();
}

void PositionFitEndToEnd::BuildFitAndCheck(bool band) {
  const std::vector<double> truth = {5.0, 0.3, -2e-3, 1534.0, 0.8};
  const std::vector<double> start = {5.05, 0.29, -1.9e-3, 1533.0, 0.78};
  int levels[2] = {}, lines = 0;
  ASSERT_NO_FATAL_FAILURE(Observe(band, truth, start, levels, lines));
  ASSERT_NO_FATAL_FAILURE(Fit(band ? 2 : 1, 0, "fit.out"));  // all sources, or energy levels

  // The observed energies carry five decimals.
  const std::vector<double> fitted = ValuesIn("current.par");
  for (int k = 0; k < kFitted; ++k) EXPECT_NEAR(fitted[k], truth[k], 1e-6 * (1 + std::abs(truth[k]))) << k;
  const std::vector<double> backup = ValuesIn("parametr.bak");
  for (int k = 0; k < kFitted; ++k) EXPECT_DOUBLE_EQ(backup[k], start[k]) << k;

  FitStatistics statistics;
  ASSERT_EQ(ReadFitStatistics(File("statist.fit"), statistics), 1);
  EXPECT_EQ(statistics.N, kFitted);
  for (int k = 0; k < kFitted; ++k) EXPECT_NEAR(statistics.values[k], fitted[k], 1e-9 * std::abs(fitted[k])) << k;
  EXPECT_TRUE(Exists(File("P0.fit.egn")));
  EXPECT_TRUE(Exists(File("P1.fit.egn")));
  EXPECT_EQ(Exists(File("T01.cur.exp")), band);

  const std::string report = doctest::ReadText(File("fit.out"));
  for (const std::string& expected :
       {FormatString("JMax=4 Task=1 Source=%d Polyad=2 AddLabels=\n", band ? 2 : 1),
        std::string("NumberVarParm=5 NumberScanParm=0\n"),
        FormatString("General # of observed levels=%d Number of suppressed levels=0\n", levels[0] + levels[1]),
        std::string("IRANK = 5 DFE="), std::string("Update file current.par\n"), std::string("End of calculation. ")})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  if (band)
    EXPECT_NE(report.find(FormatString("General # of transitions=%d  # of suppressed transitions=0\n", lines)),
              std::string::npos);
  EXPECT_EQ(report.find("Fit interrupted"), std::string::npos);

  // The fit brought the project up to date with the moved values first and
  // left the project's own files alone.
  EXPECT_EQ(Statuses(doc()), std::vector<int>(band ? 3 : 2, kStatusEigenvectors));
  const std::vector<double> own = ValuesIn("P1.par");
  for (int k = 0; k < kFitted; ++k) EXPECT_DOUBLE_EQ(own[k], start[k]) << k;
}

TEST_F(PositionFitEndToEnd, SimpleFitOnLevelsRecoversTheValuesTheyWereBuiltFrom) { BuildFitAndCheck(false); }

TEST_F(PositionFitEndToEnd, SimpleFitOnLinesAndLevelsRecoversTheValuesTheyWereBuiltFrom) { BuildFitAndCheck(true); }

TEST_F(PositionFitEndToEnd, AProjectWithoutObservationsHasNothingToFit) {
  ASSERT_NO_FATAL_FAILURE(Create(false));
  ASSERT_NO_FATAL_FAILURE(FindOperators());
  ASSERT_NO_FATAL_FAILURE(SetValues({5.05, 0.29, -1.9e-3, 1533.0, 0.78}, 2));
  doctest::SetFileTime(File("P1.par"), doc().m_polyads[1]->m_tPar + 1);
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  sink_->Clear();
  for (int task : {0, 1}) {
    CPositFit fit(&doc());
    fit.OnInitDialog();
    fit.m_nTask = task;
    fit.m_nDataType = 2;  // all sources
    EXPECT_EQ(fit.WriteToFile(File("fit.out")), 0) << task;
    EXPECT_NE(sink_->Last().find("Nothing to fit"), std::string::npos) << sink_->Last();
    EXPECT_NE(sink_->Last().find("observed lines (*.exp)"), std::string::npos) << sink_->Last();
    EXPECT_FALSE(Exists(File("current.par")));
  }
}

// The report without its date and time lines.
std::string Undated(const std::string& report) {
  std::istringstream in(report);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find("Date: M/D/Y") == std::string::npos) out += line + "\n";
  return out;
}

TEST_F(PositionFitEndToEnd, TheSameFitTwiceInOneProcessGivesTheSameResults) {
  const std::vector<double> truth = {5.0, 0.3, -2e-3, 1534.0, 0.8};
  const std::vector<double> start = {5.05, 0.29, -1.9e-3, 1533.0, 0.78};
  int levels[2] = {}, lines = 0;
  ASSERT_NO_FATAL_FAILURE(Observe(true, truth, start, levels, lines));
  ASSERT_NO_FATAL_FAILURE(Fit(2, 1, "first.out"));
  const std::vector<double> first = ValuesIn("current.par");
  const int stable = AssignmentJumpStableCount();
  EXPECT_GT(stable, 0);
  ASSERT_NO_FATAL_FAILURE(Fit(2, 1, "second.out"));
  EXPECT_EQ(ValuesIn("current.par"), first);
  EXPECT_EQ(AssignmentJumpStableCount(), stable);
  EXPECT_EQ(Undated(doctest::ReadText(File("second.out"))), Undated(doctest::ReadText(File("first.out"))));
}

}  // namespace
