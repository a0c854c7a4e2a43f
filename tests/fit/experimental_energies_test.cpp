// Edge cases of the experimental energies that observed lines give their
// upper levels, worked out by hand: a line and an observed energy of equal
// weight, lines of unknown levels, a project of one polyad.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/recording_sink.h"
#include "project/level_matching.h"
#include "tests/arith/group_tables_dir.h"

namespace {

std::unique_ptr<LEVEL> Level(const LevelLabel& label, double energy) {
  auto level = std::make_unique<LEVEL>();
  level->m_label = label;
  level->m_dEnergy = energy;
  return level;
}

CIdentification Line(double position, const LevelLabel& upper, const LevelLabel& lower) {
  CIdentification line;
  line.m_dPosition = position;
  line.m_dPositionWeight = 1.0;
  line.m_upper = upper;
  line.m_lower = lower;
  return line;
}

const LevelLabel kGround = LevelLabel::Make(0, 1, 5, 1);
const LevelLabel kUpper = LevelLabel::Make(1, 2, 5, 1);

TEST(ExperimentalEnergyEdges, LineAndObservedEnergyOfEqualWeight) {
  UseGroup("Td");
  ScopedRecordingSink sink;
  LevelList levels;
  levels.push_back(Level(kGround, 10.0));
  levels.push_back(Level(kUpper, 3000.0));
  levels[1]->m_dObsEnergy = 3000.4;
  levels[1]->m_dObsWeight = 1.0;
  levels.push_back(Level(LevelLabel::Make(1, 3, 5, 1), 3100.0));
  // The line gives 2990 + 10 = 3000.0; with the observed 3000.4 the mean is 3000.2 and the spread
  // sqrt((0.2^2 + 0.2^2) / 2) = 0.2, whether the line is the last of the array or not.
  for (bool last : {true, false}) {
    std::vector<CIdentification> lines = {Line(2990.0, kUpper, kGround)};
    if (!last) lines.push_back(Line(3090.0, LevelLabel::Make(1, 3, 5, 1), kGround));
    SortIdentifications(lines);
    ASSERT_EQ(FindCalculatedLevel(lines, levels, 2), 1);
    EXPECT_EQ(lines.front().m_upper, kUpper);
    EXPECT_NEAR(levels[1]->m_dMeanObsEnergy, 3000.2, 1e-9);
    EXPECT_NEAR(levels[1]->m_dSigma, 0.2, 1e-9);
    EXPECT_EQ(levels[1]->m_nObsCount, 2);
    EXPECT_EQ(levels[1]->m_strText,
              "\r\n<T 3000.000000    1.000000 2990.000000 PL= 0>"
              "\r\n<L 3000.400000    1.000000 PU=>");
  }

  // A project of one polyad changes nothing.
  levels[1]->m_dMeanObsEnergy = -1.0;
  std::vector<CIdentification> lines = {Line(2990.0, kUpper, kGround)};
  ASSERT_EQ(FindCalculatedLevel(lines, levels, 1), 1);
  EXPECT_EQ(levels[1]->m_dMeanObsEnergy, -1.0);
}

// Lines whose levels the list lacks add nothing, however many there are,
// and stop nothing: the reader of the lines names them.
TEST(ExperimentalEnergyEdges, UnknownLevelsAddNothing) {
  UseGroup("Td");
  for (int unknown : {4, 5, 40}) {
    ScopedRecordingSink sink;
    LevelList levels;
    levels.push_back(Level(kGround, 10.0));
    levels.push_back(Level(kUpper, 3000.0));
    std::vector<CIdentification> lines = {Line(2990.0, kUpper, kGround)};
    for (int n = 2; n < 2 + unknown; ++n) lines.push_back(Line(2980.0, kUpper, LevelLabel::Make(0, 1, 5, n)));
    lines.push_back(Line(2970.0, LevelLabel::Make(1, 2, 5, 9), kGround));  // an unknown upper level
    SortIdentifications(lines);
    EXPECT_EQ(FindCalculatedLevel(lines, levels, 2), 1);
    EXPECT_EQ(sink->Count(), 0u);
    // The level rests on its one line.
    EXPECT_EQ(levels[1]->m_nObsCount, 1);
    EXPECT_DOUBLE_EQ(levels[1]->m_dMeanObsEnergy, 3000.0);
  }
}

}  // namespace
