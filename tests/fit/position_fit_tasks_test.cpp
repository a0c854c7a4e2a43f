// The position fit's driver on a small Td project: two polyads on the
// committed matrix elements of the eigenvector builder's tests, a
// Hamiltonian parameter file, observed levels of the upper polyad and
// observed lines between the two, all generated with the eigenvector
// builder from known parameters. The tasks recover the parameters, keep
// them when interrupted, and write the files of the fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "calc/eigen_vector_builder.h"
#include "fit/numerical_library.h"
#include "fit/parameter_errors.h"
#include "fit/position_fit.h"
#include "levels/observed_data.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "tests/arith/group_tables_dir.h"
#include "tests/fit/fit_test_support.h"
#include "tests/fit/suspending_view.h"

namespace {

namespace fs = std::filesystem;

using fit_test::Fixture;

// True values by operator of the matrix-element files.
const std::vector<double> kTrue = {1.0, 0.5, 7.0, -3.0};

using fit_test::ReadText;

// Fixture for every test: a fresh temporary directory holding a two-polyad Td project. The
// observed levels and lines are generated from Truth(), and the Hamiltonian file and eigenvectors
// are built at values 2% away, so each task starts from a known offset.
class PositionFitTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below goes through Path(), so each test's files live in this directory, and
    // TearDown removes the whole tree.
    dir_ = fit_test::NewTempDirectory("pelk_posdrv_");
    // ASSERT_NO_FATAL_FAILURE stops SetUp here if the project could not be opened, rather than
    // going on with an empty document.
    ASSERT_NO_FATAL_FAILURE(fit_test::OpenTdProject(doc_, Path("project.plk")));
    fs::copy_file(Fixture("eigvec_lower.mte"), Path("P0.mte"));
    fs::copy_file(Fixture("eigvec_upper.mte"), Path("P1.mte"));
    // Polyads 0 and 1 share one parameter file, H.par, and the same JMax of 2 as the dialog's
    // m_nJMax.
    for (int p = 0; p < 2; ++p) {
      auto polyad = std::make_unique<CPolyad>();
      polyad->m_nNumber = p;
      polyad->m_nJMax = 2;
      polyad->m_strName = "P" + std::to_string(p);
      polyad->m_strParFile = Path("H.par");
      polyad->m_strMteFile = Path(polyad->m_strName + ".mte");
      polyad->m_strEgnFile = Path(polyad->m_strName + ".egn");
      polyad->m_nStatus = kStatusEigenvectors;
      doc_.m_polyads.push_back(std::move(polyad));
    }
    // Only polyad 1 is fitted to observed levels, which is why the report names "Polyad Name=P1
    // Polyad#=1 IsFitted=1".
    doc_.m_polyads[1]->m_bUseObserved = 1;
    doc_.m_polyads[1]->m_strObsLevelsFile = Path("P1.elv");
    // One transition from polyad 0 up to polyad 1, whose observed lines WriteObservations puts in
    // T01.exp.
    auto transition = std::make_unique<CTransition>();
    transition->m_nLower = 0;
    transition->m_nUpper = 1;
    transition->m_bUseObserved = 1;
    transition->m_strExpFile = Path("T01.exp");
    doc_.m_transitions.push_back(std::move(transition));

    // Must run before start_ is written. It builds the ".true" eigenvector files from Truth() and
    // derives the observations from them, which the files at the start values must not overwrite.
    WriteObservations();
    start_ = Truth();
    // The fit starts 2% off every true value, e.g. -3.0 becomes -3.06 and 7.0 becomes 7.14.
    for (double& v : start_) v *= 1.02;
    WriteParameters(Path("H.par"), start_);
    BuildEigenVectors(start_, "");  // the project as the Calculus steps left it
    doc_.m_strPosReportFile = Path("fit.out");
    doc_.SetModifiedFlag(false);
  }

  void TearDown() override {
    // g_ObservedData is global and filled by the fit, so it is emptied here to keep one test's
    // data out of the next.
    g_ObservedData.m_lines.clear();
    g_ObservedData.m_levels.Clear();
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The parameter set of the files, in reverse order, all fitted.
  COperatorSet Parameters(const std::vector<double>& values) {
    // Reads the operator list of P1.mte. EXPECT rather than ASSERT because this function returns a
    // value.
    CMatrElmFile mte;
    mte.m_strFileName = Path("P1.mte");
    EXPECT_EQ(mte.OpenMatrElmFile(), 1);
    EXPECT_EQ(mte.LoadMatrElmParameters(), 1);
    COperatorSet set;
    CopyOperatorSet(set, mte.m_parameters);
    // Reversed, so index 0 is the last operator of the file; Truth() reverses kTrue to match,
    // giving -3.0, 7.0, 0.5, 1.0.
    std::reverse(set.pTensors.begin(), set.pTensors.end());
    // Freedom code 2 for all four; tests pass other lists, with 1 for the scanned fixed operator
    // and 4 for the Add candidate.
    set.pFreedom.assign(4, 2);
    set.pValues = values;
    set.withValues = 1;
    const std::string modes = fit_test::JoinedModes(set);
    set.header = {"HAMILTONIAN", "Td", "0_0_0_", modes, "0,2|1,2"};
    return set;
  }
  static std::vector<double> Truth() { return {kTrue[3], kTrue[2], kTrue[1], kTrue[0]}; }

  void WriteParameters(const std::string& path, const std::vector<double>& values,
                       const std::vector<int>& freedom = {}) {
    COperatorSet set = Parameters(values);
    // An empty freedom list keeps the all-2 codes set by Parameters().
    if (!freedom.empty()) set.pFreedom = freedom;
    set.path = path;
    ASSERT_EQ(WriteParameterFile(set, 6), 1);
  }

  // The eigenvector files of both polyads; `suffix` names other files.
  void BuildEigenVectors(const std::vector<double>& values, const std::string& suffix) {
    COperatorSet set = Parameters(values);
    for (int p = 0; p < 2; ++p) {
      CMatrElmFile mte;
      mte.m_strFileName = Path("P" + std::to_string(p) + ".mte");
      ASSERT_EQ(mte.OpenMatrElmFile(), 1);
      ASSERT_EQ(mte.LoadMatrElmParameters(), 1);
      CEigenVectorFile egn;
      egn.m_strFileName = Path("P" + std::to_string(p) + suffix + ".egn");
      // ASSERT_EQ in a void helper only returns from this helper. A caller in SetUp goes on unless
      // it checks HasFatalFailure.
      ASSERT_EQ(BuildEigenVectorFile({}, egn, mte, set, p, 0, 2), 1);
    }
  }

  // Energies of polyad P at the true parameters by block.
  std::vector<std::pair<EigenBlockAddress, std::vector<double>>> Blocks(int P) {
    CEigenVectorFile egn;
    egn.m_strFileName = Path("P" + std::to_string(P) + ".true.egn");
    EXPECT_EQ(egn.OpenEigenVectorFile(), 1);
    std::vector<std::pair<EigenBlockAddress, std::vector<double>>> blocks;
    for (const EigenBlockAddress& a : egn.m_addresses) {
      std::vector<double> data;
      EXPECT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
      // Only the first a.Functions() values are kept; the rest of the loaded data is dropped, and
      // the code treats the kept values as the block's energies in ascending order.
      data.resize(static_cast<std::size_t>(a.Functions()));
      blocks.emplace_back(a, data);
    }
    return blocks;
  }

  // Observed levels of polyad 1 (weight 0.01) and lines from the first
  // level of the same J and symmetry of polyad 0 to every level of polyad 1
  // (weight 0.002), from the true parameters.
  void WriteObservations() {
    BuildEigenVectors(Truth(), ".true");
    const auto lower = Blocks(0), upper = Blocks(1);
    // The elv text starts with one comment line; each level adds one record below it.
    std::string elv = "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt\n", exp;
    int index = 0;
    for (const auto& [a, energies] : upper) {
      const char* name = LevelSymmetryName(a.key.G);
      for (std::size_t k = 0; k < energies.size(); ++k) {
        // Each upper level gets a running index, polyad 1, its J and symmetry name, N = k+1, its
        // true energy, O-C 0 and weight 0.01.
        elv += FormatString("%5d %2d %2d %3s %4d %11.5lf %6.2lf %2d %6.3lf %6.3lf R 0( 0A1) V(     1) A1\n", ++index, 1,
                            a.key.J, name, static_cast<int>(k + 1), energies[k], 0.0, 1, 0.01, 0.9);
        for (const auto& [b, lowerEnergies] : lower) {
          // A line is made only to a lower block of the same J and symmetry, and only if that
          // block has levels. Its position is the upper energy minus the lowest lower energy, e.g.
          // 1000.5 - 10.25 gives " 990.250000".
          if (b.key.J != a.key.J || b.key.G != a.key.G || lowerEnergies.empty()) continue;
          // Fixed columns: a 52-character record with the position at column 7 (11 wide), '+' at
          // 19 and the weight at 35 (8 wide). The assignment fields follow from column 52, where
          // the suppression test reads them with sscanf.
          std::string line(52, ' ');
          const std::string position = FormatString("%11.6lf", energies[k] - lowerEnergies[0]);
          line.replace(7, position.size(), position);
          line[19] = '+';
          const std::string weight = FormatString("%8.6lf", 0.002);
          line.replace(35, weight.size(), weight);
          line +=
              FormatString(" %d %d %s %d %d %d %s %d", 0, b.key.J, name, 1, 1, a.key.J, name, static_cast<int>(k + 1));
          exp += line + "\n";
        }
      }
    }
    // Temporary streams: each file is flushed and closed at the end of its statement, before the
    // fit reads it.
    std::ofstream(Path("P1.elv")) << elv;
    std::ofstream(Path("T01.exp")) << exp;
  }

  // updateProject is replaced in every host so a run never reaches the project update; any other
  // host members a test sets are kept.
  CPositFit Dialog(int task, FitHost host = {}) {
    host.updateProject = [](CPELKDoc&, const std::string&) { return 1; };
    CPositFit fit(&doc_, std::move(host));
    // OnInitDialog loads the document's stored settings, so the test's choices are set after it or
    // they would be overwritten.
    fit.OnInitDialog();
    fit.m_nTask = task;
    // Item 2 is "All Polyads", as PolyadItems lists it after the two polyads.
    fit.m_nPolyad = 2;  // all polyads
    fit.m_nDataType = 2;
    fit.m_nJMax = 2;
    fit.m_dConvergence = 1e-10;
    fit.m_nMaxIterations = 20;
    return fit;
  }

  std::vector<double> ValuesIn(const std::string& path) {
    COperatorSet set;
    set.withValues = 1;
    EXPECT_EQ(ReadParameterFile(set, path), 1) << path;
    return set.pValues;
  }

  // The tolerance is relative to each expected value, so an expected 0.0 must match exactly.
  void ExpectValues(const std::string& path, const std::vector<double>& expected) {
    const std::vector<double> values = ValuesIn(path);
    ASSERT_EQ(values.size(), expected.size()) << path;
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(values[i], expected[i], 1e-10 * std::abs(expected[i])) << path << " " << i;
  }

  // The first operator of the set fixed at 0 and scanned towards 10.
  void WriteScanParameters() {
    // Operator 0, fixed by its freedom code 1, starts at 0.0; the other three stay free at their
    // starting values.
    std::vector<double> values = start_;
    values[0] = 0.0;
    WriteParameters(Path("H.par"), values, {1, 2, 2, 2});
    std::string text = ReadText(Path("H.par")), edited;
    std::istringstream in(text);
    int headers = 0;
    bool done = false;
    // The first data line after the sixth line that starts with '>' gets " 10.0" appended, the end
    // of the scan. Forty equal steps from 0 give 0.25 each, so step 5 holds 1.25 and step 40 holds
    // 10.0.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '>') {
        ++headers;
      } else if (headers == 6 && !done && !line.empty() && line[0] != '#') {
        line += " 10.0";
        done = true;
      }
      edited += line + "\n";
    }
    std::ofstream(Path("H.par")) << edited;
  }

  // A parameter file's values and freedom codes.
  static std::pair<std::vector<double>, std::vector<int>> ValuesAndFreedom(const std::string& path) {
    COperatorSet set;
    set.withValues = 1;
    EXPECT_EQ(ReadParameterFile(set, path), 1) << path;
    // Freedom codes are copied into a plain vector<int> so two files' codes can be compared with
    // EXPECT_EQ.
    return {set.pValues, std::vector<int>(set.pFreedom.begin(), set.pFreedom.end())};
  }

  fs::path dir_;
  CPELKDoc doc_;
  std::vector<double> start_;
};

// Task 1 is the simple fit. It must close the dialog through endDialog, leave current.par at the
// true values, back up the starting set and write the statistics, eigenvectors and copied lines.
TEST_F(PositionFitTasks, SimpleFitRecoversTheParametersAndWritesItsFiles) {
  ScopedRecordingSink sink;
  bool ended = false;
  FitHost host;
  host.endDialog = [&ended] { ended = true; };
  CPositFit fit = Dialog(1, host);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  EXPECT_TRUE(ended);
  // The end message says how the regression converged.
  EXPECT_EQ(sink->Last().rfind("End of calculation\nThe fit converged after ", 0), 0u) << sink->Last();

  const std::vector<double> fitted = ValuesIn(Path("current.par")), truth = Truth();
  ASSERT_EQ(fitted.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(fitted[i], truth[i], 1e-4 * std::abs(truth[i])) << i;
  ExpectValues(Path("parametr.bak"), start_);
  // H.par keeps start_, so results go only to current.par and parametr.bak.
  ExpectValues(Path("H.par"), start_);  // the polyads' own file is never rewritten
  FitStatistics statistics;
  ASSERT_EQ(ReadFitStatistics(Path("statist.fit"), statistics), 1);
  EXPECT_EQ(statistics.N, 4);
  // statist.fit holds the same four values as current.par, to 1e-9 relative.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(statistics.values[i], fitted[i], 1e-9 * std::abs(fitted[i]));
  EXPECT_TRUE(fs::exists(Path("P1.fit.egn")));
  EXPECT_TRUE(fs::exists(Path("T01.cur.exp")));

  const std::string report = ReadText(Path("fit.out"));
  for (const char* expected : {"Pelk 5.5 position fit report. ", "JMax=2 Task=1 Source=2 Polyad=2 AddLabels=\n",
                               "NumberVarParm=4 NumberScanParm=0\n", "Polyad Name=P1 Polyad#=1 IsFitted=1\n",
                               "General # of observed levels=30 Number of suppressed levels=0\n",
                               "Copy in parametr.bak\n", "IRANK = 4 DFE=", "Update file current.par\n",
                               "Calculated Levels:\n", "new transitions marked n in file", "End of calculation. "})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  EXPECT_EQ(report.find("Fit interrupted"), std::string::npos);
}

// The symmetry Q1 is not a Td label. The test expects one report of it, naming the file and the
// label, and the line copied unchanged into T01.cur.exp.
TEST_F(PositionFitTasks, AMalformedObservedLineIsReportedOnceAndCopiedAsItStands) {
  const std::string malformed = "    9   1000.000000+   1.000E-20+  0.002000   0.020 0 1 Q1 1 1 1 F2 1";
  std::ofstream(Path("T01.exp"), std::ios::app) << malformed << "\n";
  ScopedRecordingSink sink;
  CPositFit fit = Dialog(1);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  // Reported when the fit reads the file, not again when it copies it.
  const std::vector<std::string> texts = sink->Texts();
  // starts_with needs C++20; it counts only the "passed over" messages among all recorded texts.
  const auto reported = [](const std::string& text) { return text.starts_with("Observed line passed over"); };
  ASSERT_EQ(std::count_if(texts.begin(), texts.end(), reported), 1);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(), reported)
                ->find(" of '" + Path("T01.exp") + "': a symmetry label the point group does not have: 'Q1' (Td has "),
            std::string::npos);
  EXPECT_NE(ReadText(Path("T01.cur.exp")).find("\n" + malformed + "\n"), std::string::npos);
}

// Task 0 runs no regression: only the report is written, and no parameter, backup, statistics or
// eigenvector file appears.
TEST_F(PositionFitTasks, StatisticalEstimatesWriteOnlyTheReport) {
  ScopedRecordingSink sink;
  CPositFit fit = Dialog(0);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  EXPECT_FALSE(fs::exists(Path("parametr.bak")));
  EXPECT_FALSE(fs::exists(Path("current.par")));
  EXPECT_FALSE(fs::exists(Path("statist.fit")));
  EXPECT_FALSE(fs::exists(Path("P1.fit.egn")));
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("Observed Energy Levels (|O-C|>=0.000000Cm-1):\n"), std::string::npos);
  EXPECT_NE(report.find("Observed Levels St.Dev.="), std::string::npos);
  EXPECT_NE(report.find("End of calculation. "), std::string::npos);
  // The settings stay with the document.
  EXPECT_EQ(doc_.m_nPosTask, 0);
  EXPECT_EQ(doc_.m_nPosPolyads, 2);
  EXPECT_EQ(doc_.m_strPosReportFile, Path("fit.out"));
}

// Interrupts as soon as the Fit Thread Manager is shown.
class InterruptingView : public FitManagerView {
 public:
  explicit InterruptingView(CInterruptModal& manager) : manager_(manager) {}
  int DoModal() override {
    manager_.OnOK();
    return manager_.Result();
  }
  void EndDialog(int) override {}
  void SetItemText(int, const std::string&) override {}
  void SetCaption(const std::string&) override {}

 private:
  CInterruptModal& manager_;
};

TEST_F(PositionFitTasks, InterruptedFitKeepsTheStartingValues) {
  ScopedRecordingSink sink;
  // The queued IDYES answers the "Do you really want to interrupt calculation" question that OnOK
  // raises.
  sink->Answer({IDYES});
  FitHost host;
  host.managerView = [](CInterruptModal& manager) { return std::make_unique<InterruptingView>(manager); };
  CPositFit fit = Dialog(1, host);
  // The statistics an earlier fit left: not those of the starting values.
  const std::vector<double> values = {1.5}, R = {2.0};
  const std::vector<std::int32_t> numbers = {0};
  // A one-value statistics file from an earlier fit. The interrupted run must delete it, since it
  // does not describe the starting values now in current.par.
  ASSERT_EQ(WriteFitStatistics(Path("statist.fit"), 1, values, numbers, R, 1.0, 1.0), 1);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  EXPECT_EQ(sink->Texts().front(), "Do you really want to interrupt calculation");
  EXPECT_NE(sink->Last().find("The fit was interrupted: the parameters keep the starting values"), std::string::npos)
      << sink->Last();
  ExpectValues(Path("current.par"), start_);
  EXPECT_FALSE(fs::exists(Path("statist.fit")));
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("Fit interrupted\n"), std::string::npos);
  EXPECT_NE(report.find("The fit ended without the result whose statistics it writes: the fit statistics file (" +
                        Path("statist.fit") + ") was removed"),
            std::string::npos)
      << report;
  // With no regression result, the report has no "IRANK = " rank line.
  EXPECT_EQ(report.find("IRANK = "), std::string::npos);
}

TEST_F(PositionFitTasks, MissingLibraryStopsTheFitWithItsMessage) {
  ScopedRecordingSink sink;
  // A library path in the test directory where no such file was put. The run returns 0 with the
  // "not found" message and writes no statistics.
  g_NumericalDllPath = Path("libSolvara.so");
  CPositFit fit = Dialog(1);
  EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0);
  EXPECT_EQ(sink->Last(), "Dll file '" + Path("libSolvara.so") + "' not found");
  EXPECT_FALSE(fs::exists(Path("statist.fit")));
}

// A fit that stops after writing part of its report leaves the previous
// report whole and no temporary file beside it: when the regression's first
// pass cannot write current.par (a directory stands in its place), and when
// the numerical library is missing.
TEST_F(PositionFitTasks, AFitThatFailsMidwayLeavesThePreviousReportAsItWas) {
  // Two ways to fail midway. A directory named current.par makes the first write of the parameters
  // fail; the other pass points the library path at a file that is absent.
  for (const bool missingLibrary : {false, true}) {
    ScopedRecordingSink sink;
    // Rewritten each pass so the check below sees that neither failure touched the previous
    // report.
    std::ofstream(Path("fit.out")) << "previous report\n";
    if (missingLibrary)
      g_NumericalDllPath = Path("libSolvara.so");
    else
      fs::create_directory(Path("current.par"));
    CPositFit fit = Dialog(1);
    EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0) << missingLibrary;
    EXPECT_FALSE(sink->Texts().empty());
    EXPECT_NE(sink->Last(), "End of calculation");
    EXPECT_EQ(ReadText(Path("fit.out")), "previous report\n") << missingLibrary;
    // No file whose name holds ".fit.out.pelk-tmp-" may remain in the directory after a failed
    // run.
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".fit.out.pelk-tmp-"), std::string::npos) << entry.path();
    // Removes the directory left by the first pass, so the second pass fails only on the library.
    fs::remove_all(Path("current.par"));
  }
}

// Task 2 with every parameter determined. Run "A." #1 deletes nothing; then "B." sets #2 to #23
// climb from Error 0.0001 to 5. There is no #24 and no second "A." run, and set 1 holds the true
// values.
TEST_F(PositionFitTasks, DeletionWithNothingUndeterminedClimbsTheWholeLadderAfterOneRun) {
  ScopedRecordingSink sink;
  CPositFit fit = Dialog(2);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("A. New parameters set, #=1 Error=0.000001 NumberVarParm=4\n"), std::string::npos);
  EXPECT_NE(report.find("0 parameters deleted IRANK = 4"), std::string::npos);
  EXPECT_NE(report.find("B. New parameters set, #=2 Error=0.000100 NumberVarParm=4\n"), std::string::npos);
  EXPECT_NE(report.find("B. New parameters set, #=23 Error=5.000000 NumberVarParm=4\n"), std::string::npos);
  EXPECT_EQ(report.find("#=24"), std::string::npos);
  EXPECT_EQ(report.find("A. New parameters set, #=2"), std::string::npos);
  EXPECT_TRUE(fs::exists(Path("XXXX1.cur.par")));
  const std::vector<double> set = ValuesIn(Path("XXXX1.cur.par")), truth = Truth();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(set[i], truth[i], 1e-4 * std::abs(truth[i])) << i;
}

TEST_F(PositionFitTasks, AddTriesACandidateWithBothSignsAndPutsItBack) {
  ScopedRecordingSink sink;
  std::vector<double> values = start_;
  // Only operator 3, the candidate with freedom code 4, starts at its true value; the other three
  // stay 2% off.
  values[3] = Truth()[3];  // the candidate: the last operator of the set, at its true value
  WriteParameters(Path("H.par"), values, {2, 2, 2, 4});
  CPositFit fit = Dialog(3);
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("NumberVarParm=4 NumberScanParm=2\n"), std::string::npos);
  // Sign=1 is tried first (run 0) and Sign=0 second (run 1), as the report records them.
  EXPECT_NE(report.find("\n0 New scan parm=4 Sign=1\n"), std::string::npos);
  EXPECT_NE(report.find("\n1 New scan parm=4 Sign=0\n"), std::string::npos);
  EXPECT_NE(report.find("Changed identification:\n"), std::string::npos);
  // The first run, started at the candidate's value, finds the truth.
  const std::vector<double> first = ValuesIn(Path("XXXX1.cur.par")), truth = Truth();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(first[i], truth[i], 1e-4 * std::abs(truth[i])) << i;
  ASSERT_TRUE(fs::exists(Path("XXXX2.cur.par")));
  COperatorSet second;
  second.withValues = 1;
  ASSERT_EQ(ReadParameterFile(second, Path("XXXX2.cur.par")), 1);
  // The candidate's code reads 2 in the second set file, not its original 4.
  EXPECT_EQ(second.pFreedom[3], 2);  // written while it was fitted
}

}  // namespace

namespace {

TEST_F(PositionFitTasks, DialogCorrectsStoredSettingsAndARunStoresThemEvenWhenItStops) {
  // Out-of-range stored settings. OnInitDialog changes them to polyad 2, task 0, data type 0 and 3
  // iterations, and a stored polyad of 7 also becomes 2.
  doc_.m_nPosPolyads = -1;
  doc_.m_nPosTask = -1;
  doc_.m_nPosDataType = -1;
  doc_.m_nPosMaxIterations = 0;
  CPositFit fit(&doc_);
  EXPECT_EQ(fit.PolyadItems(), (std::vector<std::string>{"0 P0", "1 P1", "All Polyads"}));
  fit.OnInitDialog();
  EXPECT_EQ(fit.m_nPolyad, 2);
  EXPECT_EQ(fit.m_nTask, 0);
  EXPECT_EQ(fit.m_nDataType, 0);
  EXPECT_EQ(fit.m_nMaxIterations, 3);
  doc_.m_nPosPolyads = 7;
  fit.OnInitDialog();
  EXPECT_EQ(fit.m_nPolyad, 2);

  // A run that stops (its parameter file is missing) keeps the settings in
  // the document and the profile; a new report path marks the document.
  ScopedRecordingSink sink;
  // Without H.par the run stops, returning 0, yet the settings it was given must still reach the
  // document and the profile.
  fs::remove(Path("H.par"));
  auto profile = std::make_shared<MemoryProfile>();
  // The profile is swapped for an in-memory one and the previous one restored, so no test writes
  // to a real profile.
  auto previous = SetAppProfile(profile);
  fit.m_nTask = 1;
  fit.m_nJMax = 1;
  fit.m_dConvergence = 0.5;
  EXPECT_EQ(fit.WriteToFile(Path("other.out")), 0);
  SetAppProfile(previous);
  EXPECT_TRUE(doc_.IsModified());
  EXPECT_EQ(doc_.m_nPosTask, 1);
  EXPECT_EQ(doc_.m_nPosJMax, 1);
  EXPECT_EQ(profile->GetString("POSITION FIT", "TASK"), "1");
  EXPECT_EQ(profile->GetString("POSITION FIT", "OUTPUT"), Path("other.out"));
  // Convergence is stored in %e form, and MAX_ITERATION keeps the corrected 3, since this test
  // never sets m_nMaxIterations.
  EXPECT_EQ(profile->GetString("POSITION FIT", "CONVERGENCE"), "5.000000e-01");
  EXPECT_EQ(profile->GetString("POSITION FIT", "MAX_ITERATION"), "3");
}

TEST_F(PositionFitTasks, NearLevelsAndTheLinesThatReachThemAreSuppressed) {
  // The calculated energies the preparation sees: the project's files.
  const double tolerance = 20.0;
  std::set<std::pair<std::pair<int, int>, int>> near;  // (J, C), N
  CEigenVectorFile egn;
  egn.m_strFileName = Path("P1.egn");
  ASSERT_EQ(egn.OpenEigenVectorFile(), 1);
  for (const EigenBlockAddress& a : egn.m_addresses) {
    std::vector<double> data;
    ASSERT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
    for (int k = 0; k + 1 < a.Functions(); ++k)
      if (data[static_cast<std::size_t>(k + 1)] - data[static_cast<std::size_t>(k)] < tolerance) {
        near.insert({{a.key.J, a.key.G}, k + 1});
        near.insert({{a.key.J, a.key.G}, k + 2});
      }
  }
  ASSERT_FALSE(near.empty());
  int lines = 0, oneDimensional = 0, suppressedLines = 0;
  std::istringstream exp(ReadText(Path("T01.exp")));
  // The assignment fields start at column 52. Lines whose upper symmetry is A1 or A2 are counted
  // as one-dimensional, and a line is counted suppressed when its upper (J, C, N) is in the near
  // set.
  for (std::string line; std::getline(exp, line); ++lines) {
    int lowerP, lowerJ, lowerN, upperP, upperJ, upperN;
    char lowerC[8], upperC[8];
    ASSERT_EQ(std::sscanf(line.c_str() + 52, "%d %d %7s %d %d %d %7s %d", &lowerP, &lowerJ, lowerC, &lowerN, &upperP,
                          &upperJ, upperC, &upperN),
              8);
    const std::string symmetry = upperC;
    if (symmetry == "A1" || symmetry == "A2") ++oneDimensional;
    // C runs over 1 to 5 so the upper level's symmetry name maps back to the number used in the
    // near set.
    for (int C = 1; C <= 5; ++C)
      if (symmetry == LevelSymmetryName(C) && near.count({{upperJ, C}, upperN})) ++suppressedLines;
  }

  ScopedRecordingSink sink;
  CPositFit fit = Dialog(0);
  fit.m_dSeparationTolerance = tolerance;
  // m_bDetails turns on the suppressed-level and suppressed-transition lists that the last
  // expectations look for.
  fit.m_bDetails = 1;
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  for (const std::string& expected :
       {FormatString("Weight increased for %d lines, unchanged for %d\n", oneDimensional, lines - oneDimensional),
        FormatString("General # of observed levels=30 Number of suppressed levels=%d\n", static_cast<int>(near.size())),
        FormatString("General # of transitions=%d  # of suppressed transitions=%d\n", lines, suppressedLines),
        std::string("Suppressed Levels:\n"), std::string("Suppressed Transitions:\n"), std::string(" UP  IS CLOSED=")})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
}

TEST_F(PositionFitTasks, ScanMovesAFixedParameterInFortyEqualSteps) {
  WriteScanParameters();
  ScopedRecordingSink sink;
  CPositFit fit = Dialog(4);
  // Two iterations per step are enough here; the test checks the steps and the report's form, not
  // convergence.
  fit.m_nMaxIterations = 2;
  ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_NE(report.find("NumberVarParm=3 NumberScanParm=1\n"), std::string::npos);
  // No space before NumberVarParm in the 40th set line; the test pins that form.
  EXPECT_NE(report.find("A. New parameters set, #=40NumberVarParm=3\n"), std::string::npos);
  EXPECT_NEAR(ValuesIn(Path("XXXX5.cur.par"))[0], 1.25, 1e-12);
  EXPECT_NEAR(ValuesIn(Path("XXXX40.cur.par"))[0], 10.0, 1e-12);
  EXPECT_EQ(report.find("ITERATION="), std::string::npos);  // the report keeps its form
}

// The candidates of "Advanced Fit (Add)" and the steps of "(Scan)" run
// under one Fit Thread Manager that shows where they are; interrupted at the
// second, the fit ends with a message that says what current.par keeps and
// names the best of the runs completed, and the report and current.par are
// whole.
TEST_F(PositionFitTasks, AddAndScanShowTheirStepsAndAnInterruptSaysWhatIsKept) {
  // One case per task. In each, the host suspends at stopAt, IDYES confirms the interrupt, and the
  // test checks the message, the progress shown and what current.par keeps.
  struct Case {
    int task;
    const char* stopAt;
    std::vector<std::string> shown;
    std::string message;
    std::string kept;  // the file whose values and freedom codes current.par must hold
    std::string best;  // the start of the line that names the best run completed
  };
  const std::vector<Case> cases = {
      {3,
       "candidate 2 of 2",
       {"candidate 1 of 2: parameter 4, its value", "candidate 2 of 2: parameter 4, its value with the opposite sign"},
       "The fit was interrupted at candidate 2 of 2: the fits of the candidates before it are in their parameter set "
       "files (listed in the report); current.par and the report hold the starting values.",
       "H.par",
       "The best candidate is candidate 1 of 2 (parameter 4, its value): the lowest sum of squares, SSE= "},
      {4,
       "step 3 of 40",
       {"step 1 of 40", "step 2 of 40", "step 3 of 40"},
       "The scan was interrupted in step 3 of 40: current.par and the report hold the result of step 2, also in '" +
           Path("XXXX2.cur.par") + "'.",
       "XXXX2.cur.par",
       "The best step is step 1 of 40 (parameter 1 = 0.25): the lowest sum of squares, SSE= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    if (c.task == 3) {
      std::vector<double> values = start_;
      // The candidate starts at the opposite of its true value, so candidate 2, the sign flip,
      // starts at the truth.
      values[3] = -Truth()[3];
      WriteParameters(Path("H.par"), values, {2, 2, 2, 4});
    } else {
      WriteScanParameters();
    }
    ScopedRecordingSink sink;
    sink->Answer({IDYES});
    fit_test::SeriesWindowRecord window;
    const FitHost host = fit_test::SuspendingHost(c.stopAt, window);
    CPositFit fit = Dialog(c.task, host);
    fit.m_nMaxIterations = 2;
    // An earlier complete scan left its forty set files beside the report.
    for (int k = 1; k <= 40; ++k) fs::copy_file(Path("H.par"), Path(FormatString("XXXX%d.cur.par", k)));
    ASSERT_EQ(fit.WriteToFile(Path("fit.out")), 1) << sink->Last();
    EXPECT_EQ(sink->Texts().front(), "Do you really want to interrupt calculation");
    EXPECT_EQ(sink->Last().rfind(c.message + "\n" + c.best, 0), 0u) << sink->Last();
    EXPECT_TRUE(fit.Outcome().interrupted);
    EXPECT_EQ(fit.Outcome().endText, c.message);
    EXPECT_EQ(window.progress, c.shown);
    EXPECT_EQ(window.waitingAt, c.shown.back());

    // current.par holds what the message says, the set files stop before
    // the interrupted step, and the report is whole.
    const auto kept = ValuesAndFreedom(Path(c.kept)), current = ValuesAndFreedom(Path("current.par"));
    EXPECT_EQ(current.second, kept.second);
    ASSERT_EQ(current.first.size(), kept.first.size());
    for (std::size_t i = 0; i < kept.first.size(); ++i)
      EXPECT_NEAR(current.first[i], kept.first[i], 1e-12 * std::abs(kept.first[i])) << i;
    // Only the set files of the steps this run completed are left.
    const std::size_t done = c.shown.size() - 1;
    EXPECT_TRUE(fs::exists(Path(FormatString("XXXX%zu.cur.par", done))));
    for (std::size_t k = done + 1; k <= 40; ++k)
      EXPECT_FALSE(fs::exists(Path(FormatString("XXXX%zu.cur.par", k)))) << k;
    const std::string report = ReadText(Path("fit.out"));
    EXPECT_NE(report.find("Fit interrupted\n"), std::string::npos);
    EXPECT_NE(report.find("End of calculation. "), std::string::npos);
    EXPECT_EQ(report.find("Update file current.par"), std::string::npos);
    EXPECT_NE(report.find("\n" + c.best), std::string::npos) << report;
    // No statistics: those of the candidate before are not those of the
    // starting values, and the scan writes none.
    EXPECT_FALSE(fs::exists(Path("statist.fit")));
    // Removes the files of the completed runs and the interrupted run's slot; fs::remove on a
    // missing file only returns false.
    for (std::size_t k = 1; k <= done + 1; ++k) fs::remove(Path(FormatString("XXXX%zu.cur.par", k)));
  }
}

}  // namespace

namespace {

TEST_F(PositionFitTasks, SimpleFitWithAChosenEigenVectorFileOnlyFollowsTheJumps) {
  ScopedRecordingSink sink;
  FitHost host;
  // A chosen eigenvector file makes task 1 follow the assignment jumps of polyad 1 and stop. It
  // returns 0 with no parametr.bak, no current.par and no "End of calculation. " line.
  host.chooseEigenVectorFile = [this] { return Path("P1.true.egn"); };
  CPositFit fit = Dialog(1, host);
  EXPECT_EQ(fit.WriteToFile(Path("fit.out")), 0);
  const std::string report = ReadText(Path("fit.out"));
  EXPECT_EQ(report.find("Copy in parametr.bak"), std::string::npos);
  EXPECT_NE(report.find("End of calculation assignment jumps for polyad  1\n"), std::string::npos);
  EXPECT_EQ(report.find("End of calculation. "), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("current.par")));
  EXPECT_TRUE(sink->Texts().empty() || sink->Last() != "End of calculation");
}

}  // namespace
