// Observed-line files (*.exp) and predictions listings read into the
// observed-data set: the column layout, the flag and J rules, the unit
// conversion, the symmetry names, the refusals with their messages, CR LF
// line ends and the reader's filters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "levels/observed_data.h"
#include "levels/passed_over_lines.h"
#include "platform/messages.h"
#include "platform/recording_sink.h"
#include "project/level_matching.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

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
  // Parses one line; the result, why it was refused (rejection_) and what
  // to know of it (remark_).
  int Parse(const std::string& line, int code = 0) {
    record_ = CIdentification();
    return data_.ParseExpLine(line, record_, code, &rejection_, &remark_);
  }

  CObservedData data_;
  CIdentification record_;
  std::string rejection_, remark_;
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
  EXPECT_EQ(Parse("#" + Line().substr(1)), 0);
  EXPECT_EQ(Parse("*" + Line().substr(1)), 0);
  EXPECT_EQ(rejection_, "");
  for (const char* blank : {"", "   ", " \t \t"}) {
    EXPECT_EQ(Parse(blank), 0);
    EXPECT_EQ(rejection_, "") << "'" << blank << "'";
  }
  // A line cut short is named when its flags mark it as an observation,
  // and passed over without a word when they do not.
  EXPECT_EQ(Parse(Line(' ', ' ').substr(0, 51)), 0);
  EXPECT_EQ(rejection_, "");
  EXPECT_EQ(Parse(Line().substr(0, 51)), 0);
  EXPECT_EQ(rejection_, "the line ends at column 50, before its assignment (from column 52)");
  EXPECT_EQ(Parse(Line().substr(0, 25)), 0);
  EXPECT_EQ(rejection_, "the line ends at column 24, before its assignment (from column 52)");
  // Exactly 52 characters with a marked flag: the assignment is missing.
  EXPECT_EQ(Parse(Line().substr(0, 52)), 0);
  EXPECT_EQ(rejection_, "the line ends at column 51, before its assignment (from column 52)");
  // Upper J up to J max, lower J up to J max + 1.
  EXPECT_EQ(Parse(Line('+', '+', "0 11 A1 1 1 10 A1 1")), 1);
  EXPECT_EQ(Parse(Line('+', '+', "0 12 A1 1 1 10 A1 1")), 0);
  EXPECT_EQ(Parse(Line('+', '+', "0 10 A1 1 1 11 A1 1")), 0);
  EXPECT_EQ(rejection_, "");
  EXPECT_EQ(sink->Count(), 0u);  // the parser shows nothing
}

TEST_F(ObservedLines, IntensitiesAndWeights) {
  ScopedRecordingSink sink;
  // A marked intensity without a number (blank, or no number at all) is no
  // observation: the intensity fit (code 2), and a command for which it is
  // the line's only observation, pass the line over and name the field;
  // the others keep the line for its position, its intensity not observed.
  for (const std::string intensity : {"", "   ?"}) {
    const std::string why =
        intensity.empty() ? "the intensity (columns 21 to 31) is missing" : "the intensity '?' is not a number";
    const std::string line = Line('+', '+', "0 1 F1 2 1 1 F2 1", intensity);
    EXPECT_EQ(Parse(line, 2), 0) << line;
    EXPECT_EQ(rejection_, why) << line;
    for (const int code : {0, 1, 3}) {
      ASSERT_EQ(Parse(line, code), 1) << line << ", code " << code;
      EXPECT_EQ(rejection_, "");
      EXPECT_EQ(record_.m_cIntensityFlag, ' ');
      EXPECT_EQ(record_.m_fIntensity, 0.0f);
      EXPECT_EQ(record_.m_fIntensityWeight, 0.0f);
      EXPECT_DOUBLE_EQ(record_.m_dPosition, 1000.1234);
      EXPECT_DOUBLE_EQ(record_.m_dPositionWeight, 2.5);
    }
    const std::string intensityOnly = Line(' ', '+', "0 1 F1 2 1 1 F2 1", intensity);
    for (const int code : {0, 2, 3}) {
      EXPECT_EQ(Parse(intensityOnly, code), 0) << intensityOnly << ", code " << code;
      EXPECT_EQ(rejection_, why) << intensityOnly;
    }
  }
  // A number that does not read whole is named by every command.
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F1 2 1 1 F2 1", "1.0E-20?"), 1), 0);
  EXPECT_EQ(rejection_, "the intensity '1.0E-20?' is not a number");
  // cm-2/atm divided by 2.4793475e19 in single precision.
  data_.m_nIntensityUnits = 1;
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F1 2 1 1 F2 1", "0.24793475")), 1);
  EXPECT_FLOAT_EQ(record_.m_fIntensity, 1e-20f);
  data_.m_nIntensityUnits = 0;
  // An unreadable intensity weight is 1; a tiny one is kept with a remark
  // that says what the intensity fit makes of the line: it uses the line
  // with that weight, or passes it over when the weight makes the product
  // with the intensity 1e-33 or less.
  EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "-", "0 1 F1 2 1 1 F2 1")), 1);
  EXPECT_EQ(record_.m_fIntensityWeight, 1.0f);
  EXPECT_EQ(remark_, "");
  EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "1E-11", "0 1 F1 2 1 1 F2 1")), 1);
  EXPECT_FLOAT_EQ(record_.m_fIntensityWeight, 1e-11f);
  EXPECT_EQ(remark_, "its intensity weight 1e-11 is not above 1e-10: the intensity fit uses the line with that weight");
  for (const int code : {0, 1, 3}) {
    EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "0", "0 1 F1 2 1 1 F2 1"), code), 1);
    EXPECT_EQ(remark_, "its intensity weight 0 is not above 1e-10: the intensity fit passes the line over");
  }
  // A position weight that is not positive refuses the line.
  EXPECT_EQ(Parse(ExpLine("1000.1", '+', "1.0E-20", '+', "0.0", "0.1", "0 1 F1 2 1 1 F2 1")), 0);
  EXPECT_EQ(rejection_, "the position weight '0.0' is not above 1e-34");
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(ObservedLines, EachNumberFillsItsFieldButForBlanks) {
  const std::string assignment = "0 1 F1 2 1 1 F2 1";
  struct Case {
    std::string line;
    std::string rejection;  // empty: accepted
  };
  const std::vector<Case> cases = {
      // Letters inside or after a number.
      {ExpLine("11a4.232000", '+', "1.0E-20", '+', "0.0005", "0.02", assignment),
       "the position '11a4.232000' is not a number"},
      {ExpLine("1164.2320x0", '+', "1.0E-20", '+', "0.0005", "0.02", assignment),
       "the position '1164.2320x0' is not a number"},
      {ExpLine("1164.232", '+', "1.0E-20x", '+', "0.0005", "0.02", assignment),
       "the intensity '1.0E-20x' is not a number"},
      {ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005x", "0.02", assignment),
       "the position weight '0.0005x' is not a number"},
      {ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005", "0.02x", assignment),
       "the intensity weight '0.02x' is not a number"},
      // A blank position weight is missing, not the intensity weight.
      {ExpLine("1164.232", '+', "1.0E-20", '+', "", "0.02", assignment),
       "the position weight (columns 35 to 43) is missing"},
      {ExpLine("", '+', "1.0E-20", '+', "0.0005", "0.02", assignment), "the position (columns 7 to 18) is missing"},
      // Unused fields are not checked.
      {ExpLine("1164.232", '+', "junk1.0", ' ', "0.0005", "0.02x", assignment), ""},
      {ExpLine("11a4.232000", ' ', "1.0E-20", '+', "", "0.02", assignment), ""},
  };
  ScopedRecordingSink sink;
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.line), c.rejection.empty() ? 1 : 0) << c.line;
    EXPECT_EQ(rejection_, c.rejection) << c.line;
  }

  // Numbers that fill their fields, up to the next field's first column.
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

// A number that is not one never enters a fit: a field in use that holds
// nan, inf, a number beyond its type, or one whose use in a fit overflows,
// refuses the line and names the field. The same numbers in a field not in
// use do not.
TEST_F(ObservedLines, NumbersThatAreNotFiniteAreNamed) {
  const std::string assignment = "0 1 F1 2 1 1 F2 1";
  struct Case {
    std::string position, intensity, weight, intensityWeight;
    char positionFlag, intensityFlag;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"nan", "1.0E-20", "0.0005", "0.02", '+', '+', "the position 'nan' is not a finite number"},
      {"-inf", "1.0E-20", "0.0005", "0.02", '+', '+', "the position '-inf' is not a finite number"},
      {"1e999", "1.0E-20", "0.0005", "0.02", '+', '+', "the position '1e999' is not a finite number"},
      {"1e308", "1.0E-20", "0.0005", "0.02", '+', '+',
       "the position 1e+308 is too large for its weight 0.0005: divided by it and squared, it overflows"},
      {"1164.232", "1.0E-20", "nan", "0.02", '+', '+', "the position weight 'nan' is not a finite number"},
      {"1164.232", "1.0E-20", "inf", "0.02", '+', '+', "the position weight 'inf' is not a finite number"},
      {"1164.232", "nan", "0.0005", "0.02", '+', '+', "the intensity 'nan' is not a finite number"},
      {"1164.232", "1e308", "0.0005", "0.02", '+', '+', "the intensity '1e308' is too large (at most 3.4e+38)"},
      {"1164.232", "1.0E-20", "0.0005", "nan", '+', '+', "the intensity weight 'nan' is not a finite number"},
      {"1164.232", "1.0E-20", "0.0005", "INF", '+', '+', "the intensity weight 'INF' is not a finite number"},
      {"1164.232", "1e30", "0.0005", "1e10", '+', '+', "the intensity 1e+30 times its weight 1e+10 overflows"},
      // The intensity of a line fitted for its position alone, and the
      // reverse, are not used.
      {"1164.232", "nan", "0.0005", "nan", '+', ' ', ""},
      {"nan", "1.0E-20", "nan", "0.02", ' ', '+', ""},
  };
  for (const Case& c : cases) {
    const std::string line =
        ExpLine(c.position, c.positionFlag, c.intensity, c.intensityFlag, c.weight, c.intensityWeight, assignment);
    EXPECT_EQ(Parse(line), c.rejection.empty() ? 1 : 0) << line;
    EXPECT_EQ(rejection_, c.rejection) << line;
    if (c.rejection.empty()) {
      EXPECT_TRUE(std::isfinite(record_.m_dPosition)) << line;  // reports show it
      EXPECT_TRUE(std::isfinite(record_.m_fIntensity)) << line;
    }
  }
}

// A line typed with tabs is read by its fields while they can be told
// apart, with the fields put back at their columns; otherwise it is named.
TEST_F(ObservedLines, TabsInPlaceOfBlanks) {
  const std::string columns = ExpLine("1164.232", '+', "1.0E-20", '+', "0.0005", "0.02", "0 1 F1 2 1 1 F2 1");
  ASSERT_EQ(Parse(columns), 1);
  const CIdentification expected = record_;
  struct Case {
    std::string line;
    std::string rejection;  // empty: read as the line in columns
  };
  const std::vector<Case> cases = {
      {"    1\t1164.232+   1.0E-20+  0.0005   0.02 0 1 F1 2 1 1 F2 1", ""},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\tF1\t2\t1\t1\tF2\t1", ""},
      {"1164.232+\t1.0E-20+\t0.0005\t0.02\t0 1 F1 2 1 1 F2 1", ""},  // no running number
      {"\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0 1 F1 2 1 1 F2 1\tmore", ""},
      // A blank intensity: the weights would stand in its place.
      {"    1\t1164.232+                 0.0005   0.02 0 1 F1 2 1 1 F2 1",
       "a tab moved its fields off their columns, and they do not read as the position (with its flag, if any), the "
       "intensity (with its flag, if any), the two weights and the assignment in that order"},
      // Empty cells that let the fields read both with and without a text
      // before the position.
      {"1164.232+\t1.0E-20+\t0.0005\t0.02\t\t", "a tab moved its fields off their columns, and they read two ways"},
      {"    1\t1164.2320000000000001+\t1.0E-20+\t0.0005\t0.02 0 1 F1 2 1 1 F2 1",
       "the position cell '1164.2320000000000001+' is too long (at most 12 characters and its flag)"},
      {"12345678\t1164.232+\t1.0E-20+\t0.0005\t0.02 0 1 F1 2 1 1 F2 1",
       "the cell before the position '12345678' is too long (at most 7 characters)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.line), c.rejection.empty() ? 1 : 0) << c.line;
    EXPECT_EQ(rejection_, c.rejection) << c.line;
    if (!c.rejection.empty()) continue;
    // The text has the fields at their columns, and reads as the line.
    const std::string text = record_.m_strLine;
    EXPECT_EQ(text.find('\t'), std::string::npos) << c.line;
    for (const std::string& line : {c.line, text}) {
      ASSERT_EQ(Parse(line), 1) << line;
      EXPECT_EQ(record_.m_dPosition, expected.m_dPosition) << line;
      EXPECT_EQ(record_.m_fIntensity, expected.m_fIntensity) << line;
      EXPECT_EQ(record_.m_dPositionWeight, expected.m_dPositionWeight) << line;
      EXPECT_EQ(record_.m_fIntensityWeight, expected.m_fIntensityWeight) << line;
      EXPECT_EQ(record_.m_cPositionFlag, '+') << line;
      EXPECT_EQ(record_.m_cIntensityFlag, '+') << line;
      EXPECT_EQ(record_.m_lower, expected.m_lower) << line;
      EXPECT_EQ(record_.m_upper, expected.m_upper) << line;
    }
  }
}

// Between tabs an empty cell is an empty field, which holds its place: an
// empty position or intensity is not observed, an empty weight of the
// position or item of the assignment is named, an empty intensity weight
// is 1, as a blank one is in columns.
TEST_F(ObservedLines, EmptyCellsBetweenTabsHoldTheirPlace) {
  struct Case {
    std::string line;
    int code;               // of the flags required
    std::string rejection;  // empty: read (when `read`)
    bool read = true;
    char positionFlag = '+', intensityFlag = '+';
    double position = 1164.232;
    float intensityWeight = 0.02f;
  };
  const std::string rest = "\t0.0005\t0.02\t0 1 F1 2 1 1 F2 1";
  const std::vector<Case> cases = {
      {"1\t1164.232+\t1.0E-20+" + rest, 0, ""},
      {"\t\t1164.232+\t1.0E-20+" + rest, 0, ""},  // no running number
      {"1\t\t1.0E-20+" + rest, 0, "", true, ' ', '+', 0.0},
      {"1\t\t1.0E-20+" + rest, 1, "", false},  // not observed for its position
      {"1\t1164.232+\t" + rest, 0, "", true, '+', ' '},
      {"1\t1164.232+\t1.0E-20+\t\t0.02\t0 1 F1 2 1 1 F2 1", 0, "the position weight cell is empty", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t\t0 1 F1 2 1 1 F2 1", 0, "", true, '+', '+', 1164.232, 1.0f},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\tF1\t\t1\t1\tF2\t1", 0,
       "the lower N cell of its assignment is empty", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\tF1\t2\t1\t1\t\t1", 0,
       "the upper symmetry cell of its assignment is empty", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02", 0, "the line has no assignment after its intensity weight", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t\t\t\t\t\t\t\t\t", 0,
       "the line has no assignment after its intensity weight", false},
      {"1\t1164.232+\t1.0E-20+" + rest + "\t\t\t", 0, ""},  // empty cells after the assignment
      // A missing cell cannot be told from a field that moved.
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0 1 F1 2 1 1 F2 1", 0,
       "a tab moved its fields off their columns, and they do not read as the position (with its flag, if any), the "
       "intensity (with its flag, if any), the two weights and the assignment in that order",
       false},
      // A number without its flag is a value not to be used, as in columns
      // (a running number is a whole number, a position is not).
      {"1\t1164.232\t1.0E-20+" + rest, 0, "", true, ' ', '+', 1164.232},
      {"1164.232\t1.0E-20+" + rest, 0, "", true, ' ', '+', 1164.232},
      {"    1\t1164.232   1.0E-20+  0.0005   0.02 0 1 F1 2 1 1 F2 1", 0, "", true, ' ', '+', 1164.232},
      {"1\t1164.232\t1.0E-20+" + rest, 1, "", false},
      // A flag alone is a marked value without its number.
      {"1\t1164.232+\t+" + rest, 2, "the intensity cell '+' holds a flag without its number", false},
      {"1\t1164.232+\t+" + rest, 1, "", true, '+', ' '},
      {"1\t+\t1.0E-20+" + rest, 0, "the position cell '+' holds a flag without its number", false},
      // An empty last cell holds its place.
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\tF1\t2\t1\t1\tF2\t", 0,
       "the upper N cell of its assignment is empty", false},
      // Flags in cells of their own are named with where they go.
      {"1\t1164.232\t+\t1.0E-20\t+" + rest, 0,
       "the flag '+' of the position '1164.232' stands in a cell of its own: a flag goes in the cell of its number, "
       "right after it ('1164.232+')",
       false},
      {"1\t1164.232+\t1.0E-20\t+" + rest, 0,
       "the flag '+' of the intensity '1.0E-20' stands in a cell of its own: a flag goes in the cell of its number, "
       "right after it ('1.0E-20+')",
       false},
      // By the number it follows, where the fields do not read even so.
      {"1164.232\t+\t1.0E-20\t+\t0.0005", 0,
       "the flag '+' after the number '1164.232' stands in a cell of its own: a flag goes in the cell of its number, "
       "right after it ('1164.232+')",
       false},
      // A whole number without its flag after the running number is an
      // unmarked position; first on the line it is the running number.
      {"1\t1164\t1.0E-20+" + rest, 0, "", true, ' ', '+', 1164.0},
      {"1\t1164\t1.0E-20+" + rest, 1, "", false},
      {"1164\t1.0E-20+" + rest, 0,
       "a tab moved its fields off their columns, and they do not read as the position (with its flag, if any), the "
       "intensity (with its flag, if any), the two weights and the assignment in that order",
       false},
      // A line cut short is named by the cell it ends before (an empty
      // last cell is none).
      {"1\t1164.232+\t1.0E-20+", 0, "the line ends before its position weight", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\tF1\t2\t1\t1", 0, "the line ends before its upper symmetry", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0 1 F1 2 1 1\t", 0, "the line ends before its upper symmetry", false},
      // A number cell that holds no number is named as in columns, for
      // every command.
      {"1\t1164.232+\t1.2.3E-20+" + rest, 0, "the intensity '1.2.3E-20' is not a number", false},
      {"1\t1164.232+\t1.2.3E-20+" + rest, 1, "the intensity '1.2.3E-20' is not a number", false},
      {"1\t11a4.232+\t1.0E-20+" + rest, 0, "the position '11a4.232' is not a number", false},
      {"1164.232+\t1.0E-20+\t0.0a05\t0.02\t0 1 F1 2 1 1 F2 1", 0, "the position weight '0.0a05' is not a number",
       false},
      // A blank between a number and its flag.
      {"1\t1164.232 +\t1.0E-20+" + rest, 0,
       "a blank stands between the position '1164.232' and its flag '+': a flag goes right after its number "
       "('1164.232+')",
       false},
      // A decimal comma is named as in columns.
      {"1\t1164,232+\t1.0E-20+" + rest, 0,
       "the position '1164,232' is not a number (numbers are written with a decimal point, not a comma)", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0,02\t0 1 F1 2 1 1 F2 1", 0,
       "the intensity weight '0,02' is not a number (numbers are written with a decimal point, not a comma)", false},
      // Quoted cells are not read.
      {"1\t\"1164.232+\"\t\"1.0E-20+\"" + rest, 0,
       "the position cell '\"1164.232+\"' is quoted: save the file without quotes (quoted cells are not read)", false},
      {"1\t1164.232+\t1.0E-20+\t0.0005\t0.02\t0\t1\t\"F1\"\t2\t1\t1\tF2\t1", 0,
       "the lower symmetry cell '\"F1\"' is quoted: save the file without quotes (quoted cells are not read)", false},
      {"\"1\"\t1164.232+\t1.0E-20+" + rest, 0, ""},  // the running number is not read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.line, c.code), c.read && c.rejection.empty() ? 1 : 0) << c.line;
    EXPECT_EQ(rejection_, c.rejection) << c.line;
    if (!c.read || !c.rejection.empty()) continue;
    EXPECT_EQ(record_.m_cPositionFlag, c.positionFlag) << c.line;
    EXPECT_EQ(record_.m_cIntensityFlag, c.intensityFlag) << c.line;
    EXPECT_EQ(record_.m_dPosition, c.position) << c.line;
    EXPECT_EQ(record_.m_dPositionWeight, c.positionFlag == '+' ? 0.0005 : 0.0) << c.line;
    EXPECT_EQ(record_.m_fIntensity, c.intensityFlag == '+' ? 1.0E-20f : 0.0f) << c.line;
    EXPECT_EQ(record_.m_fIntensityWeight, c.intensityFlag == '+' ? c.intensityWeight : 0.0f) << c.line;
    EXPECT_EQ(record_.m_lower, LevelLabel::Make(0, 1, 4, 2)) << c.line;
    EXPECT_EQ(record_.m_upper, LevelLabel::Make(1, 1, 5, 1)) << c.line;
  }
}

// A line of positions only, typed with tabs, whose intensity has no flag
// (the usual case) reads as the same line in columns.
TEST_F(ObservedLines, TabsAroundAnIntensityWithoutFlag) {
  const std::string columns = ExpLine("1279.560000", '+', "3.260E-20", ' ', "0.000500", "1.000", "0 3 A2 1 1 2 A1 1");
  ASSERT_EQ(Parse(columns), 1) << rejection_;
  const CIdentification expected = record_;
  for (const std::string& line : {std::string("61\t1279.560000+\t3.260E-20\t0.000500\t1.000\t0 3 A2 1 1 2 A1 1"),
                                  std::string("1279.560000+\t3.260E-20\t0.000500\t1.000\t0\t3\tA2\t1\t1\t2\tA1\t1")}) {
    ASSERT_EQ(Parse(line), 1) << line << ": " << rejection_;
    EXPECT_EQ(record_.m_dPosition, expected.m_dPosition) << line;
    EXPECT_EQ(record_.m_dPositionWeight, expected.m_dPositionWeight) << line;
    EXPECT_EQ(record_.m_cPositionFlag, '+') << line;
    EXPECT_EQ(record_.m_cIntensityFlag, ' ') << line;
    EXPECT_EQ(record_.m_lower, expected.m_lower) << line;
    EXPECT_EQ(record_.m_upper, expected.m_upper) << line;
    const std::string text = record_.m_strLine;
    EXPECT_EQ(Parse(text), 1) << text;
  }
  // Not yet assigned, it is named where its position is read, and no
  // observation where only intensities are.
  const std::string unassigned = "61\t1279.560000+\t3.260E-20\t0.000500\t1.000";
  EXPECT_EQ(Parse(unassigned, 1), 0);
  EXPECT_EQ(rejection_, "the line has no assignment after its intensity weight");
  EXPECT_EQ(Parse(unassigned, 2), 0);
  EXPECT_EQ(rejection_, "");
}

TEST_F(ObservedLines, SymmetryNamesAndLabelFields) {
  ScopedRecordingSink sink;
  // A prefix names the first irrep that begins with it.
  EXPECT_EQ(Parse(Line('+', '+', "0 1 F 2 1 1 E 1")), 1);
  EXPECT_EQ(record_.m_lower.C(), 4u);
  EXPECT_EQ(record_.m_upper.C(), 3u);
  // Unknown names, tokens beyond seven characters and numbers that do not
  // fit the label are refused, each with its reason.
  const std::string labels = " (P 0 to 15, J 0 to 1023, N 0 to 4095)";
  for (const auto& [assignment, reason] : std::vector<std::pair<std::string, std::string>>{
           {"0 1 G2 2 1 1 F2 1", "a symmetry label the point group does not have: 'G2' (Td has A1, A2, E, F1, F2)"},
           {"0 1 F2xxxxxx 2 1 1 F2 1", "the symmetry label 'F2xxxxxx' is longer than 7 characters"},
           {"0 1 F1 2 1 1 \"F2\" 1",
            "the upper symmetry '\"F2\"' is quoted: save the file without quotes (quoted cells are not read)"},
           {"0 1 F1 5000 1 1 F2 1", "its lower level P 0 J 1 N 5000 does not fit a level label" + labels},
           {"16 1 F1 2 1 1 F2 1", "its lower level P 16 J 1 N 2 does not fit a level label" + labels},
           {"0 1 F1 2 1 1 F2",
            "the assignment (from column 52) does not read as lower P J symmetry N, then upper P J symmetry N"}}) {
    EXPECT_EQ(Parse(Line('+', '+', assignment)), 0) << assignment;
    EXPECT_EQ(rejection_, reason) << assignment;
  }
  // A number with a decimal comma ("3,0") is no whole number, in each
  // P, J and N of the assignment.
  const std::vector<std::string> items = {"0", "1", "F1", "2", "1", "1", "F2", "1"};
  for (std::size_t item = 0; item < items.size(); ++item) {
    if (item == 2 || item == 6) continue;
    std::string assignment;
    for (std::size_t k = 0; k < items.size(); ++k) assignment += (k ? " " : "") + items[k] + (k == item ? ",0" : "");
    EXPECT_EQ(Parse(Line('+', '+', assignment)), 0) << assignment;
    EXPECT_EQ(rejection_,
              "the assignment (from column 52) does not read as lower P J symmetry N, then upper P J symmetry N")
        << assignment;
  }
  // Without a loaded group every assignment is refused.
  GROUP_TABLE empty;
  g_pCurrentGroup = &empty;
  EXPECT_EQ(Parse(Line()), 0);
  EXPECT_EQ(rejection_, "a symmetry label the point group does not have: 'F1' (no point group is loaded)");
  g_pCurrentGroup = &Group;
  EXPECT_EQ(sink->Count(), 0u);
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
  EXPECT_EQ(sink->Last(), "Can't open file " + path.string() + ": the file does not exist.\n");
  EXPECT_EQ(data_.ReadExpFile(fs::temp_directory_path().string(), -1, -1, -1, -1, 0), 0);
  EXPECT_EQ(sink->Last(), "Can't open file " + fs::temp_directory_path().string() + ": it is a folder, not a file.\n");
}

// A marked intensity that adds nothing to the intensity fit: an intensity
// of 0 (as a spreadsheet writes "not measured"), an intensity weight of 0
// (a line switched off), a product of the two not above 1e-33 (after the
// cm-2/atm division), or a negative intensity. The intensity fit (code 2)
// passes the line over, names it with its cause and counts it in the
// census with the lines passed over; the commands that read the line for
// its position, or for both (codes 1 and 3), keep it as it stands. A line
// of other polyads is counted as such, not named.
TEST_F(ObservedLines, IntensitiesThatAddNothingArePassedOverByTheIntensityFitOnly) {
  struct Case {
    std::string intensity, weight;
    int units;           // 1: cm-2/atm
    std::string reason;  // empty: the line counts
    bool unweighted;     // its intensity times its weight is not above 1e-33
  };
  const std::vector<Case> cases = {
      {"0", "0.020", 0, "the intensity is 0", true},
      {"0.000E+00", "0.020", 0, "the intensity is 0", true},
      {"0", "0", 0, "the intensity is 0", true},
      {"3.753E-19", "0", 0, "the intensity weight is 0", true},
      {"3.753E-19", "0.000", 0, "the intensity weight is 0", true},
      {"1.000E-32", "0.020", 0, "the intensity 1e-32 times its weight 0.02 is 2e-34, not above 1e-33", true},
      {"1.000E-30", "1E-12", 0, "the intensity 1e-30 times its weight 1e-12 is 1e-42, not above 1e-33", true},
      {"1.0E-14", "0.020", 1,
       "the intensity 1.0E-14 cm-2/atm (4.03e-34 cm-1/(molecule cm-2)) times its weight 0.02 is 8.07e-36, not above "
       "1e-33",
       true},
      {"-3.753E-19", "0.020", 0, "the intensity '-3.753E-19' is negative", false},
      {"-1.0E-40", "0.020", 0, "the intensity '-1.0E-40' is negative", true},
      // Counted: a product above 1e-33, however small its weight.
      {"1.000E-31", "0.020", 0, "", false},
      {"3.753E-19", "1E-12", 0, "", false},
      {"1.0E-10", "0.020", 1, "", false},
  };
  const fs::path path = fs::temp_directory_path() / ("pelk_exp_nothing_" + std::to_string(getpid()) + ".exp");
  for (const Case& c : cases) {
    const std::string line = ExpLine("1000.1", '+', c.intensity, '+', "0.0005", c.weight, "0 1 F1 2 1 1 F2 1");
    // The same intensity on a line of another pair of polyads.
    const std::string other = ExpLine("1000.1", '+', c.intensity, '+', "0.0005", c.weight, "0 1 F1 2 2 1 F2 1");
    std::ofstream(path, std::ios::binary) << "* header\n" << line << "\n" << other << "\n";
    for (const int code : {2, 1, 3}) {
      ScopedRecordingSink sink;
      CObservedData data;
      data.m_nJMax = 10;
      data.m_nIntensityUnits = c.units;
      PassedOverLines passed;
      ObservationCensus census;
      ASSERT_EQ(data.ReadExpFile(path.string(), 1, 0, -1, -1, code, &passed, &census), 1);
      const bool passedOver = code == 2 && !c.reason.empty();
      EXPECT_EQ(data.m_readingList.size(), passedOver ? 0u : 1u) << line << ", code " << code;
      EXPECT_EQ(census.used, passedOver ? 0 : 1) << line << ", code " << code;
      EXPECT_EQ(census.passedOver, passedOver ? 1 : 0) << line << ", code " << code;
      EXPECT_EQ(census.unweightedIntensities, passedOver && c.unweighted ? 1 : 0) << line << ", code " << code;
      EXPECT_EQ(census.otherPolyads, 1) << line << ", code " << code;
      EXPECT_EQ(census.DataLines(), 2) << line << ", code " << code;
      ASSERT_EQ(passed.Count(), passedOver ? 1 : 0) << line << ", code " << code;
      if (passedOver) {
        EXPECT_EQ(passed.FirstLines()[0].number, 2);
        EXPECT_EQ(passed.FirstLines()[0].reason, c.reason) << line;
      } else if (code != 2 || c.reason.empty()) {
        // Kept as it stands.
        EXPECT_EQ(data.m_readingList[0]->m_cIntensityFlag, '+');
        EXPECT_DOUBLE_EQ(data.m_readingList[0]->m_dPosition, 1000.1);
      }
      EXPECT_EQ(sink->Count(), 0u) << sink->Last();
    }
  }
  fs::remove(path);
}

// What a census says of lines without the flag a command needs names where
// the flag goes: its column in a file of columns, right after its number
// in its cell in a file typed with tabs, both in a file of both.
TEST_F(ObservedLines, TheCensusNamesCellsOfLinesTypedWithTabs) {
  // The same lines as a spreadsheet saves them, typed with tabs.
  const std::string unmarked = Line(' ', '+');  // the intensity alone is marked
  const std::string tabbed = "1\t1000.1234+\t3.5E-21+\t2.5\t0.05\t0 1 F1 2 1 1 F2 1";
  const std::string tabbedUnmarked = "1\t1000.1234\t3.5E-21+\t2.5\t0.05\t0 1 F1 2 1 1 F2 1";
  struct Case {
    std::vector<std::string> lines;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{Line(), unmarked}, "without a marked position flag (column 19)"},
      {{tabbed, tabbedUnmarked}, "without a marked position flag (right after the position in its cell)"},
      {{Line(), tabbedUnmarked},
       "without a marked position flag (column 19 or right after the position in its cell on lines typed with tabs)"},
  };
  const fs::path path = fs::temp_directory_path() / ("pelk_exp_cells_" + std::to_string(getpid()) + ".exp");
  for (const Case& c : cases) {
    {
      std::ofstream file(path, std::ios::binary);
      for (const std::string& line : c.lines) file << line << "\n";
    }
    ScopedRecordingSink sink;
    CObservedData data;
    data.m_nJMax = 10;
    ObservationCensus census(path.string(), false, "transition T");
    census.requiredFlags = 1;
    ASSERT_EQ(data.ReadExpFile(path.string(), -1, -1, -1, -1, 1, nullptr, &census), 1);
    EXPECT_EQ(sink->Count(), 0u) << sink->Last();
    EXPECT_EQ(census.Text(), "Observed lines of '" + path.string() +
                                 "' (transition T): 1 of its 2 data lines used; left out: 1 " + c.reason + ".");
  }
  fs::remove(path);
}

// Written by a script, by hand or on Windows, a file gives the same lines:
// LF, CR LF or CR line ends, a byte-order mark before the first line.
TEST_F(ObservedLines, FilesAsPeopleWriteThemReadAlike) {
  ScopedRecordingSink sink;
  const std::vector<std::string> lines = {Line(), "* comment", Line('+', '+', "0 2 A1 1 1 2 A2 1"), "",
                                          Line('+', '+', "0 1 F1 1 1 1 F2 2")};
  const auto join = [&lines](const std::string& end, const std::string& head) {
    std::string text = head;
    for (const std::string& line : lines) text += line + end;
    return text;
  };
  const fs::path path = fs::temp_directory_path() / ("pelk_exp_ends_" + std::to_string(getpid()) + ".exp");
  std::vector<std::vector<std::string>> read;
  for (const std::string& text :
       {join("\n", ""), join("\r\n", ""), join("\r", ""), join("\r\n", "\xEF\xBB\xBF"), join("\r", "\xEF\xBB\xBF")}) {
    std::ofstream(path, std::ios::binary) << text;
    CObservedData data;
    data.m_nJMax = 10;
    ASSERT_EQ(data.ReadExpFile(path.string(), -1, -1, -1, -1, 1), 1);
    std::vector<std::string> records;
    for (const auto& record : data.m_readingList)
      records.push_back(std::to_string(record->m_nFileLine) + ": " + record->m_strLine);
    read.push_back(records);
  }
  fs::remove(path);
  const std::vector<std::string> expected = {"1: " + lines[0], "3: " + lines[2], "5: " + lines[4]};
  for (const auto& records : read) EXPECT_EQ(records, expected);
  EXPECT_EQ(sink->Count(), 0u);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing of a test: a file in the temporary folder.
class TestListing : public FullListFile {
 public:
  explicit TestListing(std::string path) : path_(std::move(path)) {}
  std::string Path() const override { return path_; }
  std::FILE* Open(std::string& why) override {
    file_ = std::fopen(path_.c_str(), "w");
    if (file_ == nullptr) why = "it cannot be made";
    return file_;
  }
  bool Commit(std::string& why) override {
    const bool closed = std::fclose(file_) == 0;
    if (!closed) why = "it cannot be closed";
    return closed;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// A file of bad lines gives one message, however many there are: the file,
// how many, the first ten with their reasons and where the full list is; a
// single bad line is named alone. Reading the file again within one command
// names no line twice, in the message or in the full list.
TEST_F(ObservedLines, OneMessageAFile) {
  const fs::path path = fs::temp_directory_path() / ("pelk_exp_bad_" + std::to_string(getpid()) + ".exp");
  const fs::path listing = fs::temp_directory_path() / ("pelk_exp_bad_" + std::to_string(getpid()) + ".passed");
  const std::string reason = "a symmetry label the point group does not have: 'B1' (Td has A1, A2, E, F1, F2)";
  const std::string tiny =
      "its intensity weight 1e-12 is not above 1e-10: the intensity fit uses the line with that weight";
  fs::remove(listing);
  const auto write = [&path](int bad, int small) {
    std::ofstream file(path, std::ios::binary);
    file << "* header\n" << Line() << "\n";
    for (int i = 0; i < bad; ++i) file << Line('+', '+', "0 1 B1 2 1 1 F2 1") << "\n";
    for (int i = 0; i < small; ++i)
      file << ExpLine("1000.1", '+', "1.0E-20", '+', "1.0", "1E-12", "0 1 F1 2 1 1 F2 1") << "\n";
  };
  const auto read = [&path](int times) {
    CObservedData data;
    data.m_nJMax = 10;
    for (int i = 0; i < times; ++i) EXPECT_EQ(data.ReadExpFile(path.string(), -1, -1, -1, -1, 0), 1);
    return static_cast<int>(data.m_readingList.size());
  };
  const auto listed = [&](int first, int end, const std::string& outcome, const std::string& why) {
    std::string text;
    for (int line = first; line < end; ++line)
      text +=
          "Observed line " + outcome + ", line " + std::to_string(line) + " of '" + path.string() + "': " + why + ".\n";
    return text;
  };
  {
    ScopedRecordingSink sink;
    write(1, 0);
    EXPECT_EQ(read(1), 1);
    EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Observed line passed over, line 3 of '" + path.string() +
                                                      "': " + reason + "."});
  }
  // Ten lines are all named, and so are ten remarks; nothing more is listed.
  {
    ScopedRecordingSink sink;
    write(10, 10);
    {
      const PassedOverNotices notices(std::make_unique<TestListing>(listing.string()));
      EXPECT_EQ(read(2), 2 * 11);
    }
    ASSERT_EQ(sink->Count(), 1u);
    std::string expected = "Observed lines passed over in '" + path.string() + "': 10 lines:\n";
    for (int line = 3; line < 13; ++line) expected += "  line " + std::to_string(line) + ": " + reason + "\n";
    expected += "Observed lines kept with a remark in '" + path.string() + "': 10 lines:\n";
    for (int line = 13; line < 23; ++line) expected += "  line " + std::to_string(line) + ": " + tiny + "\n";
    expected.pop_back();
    EXPECT_EQ(sink->Last(), expected);
    EXPECT_FALSE(fs::exists(listing));
  }
  // More: the first ten, once, and where the full list is.
  {
    ScopedRecordingSink sink;
    write(12, 2);
    {
      const PassedOverNotices notices(std::make_unique<TestListing>(listing.string()));
      EXPECT_EQ(read(2), 2 * 3);
      EXPECT_EQ(sink->Count(), 0u);  // told when the command ends
    }
    ASSERT_EQ(sink->Count(), 1u);
    std::string expected = "Observed lines passed over in '" + path.string() + "': 12 lines, the first ten:\n";
    for (int line = 3; line < 13; ++line) expected += "  line " + std::to_string(line) + ": " + reason + "\n";
    expected += "Observed lines kept with a remark in '" + path.string() + "': 2 lines:\n  line 15: " + tiny +
                "\n  line 16: " + tiny + "\nThe full list: '" + listing.string() + "'.";
    EXPECT_EQ(sink->Last(), expected);
    EXPECT_EQ(ReadText(listing.string()), listed(3, 15, "passed over", reason) + listed(15, 17, "kept", tiny));
  }
  // Without a listing, the message says that the others are not listed.
  {
    ScopedRecordingSink sink;
    write(12, 0);
    read(1);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_NE(sink->Last().find(": 12 lines, the first ten:\n"), std::string::npos) << sink->Last();
    EXPECT_EQ(sink->Last().substr(sink->Last().rfind('\n') + 1), "The other lines are not listed.");
  }
  fs::remove(path);
  fs::remove(listing);
}

// Many lines, read twice in one command in two orders: the counts count
// each line once, the message names the first ten by number, and the full
// list holds each line once, in order; only what a message shows stays in
// memory.
TEST(PassedOverLinesTest, ManyLinesOfSeveralReadingsCountOnce) {
  const fs::path listing = fs::temp_directory_path() / ("pelk_many_" + std::to_string(getpid()) + ".passed");
  constexpr int kLines = 25000;
  ScopedRecordingSink sink;
  {
    const PassedOverNotices notices(std::make_unique<TestListing>(listing.string()));
    PassedOverLines first("/data/many.exp", false);
    for (int line = 2; line <= kLines; line += 2) first.PassOver(line, "even");
    // A second pass of the same reading, as the fits add the lines whose
    // levels the calculation lacks.
    for (int line = 1; line <= kLines; line += 4) first.PassOver(line, "odd");
    EXPECT_LE(first.FirstLines().size(), kPassedOverLinesShown);
    TellPassedOver(std::move(first));
    PassedOverLines second("/data/many.exp", false);
    for (int line = 1; line <= kLines; ++line) second.PassOver(line, line % 2 == 0 ? "even" : "odd");
    TellPassedOver(std::move(second));
  }
  ASSERT_EQ(sink->Count(), 1u);
  std::string expected =
      FormatString("Observed lines passed over in '/data/many.exp': %d lines, the first ten:\n", kLines);
  for (int line = 1; line <= 10; ++line)
    expected += FormatString("  line %d: %s\n", line, line % 2 == 0 ? "even" : "odd");
  expected += "The full list: '" + listing.string() + "'.";
  EXPECT_EQ(sink->Last(), expected);
  std::ifstream in(listing);
  int next = 1;
  for (std::string line; std::getline(in, line); ++next)
    ASSERT_EQ(line, FormatString("Observed line passed over, line %d of '/data/many.exp': %s.", next,
                                 next % 2 == 0 ? "even" : "odd"));
  EXPECT_EQ(next, kLines + 1);
  fs::remove(listing);
}

}  // namespace
