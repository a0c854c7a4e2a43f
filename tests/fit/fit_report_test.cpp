// The report tables and the line statistics of the fits on small hand-made
// level and line sets whose answers are worked out by hand in the comments.
#include "fit/fit_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fit/identification_order.h"
#include "fit/level_line_statistics.h"
#include "fit/line_flags.h"
#include "levels/observed_data.h"
#include "tests/arith/group_tables_dir.h"

namespace {

LEVEL Level(int P, int J, int C, int N, double energy) {
  LEVEL level;
  level.m_label = LevelLabel::Make(P, J, C, N);
  level.m_dEnergy = energy;
  return level;
}

CIdentification Line(double position, const LevelLabel& lower, const LevelLabel& upper, char flag = '+',
                     double weight = 0.001) {
  CIdentification line;
  line.m_dPosition = position;
  line.m_dPositionWeight = weight;
  line.m_lower = lower;
  line.m_upper = upper;
  line.m_cPositionFlag = flag;
  line.m_cIntensityFlag = flag;
  return line;
}

CIdentification IntensityLine(float observed, float calculated, float weight, int upperC, char flag = '+') {
  CIdentification line = Line(1000.0, LevelLabel::Make(0, 1, 1, 1), LevelLabel::Make(1, 1, upperC, 1), ' ');
  line.m_cIntensityFlag = flag;
  line.m_fIntensity = observed;
  line.m_fCalcIntensity = calculated;
  line.m_fIntensityWeight = weight;
  return line;
}

// The text a table function writes to a stream.
template <typename Write>
std::string Captured(Write write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

void SetLevels(CObservedData& data, std::vector<LEVEL> levels) {
  data.m_levels.records = std::move(levels);
  data.m_levels.count = static_cast<int>(data.m_levels.records.size());
}

class FitReport : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    g_RejectedIntensityLines.clear();
  }
  CObservedData data_;
};

TEST_F(FitReport, IntensityOutliersAreRejectedAtTheirLimit) {
  // r = (Iobs - Icalc) / (Iobs wI): 2.0, 2.6 (symmetry 1: limit 3 x 5/6 = 2.5, rejected), -1.0, 2.4 (symmetry
  // 2, kept), no observed intensity (dropped, not listed), 3.5 (rejected).
  data_.m_lines = {IntensityLine(2.0e-20f, 1.8e-20f, 0.05f, 3), IntensityLine(1.0e-20f, 0.74e-20f, 0.1f, 1),
                   IntensityLine(4.0e-21f, 4.4e-21f, 0.1f, 5),  IntensityLine(5.0e-21f, 3.8e-21f, 0.1f, 2),
                   IntensityLine(0.0f, 1.0e-21f, 0.1f, 4),      IntensityLine(2.0e-21f, 1.3e-21f, 0.1f, 4)};
  double rms = -1;
  ASSERT_EQ(RejectIntensityOutliers(data_, rms, 3.0), 1);
  ASSERT_EQ(data_.m_lines.size(), 3u);
  EXPECT_EQ(data_.m_lines[0].m_upper.C(), 3u);
  EXPECT_EQ(data_.m_lines[1].m_upper.C(), 5u);
  EXPECT_EQ(data_.m_lines[2].m_upper.C(), 2u);
  EXPECT_NEAR(rms, std::sqrt((4.0 + 1.0 + 5.76) / 3.0), 1e-5);
  ASSERT_EQ(g_RejectedIntensityLines.size(), 2u);
  EXPECT_EQ(g_RejectedIntensityLines[0].m_upper.C(), 1u);
  EXPECT_FLOAT_EQ(g_RejectedIntensityLines[1].m_fCalcIntensity, 1.3e-21f);

  // Limit 0.12: 0.11 is rejected for symmetry 2 (its limit is 0.1) and kept for symmetry 3.
  data_.m_lines = {IntensityLine(1.0f, 0.989f, 0.1f, 2), IntensityLine(1.0f, 0.989f, 0.1f, 3)};
  ASSERT_EQ(RejectIntensityOutliers(data_, rms, 0.12), 1);
  ASSERT_EQ(data_.m_lines.size(), 1u);
  EXPECT_EQ(data_.m_lines[0].m_upper.C(), 3u);
  EXPECT_NEAR(rms, 0.11, 1e-5);

  data_.m_lines = {IntensityLine(0.0f, 1.0f, 0.1f, 3)};
  ASSERT_EQ(RejectIntensityOutliers(data_, rms, 1.0), 1);
  EXPECT_TRUE(data_.m_lines.empty());
  EXPECT_EQ(rms, 0.0);
}

TEST_F(FitReport, TablesHaveTheirLayouts) {
  LEVEL lower = Level(0, 1, 1, 1, 1000.0), upper = Level(1, 2, 5, 3, 4000.25);
  lower.m_nQuantumA = 1;
  upper.m_nQuantumA = 2;
  upper.m_nQuantumB = 4;
  SetLevels(data_, {lower, upper});
  CIdentification strong = IntensityLine(2.0e-20f, 1.8e-20f, 0.05f, 5);
  strong.m_dPosition = 3000.5;
  strong.m_lower = lower.m_label;
  strong.m_upper = upper.m_label;
  strong.m_nLowerIndex = 0;
  strong.m_nUpperIndex = 1;
  strong.m_cPositionFlag = 'A';
  CIdentification unobserved = strong;  // no observed intensity: r = 0
  unobserved.m_fIntensity = 0.0f;
  unobserved.m_cIntensityFlag = '%';  // an extra flag character
  CIdentification unmarked = strong;
  unmarked.m_cIntensityFlag = '-';
  unmarked.m_cPositionFlag = '-';
  data_.m_lines = {strong, unobserved, unmarked};

  const std::string tail = " 0  1  A1   1  1  2  F2   3   1   2   4\n";
  const std::string header =
      "__PosObs___ _O-C/O_ _Weight_ ___IObs___ __ICalc___ PolyadJGNLow_ _PolyadJGNUp_ KLw KUp Vib\n";
  // 100 r = 100 x 0.2e-20 / (2e-20 x 0.05) = 200.
  const std::string strongText = " 3000.50000  200.00  0.050 +  2.000e-20  1.800e-20 " + tail;
  const std::string unobservedText = " 3000.50000    0.00  0.050 %  0.000e+00  1.800e-20 " + tail;
  EXPECT_EQ(Captured([&](std::FILE* f) { WriteIntensityReportHeader(f, data_, 0.0, "%", data_.m_levels); }),
            header + strongText + unobservedText);
  EXPECT_EQ(Captured([&](std::FILE* f) { WriteIntensityReportHeader(f, data_, 200.1, "%", data_.m_levels); }), header);
  std::string out = "kept";
  FormatIntensityLine(unmarked, out, "%", data_.m_levels);
  EXPECT_EQ(out, "kept");

  // Calc = 4000.25 - 1000 = 3000.25; Obs - Calc = 250 mK.
  const std::string positionHeader =
      "___PosObs____ __O-C(MK)__ _ ___PosCalc___ _UppEnergy_ PolyadJGNLow_ _PolyadJGNUp_ KLw KUp Vib\n";
  // The line without observed intensity has a marked position flag too.
  const std::string positionText = " 3000.5000000    250.0000 A  3000.2500000  4000.25000 " + tail;
  EXPECT_EQ(Captured([&](std::FILE* f) { WritePositionReportHeader(f, data_, 1, 0.2499, "", data_.m_levels); }),
            positionHeader + positionText + positionText);
  EXPECT_EQ(Captured([&](std::FILE* f) { WritePositionReportHeader(f, data_, 1, 0.25, "", data_.m_levels); }),
            positionHeader);
  EXPECT_EQ(Captured([&](std::FILE* f) { WritePositionReportHeader(f, data_, 0, 0.0, "", data_.m_levels); }),
            positionHeader);

  EXPECT_EQ(Captured([&](std::FILE* f) { PrintPositionLine(f, strong, 6, data_.m_levels, ""); }),
            "    7 A  3000.500000  0  1  A1   1 >  1  2  F2   3 ");
  EXPECT_EQ(Captured([&](std::FILE* f) { PrintPositionLine(f, unmarked, 6, data_.m_levels, ""); }), "");
  FormatAssignment(strong, out);
  EXPECT_EQ(out, " 0  1  A1   1 >  1  2  F2   3 ");
}

// Upper level U = (1, 2, F2, 1) at index 4 with the lines of one run. Lower levels: L0 observed at 100, L1
// unobserved with a partner L2 0.0001 away observed at 200.5, L3 unobserved without partner at 300.
class LevelStatistics : public FitReport {
 protected:
  void SetUp() override {
    FitReport::SetUp();
    LEVEL l0 = Level(0, 1, 1, 1, 99.0), l1 = Level(0, 1, 1, 2, 200.0), l2 = Level(0, 1, 2, 1, 200.0001),
          l3 = Level(0, 2, 5, 1, 300.0), u = Level(1, 2, 5, 1, 1301.0);
    l0.m_dObsEnergy = 100.0;
    l1.m_nPartnerN = 1;  // L2's number N (the array position 1 is L1's own)
    l2.m_dObsEnergy = 200.5;
    u.m_nIndex = -1;  // a level of the fit collected from lines
    SetLevels(data_, {l0, l1, l2, l3, u});
  }
  CIdentification At(double position, int lower, char flag) {
    CIdentification line = Line(position, data_.m_levels.records[lower].m_label, upper(), flag);
    line.m_nLowerIndex = lower;
    line.m_nUpperIndex = 4;
    return line;
  }
  LevelLabel upper() const { return data_.m_levels.records[4].m_label; }
  LEVEL& U() { return data_.m_levels.records[4]; }
};

TEST_F(LevelStatistics, MeansAndSpreadsOfTheDerivedEnergies) {
  // Derived energies: 100 + 1200.0002 = 1300.0002 ('+'), 200.5 + 1099.5 = 1300.0 ('b'), 300 + 1000.0006 =
  // 1300.0006 (' '), 100 + 1200.0010 = 1300.0010 ('-').
  data_.m_lines = {At(1200.0002, 0, '+'), At(1099.5, 1, 'b'), At(1000.0006, 3, ' '), At(1200.0010, 0, '-')};
  ASSERT_EQ(ComputeLevelStatistics(data_, 1), 1);
  EXPECT_NEAR(data_.m_lines[0].m_dUpperEnergy, 1300.0002, 1e-9);
  EXPECT_NEAR(data_.m_lines[1].m_dUpperEnergy, 1300.0, 1e-9);
  EXPECT_NEAR(data_.m_lines[2].m_dUpperEnergy, 1300.0006, 1e-9);
  EXPECT_EQ(U().m_nObsCount, 2);
  EXPECT_NEAR(U().m_dMeanObsEnergy, 1300.0001, 1e-9);
  EXPECT_NEAR(U().m_dSigma, 0.0001, 1e-9);
  EXPECT_EQ(U().m_nAllCount, 4);
  EXPECT_NEAR(U().m_dMeanAllEnergy, 1300.00045, 1e-9);
  // Deviations -0.00025, -0.00045, 0.00015, 0.00055: mean square 1.475e-7.
  EXPECT_NEAR(U().m_dSigmaAll, std::sqrt(1.475e-7), 1e-9);

  // a = 0.0006 is above the marked spread: lines within 0.0006 of the marked mean 1300.0001 are addable
  // (1300.0006 yes, 1300.0010 no).
  int count = -1;
  ASSERT_EQ(MarkAddableLines(data_, 1, 0.0006, 0.012, count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::string({data_.m_lines[0].m_cFitFlag, data_.m_lines[1].m_cFitFlag, data_.m_lines[2].m_cFitFlag,
                         data_.m_lines[3].m_cFitFlag}),
            "+bn-");

  // Another polyad: nothing is touched.
  data_.m_lines[2].m_cFitFlag = '?';
  ASSERT_EQ(MarkAddableLines(data_, 2, 0.0006, 0.012, count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(data_.m_lines[2].m_cFitFlag, '?');
}

TEST_F(LevelStatistics, UnmarkedRunsKeepTheMarkedMean) {
  U().m_dMeanObsEnergy = 5.0;
  U().m_dSigma = 6.0;
  // 1300.0 and 1300.004: mean 1300.002, spread 0.002; the calculated energy 1301 is 1 cm-1 off, beyond b.
  data_.m_lines = {At(1200.0, 0, ' '), At(1200.004, 0, '-')};
  ASSERT_EQ(ComputeLevelStatistics(data_, 1), 1);
  EXPECT_EQ(U().m_nObsCount, 0);
  EXPECT_EQ(U().m_dMeanObsEnergy, 5.0);
  EXPECT_EQ(U().m_dSigma, 6.0);
  EXPECT_EQ(U().m_nAllCount, 2);
  EXPECT_NEAR(U().m_dMeanAllEnergy, 1300.002, 1e-9);
  EXPECT_NEAR(U().m_dSigmaAll, 0.002, 1e-9);
  int count = -1;
  ASSERT_EQ(MarkAddableLines(data_, 1, 0.0006, 0.012, count), 1);
  EXPECT_EQ(count, 0);  // spread 0.002 is beyond a
  ASSERT_EQ(MarkAddableLines(data_, 1, 0.003, 0.012, count), 1);
  EXPECT_EQ(count, 0);  // the calculated energy is beyond b
  U().m_dEnergy = 1300.01;
  ASSERT_EQ(MarkAddableLines(data_, 1, 0.003, 0.012, count), 1);
  EXPECT_EQ(count, 2);
  // A level the fit does not use gets none.
  U().m_nIndex = 0;
  ASSERT_EQ(MarkAddableLines(data_, 1, 0.003, 0.012, count), 1);
  EXPECT_EQ(count, 0);

  // All lines marked: never addable.
  U().m_nIndex = 1;
  data_.m_lines = {At(1200.0, 0, '+'), At(1200.0001, 0, 'Q')};
  ASSERT_EQ(ComputeLevelStatistics(data_, 1), 1);
  ASSERT_EQ(MarkAddableLines(data_, 1, 1.0, 1.0, count), 1);
  EXPECT_EQ(count, 0);
}

TEST_F(LevelStatistics, LinesOfALevelAreSuppressedRestoredAndRenumbered) {
  const LevelLabel u = upper(), l0 = data_.m_levels.records[0].m_label;
  CIdentification wide = At(1200.0, 0, '+');
  wide.m_dPositionWeight = 2.0;  // beyond 1: not scaled on suppression
  data_.m_lines = {At(1200.0, 0, '+'), At(1099.5, 1, ' '), wide};
  data_.m_levels.records[0].m_dObsWeight = 0.5;  // L0 is an observed level

  // Suppressing U: its marked line of weight 0.001 gets 'z' and 1e5; the unmarked line and the line whose
  // weight is already beyond 1 are left alone.
  EXPECT_EQ(SetLevelLinesFlag(data_, u, kSuppressedFlag, 1), 1);
  EXPECT_EQ(data_.m_lines[0].m_cPositionFlag, 'z');
  EXPECT_NEAR(data_.m_lines[0].m_dPositionWeight, 1e5, 1e-7);
  EXPECT_EQ(data_.m_lines[1].m_cPositionFlag, ' ');
  EXPECT_EQ(data_.m_lines[1].m_dPositionWeight, 0.001);
  EXPECT_EQ(data_.m_lines[2].m_cPositionFlag, '+');
  EXPECT_EQ(data_.m_lines[2].m_dPositionWeight, 2.0);
  // Restoring: weights back, and the line of weight 2, never suspended, keeps it.
  EXPECT_EQ(SetLevelLinesFlag(data_, u, kRestoredFlag, -1), 1);
  EXPECT_EQ(data_.m_lines[0].m_cPositionFlag, 'y');
  EXPECT_NEAR(data_.m_lines[0].m_dPositionWeight, 0.001, 1e-17);
  EXPECT_EQ(data_.m_lines[2].m_cPositionFlag, 'y');
  EXPECT_EQ(data_.m_lines[2].m_dPositionWeight, 2.0);
  // Nothing to restore any more, and U is no observed level.
  EXPECT_EQ(SetLevelLinesFlag(data_, u, kRestoredFlag, -1), 0);

  // The observed level L0: reported as changed whatever its lines; its weight is suspended and put back.
  EXPECT_EQ(SetLevelLinesFlag(data_, l0, kSuppressedFlag, 1), 1);
  EXPECT_NEAR(data_.m_levels.records[0].m_dObsWeight, 0.5e8, 1e-6);
  EXPECT_EQ(SetLevelLinesFlag(data_, l0, kRestoredFlag, -1), 1);
  EXPECT_NEAR(data_.m_levels.records[0].m_dObsWeight, 0.5, 1e-16);

  // Renumbering U to 7: the upper labels of its marked lines change, the unmarked line and U (not an
  // observed level) keep theirs.
  EXPECT_EQ(RenumberLevel(data_, u, 7), 1);
  EXPECT_EQ(data_.m_lines[0].m_upper, LevelLabel::Make(1, 2, 5, 7));
  EXPECT_EQ(data_.m_lines[0].m_lower, l0);
  EXPECT_EQ(data_.m_lines[1].m_upper, u);
  EXPECT_EQ(U().m_label, u);
  // Renumbering the observed lower level L0 changes the lower labels and the level.
  EXPECT_EQ(RenumberLevel(data_, l0, 3), 1);
  EXPECT_EQ(data_.m_lines[0].m_lower, LevelLabel::Make(0, 1, 1, 3));
  EXPECT_EQ(data_.m_lines[0].m_upper, LevelLabel::Make(1, 2, 5, 7));
  EXPECT_EQ(data_.m_levels.records[0].m_label, LevelLabel::Make(0, 1, 1, 3));
  EXPECT_EQ(RenumberLevel(data_, LevelLabel::Make(3, 3, 3, 3), 1), 0);
}

TEST_F(LevelStatistics, ObservedLevelsFromLinesOrFromTheLevelFile) {
  LEVEL observed = Level(2, 0, 1, 1, 50.0);
  observed.m_dObsWeight = 0.01;
  data_.m_levels.records.push_back(observed);
  data_.m_levels.count = 6;
  const LevelLabel other = LevelLabel::Make(1, 2, 5, 2);
  data_.m_lines = {At(1.0, 0, '-'), At(2.0, 0, 'a'), Line(3.0, LevelLabel::Make(0, 0, 1, 1), other, '%')};
  SortLines(data_.m_lines, CompareUpperLabels);
  EXPECT_EQ(IsLevelObserved(data_, upper()), 1);
  EXPECT_EQ(IsLevelObserved(data_, other), 0);  // only '+' and letters count here
  EXPECT_EQ(IsLevelObserved(data_, observed.m_label), 1);
  EXPECT_EQ(IsLevelObserved(data_, data_.m_levels.records[0].m_label), 0);
}

TEST(IdentificationOrder, OrderingsFollowTheirKeys) {
  auto line = [](int lp, int lj, int lc, int ln, int up, int uj, int uc, int un) {
    return Line(0.0, LevelLabel::Make(lp, lj, lc, ln), LevelLabel::Make(up, uj, uc, un));
  };
  const CIdentification a = line(0, 1, 1, 2, 1, 1, 1, 1), b = line(0, 1, 1, 1, 1, 1, 1, 2),
                        c = line(-1, 1, 1, 1, 1, 1, 1, 1);
  // By block: upper P J C, lower P J C, upper N, lower N.
  EXPECT_LT(CompareIdentificationsByBlock(c, a), 0);     // lower P -1 before 0
  EXPECT_LT(CompareIdentificationsByBlock(a, b), 0);     // upper N 1 before 2
  EXPECT_GT(CompareIdentificationsLowerFirst(a, b), 0);  // lower N 2 after 1
  EXPECT_LT(CompareIdentificationsLowerFirst(c, a), 0);
  EXPECT_LT(CompareUpperLabels(a, b), 0);
  EXPECT_EQ(CompareUpperLabels(a, c), 0);
  std::vector<CIdentification> lines = {b, a, c};
  SortLines(lines, CompareIdentificationsLowerFirst);
  EXPECT_EQ(lines[0].m_lower.P(), -1);
  EXPECT_EQ(lines[1].m_lower.N(), 1u);
  EXPECT_EQ(lines[2].m_lower.N(), 2u);
}

}  // namespace
