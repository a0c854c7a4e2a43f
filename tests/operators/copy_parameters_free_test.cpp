// Freeing parameters: flag-5 lines of hand-written files become flag 2 with
// the starting value 0.01 x 10^(-2J) x 10^(2-w) and a sign drawn from the
// injected generator; every other line is copied byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "copy_parameters_support.h"
#include "operators/free_parameters.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"

namespace {

// Draws the given numbers in turn.
RandomSource Draws(std::vector<int> draws) {
  auto next = std::make_shared<size_t>(0);
  return [draws, next]() { return draws[(*next)++ % draws.size()]; };
}

// Td, three modes (A1, E, F2); trees of vibrational power 0, 1, 3 and 2.
const std::string kTdHeader =
    ">HAMILTONIAN\n>Td\n>0.000000_6200.000000_300.000000_2917.000|1534.000|3019.000\n>1|3|5\n>P0_O2\n>6 5 2 9\n";
const std::string kTdTrees =
    "     1 V(((0A1 0A1)A1(00A1 00A1)A1)A1(0000A1 0000A1)A1)A1\n"
    "     2 V(((1A1 0A1)A1(00A1 00A1)A1)A1(0000A1 0000A1)A1)A1\n"
    "     3 V(((0A1 0A1)A1(10E  10E )A1)A1(1000F2 0000A1)F2)F2\n"
    "     4 V(((1A1 1A1)A1(00A1 00A1)A1)A1(0000A1 0000A1)A1)A1\n";
// Flag and value at column 2 x 3 + 39 = 45.
const std::vector<std::string> kTdOperators = {
    "     1  0 R 0( 0, 0A1) V+(     1) A1 000 000 5   0.0000000000E+00",  // J 0, w 0
    "     2  2 R 1( 1, 0F1) V+(     1) F1 000 000 5   1.0000000000E+00",  // J 1, w 0
    "     3  1 R 0( 0, 0A1) V+(     3) F2 011 010 5   0.0000000000E+00",  // J 0, w 3
    "     4  2 R 0( 0, 0A1) V-(     4) A1 100 100 5   0.0000000000E+00",  // J 0, w 2
    "     5  2 R 2( 0, 0A1) V+(     2) A1 100 000 5   0.0000000000E+00",  // J 2, w 1
    "     6  2 R 2( 2, 0E ) V+(     2) E  100 000 1  -5.3000000000E-03",
};

std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

using FreeParametersTest = ParameterCommandTest;

TEST_F(FreeParametersTest, FlagFiveBecomesFreeWithItsEstimatedValue) {
  const std::string path = Write("td.par", kTdHeader + Join(kTdOperators) + kTdTrees);
  ASSERT_EQ(FreeParameters(path, Draws({0, 16000, 15999, 32767, 16000})), 1);
  const std::string expected = kTdHeader +
                               Join({
                                   "     1  0 R 0( 0, 0A1) V+(     1) A1 000 000 2   1.0000000000e-02",
                                   "     2  2 R 1( 1, 0F1) V+(     1) F1 000 000 2  -1.0000000000e-04",
                                   "     3  1 R 0( 0, 0A1) V+(     3) F2 011 010 2   1.0000000000e-03",
                                   "     4  2 R 0( 0, 0A1) V-(     4) A1 100 100 2  -1.0000000000e-02",
                                   "     5  2 R 2( 0, 0A1) V+(     2) A1 100 000 2  -1.0000000000e-05",
                                   kTdOperators[5],
                               }) +
                               kTdTrees;
  EXPECT_EQ(ReadText(path + ".1"), expected);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"End of calculation: 5 parameters of flag 5 freed (flag 2) in '" +
                                                     path + ".1'; '" + path + "' is unchanged."});
  EXPECT_EQ(sink_->Entries()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
}

TEST_F(FreeParametersTest, StartingValues) {
  EXPECT_DOUBLE_EQ(FreedParameterValue(1, 0, 0), 1e-4);
  EXPECT_DOUBLE_EQ(FreedParameterValue(0, 3, 0), 1e-3);
  EXPECT_DOUBLE_EQ(FreedParameterValue(0, 2, 15999), 1e-2);
  EXPECT_DOUBLE_EQ(FreedParameterValue(0, 2, 16000), -1e-2);
  EXPECT_DOUBLE_EQ(FreedParameterValue(3, 5, 0), 1e-11);
  EXPECT_DOUBLE_EQ(FreedParameterValue(-1, 0, 0), 1e-2);  // only a positive J lowers the value
  const RandomSource random = TimeSeededRandomSource();
  for (int i = 0; i < 1000; ++i) {
    const int r = random();
    ASSERT_TRUE(r >= 0 && r <= 32767) << r;
  }
}

// One mode: the flag at column 41 (J 1, w 1 gives 1e-3); comments are kept,
// and so is each line's end as the file has it, whichever of LF, CR LF and
// a lone CR (which every reader of a parameter file takes) it is, and a
// byte-order mark before the first line.
TEST_F(FreeParametersTest, OneModeFileWithCommentsKeepsEachLineEnd) {
  const std::vector<std::string> before = {
      ">HAMILTONIAN",
      ">C3v",
      ">0.000000_3000.000000_300.000000_1000.000",
      ">1",
      ">P0",
      ">2 1 1 2",
      "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   2.0000000000E+00",
      "# a comment",
      "     2  1 R 1( 1, 0A2) V+(     2) A1 1 0 5   0.0000000000E+00",
      "     1 V(0A1 0A1)A1",
      "     2 V(1A1 0A1)A1",
  };
  std::vector<std::string> after = before;
  after[8] = "     2  1 R 1( 1, 0A2) V+(     2) A1 1 0 2   1.0000000000e-03";
  ASSERT_EQ(after[8].find("2   1.0"), 41u);
  // Each case: the start of the file, then the end of each line in turn
  // (the last one repeated).
  const struct {
    const char* name;
    const char* start;
    std::vector<const char*> ends;
  } cases[] = {
      {"LF", "", {"\n"}},
      {"CR LF", "", {"\r\n"}},
      {"lone CR", "", {"\r"}},
      {"mixed, the freed line's CR kept", "", {"\n", "\r\n", "\r", "\n", "\r\n", "\n", "\r", "\r\n", "\r", "\n"}},
      {"byte-order mark, no end after the last line",
       "\xEF\xBB\xBF",
       {"\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", ""}},
  };
  for (const auto& c : cases) {
    const auto text = [&c](const std::vector<std::string>& lines) {
      std::string joined = c.start;
      for (size_t i = 0; i < lines.size(); ++i) joined += lines[i] + c.ends[std::min(i, c.ends.size() - 1)];
      return joined;
    };
    const std::string path = Write("c3v.par", text(before));
    ASSERT_EQ(FreeParameters(path, Draws({0})), 1) << c.name << ": " << ::testing::PrintToString(sink_->Texts());
    EXPECT_EQ(ReadText(path + ".1"), text(after)) << c.name;
    EXPECT_EQ(ReadText(path), text(before)) << c.name;
  }
}

// Irrep names of three characters move the field; the rewritten file reads
// back with flag 2 and the estimate.
TEST_F(FreeParametersTest, WideIrrepNamesAndTransitionLines) {
  const std::string text =
      ">TRANSITION_IR\n>D3h\n>0.000000_6200.000000_300.000000_2917.000\n>3\n>P0P1\n>2 1 1 2\n"
      "     1  0  2 R 0( 0, 0A1') V+(     1) E'  1 0 5   0.0000000000E+00\n"
      "     2  1  2 R 1( 1, 0A2') V-(     2) E\"  2 1 3   1.5000000000E-05\n"
      "     1 V(10E'  00A1')E' \n"
      "     2 V(02A1' 10E' )E' \n";
  const std::string path = Write("d3h.par", text);
  ASSERT_EQ(FreeParameters(path, Draws({0})), 1);
  COperatorSet set;
  ASSERT_EQ(ReadParameterFile(set, path + ".1"), 1);
  EXPECT_EQ(set.pFreedom, (std::vector<int>{2, 3}));
  EXPECT_EQ(set.pValues, (std::vector<double>{0.1, 1.5e-5}));  // J 0, w 1
  const std::string written = ReadText(path + ".1");
  EXPECT_NE(written.find("E'  1 0 2   1.0000000000e-01\n"), std::string::npos) << written;
}

// Hyperfine lines have their own layout; J and the power are those of the
// line's own operator (J 0, w 0 and J 2, w 2).
TEST_F(FreeParametersTest, HyperfineLines) {
  const std::string head =
      ">HYPERFINE\n>Td\n>0.000000_6200.000000_300.000000_2917.000|1534.000\n>3|5\n>P0_O2\n>3 3 1 4\n";
  const std::string tail =
      "   2 0 [R  1(0, 1)*D(1,1)](1,2  0 E )*[V* S 2(1,  0 E )](1,E ) V+(   1) A1 00 00 1  -3.7500000000E-07\n";
  const std::string trees = "   1 V((00A1 00A1)A1(0000A1 0000A1)A1)A1\n   2 V((10E  00A1)E (1000F2 0000A1)F2)F1\n";
  const std::string first = "   1 0 [R  0(0, 0)*D(0,0)](0,1  0 F1)*[V* S 1(0,  0 F1)](0,F1) V+(   1) A1 00 00 ";
  const std::string third = "   3 1 [R  2(0, 2)*D(2,2)](2,2  1 F2)*[V* S 2(2,  0 A1)](2,F2) V-(   2) A1 11 00 ";
  const std::string path =
      Write("hyperfine.par", head + first + "5   2.2500000000E-06\n" + tail + third + "5   0.0000000000E+00\n" + trees);
  ASSERT_EQ(FreeParameters(path, Draws({0})), 1);
  EXPECT_EQ(ReadText(path + ".1"),
            head + first + "2   1.0000000000e-02\n" + tail + third + "2   1.0000000000e-06\n" + trees);
}

TEST_F(FreeParametersTest, MalformedOperatorLinesLeaveNoOutput) {
  // The size line announces one operator more than the file holds: the
  // file was cut, and the reader refuses it at its size line.
  std::string text = kTdHeader + Join(kTdOperators) + kTdTrees;
  text.replace(text.find(">6 5 2 9"), 8, ">7 5 2 9");
  const std::string path = Write("short.par", text);
  const std::string older = Write("short.par.1", "older output\n");
  EXPECT_EQ(FreeParameters(path, Draws({0})), 0);
  EXPECT_EQ(sink_->Last(), "Wrong format in the parameter file '" + path +
                               "', line 6: '>7 5 2 9'\nThe file holds fewer operators or trees than this line "
                               "declares.\n");
  EXPECT_EQ(ReadText(older), "older output\n");

  sink_->Clear();
  EXPECT_EQ(FreeParameters(PathOf("missing.par")), 0);
  EXPECT_EQ(sink_->Last(), "Can't open file " + PathOf("missing.par") + "\n");
  EXPECT_FALSE(Exists(PathOf("missing.par.1")));
}

}  // namespace
