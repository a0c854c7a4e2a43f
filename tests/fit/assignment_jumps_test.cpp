// Assignment jumps between two eigenvector files of one polyad written
// here: an exchange of two levels, a level without a clear successor, the
// restore cadence of stable levels, skipped and missing blocks.
#include "fit/assignment_jumps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "fit/level_energies.h"
#include "fit/level_relink.h"
#include "fit/line_flags.h"
#include "platform/recording_sink.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

struct Block {
  int J, C;
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
};

COperatorSet Set(int type, int functions) {
  COperatorSet set;
  set.type = type;
  set.NumberVibrMods = 1;
  set.pModes = {1};
  set.nodesPerTree = 1;
  if (type == kFunction) {
    set.leafSize = 4;
    set.pLeaves.resize(1);
    set.nLeaves = 1;
    set.pTensors.resize(static_cast<size_t>(functions));
    set.nTensors = functions;
  }
  return set;
}

std::string Captured(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// Polyad 1 of Td. Old file: identity eigenvectors. New file: in block
// (J 1, F2) levels 1 and 2 exchange their vectors and level 3 stays; in
// block (J 2, F2) new level 1 overlaps old level 2 by 0.9 only.
const double kA = std::sqrt(1.0 - 0.81);

class AssignmentJumps : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    ResetAssignmentJumpStableCount();
    dir_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "assignment_jumps";
    fs::create_directories(dir_);
    Write("old.egn", {{1, 5, {10, 20, 30}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {2, 5, {40, 50}, {{1, 0}, {0, 1}}}});
    Write("new.egn",
          {{1, 5, {11, 21, 31}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, {2, 5, {41, 51}, {{kA, 0.9}, {0.9, -kA}}}});
    Write("short.egn", {{1, 5, {11, 21, 31}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}});
    Open(fresh_, "new.egn");
    Open(old_, "old.egn");

    // Fit level records of the five levels; level (1, F2, 2) and (2, F2, 1) are observed.
    for (int J = 1; J <= 2; ++J)
      for (int N = 1; N <= (J == 1 ? 3 : 2); ++N) data_.m_fitLevels.push_back({LevelLabel::Make(1, J, 5, N), 0, N});
    data_.m_fitLevels[1].observed = 1;
    data_.m_fitLevels[3].observed = 1;
    // Lines into (1, 1, F2, 2), (1, 1, F2, 3) and (1, 2, F2, 1), and an unmarked one into (1, 1, F2, 2).
    data_.m_lines = {Line(2, 1, '+'), Line(3, 1, 'z', 1e5), Line(1, 2, 'A'), Line(2, 1, '-')};
    // The fit's level array holds the levels of the lines (sorted by label).
    for (const auto& [J, N] : {std::pair{1, 2}, {1, 3}, {2, 1}}) {
      LEVEL level;
      level.m_label = LevelLabel::Make(1, J, 5, N);
      data_.m_levels.records.push_back(level);
    }
    data_.m_levels.count = 3;
  }
  void Write(const std::string& name, const std::vector<Block>& blocks) {
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create((dir_ / name).string(), "Td", 1, 2, kHamiltonian));
    int first = 0;
    for (const Block& b : blocks) {
      std::vector<double> data = b.values;
      for (const auto& v : b.vectors) data.insert(data.end(), v.begin(), v.end());
      const int n = static_cast<int>(b.values.size());
      ASSERT_TRUE(writer.WriteEigenBlock(1, b.J, b.C, first, first + n, data));
      first += n;
    }
    COperatorSet parameters = Set(kHamiltonian, 0), functions = Set(kFunction, first);
    ASSERT_TRUE(writer.Finish(parameters, functions, nullptr));
  }
  void Open(CEigenVectorFile& file, const std::string& name) {
    file.m_strFileName = (dir_ / name).string();
    ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  }
  static CIdentification Line(int N, int J, char flag, double weight = 0.001) {
    CIdentification line;
    line.m_upper = LevelLabel::Make(1, J, 5, N);
    line.m_lower = LevelLabel::Make(0, J - 1, 1, 1);
    line.m_cPositionFlag = flag;
    line.m_dPositionWeight = weight;
    return line;
  }
  std::string Track(int firstJ, int lastJ, CEigenVectorFile& fresh, int* moved = nullptr) {
    return Captured([&](std::FILE* f) {
      const int count = TrackAssignmentJumps(f, fresh, old_, 1, firstJ, lastJ, data_);
      if (moved) *moved = count;
    });
  }
  const CIdentification* LineAt(double weight, char flag) const {
    for (const CIdentification& l : data_.m_lines)
      if (l.m_cPositionFlag == flag && std::fabs(l.m_dPositionWeight - weight) < 1e-9 * weight) return &l;
    return nullptr;
  }

  fs::path dir_;
  CEigenVectorFile fresh_, old_;
  CObservedData data_;
};

TEST_F(AssignmentJumps, ExchangedLevelsMoveTheirObservationsOnce) {
  ScopedRecordingSink sink;
  const std::string report = Track(1, 2, fresh_);
  EXPECT_EQ(report,
            "N Changed    J= 1 G= 5 NOld=   1  0.00000 11.00000 NNew=   2  1.00000 21.00000\n"
            "N (1)Restored J= 1 G= 5 N=   3  1.00000 31.00000\n"
            "N suppressed J= 2 G= 5 NOld=   1  0.43589 41.00000 NNew=   2  0.90000 51.00000\n"
            "N suppressed J= 2 G= 5 NOld=   2 -0.43589 51.00000 NNew=   1  0.90000 41.00000\n"
            "End of calculation assignment jumps for polyad  1\n");
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(AssignmentJumpStableCount(), 1);
  // The observed level 2 is now number 1 (its marked line follows it; the unmarked one stays).
  EXPECT_EQ(data_.m_fitLevels[0].observed, 1);
  EXPECT_EQ(data_.m_fitLevels[1].observed, 0);
  ASSERT_EQ(data_.m_lines.size(), 4u);
  int onOne = 0, onTwo = 0;
  for (const CIdentification& l : data_.m_lines) {
    if (l.m_upper == LevelLabel::Make(1, 1, 5, 1)) onOne += l.m_cPositionFlag == '+';
    if (l.m_upper == LevelLabel::Make(1, 1, 5, 2)) onTwo += l.m_cPositionFlag == '-';
  }
  EXPECT_EQ(onOne, 1);
  EXPECT_EQ(onTwo, 1);
  // The suspended line of the stable level 3 is restored; the line of (2, F2, 1) is suspended.
  EXPECT_NE(LineAt(0.001, 'y'), nullptr);
  ASSERT_NE(LineAt(1e5, 'z'), nullptr);
  EXPECT_EQ(LineAt(1e5, 'z')->m_upper, LevelLabel::Make(1, 2, 5, 1));
}

TEST_F(AssignmentJumps, RestoreIsTriedOnEveryFifthStableLevel) {
  // Four stable levels met before: the fifth (level 3 of J 1) is not a multiple of 5.
  for (int i = 0; i < 4; ++i) Track(2, 2, old_);
  ASSERT_EQ(AssignmentJumpStableCount(), 8);
  data_.m_lines = {Line(3, 1, 'z', 1e5)};
  EXPECT_EQ(Track(1, 1, fresh_).find("Restored"), std::string::npos);
  EXPECT_EQ(data_.m_lines[0].m_dPositionWeight, 1e5);
  EXPECT_EQ(AssignmentJumpStableCount(), 9);
  // Old against old: every level stable; the 11th stable level (count 10) restores.
  data_.m_lines = {Line(2, 1, 'z', 1e5)};
  EXPECT_EQ(Track(1, 1, old_),
            "N (1)Restored J= 1 G= 5 N=   2  1.00000 20.00000\n"
            "End of calculation assignment jumps for polyad  1\n");
}

TEST_F(AssignmentJumps, BlocksWithoutLevelsAreSkippedAndMissingBlocksEnd) {
  ScopedRecordingSink sink;
  CEigenVectorFile shorter;
  Open(shorter, "short.egn");
  // With a level array that holds only J 1 levels, the J 2 block (missing from the short file) is not loaded.
  data_.m_levels.count = 2;
  EXPECT_EQ(Track(1, 2, shorter).find("ChangeN"), std::string::npos);
  EXPECT_EQ(sink->Count(), 0u);
  // A block of a level missing from the new file, then from the old one, ends the tracking.
  data_.m_levels.count = 3;
  EXPECT_EQ(Track(2, 2, shorter), "ChangeN Error1\n");
  EXPECT_EQ(Captured([&](std::FILE* f) { TrackAssignmentJumps(f, fresh_, shorter, 1, 1, 2, data_); }),
            "ChangeN Error2\n");
  // Without a level array every block is tried, (2, A1) first.
  data_.m_levels.Clear();
  EXPECT_EQ(Track(2, 2, fresh_), "ChangeN Error1\n");
  // The lines are left sorted lower level first.
  for (size_t i = 1; i < data_.m_lines.size(); ++i)
    EXPECT_LE(CompareLevelLabels(data_.m_lines[i - 1].m_lower, data_.m_lines[i].m_lower), 0);
}

TEST_F(AssignmentJumps, MissingFitLevelRecordsAreReported) {
  ScopedRecordingSink sink;
  data_.m_fitLevels.erase(data_.m_fitLevels.begin());  // (1, 1, F2, 1)
  const std::string report = Track(1, 1, fresh_);
  EXPECT_EQ(report.find("N Changed"), std::string::npos);
  // Level 1 finds no record of its own; level 2, whose best old level is 1, finds none for it.
  EXPECT_EQ(sink->Texts(), std::vector<std::string>({"ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 1",
                                                     "ERROR CHANGE_N CALCULATED LEVEL NOT FOUND 2"}));
  EXPECT_EQ(data_.m_fitLevels[0].observed, 1);  // (1, 1, F2, 2) keeps its observations
}

// Three levels of a block move round (new 1 continues old 3, new 2 old 1,
// new 3 old 2): made one exchange after another, the moves would leave
// every observation on a wrong level.
TEST_F(AssignmentJumps, ACycleOfThreeLevelsMovesEveryObservationOnce) {
  Write("cycle.egn", {{1, 5, {11, 21, 31}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, {2, 5, {40, 50}, {{1, 0}, {0, 1}}}});
  CEigenVectorFile cycle;
  Open(cycle, "cycle.egn");
  data_.m_lines = {Line(1, 1, '+', 0.001), Line(2, 1, '+', 0.002), Line(3, 1, '+', 0.003)};
  for (FitLevelRecord& record : data_.m_fitLevels) record.observed = record.label.J() == 1 && record.label.N() != 2;
  int moved = 0;
  const std::string report = Track(1, 1, cycle, &moved);
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(report,
            "N Changed    J= 1 G= 5 NOld=   1  0.00000 11.00000 NNew=   3  1.00000 31.00000\n"
            "N Changed    J= 1 G= 5 NOld=   2  0.00000 21.00000 NNew=   1  1.00000 11.00000\n"
            "N Changed    J= 1 G= 5 NOld=   3  0.00000 31.00000 NNew=   2  1.00000 21.00000\n"
            "End of calculation assignment jumps for polyad  1\n");
  ASSERT_NE(LineAt(0.001, '+'), nullptr);
  EXPECT_EQ(LineAt(0.001, '+')->m_upper, LevelLabel::Make(1, 1, 5, 2));
  EXPECT_EQ(LineAt(0.002, '+')->m_upper, LevelLabel::Make(1, 1, 5, 3));
  EXPECT_EQ(LineAt(0.003, '+')->m_upper, LevelLabel::Make(1, 1, 5, 1));
  // The observed flags moved alike: old 1 and 3 observed, so new 2 and 1 are.
  EXPECT_EQ(data_.m_fitLevels[0].observed, 1);
  EXPECT_EQ(data_.m_fitLevels[1].observed, 1);
  EXPECT_EQ(data_.m_fitLevels[2].observed, 0);
  // Back from the new file to the old one, everything returns.
  int back = 0;
  Captured([&](std::FILE* f) { back = TrackAssignmentJumps(f, old_, cycle, 1, 1, 1, data_); });
  EXPECT_EQ(back, 3);
  EXPECT_EQ(LineAt(0.001, '+')->m_upper, LevelLabel::Make(1, 1, 5, 1));
  EXPECT_EQ(LineAt(0.003, '+')->m_upper, LevelLabel::Make(1, 1, 5, 3));
}

// After levels 1 and 2 of (J 1, F2) exchange: a line on old level 1 and a
// line on the observed old level 2, both from the stable level 3. Their
// labels change with the jump; relinked, each line and the observed level
// reads the calculated energy of the level it now names.
TEST_F(AssignmentJumps, RelinkedLinesAndLevelsReadTheLevelsTheyNowName) {
  auto level = [](int N, double observedWeight) {
    LEVEL l;
    l.m_label = LevelLabel::Make(1, 1, 5, N);
    l.m_dObsWeight = observedWeight;
    l.m_dObsEnergy = observedWeight > 0 ? 10.5 : -1.0;
    l.m_nIndex = observedWeight > 0 ? 1 : -1;
    return l;
  };
  data_.m_levels.records = {level(1, -1.0), level(2, 0.01), level(3, -1.0)};
  data_.m_levels.count = 3;
  auto line = [](int upper, double weight) {
    CIdentification l = Line(upper, 1, '+', weight);
    l.m_lower = LevelLabel::Make(1, 1, 5, 3);
    l.m_nUpperIndex = upper - 1;
    l.m_nLowerIndex = 2;
    return l;
  };
  data_.m_lines = {line(1, 0.001), line(2, 0.002)};
  std::vector<std::int32_t> levelIndex = {1};

  int moved = 0;
  Track(1, 1, fresh_, &moved);
  ASSERT_EQ(moved, 2);
  // The levels are those of polyad 1, the second of the list.
  PolyadList polyads;
  for (int number : {0, 1}) {
    polyads.push_back(std::make_unique<CPolyad>());
    polyads.back()->m_nNumber = number;
  }
  Open(polyads[1]->m_egnFitReader, "new.egn");
  RelinkLevelsToLabels(data_, polyads, levelIndex);
  ASSERT_EQ(LevelsFillCalculatedEnergy(data_, polyads), 1);

  // The array: the observed level (now number 1) stands for its label, a
  // level was added for number 2, and it is sorted by label.
  const LevelArray& levels = data_.m_levels;
  ASSERT_EQ(levels.count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(levels.records[static_cast<size_t>(i)].m_label.N(), unsigned(i + 1)) << i;
  EXPECT_EQ(levels.records[1].m_pPolyad, polyads[1].get());
  ASSERT_EQ(levelIndex, std::vector<std::int32_t>({0}));
  const LEVEL& observed = levels.records[0];
  EXPECT_EQ(observed.m_dObsWeight, 0.01);
  EXPECT_EQ(observed.m_dEnergy, 11.0);  // new level 1 continues old level 2
  for (const CIdentification& l : data_.m_lines) {
    const LEVEL& upper = levels.records[static_cast<size_t>(l.m_nUpperIndex)];
    const LEVEL& lower = levels.records[static_cast<size_t>(l.m_nLowerIndex)];
    EXPECT_EQ(upper.m_label, l.m_upper);
    EXPECT_EQ(lower.m_label, l.m_lower);
    EXPECT_EQ(lower.m_dEnergy, 31.0);
    // Old level 1 (energy 10 before) goes on as new level 2 (21), old level 2 as new level 1 (11).
    EXPECT_EQ(upper.m_dEnergy, l.m_dPositionWeight == 0.001 ? 21.0 : 11.0);
  }
}

}  // namespace
