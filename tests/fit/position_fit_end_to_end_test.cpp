// A position fit through the whole calculation: a small C3v project (the
// ground state and the nu2 polyad, one shared Hamiltonian parameter file)
// is built with known values of the ground-state rotational constants and
// the nu2 band centre; its calculated levels (and predicted lines) become
// the observed ones; the parameters are then moved away, marked fitted,
// and a Simple Fit on the real matrix elements, eigenvectors and
// regression must bring them back.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "calc/eigen_vector_file.h"
#include "fit/assignment_jumps.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "levels/observed_data.h"
#include "tests/project/steps_test_support.h"
#include "tests/tools/run_program.h"

using namespace stepstest;

namespace {

// A level's number N in another numbering, from its polyad, J, symmetry
// name and N.
using Renumbering = std::function<int(int P, int J, const std::string& C, int N)>;

// The levels of a calculated energy-levels file, rewritten as an observed
// levels file: the observed columns (from column 32) give weight 0.01, the
// rest of each line stands; with `renumber`, the levels take its numbers.
std::string ObservedLevels(const std::string& calculated, int* count, const Renumbering& renumber = nullptr) {
  std::istringstream in(doctest::ReadText(calculated));
  std::string out = "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt\n";
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 49 || line[0] == '#') continue;
    int index = 0, P = 0, J = 0, N = 0;
    char C[8];
    if (renumber && std::sscanf(line.c_str(), "%d %d %d %7s %d", &index, &P, &J, C, &N) == 5)
      line.replace(0, 20, FormatString("%5d %2d %2d %3s %4d", index, P, J, C, renumber(P, J, C, N)));
    out += line.substr(0, 32) + FormatString(" %6.2lf %2d %6.3lf", 0.0, 1, 0.01) + line.substr(49) + "\n";
    ++*count;
  }
  return out;
}

// The lines of a predictions file, rewritten as an observed-lines file:
// the position from column 7 with the flag "+" in column 19, weight 0.002
// from column 35, then the lower and upper level labels (in the numbers of
// `renumber` when given).
std::string ObservedLines(const std::string& predictions, int* count, const Renumbering& renumber = nullptr) {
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
    if (renumber) {
      ln = renumber(lp, lj, ls, ln);
      un = renumber(up, uj, us, un);
    }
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

  // The values, the first `count` of them with `freedom` and the rest fixed.
  void SetValues(const std::vector<double>& values, int freedom, int count = kFitted) {
    COperatorSet set = ReadValues(File("P1.par"));
    for (int k = 0; k < kFitted; ++k) {
      set.pFreedom[static_cast<size_t>(indices_[k])] = k < count ? freedom : 1;
      set.pValues[static_cast<size_t>(indices_[k])] = values[static_cast<size_t>(k)];
    }
    set.path = File("P1.par");
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  std::vector<double> ValuesIn(const std::string& name) {
    const COperatorSet set = ReadValues(File(name));
    std::vector<double> values;
    for (int k = 0; k < kFitted; ++k) {
      const auto index = static_cast<size_t>(indices_[k]);
      // A file that could not be read gives values no fit reaches.
      values.push_back(index < set.pValues.size() ? set.pValues[index] : std::nan(""));
    }
    return values;
  }

  static constexpr int kFitted = 5;
  // The values the observations are made from, and the starts of the fits.
  const std::vector<double> kTruth = {5.0, 0.3, -2e-3, 1534.0, 0.8};
  const std::vector<double> kStart = {5.05, 0.29, -1.9e-3, 1533.0, 0.78};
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
  // The dialog of a Simple Fit of every polyad on `dataType`.
  CPositFit Dialog(int dataType, int assignmentJumps, const FitHost& host);
  // A Simple Fit of every polyad on `dataType`; the report in `report`, the
  // end message beginning with `end`.
  void Fit(int dataType, int assignmentJumps, const std::string& report, const std::string& end = "End of calculation");

  // Builds the project with known values, takes its calculated levels (and
  // with `band` its predicted lines) as observed, moves the values and fits
  // them back.
  void BuildFitAndCheck(bool band);

  // The project observed as in the other tests (Observe, with lines), its
  // Position Fit settings all polyads, `dataType` and
  // `separationTolerance`, saved: the start of a console fit.
  void ObserveForConsole(int dataType, double separationTolerance = 0.0) {
    int levels[2] = {}, lines = 0;
    ASSERT_NO_FATAL_FAILURE(Observe(true, kTruth, kStart, levels, lines));
    doc().m_nPosPolyads = static_cast<int>(doc().m_polyads.size());
    doc().m_nPosDataType = dataType;
    doc().m_dPosSeparationTolerance = separationTolerance;
    ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  }

  // "pelk --fit project.plk" with `options`, started from the project's
  // folder (which holds the project's tables) by a new user whose home is
  // the folder "home" there, holding the profile `profile` when given.
  tooltest::RunResult RunPelk(const std::vector<std::string>& options, const std::string& profile = "") {
    if (!Exists(File("tables"))) std::filesystem::copy(tables_.path(), File("tables"));
    std::filesystem::create_directories(File("home/.config/Pelk"));
    if (!profile.empty()) doctest::WriteText(File("home/.config/Pelk/PELK.ini"), profile);
    std::vector<std::string> args = {"--fit", "project.plk"};
    args.insert(args.end(), options.begin(), options.end());
    return tooltest::RunProgramIn(project_->dir.str(), tooltest::BuiltProgram("pelk"), args, File("home"));
  }

  // "pelk `args`" from the project's folder with the shell `redirection` of
  // its output (such as "2>/dev/null": the standard output alone).
  tooltest::RunResult RunPelkRedirected(const std::string& redirection, const std::vector<std::string>& args) {
    if (!Exists(File("tables"))) std::filesystem::copy(tables_.path(), File("tables"));
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" " + redirection, tooltest::BuiltProgram("pelk")};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return tooltest::RunProgramIn(project_->dir.str(), "/bin/sh", shellArgs, File("home"));
  }
};

CPositFit PositionFitEndToEnd::Dialog(int dataType, int assignmentJumps, const FitHost& host) {
  CPositFit fit(&doc(), host);
  fit.OnInitDialog();
  fit.m_nTask = 1;                                           // Simple Fit
  fit.m_nPolyad = static_cast<int>(doc().m_polyads.size());  // all polyads
  fit.m_nDataType = dataType;
  fit.m_nJMax = 4;
  fit.m_dConvergence = 1e-10;
  fit.m_nMaxIterations = 20;
  fit.m_bAssignmentJumps = assignmentJumps;
  return fit;
}

void PositionFitEndToEnd::Fit(int dataType, int assignmentJumps, const std::string& report, const std::string& end) {
  bool ended = false;
  FitHost host;
  host.endDialog = [&ended] { ended = true; };
  CPositFit fit = Dialog(dataType, assignmentJumps, host);
  ASSERT_EQ(fit.WriteToFile(File(report)), 1) << sink_->Last();
  EXPECT_TRUE(ended);
  EXPECT_EQ(sink_->Last().substr(0, end.size()), end) << sink_->Last();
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
  if (band) {
    EXPECT_NE(report.find(FormatString("General # of transitions=%d  # of suppressed transitions=0\n", lines)),
              std::string::npos);
  }
  EXPECT_EQ(report.find("Fit interrupted"), std::string::npos);

  // The fit brought the project up to date with the moved values first and
  // left the project's own files alone.
  EXPECT_EQ(Statuses(doc()), std::vector<int>(band ? 3 : 2, kStatusEigenvectors));
  const std::vector<double> own = ValuesIn("P1.par");
  for (int k = 0; k < kFitted; ++k) EXPECT_DOUBLE_EQ(own[k], start[k]) << k;
}

TEST_F(PositionFitEndToEnd, SimpleFitOnLevelsRecoversTheValuesTheyWereBuiltFrom) { BuildFitAndCheck(false); }

TEST_F(PositionFitEndToEnd, SimpleFitOnLinesAndLevelsRecoversTheValuesTheyWereBuiltFrom) { BuildFitAndCheck(true); }

// A project file made elsewhere can hold two transitions of one pair of
// polyads (the desktop makes one a pair). When both name one observed-lines
// file, Build and the fit take each of its lines once, as with one
// transition, and pelk --check names the pair. The flags that say that the
// items use their observed files are read as the properties dialogs show
// them: ticked for any stored value but 0, as another program may store.
class PositionFitStoredFlags : public PositionFitEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(PositionFitStoredFlags, TwoTransitionsOfOnePairNamingOneFileGiveTheFitItsLinesOnce) {
  int levels[2] = {}, lines = 0;
  ASSERT_NO_FATAL_FAILURE(Observe(true, kTruth, kStart, levels, lines));
  // The levels Build derives from the lines, with one transition whose
  // flag the dialog stored.
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  const std::string derived = doctest::ReadText(File("P1.elv"));
  CTransition* again = AddStepTransition(doc(), 0, 1, 0);
  again->m_strName = "T01again";
  for (std::string* file : {&again->m_strParFile, &again->m_strMteFile, &again->m_strTirFile, &again->m_strPrdFile})
    file->insert(3, "again");
  again->m_strExpFile = "./T01.exp";  // the same file under another name
  for (auto& polyad : doc().m_polyads) polyad->m_bUseObserved = GetParam();
  for (auto& transition : doc().m_transitions) transition->m_bUseObserved = GetParam();
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  std::filesystem::remove(File("P1.elv"));
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(doctest::ReadText(File("P1.elv")), derived);
  ASSERT_NO_FATAL_FAILURE(Fit(2, 0, "fit.out"));  // all sources
  const std::string report = doctest::ReadText(File("fit.out"));
  EXPECT_NE(report.find(FormatString("General # of transitions=%d  # of suppressed transitions=0\n", lines)),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(FormatString("IRANK = 5 DFE= %lf ", static_cast<double>(lines + levels[0] + levels[1] - 5))),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Transition file:" + File("./T01.exp")), std::string::npos) << "read twice:\n" << report;

  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  const tooltest::RunResult check = RunPelkRedirected("", {"--check", "project.plk"});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_NE(check.output.find("  Transitions 'T01' and 'T01again' both go from polyad 0 P0 to polyad 1 P1, where the "
                              "desktop makes one transition; they name one observed-lines file, '" +
                              File("T01.exp") +
                              "', which the fits, Build's energy levels, Level Info and Combinational Differences "
                              "read once for the pair."),
            std::string::npos)
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(UseObservedFiles, PositionFitStoredFlags, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Stored" + std::to_string(info.param);
                         });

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

// A Fit Thread Manager window that interrupts the fit when it shows the
// pass count `pass`, and otherwise waits for the end.
class InterruptAtPass : public FitManagerView {
 public:
  InterruptAtPass(CInterruptModal& manager, std::string pass) : manager_(manager), pass_(std::move(pass)) {}
  int DoModal() override {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
    return manager_.Result();
  }
  void EndDialog(int) override {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
  }
  void SetItemText(int id, const std::string& text) override {
    if (id == CInterruptModal::kIterations && text == pass_) manager_.OnOK();
  }
  void SetCaption(const std::string&) override {}

 private:
  CInterruptModal& manager_;
  const std::string pass_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

// The labels and observed energies of the "Calculated Levels" table of a
// position fit report.
std::map<std::tuple<int, int, std::string, int>, double> ReportedObservedLevels(const std::string& report) {
  std::map<std::tuple<int, int, std::string, int>, double> levels;
  std::istringstream in(report.substr(report.find("Calculated Levels:")));
  for (std::string line; std::getline(in, line);) {
    int index = 0, P = 0, J = 0, N = 0;
    char C[8];
    double calculated = 0, difference = 0, observed = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %7s %d %lf %lf %lf", &index, &P, &J, C, &N, &calculated, &difference,
                    &observed) == 8)
      levels[{P, J, C, N}] = observed;
  }
  return levels;
}

// One block of an eigenvector file: dim eigenvalues, then dim vectors.
std::vector<double> LoadBlock(const std::string& path, int P, int J, int C, int& dim) {
  CEigenVectorFile file;
  file.m_strFileName = path;
  std::vector<double> data;
  dim = 0;
  if (!file.OpenEigenVectorFile()) return data;
  if (const EigenBlockAddress* block = file.LoadEigenVector(BlockKey{P, J, C, 0, 0, 0}, &data))
    dim = block->Functions();
  file.CloseEigenVectorFile();
  return data;
}

// The ground state's K splitting of its J^2 term changes sign between the
// values the observations are made from and the starting values, so that
// levels of one block cross on the way (K = 0 and K = 3 of J = 3, A2; K = 1,
// 2 and 4 of J = 4, E; in both polyads, whose upper levels carry the ground
// state's terms). The observations carry the numbers of the starting
// model, as a user assigns them from it. Followed through the crossing,
// every line and every observed level must end on the level its labels
// name, at the values the observations were made from, through the passes
// that follow the crossing; without following the jumps the fit must end
// elsewhere. The Coriolis term stays at its value: the lines of a
// perpendicular band alone do not separate it from the K splitting.
TEST_F(PositionFitEndToEnd, ObservationsFollowTheirLevelsThroughACrossing) {
  const std::vector<double> truth = {5.0, 0.3, -2e-3, 1534.0, 0.8};
  const std::vector<double> start = {5.02, -0.3, -1.8e-3, 1533.0, 0.8};
  ASSERT_NO_FATAL_FAILURE(Create(true));
  ASSERT_NO_FATAL_FAILURE(FindOperators());
  {
    // A small fixed term that couples K and K +- 3 makes the crossings of
    // the ground state avoided ones, and the fit not linear.
    COperatorSet set = ReadValues(File("P1.par"));
    bool found = false;
    for (int i = 0; i < set.nTensors && !found; ++i) {
      const TensorOperator& op = set.pTensors[static_cast<size_t>(i)];
      if (op.order() != 0 || op.J() != 4 || op.K() != 4 || op.N() != 3) continue;
      set.pFreedom[static_cast<size_t>(i)] = 1;
      set.pValues[static_cast<size_t>(i)] = 5e-4;
      found = true;
    }
    ASSERT_TRUE(found);
    set.path = File("P1.par");
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }
  ASSERT_NO_FATAL_FAILURE(SetValues(truth, 1));
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  for (const char* name : {"P0.egn", "P1.egn", "P0.elv", "P1.elv", "T01.prd"})
    std::filesystem::copy_file(File(name), File(std::string("truth.") + name));
  ASSERT_NO_FATAL_FAILURE(SetValues(start, 1));
  doctest::SetFileTime(File("P1.par"), doc().m_polyads[1]->m_tPar + 1);
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();

  // Each true level takes the number of the starting level whose
  // eigenvector it overlaps most (the coupling is weak: nearly 1).
  std::map<std::tuple<int, int, std::string, int>, int> numbers;
  int moved[2] = {};
  const GROUP_TABLE& group = doc().m_groupTable;
  for (int P = 0; P < 2; ++P)
    for (int J = 0; J <= 4; ++J)
      for (int C = 1; C <= group.NumberRepr; ++C) {
        int dimTruth = 0, dimStart = 0;
        const std::string egn = FormatString("P%d.egn", P);
        const std::vector<double> a = LoadBlock(File("truth." + egn), P, J, C, dimTruth);
        const std::vector<double> b = LoadBlock(File(egn), P, J, C, dimStart);
        ASSERT_EQ(dimTruth, dimStart);
        std::string name = group.Irrep(C).Name;  // blank-padded
        name.erase(name.find_last_not_of(' ') + 1);
        for (int n = 0; n < dimTruth; ++n) {
          int best = 0;
          double overlap = 0;
          for (int m = 0; m < dimStart; ++m) {
            double dot = 0;
            for (int i = 0; i < dimTruth; ++i)
              dot += a[static_cast<size_t>(dimTruth * (n + 1) + i)] * b[static_cast<size_t>(dimStart * (m + 1) + i)];
            if (std::abs(dot) > overlap) {
              overlap = std::abs(dot);
              best = m;
            }
          }
          ASSERT_GT(overlap, 0.99);
          numbers[{P, J, name, n + 1}] = best + 1;
          if (best != n) ++moved[P];
        }
      }
  ASSERT_GT(moved[0], 3) << "no level crosses";
  ASSERT_GT(moved[1], 3) << "no level crosses";
  const Renumbering startNumber = [&numbers](int P, int J, const std::string& C, int N) {
    const auto it = numbers.find({P, J, C, N});
    return it == numbers.end() ? -1 : it->second;
  };
  int levels[2] = {}, lines = 0;
  for (int P = 0; P < 2; ++P) {
    const std::string name = FormatString("P%d", P);
    doctest::WriteText(File(name + ".obs.elv"),
                       ObservedLevels(File("truth." + name + ".elv"), &levels[P], startNumber));
    doc().m_polyads[static_cast<size_t>(P)]->m_bUseObserved = 1;
    doc().m_polyads[static_cast<size_t>(P)]->m_strObsLevelsFile = File(name + ".obs.elv");
  }
  const std::string observedLines = ObservedLines(File("truth.T01.prd"), &lines, startNumber);
  ASSERT_GT(lines, 10);
  ASSERT_EQ(observedLines.find(" -1 "), std::string::npos);
  doctest::WriteText(File("T01.exp"), observedLines);
  doc().m_transitions[0]->m_bUseObserved = 1;
  doc().m_transitions[0]->m_strExpFile = File("T01.exp");
  ASSERT_NO_FATAL_FAILURE(SetValues(start, 2, kFitted - 1));
  doctest::SetFileTime(File("P1.par"), doc().m_polyads[1]->m_tPar + 1);
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  sink_->Clear();

  // The lines alone (linked to levels of their own), then the observed levels alone.
  for (int dataType : {0, 1}) {
    SCOPED_TRACE(dataType);
    ASSERT_NO_FATAL_FAILURE(Fit(dataType, 1, "fit.out"));
    const std::string report = doctest::ReadText(File("fit.out"));
    EXPECT_NE(report.find("N Changed"), std::string::npos);
    const std::vector<double> fitted = ValuesIn("current.par");
    for (int k = 0; k < kFitted; ++k) EXPECT_NEAR(fitted[k], truth[k], 1e-6 * (1 + std::abs(truth[k]))) << k;
    // Every observation is reproduced (positions carry six decimals, levels five).
    const std::size_t sse = report.find(" SSE= ");
    ASSERT_NE(sse, std::string::npos);
    EXPECT_LT(std::atof(report.c_str() + sse + 6), 1e-3) << report.substr(sse);
    EXPECT_FALSE(Exists(File("P0.fit.jump.egn")));

    // Without following, the fit wanders off: the lines stay on the level
    // numbers they were given and the fit ends near a local minimum where
    // they sit on other levels, far from the values and the residuals of
    // the fit that follows them (whether it ends within a tenth of a
    // standard error of that minimum depends on the data).
    ASSERT_NO_FATAL_FAILURE(Fit(dataType, 0, "unfollowed.out", ""));
    const std::vector<double> unfollowed = ValuesIn("current.par");
    EXPECT_GT(std::abs(unfollowed[1] - truth[1]), 1e-3);
    const std::string wandered = doctest::ReadText(File("unfollowed.out"));
    const std::size_t wanderedSse = wandered.find(" SSE= ");
    ASSERT_NE(wanderedSse, std::string::npos);
    EXPECT_GT(std::atof(wandered.c_str() + wanderedSse + 6), 1.0) << wandered.substr(wanderedSse);
  }

  // Interrupted after the pass that went through the crossing: the
  // starting values come back, and the observed levels follow their levels
  // back to the numbers they were given.
  sink_->Answer({IDOK, IDYES});  // save the settings the fits keep in the project; interrupt
  FitHost host;
  host.managerView = [](CInterruptModal& manager) { return std::make_unique<InterruptAtPass>(manager, "1"); };
  CPositFit fit = Dialog(1, 1, host);
  ASSERT_EQ(fit.WriteToFile(File("interrupted.out")), 1) << sink_->Last();
  const std::vector<double> kept = ValuesIn("current.par");
  for (int k = 0; k < kFitted; ++k) EXPECT_DOUBLE_EQ(kept[k], start[k]) << k;
  const std::string report = doctest::ReadText(File("interrupted.out"));
  EXPECT_NE(report.find("ITERATION=1 "), std::string::npos);
  EXPECT_EQ(report.find("ITERATION=2 "), std::string::npos);
  EXPECT_NE(report.find("N Changed"), std::string::npos);
  EXPECT_NE(report.find("Fit interrupted\n"), std::string::npos);
  std::map<std::tuple<int, int, std::string, int>, double> observed;
  for (int P = 0; P < 2; ++P) {
    std::istringstream in(doctest::ReadText(File(FormatString("P%d.obs.elv", P))));
    for (std::string line; std::getline(in, line);) {
      int index = 0, p = 0, J = 0, N = 0;
      char C[8];
      double energy = 0;
      if (std::sscanf(line.c_str(), "%d %d %d %7s %d %lf", &index, &p, &J, C, &N, &energy) == 6)
        observed[{p, J, C, N}] = energy;
    }
  }
  ASSERT_EQ(observed.size(), static_cast<size_t>(levels[0] + levels[1]));
  EXPECT_EQ(ReportedObservedLevels(report), observed);
}

// "Advanced Fit (Del)" through the shipped program's console fit, started
// from the project's folder by a new user (a home of its own, so that the
// settings it stores stay there): the summary gives the result of the last
// regression, as its set file holds it; the task writes no statistics file.
TEST_F(PositionFitEndToEnd, ConsoleDeletionPrintsTheResultOfItsLastRegression) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  const std::vector<double>& truth = kTruth;
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(2));  // all sources

  const tooltest::RunResult run =
      RunPelk({"--task", "delete", "--jmax", "4", "--iterations", "20", "--convergence", "1e-10"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Position fit of project.plk: Advanced Fit (Del)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The fit converged"), std::string::npos) << run.output;
  EXPECT_FALSE(Exists(File("statist.fit")));
  const COperatorSet set = ReadValues(File("XXXX1.cur.par"));
  std::istringstream out(run.output.substr(run.output.find("Fitted parameters")));
  std::string header;
  std::getline(out, header);
  for (int k = 0; k < kFitted; ++k) {
    int number = 0;
    double value = 0, error = 0;
    ASSERT_TRUE(out >> number >> value >> error) << run.output;
    EXPECT_EQ(number, indices_[k] + 1);
    EXPECT_NEAR(value, set.pValues[static_cast<size_t>(indices_[k])], 1e-10 * std::abs(value)) << k;
    EXPECT_NEAR(value, truth[k], 1e-6 * (1 + std::abs(truth[k]))) << k;
  }
}

// The console fit runs with the settings the user last chose in the
// Position Fit dialog, which the profile keeps, rather than the project's;
// an option replaces its setting.
TEST_F(PositionFitEndToEnd, ConsoleFitTakesTheProfilesSettings) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0));  // transitions
  doc().m_nPosTask = 1;                           // Simple Fit, J max 4
  doc().m_nPosJMax = 4;
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  const std::string profile = "[POSITION%20FIT]\nTASK=0\nJMAX=3\nSOURCE=1\nPOLYAD=2\n";

  tooltest::RunResult run = RunPelk({"--report", "profile.out"}, profile);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Position fit of project.plk: Statistical Estimates"), std::string::npos) << run.output;
  EXPECT_NE(doctest::ReadText(File("profile.out")).find("JMax=3 Task=0 Source=1 Polyad=2 "), std::string::npos);

  run = RunPelk({"--task", "simple", "--jmax", "4", "--report", "options.out"}, profile);
  EXPECT_NE(run.output.find("Position fit of project.plk: Simple Fit"), std::string::npos) << run.output;
  EXPECT_NE(doctest::ReadText(File("options.out")).find("JMax=4 Task=1 Source=1 Polyad=2 "), std::string::npos);
}

// Options replace the dialog's settings for their own run: a run with a J
// max that leaves no observation says so, and the next run without options
// runs with the profile's settings again.
TEST_F(PositionFitEndToEnd, ConsoleOptionsApplyToTheirRunOnly) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0));  // transitions
  const std::string profile = "[POSITION%20FIT]\nTASK=0\nJMAX=4\nSOURCE=0\nPOLYAD=2\n";
  tooltest::RunResult run = RunPelk({"--task", "simple", "--jmax", "0", "--report", "j0.out"}, profile);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("lines: 39 with an upper J above the fit's J Max of 0; 1 with only the lower J above the "
                            "fit's J Max of 0 (P-branch line from J 1 to J 0, whose upper J is within it).\nTo fit "
                            "them, raise the fit's J Max"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Give a transition its file"), std::string::npos) << run.output;

  run = RunPelk({"--report", "again.out"});  // the profile as the first run left it
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Position fit of project.plk: Statistical Estimates"), std::string::npos) << run.output;
  EXPECT_NE(doctest::ReadText(File("again.out")).find("JMax=4 Task=0 Source=0 Polyad=2 "), std::string::npos);
  EXPECT_EQ(doctest::ReadText(File("home/.config/Pelk/PELK.ini")).find("JMAX=0"), std::string::npos);
}

// "--report FILE" writes FILE, relative to the working folder, also outside
// the project's folder, without a question; a directory is a wrong option.
TEST_F(PositionFitEndToEnd, ConsoleReportGoesWhereItsOptionSays) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0));
  std::filesystem::create_directories(File("reports"));
  tooltest::RunResult run = RunPelk({"--task", "estimates", "--jmax", "4", "--report", "reports/e.out"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(doctest::ReadText(File("reports/e.out")).find("End of calculation"), std::string::npos);
  EXPECT_FALSE(Exists(File("e.out")));
  EXPECT_EQ(run.output.find("project directory"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("save this project"), std::string::npos) << run.output;

  run = RunPelk({"--task", "estimates", "--report", "reports"});
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("The report 'reports' is a directory"), std::string::npos) << run.output;
  EXPECT_FALSE(Exists(File("reports.out")));
  EXPECT_FALSE(Exists(File("project.out")));
}

// A fit with no free parameter says so on the standard error and fails.
TEST_F(PositionFitEndToEnd, ConsoleFitWithoutAFreeParameterSaysSo) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0));
  ASSERT_NO_FATAL_FAILURE(SetValues(kStart, 1));  // every parameter fixed
  const std::vector<std::string> args = {"--fit", "project.plk", "--task", "simple", "--jmax", "4"};
  const tooltest::RunResult run = RunPelk({"--task", "simple", "--jmax", "4"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Nothing to fit: no parameter of '" + File("P1.par") + "' is free"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("No regression was run"), std::string::npos) << run.output;
  const tooltest::RunResult standardOutput = RunPelkRedirected("2>/dev/null", args);
  EXPECT_EQ(standardOutput.exit_code, 1) << standardOutput.output;
  EXPECT_EQ(standardOutput.output.find("Nothing to fit"), std::string::npos) << standardOutput.output;
}

// A console mode whose output cannot be written fails and says so; two
// modes at once are refused.
TEST_F(PositionFitEndToEnd, ConsoleModesFailWhenTheirOutputIsLostAndRunOneAtATime) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--check", "project.plk"},
                                             {"--build", "project.plk"},
                                             {"--fit", "project.plk", "--task", "estimates", "--jmax", "4"},
                                             {"--help"}}) {
    const tooltest::RunResult run = RunPelkRedirected(">/dev/full", args);
    EXPECT_EQ(run.exit_code, 1) << args[0] << "\n" << run.output;
    EXPECT_NE(run.output.find("pelk: the standard output could not be written"), std::string::npos) << args[0] << "\n"
                                                                                                    << run.output;
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--build-tables", "--build", "project.plk"}, {"--check", "--fit", "project.plk"}}) {
    const tooltest::RunResult run = RunPelkRedirected("", args);
    EXPECT_EQ(run.exit_code, 2) << args[0] << "\n" << run.output;
    EXPECT_NE(run.output.find("One mode at a time"), std::string::npos) << run.output;
  }
}

// A fit stopped by its iteration limit is judged by where it ended: the
// levels of this project are linear in its parameters but for the mixing
// of their functions, so one iteration reaches the minimum, and the fit
// converged (exit 0) and says so in the summary and the report; current.par
// holds the values. (The example's fits, whose levels mix, test the limit
// away from the minimum, exit code 3.)
TEST_F(PositionFitEndToEnd, ConsoleFitStoppedAtItsIterationLimitAtTheMinimumConverged) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(2));
  const tooltest::RunResult run =
      RunPelk({"--task", "simple", "--jmax", "4", "--iterations", "1", "--convergence", "1e-10", "--report", "i.out"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string converged =
      "The fit converged after 1 iteration, ended by the limit of 1 iteration; the values it reached lie within ";
  EXPECT_NE(run.output.find(converged), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Ended by the limit of 1 iteration\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nThe fit converged\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("did not converge"), std::string::npos) << run.output;
  EXPECT_NE(doctest::ReadText(File("i.out")).find(converged), std::string::npos);
  const std::vector<double> fitted = ValuesIn("current.par");
  for (int k = 0; k < kFitted; ++k) EXPECT_NEAR(fitted[k], kTruth[k], 1e-6 * (1 + std::abs(kTruth[k]))) << k;
}

// Every line reaches a level that lies within the separation tolerance of
// another of its block, bar a few: fewer observations remain than fitted
// parameters. The fit stops and names what it dropped and why.
TEST_F(PositionFitEndToEnd, ConsoleFitWithFewerObservationsThanParametersStopsAndSaysWhy) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(0, 1e5));  // the lines
  const tooltest::RunResult run =
      RunPelk({"--task", "simple", "--jmax", "4", "--iterations", "20", "--convergence", "1e-10", "--report", "f.out"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  for (const char* expected : {"Dropped because an upper or lower level lies within the EigenValue Separation "
                               "Tolerance (100000 cm-1) of another level of its block",
                               " lines (line ", "Lower the EigenValue Separation Tolerance", "free fewer parameters",
                               "The fit did not run to its end"})
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  EXPECT_EQ(run.output.find("converged"), std::string::npos) << run.output;
  EXPECT_FALSE(Exists(File("current.par")));
  EXPECT_FALSE(Exists(File("f.out")));
}

// Observed levels whose energy or weight is not a finite number never enter
// the fit: the console fit passes them over, names each with its file and
// line in one message and in the report, counts them in its summary, and
// comes out as the fit of the file without them.
TEST_F(PositionFitEndToEnd, ConsoleFitPassesOverObservedLevelsThatAreNotNumbers) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ASSERT_NO_FATAL_FAILURE(ObserveForConsole(1));  // energy levels
  const std::string profile = "[POSITION%20FIT]\nTASK=1\nJMAX=4\nSOURCE=1\nPOLYAD=2\n";
  const std::vector<std::string> options = {"--iterations", "20", "--convergence", "1e-10", "--report", "l.out"};
  // The fit's result: from the standard deviation to the fitted parameters.
  const auto result = [](const std::string& output) {
    const std::size_t begin = output.find("Standard deviation"), end = output.find("The fitted parameter set");
    return begin == std::string::npos || end == std::string::npos ? std::string() : output.substr(begin, end - begin);
  };
  // The first two levels of P1 the fit takes: one gets a NaN energy, the
  // other an infinite weight.
  std::istringstream in(doctest::ReadText(File("P1.obs.elv")));
  std::string damaged, without;
  std::vector<int> numbers;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    int index = 0, P = 0, J = 0;
    const bool level = line.size() > 48 && line[0] != '#' && std::sscanf(line.c_str(), "%d %d %d", &index, &P, &J) == 3;
    if (level && J <= 4 && numbers.size() < 2 && std::atof(line.c_str() + 43) > 0) {
      numbers.push_back(number);
      damaged += numbers.size() == 1 ? line.substr(0, 21) + "        nan" + line.substr(32)
                                     : line.substr(0, 43) + "   inf" + line.substr(49);
      damaged += "\n";
      continue;
    }
    damaged += line + "\n";
    without += line + "\n";
  }
  ASSERT_EQ(numbers.size(), 2u);

  doctest::WriteText(File("P1.obs.elv"), without);
  tooltest::RunResult run = RunPelk(options, profile);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string expected = result(run.output);
  ASSERT_FALSE(expected.empty()) << run.output;

  doctest::WriteText(File("P1.obs.elv"), damaged);
  run = RunPelk(options, profile);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string file = File("P1.obs.elv");
  EXPECT_NE(run.output.find("Observed levels passed over in '" + file + "': 2 lines:\n  line " +
                            std::to_string(numbers[0]) + ": the energy 'nan' is not a finite number\n  line " +
                            std::to_string(numbers[1]) + ": the weight 'inf' is not a finite number\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Observed levels passed over, as they hold no usable observation: 2"), std::string::npos)
      << run.output;
  EXPECT_EQ(result(run.output), expected) << run.output;
  const std::string report = doctest::ReadText(File("l.out"));
  EXPECT_NE(report.find("Observed level passed over, line " + std::to_string(numbers[0]) + " of '" + file + "'"),
            std::string::npos);
  // No value of the report is NaN or infinite.
  std::istringstream lines(report);
  const std::regex notFinite("(^|[ =])-?(nan|inf)([ ,]|$)", std::regex::icase);
  for (std::string line; std::getline(lines, line);)
    if (line.find("passed over") == std::string::npos) {
      EXPECT_FALSE(std::regex_search(line, notFinite)) << line;
    }
}

}  // namespace
