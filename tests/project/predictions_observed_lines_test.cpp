// Observed-line files (*.exp) and predictions listings read into the
// observed-data set: the column layout, the flag and J rules, the unit
// conversion, the symmetry names, the refusals with their messages, CR LF
// line ends and the reader's filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "levels/observed_data.h"
#include "platform/recording_sink.h"
#include "project/level_matching.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

// The message of a line that does not read: the line, then the layout that
// names the column of every field.
std::string FormatError(const std::string& line) {
  return "Wrong format of *.exp file. Line: '" + line + "'\n" + ObservedLineLayoutText();
}

// An observed line with its fields at their columns.
std::string ExpLine(const std::string& position, char positionFlag, const std::string& intensity, char intensityFlag,
                    const std::string& weight, const std::string& intensityWeight, const std::string& assignment) {
  std::string line(52, ' ');
  auto put = [&line](size_t column, const std::string& text) {
    if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
  };
  put(0, "    1");
  put(7, position);
  line[19] = positionFlag;
  put(21, intensity);
  line[32] = intensityFlag;
  put(35, weight);
  put(44, intensityWeight);
  put(52, assignment);
  return line;
}

std::string Line(char positionFlag = '+', char intensityFlag = '+', const std::string& assignment = "0 1 F1 2 1 1 F2 1",
                 const std::string& intensity = "3.5E-21", const std::string& weight = "2.5") {
  return ExpLine("1000.1234", positionFlag, intensity, intensityFlag, weight, "0.05", assignment);
}

class ObservedLines : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    data_.m_nJMax = 10;
  }
  // Parses one line; the result and the messages shown.
  int Parse(const std::string& line, int code = 0) {
    record_ = CIdentification();
    return data_.ParseExpLine(line, record_, code);
  }

  CObservedData data_;
  CIdentification record_;
};

TEST_F(ObservedLines, ReadsEveryColumn) {
  ScopedRecordingSink sink;
  ASSERT_EQ(Parse(Line()), 1);
  EXPECT_DOUBLE_EQ(record_.m_dPosition, 1000.1234);
  EXPECT_DOUBLE_EQ(record_.m_dPositionWeight, 2.5);
  EXPECT_FLOAT_EQ(record_.m_fIntensity, 3.5e-21f);
  EXPECT_FLOAT_EQ(record_.m_fIntensityWeight, 0.05f);
  EXPECT_EQ(record_.m_cPositionFlag, '+');
  EXPECT_EQ(record_.m_cIntensityFlag, '+');
  EXPECT_EQ(record_.m_lower, LevelLabel::Make(0, 1, 4, 2));
  EXPECT_EQ(record_.m_upper, LevelLabel::Make(1, 1, 5, 1));
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, FlagsAndRequiredFlagCodes) {
  ScopedRecordingSink sink;
  // A blank position flag with a marked intensity: accepted unless the
  // position is required; the position is read but has no weight.
  const std::string intensityOnly = Line(' ', '+');
  EXPECT_EQ(Parse(intensityOnly, 1), 0);
  EXPECT_EQ(Parse(intensityOnly, 2), 1);
  EXPECT_EQ(Parse(intensityOnly, 3), 1);
  EXPECT_EQ(Parse(intensityOnly, 0), 1);
  EXPECT_DOUBLE_EQ(record_.m_dPosition, 1000.1234);
  EXPECT_EQ(record_.m_dPositionWeight, 0.0);
  // Digits and '-' are unmarked; letters are marked; extra characters count
  // once the set names them.
  EXPECT_EQ(Parse(Line('+', '3'), 2), 0);
  EXPECT_EQ(Parse(Line('-', '3'), 0), 0);
  EXPECT_EQ(Parse(Line('x', '3'), 1), 1);
  EXPECT_EQ(record_.m_fIntensity, 0.0f);
  EXPECT_EQ(Parse(Line('*', ' '), 1), 0);
  data_.m_strExtraFlags = "*";
  EXPECT_EQ(Parse(Line('*', ' '), 1), 1);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, ShortLinesCommentsAndJLimits) {
  ScopedRecordingSink sink;
  EXPECT_EQ(Parse(Line().substr(0, 51)), 0);
  EXPECT_EQ(Parse("#" + Line().substr(1)), 0);
  EXPECT_EQ(Parse("*" + Line().substr(1)), 0);
  EXPECT_EQ(sink->Count(), 0u);
  // Exactly 52 characters with a marked flag: the assignment is missing.
  EXPECT_EQ(Parse(Line().substr(0, 52)), 0);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last(), FormatError(Line().substr(0, 52)));
  sink->Clear();
  // Upper J up to J max, lower J up to J max + 1.
  EXPECT_EQ(Parse(Line('+', '+', "0 11 A1 1 1 10 A1 1")), 1);
  EXPECT_EQ(Parse(Line('+', '+', "0 12 A1 1 1 10 A1 1")), 0);
  EXPECT_EQ(Parse(Line('+', '+', "0 10 A1 1 1 11 A1 1")), 0);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, IntensitiesAndWeights) {
  ScopedRecordingSink sink;
  // An unreadable intensity under a marked flag counts as -1.
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F1 2 1 1 F2 1", "   ?")), 1);
  EXPECT_EQ(record_.m_fIntensity, -1.0f);
  EXPECT_EQ(sink->Count(), 0u);
  // cm-2/atm divided by 2.4793475e19 in single precision.
  data_.m_nIntensityUnits = 1;
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F1 2 1 1 F2 1", "0.24793475")), 1);
  EXPECT_FLOAT_EQ(record_.m_fIntensity, 1e-20f);
  data_.m_nIntensityUnits = 0;
  // An unreadable intensity weight is 1; a tiny one is reported and kept.
  EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "-", "0 1 F1 2 1 1 F2 1")), 1);
  EXPECT_EQ(record_.m_fIntensityWeight, 1.0f);
  EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "1E-11", "0 1 F1 2 1 1 F2 1")), 1);
  EXPECT_FLOAT_EQ(record_.m_fIntensityWeight, 1e-11f);
  EXPECT_EQ(sink->Last(), "Number (Weight Intensity) is too big or too little\n");
  sink->Clear();
  // A position weight that is not positive refuses the line.
  const std::string zeroWeight = ExpLine("1000.1", '+', "1.0E-20", '+', "0.0", "0.1", "0 1 F1 2 1 1 F2 1");
  EXPECT_EQ(Parse(zeroWeight), 0);
  const std::vector<std::string> expected = {"Number (Weight WvNm) is too big or too little\n",
                                             FormatError(zeroWeight)};
  EXPECT_EQ(sink->Texts(), expected);
}

TEST_F(ObservedLines, EachNumberFillsItsFieldButForBlanks) {
  const std::string assignment = "0 1 F1 2 1 1 F2 1";
  struct Case {
    std::string line;
    bool accepted;
    bool weightMessage;  // "Weight WvNm" before the format error
  };
  const std::vector<Case> cases = {
      // Letters inside or after a number.
      {ExpLine("11a4.232000", '+', "1.0E-20", '+', "0.0005", "0.02", assignment), false, false},
      {ExpLine("1164.2320x0", '+', "1.0E-20", '+', "0.0005", "0.02", assignment), false, false},
      {ExpLine("1164.232", '+', "1.0E-20x", '+', "0.0005", "0.02", assignment), false, false},
      {ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005x", "0.02", assignment), false, true},
      {ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005", "0.02x", assignment), false, false},
      // A blank position weight is missing, not the intensity weight.
      {ExpLine("1164.232", '+', "1.0E-20", '+', "", "0.02", assignment), false, true},
      // Unused fields are not checked.
      {ExpLine("1164.232", '+', "junk1.0", ' ', "0.0005", "0.02x", assignment), true, false},
      {ExpLine("11a4.232000", ' ', "1.0E-20", '+', "", "0.02", assignment), true, false},
  };
  for (const Case& c : cases) {
    ScopedRecordingSink sink;
    EXPECT_EQ(Parse(c.line), c.accepted ? 1 : 0) << c.line;
    std::vector<std::string> expected;
    if (c.weightMessage) expected.push_back("Number (Weight WvNm) is too big or too little\n");
    if (!c.accepted) expected.push_back(FormatError(c.line));
    EXPECT_EQ(sink->Texts(), expected) << c.line;
  }

  // Numbers that fill their fields, up to the next field's first column.
  ScopedRecordingSink sink;
  ASSERT_EQ(Parse(ExpLine("1164.2320001", '+', "-1.2345E-20", 'a', "0.0005000", "1.000000", assignment)), 1);
  EXPECT_DOUBLE_EQ(record_.m_dPosition, 1164.2320001);
  EXPECT_FLOAT_EQ(record_.m_fIntensity, -1.2345e-20f);
  EXPECT_DOUBLE_EQ(record_.m_dPositionWeight, 0.0005);
  EXPECT_FLOAT_EQ(record_.m_fIntensityWeight, 1.0f);
  // A blank intensity weight is 1, whatever the assignment after it holds.
  ASSERT_EQ(Parse(ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005", "", assignment)), 1);
  EXPECT_EQ(record_.m_fIntensityWeight, 1.0f);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, SymmetryNamesAndLabelFields) {
  ScopedRecordingSink sink;
  // A prefix names the first irrep that begins with it.
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F 2 1 1 E 1")), 1);
  EXPECT_EQ(record_.m_lower.C(), 4u);
  EXPECT_EQ(record_.m_upper.C(), 3u);
  EXPECT_EQ(sink->Count(), 0u);
  // Unknown names, tokens beyond seven characters and numbers that do not
  // fit the label are format errors.
  for (const char* assignment : {"0 1 G2 2 1 1 F2 1", "0 1 F2xxxxxx 2 1 1 F2 1", "0 1 F1 5000 1 1 F2 1",
                                 "16 1 F1 2 1 1 F2 1", "0 1 F1 2 1 1 F2"}) {
    sink->Clear();
    EXPECT_EQ(Parse(Line('+', '+', assignment)), 0) << assignment;
    EXPECT_EQ(sink->Last(), FormatError(Line('+', '+', assignment))) << assignment;
  }
  // Without a loaded group every assignment is a format error.
  GROUP_TABLE empty;
  g_pCurrentGroup = &empty;
  sink->Clear();
  EXPECT_EQ(Parse(Line()), 0);
  EXPECT_EQ(sink->Count(), 1u);
  g_pCurrentGroup = &Group;
}

TEST_F(ObservedLines, PredictionLayout) {
  ScopedRecordingSink sink;
  data_.m_nLayout = 2;
  // A line of the program's own predictions layout: no flags are read (the
  // flag columns of the observed-line layout hold parts of numbers), they
  // are '+' and the weights 1.
  const std::string line = " 1000.25000  3.20e-20  0  1  F1   1  1  1  F2   1 K 0  0 V  3   3";
  ASSERT_GE(line.size(), 62u);
  ASSERT_EQ(Parse(line, 1), 1);
  EXPECT_DOUBLE_EQ(record_.m_dPosition, 1000.25);
  EXPECT_FLOAT_EQ(record_.m_fIntensity, 3.2e-20f);
  EXPECT_EQ(record_.m_cPositionFlag, '+');
  EXPECT_EQ(record_.m_cIntensityFlag, '+');
  EXPECT_EQ(record_.m_dPositionWeight, 1.0);
  EXPECT_EQ(record_.m_lower, LevelLabel::Make(0, 1, 4, 1));
  EXPECT_EQ(record_.m_upper, LevelLabel::Make(1, 1, 5, 1));
  EXPECT_EQ(Parse(line.substr(0, 61)), 0);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, FileWithCrLfFiltersAndSublevels) {
  ScopedRecordingSink sink;
  const fs::path path = fs::temp_directory_path() / ("pelk_exp_" + std::to_string(getpid()) + ".exp");
  {
    std::ofstream file(path, std::ios::binary);
    file << "* comment\r\n"
         << Line() << "\r\n"
         << Line('+', '+', "0 2 A1 1 1 2 A2 1") << "\r\n"  // upper J 2
         << Line('+', '+', "0 1 A1 1 2 1 A2 1") << "\r\n"  // upper polyad 2
         << Line(' ', '+') << "\r\n"                       // no position
         << Line('+', '+', "0 1 F1 1 1 1 F2 2");           // last line without a line end
  }
  ASSERT_EQ(data_.ReadExpFile(path.string(), 1, 0, 1, -1, 1), 1);
  EXPECT_EQ(sink->Count(), 0u);
  ASSERT_EQ(data_.m_readingList.size(), 2u);
  const CIdentification& first = *data_.m_readingList[0];
  EXPECT_EQ(first.m_nSublevel, 1);     // the integer that begins at column 61, here the upper polyad
  EXPECT_EQ(first.m_strLine, Line());  // without its line end
  EXPECT_EQ(first.m_fCalcIntensity, -1.0f);
  EXPECT_EQ(data_.m_readingList[1]->m_upper, LevelLabel::Make(1, 1, 5, 2));

  // Moved into an array in assignment order.
  std::vector<CIdentification> lines;
  MoveReadingList(data_, lines);
  SortIdentifications(lines);
  EXPECT_TRUE(data_.m_readingList.empty());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(FindIdentification(lines, LevelLabel::Make(1, 1, 5, 2), LevelLabel::Make(0, 1, 4, 1)), nullptr);
  EXPECT_EQ(FindIdentification(lines, LevelLabel::Make(1, 1, 5, 2), LevelLabel::Make(0, 1, 4, 2)), nullptr);
  fs::remove(path);

  EXPECT_EQ(data_.ReadExpFile(path.string(), -1, -1, -1, -1, 0), 0);
  EXPECT_EQ(sink->Last(), "Can't open file " + path.string() + "\n");
}

}  // namespace
