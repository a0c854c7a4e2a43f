// An intensity fit through the whole calculation: a small C3v project (the
// ground state, the nu2 polyad and the band between them) is built with
// known, fixed Hamiltonian values and known dipole-moment values; its
// predicted lines become the observed ones; the dipole values are then
// moved away, marked fitted, and a Simple Fit on the real matrix elements,
// transition moments and regression must bring them back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "fit/intensity_fit.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "levels/observed_data.h"
#include "operators/set_up_vibrational_pattern.h"
#include "project/project_tables.h"
#include "tests/project/steps_test_support.h"
#include "tests/tools/run_program.h"

using namespace stepstest;

namespace {

// The lines of a predictions file, rewritten as an observed-lines file:
// the position from column 7 with the flag "+" in column 19, the intensity
// from column 21 with the flag "+" in column 32, the position weight from
// column 35 and the relative intensity weight from column 44, then the
// lower and upper level labels. The listing prints intensities with three
// digits; the observed ones take six from the transition-moment file.
std::string ObservedLines(const std::string& predictions, const std::string& moments, const GROUP_TABLE& group,
                          int* count) {
  CEigenVectorFile tir;
  tir.m_strFileName = moments;
  EXPECT_EQ(tir.OpenEigenVectorFile(), 1);
  const auto irrep = [&group](const char* name) {
    for (int G = 1; G <= group.NumberRepr; ++G)
      if (std::string(group.Irrep(G).Name).starts_with(name)) return G;
    return 0;
  };
  std::istringstream in(doctest::ReadText(predictions));
  std::string out = "#___ ______WvNm____ __Intens__ _ WtWvNm__ WtInt___ Assignment\n";
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    double position = 0, listed = 0;
    int lp, lj, ln, up, uj, un;
    char ls[8], us[8];
    if (std::sscanf(line.c_str(), "%lf %le %d %d %7s %d %d %d %7s %d", &position, &listed, &lp, &lj, ls, &ln, &up, &uj,
                    us, &un) != 10)
      continue;
    std::vector<double> block;
    const EigenBlockAddress* address = tir.LoadEigenVector(BlockKey{lp, lj, irrep(ls), up, uj, irrep(us)}, &block);
    if (address == nullptr) {
      ADD_FAILURE() << line;
      continue;
    }
    const double intensity = block.at(static_cast<size_t>((un - 1) * address->Functions() + (ln - 1)));
    EXPECT_NEAR(intensity, listed, 5e-3 * listed) << line;
    std::string columns(52, ' ');
    const auto put = [&columns](std::size_t column, const std::string& text) {
      columns.replace(column, text.size(), text);
    };
    put(7, FormatString("%11.6lf", position));
    columns[19] = '+';
    put(21, FormatString("%11.5le", intensity));
    columns[32] = '+';
    put(35, FormatString("%8.6lf", 0.002));
    put(44, FormatString("%7.4lf", 0.01));
    out += columns + FormatString(" %d %d %s %d %d %d %s %d\n", lp, lj, ls, ln, up, uj, us, un);
    ++*count;
  }
  return out;
}

class IntensityFitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
    ASSERT_TRUE(tables_.BuildAll(6, 4, 4)) << sink_->Last();
    project_ = std::make_unique<StepProject>(tables_.path());
    AddStepPolyad(doc(), 0, 2, 4)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 2, 3)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    AddStepTransition(doc(), 0, 1, 1);
    project_->Save();
    ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 1) << sink_->Last();
  }
  void TearDown() override {
    g_ObservedData.m_lines.clear();
    g_ObservedData.m_levels.Clear();
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }

  // Fixed Hamiltonian values: the ground-state rotational constants and the
  // nu2 band centre.
  void SetHamiltonian() {
    const int keys[][3] = {{0, 2, 0}, {0, 2, 2}, {1, 0, 0}};
    const double values[] = {5.0, 0.3, 1534.0};
    COperatorSet set = ReadValues(File("P1.par"));
    for (int k = 0; k < 3; ++k) {
      int found = -1;
      for (int i = 0; i < set.nTensors && found < 0; ++i) {
        const TensorOperator& op = set.pTensors[static_cast<size_t>(i)];
        if (op.order() == keys[k][0] && op.J() == keys[k][1] && op.K() == keys[k][2]) found = i;
      }
      ASSERT_GE(found, 0) << k;
      set.pFreedom[static_cast<size_t>(found)] = 1;
      set.pValues[static_cast<size_t>(found)] = values[k];
    }
    set.path = File("P1.par");
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  void SetDipole(const std::vector<double>& values, int freedom) {
    COperatorSet set = ReadValues(File("T01.par"));
    ASSERT_EQ(set.nTensors, static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k) {
      set.pFreedom[k] = freedom;
      set.pValues[k] = values[k];
    }
    set.path = File("T01.par");
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  std::vector<double> ValuesIn(const std::string& name) {
    const COperatorSet set = ReadValues(File(name));
    return std::vector<double>(set.pValues.begin(), set.pValues.begin() + set.nTensors);
  }

  // The project built with `truth`, its predicted lines as the observed
  // ones, then the dipole values moved to `start` with `freedom`, a second
  // after the build, and the project saved.
  void PrepareObservedProject(const std::vector<double>& truth, const std::vector<double>& start, int freedom) {
    ASSERT_NO_FATAL_FAILURE(SetHamiltonian());
    ASSERT_NO_FATAL_FAILURE(SetDipole(truth, 1));
    ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
    ASSERT_EQ(Statuses(doc()), std::vector<int>(3, kStatusFinal));

    int lines = 0;
    doctest::WriteText(File("T01.exp"), ObservedLines(File("T01.prd"), File("T01.tir"), doc().m_groupTable, &lines));
    ASSERT_GT(lines, 10);
    doc().m_transitions[0]->m_bUseObserved = 1;
    doc().m_transitions[0]->m_strExpFile = File("T01.exp");

    ASSERT_NO_FATAL_FAILURE(SetDipole(start, freedom));
    doctest::SetFileTime(File("T01.par"), doc().m_transitions[0]->m_tPar + 1);
    ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
    sink_->Clear();
  }

  ScopedRecordingSink sink_;
  StepTables tables_;
  std::unique_ptr<StepProject> project_;
};

// The leading term and the three J-dependent (rank 1) terms of the
// first-order dipole moment.
const std::vector<double> kTruth = {0.1, 2e-3, -1e-3, 5e-4};
const std::vector<double> kStart = {0.097, 2.2e-3, -0.9e-3, 0.45e-3};

TEST_F(IntensityFitEndToEnd, SimpleFitRecoversTheDipoleValuesTheLinesWereBuiltFrom) {
  const std::vector<double>& truth = kTruth;
  const std::vector<double>& start = kStart;
  const int parameters = static_cast<int>(truth.size());
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(truth, start, 2));

  bool ended = false;
  FitHost host;
  host.endDialog = [&ended] { ended = true; };
  CIntensityFit fit(&doc(), host);
  fit.OnInitDialog();
  fit.m_nTask = 1;  // Simple Fit
  fit.m_nTransition = 0;
  fit.m_nJMax = 3;
  fit.m_dConvergence = 1e-10;
  fit.m_nMaxIterations = 20;
  ASSERT_EQ(fit.WriteToFile(File("int.out")), 1) << sink_->Last();
  EXPECT_TRUE(ended);
  // The end message says how the regression converged.
  EXPECT_EQ(sink_->Last().rfind("End of calculation\nThe fit converged after ", 0), 0u) << sink_->Last();

  // The observed intensities carry six significant digits (and single
  // precision in the fit).
  const std::vector<double> fitted = ValuesIn("current.par");
  ASSERT_EQ(fitted.size(), truth.size());
  for (int k = 0; k < parameters; ++k) EXPECT_NEAR(fitted[k], truth[k], 3e-5 * std::abs(truth[k])) << k;
  const std::vector<double> backup = ValuesIn("parametr.bak");
  for (int k = 0; k < parameters; ++k) EXPECT_DOUBLE_EQ(backup[k], start[k]) << k;

  FitStatistics statistics;
  ASSERT_EQ(ReadFitStatistics(File("statist.fit"), statistics), 1);
  EXPECT_EQ(statistics.N, parameters);
  for (int k = 0; k < parameters; ++k) EXPECT_NEAR(statistics.values[k], fitted[k], 1e-9 * std::abs(fitted[k])) << k;
  EXPECT_TRUE(Exists(File("T01.fit.tir")));
  EXPECT_TRUE(Exists(File("T01.cur.exp")));

  const std::string report = doctest::ReadText(File("int.out"));
  for (const std::string& expected :
       {std::string("Copy in parametr.bak\n"), std::string("StDev="), FormatString("IRANK = %d DFE=", parameters),
        std::string("Update file current.par\n"), std::string("End of calculation\n")})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  EXPECT_EQ(report.find("Fit interrupted"), std::string::npos);

  // The project's own dipole file keeps the moved values.
  const std::vector<double> own = ValuesIn("T01.par");
  for (int k = 0; k < parameters; ++k) EXPECT_DOUBLE_EQ(own[k], start[k]) << k;
}

// The shipped program's console intensity fit, started from the project's
// folder as a user starts it (the folder holds the project's tables).
class ConsoleIntensityFit : public IntensityFitEndToEnd {
 protected:
  void SetUp() override {
    if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
    IntensityFitEndToEnd::SetUp();
  }

  tooltest::RunResult RunPelk(const std::vector<std::string>& options) {
    if (!Exists(File("tables"))) std::filesystem::copy(tables_.path(), File("tables"));
    std::vector<std::string> args = {"--fit", "project.plk", "--intensities"};
    args.insert(args.end(), options.begin(), options.end());
    return tooltest::RunProgramIn(project_->dir.str(), tooltest::BuiltProgram("pelk"), args);
  }
};

TEST_F(ConsoleIntensityFit, SimpleFitConvergesAndPrintsTheFittedValuesWithTheirErrors) {
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  const tooltest::RunResult run =
      RunPelk({"--task", "simple", "--jmax", "3", "--iterations", "20", "--convergence", "1e-10", "--report", "i.out"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Intensity fit of project.plk, transition T01: Simple Fit"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("The fit converged"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Report: " + File("i.out")), std::string::npos) << run.output;

  // Each fitted value beside its operator number, as current.par holds it,
  // with a standard error that covers the deviation from the truth.
  std::istringstream out(run.output.substr(run.output.find("Fitted parameters")));
  std::string header;
  std::getline(out, header);
  const std::vector<double> fitted = ValuesIn("current.par");
  ASSERT_EQ(fitted.size(), kTruth.size());
  for (std::size_t k = 0; k < kTruth.size(); ++k) {
    int number = 0;
    double value = 0, error = 0;
    ASSERT_TRUE(out >> number >> value >> error) << run.output;
    EXPECT_EQ(number, static_cast<int>(k) + 1);
    EXPECT_NEAR(value, fitted[k], 1e-10 * std::abs(fitted[k])) << k;
    EXPECT_NEAR(value, kTruth[k], 3e-5 * std::abs(kTruth[k])) << k;
    EXPECT_GT(error, 0.0) << k;
    EXPECT_LT(error, 1e-3 * std::abs(kTruth[k])) << k;
  }
  const std::string report = doctest::ReadText(File("i.out"));
  EXPECT_NE(report.find("End of calculation\n"), std::string::npos);
}

// The observed intensities are in the unit of the predictions, but the
// transition reads them in cm-2/atm: every line's intensity becomes too
// small to weigh. The fit stops and says why, instead of fitting nothing.
TEST_F(ConsoleIntensityFit, AFitWithNoWeightedLineStopsAndNamesTheIntensityUnit) {
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  doc().m_transitions[0]->m_nObsIntensityUnits = kIntensityCm2PerAtm;
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  const tooltest::RunResult run =
      RunPelk({"--task", "simple", "--jmax", "3", "--iterations", "20", "--convergence", "1e-10", "--report", "u.out"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  for (const char* expected : {"Nothing to fit: none of the", "lines with a marked intensity counts",
                               "Transition T01 reads the observed intensities in cm-2/atm",
                               "under Model > Transition Properties", "The fit did not run to its end"})
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  EXPECT_EQ(run.output.find("converged"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Standard deviation"), std::string::npos) << run.output;
  EXPECT_FALSE(Exists(File("current.par")));
  EXPECT_FALSE(Exists(File("u.out")));
}

// A fit without a free parameter, or whose J max leaves no observed
// intensity, stops and says which: a J Max of 0 from its option, or a
// negative one stored in the project (as a fit dialog, which checks no
// range, leaves it), is named as the cause.
TEST_F(ConsoleIntensityFit, NothingToFitNamesWhatIsMissing) {
  struct Case {
    int freedom;
    std::string jMax;  // the option; empty: the J Max stored in the project, -5
    std::string expected;
  };
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  doc().m_nIntJMax = -5;
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1) << sink_->Last();
  for (const Case& c : std::vector<Case>{
           {1, "3", "Nothing to fit: no parameter of '" + File("T01.par") + "' is free"},
           {2, "0",
            "'" + File("T01.exp") +
                "' (the observed lines of transition T01) holds 77 lines: 76 with an upper J above the fit's J Max of "
                "0; 1 with only the lower J above the fit's J Max of 0 (P-branch line from J 1 to J 0, whose upper J "
                "is within it).\nTo fit them, raise the fit's J Max"},
           {2, "",
            "'" + File("T01.exp") +
                "' (the observed lines of transition T01) holds 77 lines: all with an upper J above the fit's J Max "
                "of -5.\nTo fit them, raise the fit's J Max"}}) {
    ASSERT_NO_FATAL_FAILURE(SetDipole(kStart, c.freedom));
    std::vector<std::string> options = {"--task", "simple", "--report", "n.out"};
    if (!c.jMax.empty()) options.insert(options.end(), {"--jmax", c.jMax});
    const tooltest::RunResult run = RunPelk(options);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("argument out of range"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Give the transition its file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("J max of their polyads"), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(File("n.out")));
  }
}

// A J Max stored as the largest whole number (a fit dialog checks no
// range) fits every line, as a J Max above the polyads' own does.
TEST_F(ConsoleIntensityFit, TheLargestStoredJMaxFitsEveryLine) {
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  doc().m_nIntJMax = std::numeric_limits<int>::max();
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1) << sink_->Last();
  const tooltest::RunResult run = RunPelk({"--task", "simple", "--iterations", "20", "--convergence", "1e-10"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("The fit converged"), std::string::npos) << run.output;
  const std::vector<double> fitted = ValuesIn("current.par");
  ASSERT_EQ(fitted.size(), kTruth.size());
  for (std::size_t k = 0; k < kTruth.size(); ++k) EXPECT_NEAR(fitted[k], kTruth[k], 3e-5 * std::abs(kTruth[k])) << k;
}

// The summary on the standard output holds no trace of the passes.
TEST_F(ConsoleIntensityFit, TheSummaryHoldsNoTraceOfThePasses) {
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  if (!Exists(File("tables"))) std::filesystem::copy(tables_.path(), File("tables"));
  const tooltest::RunResult run = tooltest::RunProgramIn(
      project_->dir.str(), "/bin/sh",
      {"-c", "exec \"$0\" \"$@\" 2>/dev/null", tooltest::BuiltProgram("pelk"), "--fit", "project.plk", "--intensities",
       "--task", "simple", "--jmax", "3", "--iterations", "20", "--convergence", "1e-10"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Fitted parameters"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("NumberUsedBlock"), std::string::npos) << run.output;
}

TEST_F(ConsoleIntensityFit, SignScanOfTooManyParametersIsRefusedWithItsLimit) {
  // A dipole of order 3 has more than ten parameters; all are marked for
  // the scan.
  doc().m_transitions[0]->m_nDipoleOrder = 3;
  sink_->Answer({IDNO});  // the files are initialised anew, not cancelled
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kParameters), 1) << sink_->Last();
  COperatorSet set = ReadValues(File("T01.par"));
  ASSERT_GT(set.nTensors, 10);
  set.pFreedom.assign(static_cast<std::size_t>(set.nTensors), 3);
  set.path = File("T01.par");
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
  const std::string before = doctest::ReadText(File("T01.par"));

  const tooltest::RunResult run = RunPelk({"--task", "sign", "--report", "sign.out"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find(FormatString("The sign scan of %d parameters needs", set.nTensors)), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("at most 10 parameters (1024 fits) can be scanned"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The fit did not run; see the messages above"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("The fit converged"), std::string::npos) << run.output;
  EXPECT_EQ(doctest::ReadText(File("T01.par")), before);
  EXPECT_FALSE(Exists(File("current.par")));
}

TEST_F(ConsoleIntensityFit, ARunAgainUsesTheReportTheProjectStoredWithoutAskingToSave) {
  ASSERT_NO_FATAL_FAILURE(PrepareObservedProject(kTruth, kStart, 2));
  for (int run = 0; run < 2; ++run) {
    const tooltest::RunResult result = RunPelk({"--task", "estimates", "--jmax", "3"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("Report: " + File("project_int.out") + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("save this project"), std::string::npos) << result.output;
  }
  EXPECT_NE(doctest::ReadText(File("project_int.out")).find("End of calculation\n"), std::string::npos);
}

// A wrong option exits with 2 before the project is read; so does a
// transition the project does not have, once it is read.
TEST_F(ConsoleIntensityFit, WrongOptionsAreNamed) {
  project_->Save();
  struct Case {
    std::vector<std::string> options;
    std::string expected;
    int exitCode;
  };
  for (const Case& c :
       std::vector<Case>{{{"--task", "add"}, "Unknown task 'add' of the intensity fit", 2},
                         {{"--lower", "maybe"}, "Option '--lower' takes yes or no", 2},
                         {{"--bogus"}, "Unknown option '--bogus'", 2},
                         {{"--jmax"}, "Option '--jmax' needs a value", 2},
                         {{"--transition", "T99"}, "The project has no transition 'T99' (1 transition)", 2}}) {
    const tooltest::RunResult run = RunPelk(c.options);
    EXPECT_EQ(run.exit_code, c.exitCode) << c.options[0] << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
}

// One mode of symmetry A1 at 1000 cm-1: the ground state, its fundamental
// and its overtone as polyads 0, 1 and 2.
void OneModePattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 3500.0, 300.0, "C3v",
                                    "1000.0", "1", "4|4|2"),
            1);
}

// Gives the operators of `path` the values `values` by (vibrational order,
// J, K) key, with `freedom`.
void SetValues(const std::string& path, const std::vector<std::pair<std::array<int, 3>, double>>& values, int freedom) {
  COperatorSet set = ReadValues(path);
  for (const auto& [key, value] : values) {
    int found = -1;
    for (int i = 0; i < set.nTensors && found < 0; ++i) {
      const TensorOperator& op = set.pTensors[static_cast<size_t>(i)];
      if (op.order() == key[0] && op.J() == key[1] && op.K() == key[2]) found = i;
    }
    ASSERT_GE(found, 0) << path << " " << key[0] << key[1] << key[2];
    set.pFreedom[static_cast<size_t>(found)] = freedom;
    set.pValues[static_cast<size_t>(found)] = value;
  }
  set.path = path;
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
}

// Gives the operators of the dipole file `path` the values `values` in
// their order, with `freedom`.
void SetDipoleValues(const std::string& path, const std::vector<double>& values, int freedom) {
  COperatorSet set = ReadValues(path);
  ASSERT_EQ(set.nTensors, static_cast<int>(values.size())) << path;
  set.pFreedom.assign(values.size(), freedom);
  set.pValues = values;
  set.path = path;
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
}

// Each transition's observed-data copy marks its own rejected line: the
// strong line, second of the file, and the report counts the marks.
void ExpectRejectedLinesMarked(const StepProject& project, const std::string& report) {
  for (const char* name : {"T01", "T12"}) {
    SCOPED_TRACE(name);
    const std::string original = doctest::ReadText(project.File(std::string(name) + ".exp"));
    ASSERT_TRUE(Exists(project.File(std::string(name) + ".cur.exp")));
    const std::string copy = doctest::ReadText(project.File(std::string(name) + ".cur.exp"));
    ASSERT_EQ(copy.size(), original.size());
    const std::size_t first = original.find('\n') + 1;
    EXPECT_EQ(original[first + 32], '+');
    EXPECT_EQ(copy[first + 32], '1');
    int marked = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
      if (copy[i] != original[i]) ++marked;
    EXPECT_NE(report.find(FormatString("%5d new transitions marked 1 in file %s\n", marked,
                                       project.File(std::string(name) + ".cur.exp").c_str())),
              std::string::npos)
        << report;
  }
}

// The fundamental band and its hot band share their dipole operators: a
// fit of the hot band with "Fit all lower transitions" fits both, and each
// transition's observed-data copy marks its own rejected line (one line of
// each file is made five times too strong). A second transition of the
// fundamental's pair of polyads naming its file, as a project file made
// elsewhere can hold, leaves the fit as it was: the file is read once.
TEST(IntensityFitOfHotBands, EveryTransitionsCopyMarksItsRejectedLines) {
  ScopedRecordingSink sink;
  g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
  StepTables tables;
  ASSERT_TRUE(tables.BuildAll(6, 4, 4)) << sink->Last();
  StepProject project(tables.path(), &OneModePattern);
  CPELKDoc& doc = project.doc;
  for (int p = 0; p < 3; ++p) AddStepPolyad(doc, p, 2, 3)->m_bAddToUpper = 1;
  doc.ShareTopParameterFile();
  AddStepTransition(doc, 0, 1, 1);
  AddStepTransition(doc, 1, 2, 1);
  project.Save();
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kParameters), 1) << sink->Last();
  ASSERT_NO_FATAL_FAILURE(
      SetValues(project.File("P2.par"), {{{0, 2, 0}, 5.0}, {{1, 0, 0}, 1000.0}, {{2, 0, 0}, 2010.0}}, 1));
  for (const char* name : {"T01.par", "T12.par"})
    ASSERT_NO_FATAL_FAILURE(SetDipoleValues(project.File(name), {0.1, 0.004}, 1));
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kBuild), 1) << sink->Last();

  for (std::size_t t = 0; t < 2; ++t) {
    CTransition& transition = *doc.m_transitions[t];
    const std::string name = transition.m_strName;
    int count = 0;
    std::string lines =
        ObservedLines(project.File(name + ".prd"), project.File(name + ".tir"), doc.m_groupTable, &count);
    ASSERT_GT(count, 10) << name;
    // The first line's intensity five times too strong.
    const std::size_t first = lines.find('\n') + 1;
    const double intensity = std::atof(lines.c_str() + first + 21);
    lines.replace(first + 21, 11, FormatString("%11.5le", 5 * intensity));
    doctest::WriteText(project.File(name + ".exp"), lines);
    transition.m_bUseObserved = 1;
    transition.m_strExpFile = project.File(name + ".exp");
  }
  ASSERT_NO_FATAL_FAILURE(SetDipoleValues(project.File("T12.par"), {0.097, 0.0042}, 2));
  doctest::SetFileTime(project.File("T12.par"), doc.m_transitions[1]->m_tPar + 1);
  ASSERT_EQ(doc.OnSaveDocument(project.File("project.plk")), 1);

  for (const bool pair : {false, true}) {
    SCOPED_TRACE(pair ? "a second transition of polyads 0 and 1 names T01.exp" : "one transition a pair");
    if (pair) {
      CTransition* again = AddStepTransition(doc, 0, 1, 1);
      again->m_strName = "T01again";
      for (std::string* file : {&again->m_strParFile, &again->m_strMteFile, &again->m_strTirFile, &again->m_strPrdFile})
        file->insert(3, "again");
      again->m_bUseObserved = 1;
      again->m_strExpFile = "./T01.exp";  // the same file under another name
      ASSERT_EQ(doc.OnSaveDocument(project.File("project.plk")), 1);
    }
    CIntensityFit fit(&doc);
    fit.OnInitDialog();
    fit.m_nTask = 1;  // Simple Fit
    fit.m_nTransition = 1;
    fit.m_bFitLowerTransitions = 1;
    fit.m_nJMax = 3;
    fit.m_dConvergence = 1e-10;
    fit.m_nMaxIterations = 20;
    ASSERT_EQ(fit.WriteToFile(project.File("int.out")), 1) << sink->Last();
    EXPECT_EQ(doc.m_transitions[0]->m_bInFit, 1);
    EXPECT_EQ(doc.m_transitions.back()->m_bInFit, 1);
    const std::string report = doctest::ReadText(project.File("int.out"));
    // The lines of both files, each once: 33 of each, one rejected of
    // each.
    for (const char* counted :
         {"Old #=  66 New #=  64\n", "IRANK = 2 DFE= 64.000000 ", "# Deleted transitions=    2\n"})
      EXPECT_NE(report.find(counted), std::string::npos) << counted << "\n" << report;
    ExpectRejectedLinesMarked(project, report);
  }
}

// A water-like C2v pattern below 2000 cm-1: the ground state and nu2 (A1),
// with the nuclear weights 1|1|3|3.
void C2vPattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 2000.0, 300.0, "C2v",
                                    "3657.0|1595.0|3756.0", "1|1|4", "1|1|3|3"),
            1);
}

// Gives the operators numbered (from 1) in the parameter file `path` the
// values `values`, with `freedom`.
void SetNumbered(const std::string& path, const std::vector<std::pair<int, double>>& values, int freedom) {
  COperatorSet set = ReadValues(path);
  for (const auto& [number, value] : values) {
    ASSERT_GE(number, 1);
    ASSERT_LE(number, set.nTensors) << path;
    set.pFreedom[static_cast<std::size_t>(number - 1)] = freedom;
    set.pValues[static_cast<std::size_t>(number - 1)] = value;
  }
  set.path = path;
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
}

// The partner levels of a polyad's eigenvector file: for every level of
// symmetry 1 or 2 (A1, A2), the number of levels of the other of the two
// in its J within 0.001 cm-1.
std::map<std::array<int, 3>, int> A1A2Partners(const std::string& egn, int P, int jMax) {
  CEigenVectorFile file;
  file.m_strFileName = egn;
  EXPECT_EQ(file.OpenEigenVectorFile(), 1) << egn;
  auto eigenvalues = [&file, P](int J, int G) {
    std::vector<double> block;
    const EigenBlockAddress* a = file.FindBlock(BlockKey{P, J, G, 0, 0, 0});
    if (a == nullptr || file.LoadEigenVector(a->key, &block) == nullptr) return std::vector<double>();
    block.resize(static_cast<std::size_t>(a->Functions()));
    return block;
  };
  std::map<std::array<int, 3>, int> partners;  // (J, G, N)
  for (int J = 0; J <= jMax; ++J)
    for (int G : {1, 2}) {
      const std::vector<double> own = eigenvalues(J, G), other = eigenvalues(J, 3 - G);
      for (std::size_t n = 0; n < own.size(); ++n)
        for (double e : other)
          if (std::abs(own[n] - e) < 0.001) ++partners[{J, G, static_cast<int>(n) + 1}];
    }
  return partners;
}

// A C2v project whose rotational levels of K 2 and 4 come in pairs of A1
// and A2 levels, those of K 1 and 3 in pairs of B1 and B2, each pair close
// or coinciding. Its observed lines carry the intensity of both levels of
// an unresolved A1+A2 pair. Through the shipped program, the Build and the
// intensity fit pass the B1 and B2 levels over without a word, halve the
// intensities of the lines to A1+A2 pairs, and the fit says how many it
// halved and recovers the dipole value the lines were made from.
TEST(IntensityFitOfC2vProject, OnlyA1A2PairsAreHalvedAndTheFitSaysHowMany) {
  if (!tooltest::FileExists(tooltest::BuiltProgram("pelk"))) GTEST_SKIP() << "pelk is not built";
  ScopedRecordingSink sink;
  g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/libSolvara.so";
  TempDir tables;
  std::filesystem::copy_file(std::string(std::getenv("PELK_TABLES")) + "/GroupC2v.tbl", tables / "GroupC2v.tbl");
  g_TablesDir = tables.str();
  StepProject project(tables.str(), &C2vPattern);
  CPELKDoc& doc = project.doc;
  const int jMax = 6;
  AddStepPolyad(doc, 0, 2, jMax)->m_bAddToUpper = 1;
  AddStepPolyad(doc, 1, 2, jMax)->m_bAddToUpper = 1;
  doc.ShareTopParameterFile();
  AddStepTransition(doc, 0, 1, 1);
  project.Save();
  ProjectTablesNeed need;
  ASSERT_TRUE(FindProjectTablesNeed(doc, need)) << sink->Last();
  ASSERT_EQ(BuildProjectTables(need).ok, 1) << sink->Last();
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kParameters), 1) << sink->Last();
  // The rotational constants (scalar, rank 2 K 0, rank 2 K 2: a slight
  // asymmetry) and the band centre; the dipole's leading term.
  ASSERT_NO_FATAL_FAILURE(SetNumbered(project.File("P1.par"), {{1, 1.0}, {2, 0.5}, {3, 0.01}, {10, 1595.0}}, 1));
  ASSERT_NO_FATAL_FAILURE(SetNumbered(project.File("T01.par"), {{1, 0.1}}, 1));
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kBuild), 1) << sink->Last();

  const std::map<std::array<int, 3>, int> partners = A1A2Partners(project.File("P1.egn"), 1, jMax);
  int count = 0;
  const std::string made = ObservedLines(project.File("T01.prd"), project.File("T01.tir"), doc.m_groupTable, &count);
  // The line of a level with a partner carries the intensity of both.
  std::istringstream in(made);
  std::string observed;
  int halved = 0, quartered = 0, lines = 0, toB = 0;
  for (std::string line; std::getline(in, line);) {
    int lp, lj, ln, up, uj, un;
    char ls[8], us[8];
    if (line.size() > 52 &&
        std::sscanf(line.c_str() + 52, "%d %d %7s %d %d %d %7s %d", &lp, &lj, ls, &ln, &up, &uj, us, &un) == 8) {
      ++lines;
      const int G = us == std::string("A1") ? 1 : us == std::string("A2") ? 2 : 0;
      toB += us[0] == 'B';
      const auto found = G == 0 ? partners.end() : partners.find({uj, G, un});
      if (found != partners.end()) {
        const double intensity = std::atof(line.c_str() + 21);
        line.replace(21, 11, FormatString("%11.5le", intensity * (1 << found->second)));
        ++halved;
        quartered += found->second > 1;
      }
    }
    observed += line + "\n";
  }
  ASSERT_EQ(lines, count);
  ASSERT_GT(halved, 5);
  ASSERT_GT(toB, 5);  // lines to B1 and B2 levels, which pair with each other
  ASSERT_LT(halved, lines);
  doctest::WriteText(project.File("T01.exp"), observed);
  doc.m_transitions[0]->m_bUseObserved = 1;
  doc.m_transitions[0]->m_strExpFile = "T01.exp";
  doc.m_transitions[0]->m_bDivideA1A2 = 1;  // as for every transition the program adds
  ASSERT_NO_FATAL_FAILURE(SetNumbered(project.File("T01.par"), {{1, 0.097}}, 2));
  doctest::SetFileTime(project.File("T01.par"), doc.m_transitions[0]->m_tPar + 1);
  ASSERT_EQ(doc.OnSaveDocument(project.File("project.plk")), 1);
  std::filesystem::copy(tables.str(), project.File("tables"));

  const auto pelk = [&project](const std::vector<std::string>& args) {
    return tooltest::RunProgramIn(project.dir.str(), tooltest::BuiltProgram("pelk"), args);
  };
  // The Build's predictions, at the new dipole value, halve the same way.
  const std::string predictions = doctest::ReadText(project.File("T01.prd"));
  tooltest::RunResult run = pelk({"--build", "project.plk"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("OneDimensional"), std::string::npos) << run.output;
  EXPECT_NE(doctest::ReadText(project.File("T01.prd")), predictions);

  run = pelk({"--fit", "project.plk", "--intensities", "--task", "simple", "--jmax", std::to_string(jMax),
              "--iterations", "20", "--convergence", "1e-10", "--report", "c2v.out"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("OneDimensional"), std::string::npos) << run.output;
  const std::string said = FormatString("Observed intensities halved: %d of the %d lines, ", halved, lines);
  EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
  EXPECT_NE(doctest::ReadText(project.File("c2v.out")).find(said), std::string::npos) << said;
  const std::vector<double> fitted = ReadValues(project.File("current.par")).pValues;
  ASSERT_FALSE(fitted.empty());
  EXPECT_NEAR(fitted[0], 0.1, 1e-5) << run.output;
  std::printf("%d lines, %d to B1 or B2 levels, %d halved, %d of them quartered\n", lines, toB, halved, quartered);
}

}  // namespace
