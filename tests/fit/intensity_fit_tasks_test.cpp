// The intensity fit's driver on a small Td project: two polyads on the
// committed matrix elements of the eigenvector builder's tests, the
// transition between them with its dipole parameter file and an
// observed-data file whose intensities the transition-moment builder
// computed from known dipole parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "calc/eigen_vector_builder.h"
#include "calc/transition_moments.h"
#include "fit/fit_thread.h"
#include "fit/intensity_fit.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "levels/observed_data.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "tests/arith/group_tables_dir.h"
#include "tests/fit/fit_test_support.h"
#include "tests/fit/suspending_view.h"

namespace {

namespace fs = std::filesystem;

using fit_test::Fixture;

using fit_test::ReadText;

// True dipole values by operator of the transition's matrix-element file.
const std::vector<double> kTrue = {0.1, -0.05, 2.0};

// Fixture for the driver: SetUp writes a whole project into a temporary directory: the polyads'
// eigenvector files, a copy of the transition's matrix elements, true.par with the true dipole
// values, T01.exp computed from them and T01.par starting 3% away, so each task begins at a known
// distance from the truth.
class IntensityFitTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fit_test::NewTempDirectory("pelk_intdrv_");
    // ASSERT_NO_FATAL_FAILURE stops SetUp when the helper's own assertions fail, which a plain
    // call would not.
    ASSERT_NO_FATAL_FAILURE(fit_test::OpenTdProject(doc_, Path("project.plk")));
    doc_.m_dTemperature = 296.0;
    doc_.m_dPartitionFunction = 1234.5;
    // BuildTransition takes its temperature, partition function and weights from these fields, so
    // the observations are computed under the project's conditions.
    doc_.m_nNuclearWeights = {5, 1, 2, 3, 4};
    const char* mte[2] = {"eigvec_lower.mte", "eigvec_upper.mte"};
    for (int p = 0; p < 2; ++p) {
      auto polyad = std::make_unique<CPolyad>();
      polyad->m_nNumber = p;
      polyad->m_nJMax = 2;
      polyad->m_strName = "P" + std::to_string(p);
      polyad->m_strEgnFile = Path(polyad->m_strName + ".egn");
      // Writes the eigenvector file only; the fit and BuildTransition open it by name.
      BuildPolyad(Fixture(mte[p]), polyad->m_strEgnFile, p);
      doc_.m_polyads.push_back(std::move(polyad));
    }
    // Copied so that T01.mte lives beside the project; WriteParameters and BuildTransition read
    // the operator set from this copy.
    fs::copy_file(Fixture("eigvec_transition.mte"), Path("T01.mte"));
    auto transition = std::make_unique<CTransition>();
    transition->m_nLower = 0;
    transition->m_nUpper = 1;
    transition->m_strName = "T01";
    transition->m_bUseObserved = 1;
    transition->m_strParFile = Path("T01.par");
    transition->m_strMteFile = Path("T01.mte");
    transition->m_strTirFile = Path("T01.tir");
    transition->m_strExpFile = Path("T01.exp");
    doc_.m_transitions.push_back(std::move(transition));

    // true.par must exist before WriteObservations, which builds true.tir from it; T01.par is then
    // written from start_, each true value times 1.03, e.g. 2.0 becomes 2.06.
    WriteParameters(Path("true.par"), Truth(), {2, 2, 2});
    WriteObservations();
    start_ = Truth();
    for (double& v : start_) v *= 1.03;
    WriteParameters(Path("T01.par"), start_, {2, 2, 2});
    doc_.m_strIntReportFile = Path("fit.out");
    doc_.SetModifiedFlag(false);
  }

  void TearDown() override {
    // The fit loads lines and levels into the global g_ObservedData; clearing it keeps one test's
    // data out of the next.
    g_ObservedData.m_lines.clear();
    g_ObservedData.m_levels.Clear();
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // In fit order, the file's operators reversed: Truth()[0] is kTrue[2] = 2.0.
  static std::vector<double> Truth() { return {kTrue[2], kTrue[1], kTrue[0]}; }

  void BuildPolyad(const std::string& mte, const std::string& egn, int P) {
    CEigenVectorFile file;
    file.m_strFileName = egn;
    fit_test::BuildFixedHamiltonianEigenVectors(mte, file, P);
  }

  // The dipole set of the files, in reverse order.
  void WriteParameters(const std::string& path, const std::vector<double>& values, const std::vector<int>& freedom) {
    CMatrElmFile mte;
    mte.m_strFileName = Path("T01.mte");
    ASSERT_EQ(mte.OpenMatrElmFile(), 1);
    ASSERT_EQ(mte.LoadMatrElmParameters(), 1);
    COperatorSet set;
    CopyOperatorSet(set, mte.m_parameters);
    // Reversed to the order of Truth(), so values and freedom line up with it.
    std::reverse(set.pTensors.begin(), set.pTensors.end());
    // Freedom per parameter in that order: the tests use 2 for a fitted parameter and 3 for one
    // whose sign the scan tries.
    set.pFreedom = freedom;
    set.pValues = values;
    set.withValues = 1;
    const std::string modes = fit_test::JoinedModes(set);
    set.header = {"TRANSITION_IR", "Td", "0_0_0_", modes, "0,1,1"};
    set.path = path;
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  // The transition-moment file from a dipole parameter file.
  void BuildTransition(const std::string& par, const std::string& path) {
    CEigenVectorFile lower, upper, tir;
    lower.m_strFileName = Path("P0.egn");
    upper.m_strFileName = Path("P1.egn");
    // Both polyads' eigenvector files must open with their operators before moments can be built.
    ASSERT_EQ(lower.OpenEigenVectorFile() && lower.LoadEigenVectorOperators(), true);
    ASSERT_EQ(upper.OpenEigenVectorFile() && upper.LoadEigenVectorOperators(), true);
    CMatrElmFile mte;
    mte.m_strFileName = Path("T01.mte");
    ASSERT_EQ(mte.OpenMatrElmFile() && mte.LoadMatrElmParameters(), true);
    COperatorSet dipole;
    dipole.withValues = 1;
    ASSERT_EQ(ReadParameterFile(dipole, par), 1);
    tir.m_strFileName = path;
    IntensityConditions conditions;
    conditions.temperature = doc_.m_dTemperature;
    conditions.partitionFunction = doc_.m_dPartitionFunction;
    conditions.nuclearWeights = doc_.m_nNuclearWeights;
    ASSERT_EQ(BuildTransitionMomentFile(tir, lower, upper, mte, dipole, 0, 1, 0, 2, 2, nullptr, conditions), 1);
  }

  // Every line above a millionth of the strongest, intensity weight 0.05.
  void WriteObservations() {
    // Intensities come from true.par, never from the start values, so a fit that recovers Truth()
    // reproduces the observations.
    BuildTransition(Path("true.par"), Path("true.tir"));
    CEigenVectorFile tir;
    tir.m_strFileName = Path("true.tir");
    ASSERT_EQ(tir.OpenEigenVectorFile(), 1);
    std::vector<std::pair<EigenBlockAddress, std::vector<double>>> blocks;
    double strongest = 0.0;
    for (const EigenBlockAddress& a : tir.m_addresses) {
      std::vector<double> data;
      ASSERT_NE(tir.LoadEigenVector(a.key, &data), nullptr);
      // Only the first half of a block holds the intensities indexed below; the strongest over all
      // blocks sets the cut.
      for (std::size_t i = 0; i < data.size() / 2; ++i) strongest = std::max(strongest, data[i]);
      blocks.emplace_back(a, data);
    }
    std::string exp;
    for (const auto& [a, data] : blocks) {
      const int NL = a.Functions(), NU = a.UpperFunctions();
      for (int n = 1; n <= NU; ++n)
        for (int m = 1; m <= NL; ++m) {
          // Upper function major, lower minor: with NL = 2, n = 2 and m = 2 read entry 3.
          const double intensity = data[static_cast<std::size_t>((n - 1) * NL + (m - 1))];
          if (intensity <= 1e-6 * strongest) continue;
          // Fixed columns: frequency 100.0 in columns 7 to 17, intensity in 21 to 31, flag '+' at
          // 32 and weight 0.05 in 44 to 49; the noise test rewrites the intensity at column 21,
          // and the copy test expects a rejected line's '+' to become '1'.
          std::string line(52, ' ');
          line.replace(7, 11, FormatString("%11.4lf", 100.0));
          line.replace(21, 11, FormatString("%11.5e", intensity));
          line[32] = '+';
          line.replace(44, 6, FormatString("%6.3f", 0.05));
          // Then the labels: lower polyad 0, its J, symmetry and function m, upper polyad 1, its
          // J, symmetry and function n.
          line += FormatString(" %d %d %s %d %d %d %s %d", 0, a.key.J, LevelSymmetryName(a.key.G), m, 1, a.key.upperJ,
                               LevelSymmetryName(a.key.upperG), n);
          exp += line + "\n";
          // Counts the lines written; the DFE check of the scan subtracts the three parameters
          // from it.
          ++lines_;
        }
    }
    std::ofstream(Path("T01.exp")) << exp;
  }

  // Builds the dialog with a host whose project update always returns 1; the fields are set after
  // OnInitDialog so the fit runs on exactly these values. Tasks in these tests: 0 statistical
  // estimates, 1 simple fit, 2 deletion, 3 sign scan.
  CIntensityFit Dialog(int task, FitHost host = {}) {
    host.updateProject = [](CPELKDoc&, const std::string&) { return 1; };
    CIntensityFit fit(&doc_, std::move(host));
    fit.OnInitDialog();
    fit.m_nTask = task;
    fit.m_nTransition = 0;
    fit.m_nJMax = 2;
    fit.m_dConvergence = 1e-10;
    fit.m_nMaxIterations = 30;
    return fit;
  }

  // Uses EXPECT, not ASSERT, because an ASSERT cannot return from a function that returns a value.
  static std::vector<double> ValuesIn(const std::string& path) {
    COperatorSet set;
    set.withValues = 1;
    EXPECT_EQ(ReadParameterFile(set, path), 1) << path;
    return set.pValues;
  }

  // Relative tolerance: each value must lie within tolerance times the size of its expected value.
  void ExpectValues(const std::string& path, const std::vector<double>& expected, double tolerance) {
    COperatorSet set;
    set.withValues = 1;
    ASSERT_EQ(ReadParameterFile(set, path), 1) << path;
    ASSERT_EQ(set.pValues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(set.pValues[i], expected[i], tolerance * std::abs(expected[i])) << path << " " << i;
  }

  fs::path dir_;
  CPELKDoc doc_;
  std::vector<double> start_;
  int lines_ = 0;
};

// Simple fit from 3% off: current.par reaches the truth while the backup and the transition's own
// file keep the starting values.
TEST_F(IntensityFitTasks, SimpleFitRecoversTheDipoleParametersAndMarksTheRejectedLines) {
  ScopedRecordingSink sink;
  CIntensityFit fit = Dialog(1);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  // The end message says how the regression converged.
  EXPECT_EQ(sink->Last().rfind("End of calculation\nThe fit converged after ", 0), 0u) << sink->Last();
  ExpectValues(Path("current.par"), Truth(), 1e-4);
  ExpectValues(Path("parametr.bak"), start_, 1e-10);
  ExpectValues(Path("T01.par"), start_, 1e-10);
  FitStatistics statistics;
  ASSERT_EQ(ReadFitStatistics(Path("statist.fit"), statistics), 1);
  EXPECT_EQ(statistics.N, 3);
  EXPECT_TRUE(fs::exists(Path("T01.fit.tir")));

  const std::string report = ReadText(Path("fit.out"));
  for (const char* expected : {"Pelk 5.5 intensity fit report. ", "Copy in parametr.bak\n",
                               "#=   1 Old StDev=", "# Deleted transitions=", "new transitions marked 1 in file",
                               "Update file current.par\n", "IRANK = 3 DFE=", "_O-C/O_", "End of calculation\n"})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;

  // The copy of the observed data differs from it only in intensity flags
  // '1' of rejected lines.
  const std::string original = ReadText(Path("T01.exp")), copy = ReadText(Path("T01.cur.exp"));
  // Equal sizes let the copy be compared byte by byte; marking a rejected line may change only its
  // flag.
  ASSERT_EQ(copy.size(), original.size());
  int marked = 0;
  for (std::size_t i = 0; i < copy.size(); ++i)
    if (copy[i] != original[i]) {
      EXPECT_EQ(copy[i], '1');
      EXPECT_EQ(original[i], '+');
      ++marked;
    }
  // The count the report gives must match the flags that actually changed.
  EXPECT_NE(report.find(FormatString("%5d new transitions marked 1 in file", marked)), std::string::npos);
}

// A fit that stops after writing part of its report (its regression cannot
// write current.par: a directory stands in its place) leaves the previous
// report whole and no temporary file beside it.
TEST_F(IntensityFitTasks, AFitThatFailsMidwayLeavesThePreviousReportAsItWas) {
  ScopedRecordingSink sink;
  std::ofstream(Path("fit.out")) << "previous report\n";
  // A directory named current.par makes writing that file fail after the report has begun.
  fs::create_directory(Path("current.par"));
  CIntensityFit fit = Dialog(1);
  EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0);
  EXPECT_NE(sink->Last(), "End of calculation");
  EXPECT_EQ(ReadText(Path("fit.out")), "previous report\n");
  // No leftover temporary of the report may remain under any name with that infix.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".fit.out.pelk-tmp-"), std::string::npos) << entry.path();
}

TEST_F(IntensityFitTasks, StatisticalEstimatesWriteOnlyTheReport) {
  ScopedRecordingSink sink;
  // Task 0 reads the existing transition moments, so they are built first from T01.par.
  BuildTransition(Path("T01.par"), Path("T01.tir"));  // as the Calculus steps left it
  CIntensityFit fit = Dialog(0);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  EXPECT_FALSE(fs::exists(Path("parametr.bak")));
  EXPECT_FALSE(fs::exists(Path("current.par")));
  EXPECT_FALSE(fs::exists(Path("statist.fit")));
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("_O-C/O_"), std::string::npos);
  EXPECT_NE(report.find("End of calculation\n"), std::string::npos);
  // The document's task field ends at 0, the task that ran.
  EXPECT_EQ(doc_.m_nIntTask, 0);
}

// Freedom {3, 2, 3} scans the first and third parameters: 2 scanned signs give 4 combinations.
TEST_F(IntensityFitTasks, SignScanRunsEveryCombinationOfTheMarkedSigns) {
  ScopedRecordingSink sink;
  WriteParameters(Path("T01.par"), start_, {3, 2, 3});
  CIntensityFit fit = Dialog(3);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  std::vector<std::string> signs;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    int sign = 0, index = 0;
    double value = 0;
    // Report lines of exactly 22 characters read as sign, 1-based parameter index and value; each
    // combination writes one per scanned parameter, 8 in all.
    if (line.size() == 22 && std::sscanf(line.c_str(), "%d %d %le", &sign, &index, &value) == 3)
      signs.push_back(std::to_string(sign) + " " + std::to_string(index));
  }
  // The first scanned parameter's sign changes fastest: combination 1 keeps both (1 1, 1 3), 2
  // flips parameter 1, 3 flips parameter 3, 4 flips both.
  EXPECT_EQ(signs, (std::vector<std::string>{"1 1", "1 3", "0 1", "1 3", "1 1", "0 3", "0 1", "0 3"}));
  EXPECT_NE(report.find(" Number ScanParm=3\n"), std::string::npos);
  EXPECT_EQ(report.find(" Number ScanParm=4\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("statist.fit")));
  // I = (O M)^2 M: flipping every sign gives the same intensities, so the
  // best run ends at the truth or at minus the truth.
  EXPECT_NE(report.find("Best sign combination "), std::string::npos);
  const std::vector<double> kept = ValuesIn(Path("current.par"));
  ASSERT_EQ(kept.size(), 3u);
  // Normalises by the sign of the first value, so either optimum passes.
  const double sign = kept[0] > 0 ? 1.0 : -1.0;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(sign * kept[i], Truth()[i], 1e-4 * std::abs(Truth()[i])) << i;
}

// The weighted residual of every combination the report lists, in order.
std::vector<double> CombinationResiduals(const std::string& report) {
  // Checks that combinations appear numbered 1, 2, 3 in turn and collects each SSE in that order.
  std::vector<double> sse;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long k = 0, runs = 0;
    int rank = 0;
    double dfe = 0, value = 0;
    if (std::sscanf(line.c_str(), "Combination %llu of %llu: IRANK = %d DFE= %lf SSE= %lg", &k, &runs, &rank, &dfe,
                    &value) == 5) {
      EXPECT_EQ(k, sse.size() + 1);
      sse.push_back(value);
    }
  }
  return sse;
}

// A scan of the two small parameters, two iterations a combination: a start
// of the wrong sign stays far from the truth, so only the combination of
// the true signs fits the data. `rightSigns` places it first, otherwise
// third of four.
class IntensitySignScan : public IntensityFitTasks {
 protected:
  // Freedom {2, 3, 3} scans the second and third parameters; with the second varying fastest,
  // combination 3 flips only the third, so negating start[2] makes combination 3 the one with the
  // true signs.
  CIntensityFit ScanDialog(bool rightSigns, FitHost host = {}) {
    std::vector<double> start = start_;
    if (!rightSigns) start[2] = -start[2];  // the third combination flips it back
    WriteParameters(Path("T01.par"), start, {2, 3, 3});
    CIntensityFit fit = Dialog(3, std::move(host));
    // Two iterations keep starts of a wrong sign far from the truth.
    fit.m_nMaxIterations = 2;
    return fit;
  }
};

TEST_F(IntensitySignScan, KeepsTheCombinationOfTheLowestResidualNotTheLast) {
  ScopedRecordingSink sink;
  CIntensityFit fit = ScanDialog(false);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  // Two iterations a combination: each stopped at that limit away from its
  // minimum, the best one too, and the end message and the report name
  // them with how far each ended.
  const std::string notConverged =
      "The fit did not converge in combination 1 of 4, combination 2 of 4, combination 3 of 4 and combination 4 of 4: "
      "the regression reached its limit of 2 iterations, and the values they reached are no minimum yet: one more "
      "iteration would move them by ";
  EXPECT_EQ(sink->Last().substr(0, notConverged.size()), notConverged);
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find(notConverged), std::string::npos);
  const std::vector<double> sse = CombinationResiduals(report);
  ASSERT_EQ(sse.size(), 4u);
  // The lowest SSE belongs to combination 3, not to 4, the last one run.
  EXPECT_EQ(std::min_element(sse.begin(), sse.end()) - sse.begin(), 2);
  EXPECT_GT(sse[3], 100 * sse[2]);
  EXPECT_NE(report.find(FormatString("Best sign combination 3 of 4: SSE= %lg\n", sse[2])), std::string::npos);
  // The final statistics use the kept combination: DFE is the line count minus the three
  // parameters, e.g. 40 lines give DFE= 37.000000.
  EXPECT_NE(report.find(FormatString("IRANK = 3 DFE= %lf SSE= ", double(lines_ - 3))), std::string::npos);
  ExpectValues(Path("current.par"), Truth(), 1e-4);
  // The transition's own parameter file keeps the starting values.
  ExpectValues(Path("T01.par"), {start_[0], start_[1], -start_[2]}, 1e-10);
  EXPECT_NE(report.find("End of calculation\n"), std::string::npos);
}

TEST_F(IntensitySignScan, ShowsItsProgressAndAnInterruptKeepsTheBestSoFar) {
  ScopedRecordingSink sink;
  // The queued answer says yes to the interrupt question the suspension raises.
  sink->Answer({IDYES});
  fit_test::SeriesWindowRecord window;
  // The host suspends the scan when the progress text reaches combination 3 of 4; window records
  // every progress text and the one it waited at.
  const FitHost host = fit_test::SuspendingHost("combination 3 of 4", window);
  // Right signs here, so combination 1 is best and combination 2, with a wrong sign, is the last
  // one fitted.
  CIntensityFit fit = ScanDialog(true, host);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  EXPECT_EQ(sink->Texts().front(), "Do you really want to interrupt calculation");
  EXPECT_EQ(sink->Last().rfind("The sign scan was interrupted after 2 of 4 combinations: current.par and the report "
                               "hold the best combination so far (combination 1, SSE= ",
                               0),
            0u)
      << sink->Last();

  const std::string report = ReadText(Path("fit.out"));
  const std::vector<double> sse = CombinationResiduals(report);
  ASSERT_EQ(sse.size(), 2u);
  // One window over the whole scan; it stood still within combination 3.
  ASSERT_EQ(window.progress.size(), 3u);
  EXPECT_EQ(window.progress[0], "combination 1 of 4");
  EXPECT_EQ(window.progress[1], FormatString("combination 2 of 4 (best so far: 1, SSE= %lg)", sse[0]));
  EXPECT_EQ(window.progress[2], FormatString("combination 3 of 4 (best so far: 1, SSE= %lg)", sse[0]));
  EXPECT_EQ(window.waitingAt, window.progress[2]);
  EXPECT_GT(sse[1], 100 * sse[0]);  // the last run fitted is not the best
  EXPECT_NE(report.find(" Number ScanParm=2\n"), std::string::npos);
  EXPECT_EQ(report.find(" Number ScanParm=3\n"), std::string::npos);
  EXPECT_NE(report.find("Sign scan interrupted after 2 of 4 combinations\n"), std::string::npos);
  EXPECT_NE(report.find("Best sign combination 1 of 4: "), std::string::npos);
  EXPECT_NE(report.find("End of calculation\n"), std::string::npos);
  ExpectValues(Path("current.par"), Truth(), 1e-4);
}

// Intensities with a noise of 1% of alternating sign, so that no
// combination fits exactly: the scan of every parameter's sign, two
// iterations a combination. Flipping every sign leaves each intensity as it
// is, so the last combination retraces the first and ends at its sum of
// squares; the others start from wrong relative signs and stay far.
TEST_F(IntensitySignScan, NamesTheCombinationsTheDataCannotTellApart) {
  ScopedRecordingSink sink;
  std::ifstream in(Path("T01.exp"));
  std::ostringstream noisy;
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    // Even lines, counting from 0, gain 1% and odd ones lose 1%, so no sign combination fits
    // exactly.
    const double intensity = std::stod(line.substr(21, 11)) * (n % 2 == 0 ? 1.01 : 0.99);
    noisy << line.replace(21, 11, FormatString("%11.5e", intensity)) << "\n";
  }
  in.close();
  std::ofstream(Path("T01.exp")) << noisy.str();
  // All three marked: 8 combinations, and combination 8 flips every sign, which leaves each
  // intensity unchanged.
  WriteParameters(Path("T01.par"), start_, {3, 3, 3});
  CIntensityFit fit = Dialog(3);
  fit.m_nMaxIterations = 2;
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  const std::vector<double> sse = CombinationResiduals(report);
  ASSERT_EQ(sse.size(), 8u);
  // Exact equality: the mirrored start gives the same intensities at every step, hence the same
  // sum of squares.
  EXPECT_EQ(sse[7], sse[0]);
  for (std::size_t k = 1; k < 7; ++k) EXPECT_GT(sse[k], 2 * sse[0]) << k;
  const std::string ties = FormatString(
      "Combinations 1 and 8 give the same lowest sum of squares (SSE= %lg, within a hundredth of the variance): the "
      "data cannot tell their signs apart, and the scan keeps the first, combination 1, where any of them is as good.",
      sse[0]);
  EXPECT_NE(report.find("Best sign combination 1 of 8: "), std::string::npos);
  EXPECT_NE(report.find(ties + "\n"), std::string::npos) << report;
  EXPECT_NE(sink->Last().find(ties), std::string::npos) << sink->Last();
  // Only the sentence naming the combinations may speak of this, not another wording.
  EXPECT_EQ(report.find("cannot tell the signs apart"), std::string::npos);
}

// The scan of the other tests: one combination fits best; nothing is said
// of combinations alike.
TEST_F(IntensitySignScan, SaysNothingOfCombinationsAlikeWhenOneFitsBest) {
  ScopedRecordingSink sink;
  CIntensityFit fit = ScanDialog(false);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_EQ(report.find("cannot tell"), std::string::npos) << report;
  EXPECT_EQ(sink->Last().find("cannot tell"), std::string::npos) << sink->Last();
}

// Four copies of the three operators give 12 parameters; freedom 3 on all but the first scans 11,
// which needs 2^11 = 2048 fits, over the limit of 1024.
TEST_F(IntensitySignScan, TooManyScanParametersAreRefusedBeforeAnyFileChanges) {
  ScopedRecordingSink sink;
  // Eleven parameters marked for the scan: the dipole set repeated.
  CMatrElmFile mte;
  mte.m_strFileName = Path("T01.mte");
  ASSERT_EQ(mte.OpenMatrElmFile() && mte.LoadMatrElmParameters(), true);
  COperatorSet set;
  CopyOperatorSet(set, mte.m_parameters);
  const std::vector<TensorOperator> one = set.pTensors;
  for (int copy = 1; copy < 4; ++copy) set.pTensors.insert(set.pTensors.end(), one.begin(), one.end());
  set.nTensors = static_cast<int>(set.pTensors.size());
  set.pFreedom.assign(set.pTensors.size(), 3);
  set.pFreedom[0] = 2;
  set.pValues.assign(set.pTensors.size(), 0.5);
  set.withValues = 1;
  set.header = {"TRANSITION_IR", "Td", "0_0_0_", fit_test::JoinedModes(set), "0,1,1"};
  set.path = Path("T01.par");
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
  std::ofstream(Path("fit.out")) << "an earlier report\n";
  // Taking the time before the fit lets the test show that T01.par was not rewritten.
  const auto before = fs::last_write_time(Path("T01.par"));

  CIntensityFit fit = Dialog(3);
  EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0);
  EXPECT_EQ(sink->Last(),
            "The sign scan of 11 parameters needs 2048 fits; at most 10 parameters (1024 fits) can be scanned. Mark at "
            "most 10 parameters with freedom 3 in '" +
                Path("T01.par") + "'.");
  EXPECT_EQ(ReadText(Path("fit.out")), "an earlier report\n");
  EXPECT_EQ(fs::last_write_time(Path("T01.par")), before);
  // No output of the fit may exist after the refusal.
  for (const char* name : {"parametr.bak", "current.par", "T01.fit.tir", "statist.fit"})
    EXPECT_FALSE(fs::exists(Path(name))) << name;
}

// Transitions 0->2 to 4->6 each span two polyads; with 3->5 chosen and lower transitions asked
// for, those of span 2 with lower polyad up to 3 join the fit, not 4->6 above it nor 1->1 of
// another span.
TEST_F(IntensityFitTasks, FitAllLowerTransitionsTakesThoseOfTheSameSpanBelow) {
  ScopedRecordingSink sink;
  // The polyads the transitions join (a project that lacks one is damaged,
  // and no fit runs on it).
  for (int p = 2; p <= 6; ++p) {
    // Polyads 2 to 6 exist only so that every transition's polyads are in the project.
    doc_.m_polyads.push_back(std::make_unique<CPolyad>());
    doc_.m_polyads.back()->m_nNumber = p;
  }
  doc_.m_transitions.clear();
  for (int lower = 0; lower <= 4; ++lower) {
    auto t = std::make_unique<CTransition>();
    t->m_nLower = lower;
    t->m_nUpper = lower + 2;
    t->m_strParFile = Path("missing.par");
    doc_.m_transitions.push_back(std::move(t));
  }
  auto within = std::make_unique<CTransition>();
  within->m_nLower = within->m_nUpper = 1;
  doc_.m_transitions.push_back(std::move(within));
  CIntensityFit fit = Dialog(0);
  fit.m_nTransition = 3;  // 3 -> 5
  fit.m_bFitLowerTransitions = 1;
  // Fails on the missing parameter file, after the transitions' fit flags have been set.
  EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0);  // no parameter file
  std::vector<int> inFit;
  for (const auto& t : doc_.m_transitions) inFit.push_back(t->m_bInFit);
  EXPECT_EQ(inFit, (std::vector<int>{1, 1, 1, 1, 0, 0}));
}

}  // namespace

namespace {

// Deletion (task 2) with all three parameters determined: the report shows no parameter deleted
// and steps from #=2 up to #=32, never #=33.
TEST_F(IntensityFitTasks, DeletionWithNothingUndeterminedClimbsTheLadderAfterOneRun) {
  ScopedRecordingSink sink;
  CIntensityFit fit = Dialog(2);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  for (const char* expected :
       {"0 parameters deleted IRANK = 3", "B. New parameters set, #=2 Error=0.001000 NumberVarParm=3\n",
        "B. New parameters set, #=32 Error=15.000000 NumberVarParm=3\n",
        "A. New parameters set, #=32 Error=15.000000 NumberVarParm=3\n"})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  EXPECT_EQ(report.find("#=33"), std::string::npos);
  EXPECT_EQ(report.find("Old StDev"), std::string::npos);
  // XXXX1.cur.par holds the set of the first step, at the truth.
  ExpectValues(Path("XXXX1.cur.par"), Truth(), 1e-4);
  FitStatistics statistics;
  ASSERT_EQ(ReadFitStatistics(Path("statist.fit"), statistics), 1);
  EXPECT_EQ(statistics.N, 3);
}

// The interrupt comes at the first of 32 steps, before any step completes.
TEST_F(IntensityFitTasks, DeletionRunsUnderTheManagerAndAnInterruptKeepsTheStartingValues) {
  ScopedRecordingSink sink;
  sink->Answer({IDYES});
  fit_test::SeriesWindowRecord window;
  const FitHost host = fit_test::SuspendingHost("step 1 of 32", window);
  CIntensityFit fit = Dialog(2, host);
  // An earlier deletion left its set files beside the report.
  for (int k = 1; k <= 3; ++k) fs::copy_file(Path("true.par"), Path(FormatString("XXXX%d.cur.par", k)));
  // Still returns 1: an interrupted run finishes normally, and the three files copied above must
  // be gone afterwards.
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string message =
      "The fit was interrupted in step 1 of 32: the parameters keep their starting values, and current.par and the "
      "report hold them.";
  EXPECT_EQ(sink->Last(), message);
  EXPECT_EQ(fit.Outcome().endText, message);
  EXPECT_EQ(window.progress, std::vector<std::string>{"step 1 of 32"});
  // Interrupted before any step: current.par holds the starting values.
  ExpectValues(Path("current.par"), start_, 1e-12);
  // No step was complete: no set file is left, the earlier ones neither.
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(fs::exists(Path(FormatString("XXXX%d.cur.par", k)))) << k;
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("Removed the parameter set file of an earlier fit: " + Path("XXXX3.cur.par") + "\n"),
            std::string::npos);
  EXPECT_NE(report.find("Fit interrupted\n"), std::string::npos);
  EXPECT_NE(report.find("End of calculation\n"), std::string::npos);
}

}  // namespace
