// The parameter-file reader and writer of the tools' library, the derived
// operator bits, and the matching of two sets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/parlib_test_support.h"
#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace {

using namespace parlib;
using tooltest::ReadFile;
using tooltest::StandardOutputOf;
using tooltest::WriteFile;

std::string Data(const std::string& name) { return tooltest::TestDataDir() + "/tools/data/" + name; }

bool SameSets(const TENZOR& a, const TENZOR& b) {
  return a.type == b.type && a.modes == b.modes && a.treeCount == b.treeCount && a.nodesPerTree == b.nodesPerTree &&
         a.leafSize == b.leafSize && a.leaves == b.leaves && a.flags == b.flags && a.values == b.values &&
         a.operators.size() == b.operators.size() &&
         std::memcmp(a.operators.data(), b.operators.data(), a.operators.size() * sizeof(OperatorRecord)) == 0 &&
         a.nodes.size() == b.nodes.size() &&
         std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(TreeNode)) == 0;
}

class ParlibTextTest : public ::testing::Test {
 protected:
  void SetUp() override { tooltest::UseTestGroup(); }

  // Reads `text` as a parameter file; returns the reader's result and keeps its output.
  int ReadText(const std::string& text, TENZOR& set) {
    std::string path = scratch_.File("set.par");
    WriteFile(path, text);
    int result = 0;
    output_ = StandardOutputOf([&] { result = ReadTenzorText(set, path); });
    return result;
  }

  tooltest::ScratchDir scratch_;
  std::string output_;
};

const char kHeader[] = ">HAMILTONIAN\n>Td\n>t\n>1|5\n>x\n";

TEST_F(ParlibTextTest, BothDialectsGiveTheSameSetWithItsDerivedBits) {
  TENZOR tools_set, main_set;
  ASSERT_EQ(ReadTenzorText(tools_set, Data("td_tools.par")), 1);
  ASSERT_EQ(ReadTenzorText(main_set, Data("td_main.par")), 1);
  EXPECT_TRUE(SameSets(tools_set, main_set));

  EXPECT_EQ(tools_set.header[0], "HAMILTONIAN");  // the comment after the keyword is dropped
  EXPECT_EQ(tools_set.header[2], "0.0_5000.0_100.0_2917_1534");
  EXPECT_EQ(tools_set.NumberVibrMods, 2);
  EXPECT_EQ(tools_set.OperatorCount(), 7);
  EXPECT_EQ(tools_set.treeCount, 6);
  EXPECT_EQ(tools_set.LeafCount(), 7);  // (0A1 0A1)A1 of five trees is stored once
  EXPECT_EQ(tools_set.flags, (std::vector<int32_t>{1, 2, 1, 3, 5, 2, 4}));
  EXPECT_EQ(tools_set.values[6], -70.0);

  // Tree 5, ((0A1 1A1)A1(2000A1 2000A1)A1)A1: leaves 5 and 6 of the table.
  const TreeNode& root = tools_set.nodes[5];
  EXPECT_EQ(root.left, -6);
  EXPECT_EQ(root.right, -7);
  EXPECT_EQ(root.sym, 1);

  // Degree: sum of the total quanta; diagonal: creation equals annihilation
  // in every leaf; parity: sum of the parity numbers (F1 odd) of the leaves.
  struct Bits {
    int op, degree, diagonal, parity;
  } expected[] = {
      {0, 2, 1, 0},  // T2 (0A1 0A1)A1 (1000F2 1000F2)A1
      {1, 2, 1, 0},  // T4 (1A1 1A1)A1 (0000A1 0000A1)A1
      {2, 0, 1, 0},  // T1
      {3, 2, 1, 1},  // T3 leaf symmetry F1
      {6, 5, 0, 0},  // T5 (0A1 1A1)A1 (2000A1 2000A1)A1
  };
  for (const Bits& b : expected) {
    const OperatorRecord& op = tools_set.operators[b.op];
    EXPECT_EQ(int(OpDegree(op)), b.degree) << "operator " << b.op + 1;
    EXPECT_EQ(int(OpDiagonal(op)), b.diagonal) << "operator " << b.op + 1;
    EXPECT_EQ(int(OpParity(op)), b.parity) << "operator " << b.op + 1;
  }
  const OperatorRecord& op5 = tools_set.operators[4];  // R1(1,0F1) V- tree 2, F1
  EXPECT_EQ(OpJ(op5), 1);
  EXPECT_EQ(OpK(op5), 1);
  EXPECT_EQ(OpGR(op5), 4u);
  EXPECT_EQ(OpVSign(op5), 1u);
  EXPECT_EQ(OpTree(op5), 2);
  EXPECT_EQ(OpG(op5), 4u);
}

TEST_F(ParlibTextTest, WrittenSetReadsBackAndRewritesIdentically) {
  for (const char* fixture : {"td_main.par", "carry_new.par"}) {
    TENZOR set;
    ASSERT_EQ(ReadTenzorText(set, Data(fixture)), 1);
    set.path = scratch_.File("first.par");
    WriteTenzorText(set);
    TENZOR again;
    ASSERT_EQ(ReadTenzorText(again, set.path), 1);
    EXPECT_TRUE(SameSets(set, again)) << fixture;
    again.path = scratch_.File("second.par");
    WriteTenzorText(again);
    EXPECT_EQ(ReadFile(again.path), ReadFile(set.path)) << fixture;
  }
}

TEST_F(ParlibTextTest, HeaderRecordWritesItsOwnTexts) {
  TENZOR set;
  ASSERT_EQ(ReadText(std::string(kHeader) + ">0 1 1 0\n", set), 1);
  TenzorHeaderRecord record{scratch_.File("h.par"), "HAMILTONIAN", "Td", {"1", "2", "3", "nu"}, "1|5", "P0"};
  WriteTenzorText(set, &record);
  EXPECT_EQ(ReadFile(record.path), ">HAMILTONIAN\n>Td\n>1_2_3_nu\n>1|5\n>P0\n>0 1 1 0\n");
  record.path = "NULL";
  EXPECT_EQ(StandardOutputOf([&] { WriteTenzorText(set, &record); }),
            ">HAMILTONIAN\n>Td\n>1_2_3_nu\n>1|5\n>P0\n>0 1 1 0\n");
}

// What is not text is said, and ends the reading: a line that holds a NUL
// byte or another control character, a line longer than any of a
// parameter file (kept only in part), a file of nothing but NUL bytes, as
// a crash leaves it.
TEST_F(ParlibTextTest, WhatIsNotTextIsSaid) {
  const std::string sizes = ">1 2 1 2\n";
  const std::string op = "  1 0 R0(0,0A1) V+(  1) A1 00 00   1   1.0000000000E+00";
  const std::string path = scratch_.File("set.par");
  struct Case {
    std::string text;
    std::string output;
  };
  const std::string notText = "'" + path +
                              "' is not a text file: it holds nothing but lines of NUL bytes or other control "
                              "characters, as a crash or a program that writes no text leaves a file.\n";
  const std::vector<Case> cases = {
      {std::string(kHeader) + sizes + op.substr(0, 10) + std::string(1, '\0') + op.substr(11) + "\n",
       "The line holds a NUL byte (column 10), which is not text.\nError of reading file " + path + " line 7\n"},
      {std::string(kHeader) + "\x7f" + sizes,
       "The line holds the control character 0x7F (column 0), which is not text.\nError of reading file " + path +
           " line 6\n"},
      {std::string(kHeader) + sizes + op + std::string(5000, ' ') + "\n",
       "The line is 5055 characters long, longer than any line of its format (at most 4096 characters).\nError of "
       "reading file " +
           path + " line 7\n"},
      {std::string(4096, '\0'), notText},
      {std::string(10, '\0') + "\r\n\n" + std::string(10, '\0'), notText},
  };
  for (const Case& c : cases) {
    TENZOR set;
    EXPECT_EQ(ReadText(c.text, set), 0);
    EXPECT_EQ(output_, c.output);
  }
}

TEST_F(ParlibTextTest, MalformedFilesNameTheirLine) {
  const std::string op = "  1 0 R0(0,0A1) V+(  1) A1 00 00   1   1.0000000000E+00\n";
  const std::string tree = "  1 V((0A1 0A1)A1(0000A1 0000A1)A1)A1\n";
  const std::string sizes = ">1 2 1 2\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"> HAMILTONIAN\n>Td\n", 1},
      {">POTENTIAL_VOZ\n>Td\n", 1},
      {">HAMILTONIAN\n>Td\n>t\n>1||5\n", 4},
      {">HAMILTONIAN\n>Td\n>t\n>0|5\n", 4},
      {">HAMILTONIAN\n>Td\n>t\n>1|5x\n", 4},
      {">HAMILTONIAN\n>Td\n\n>t\n", 3},
      {std::string(kHeader) + ">1 2\n", 6},
      {std::string(kHeader) + sizes + ">seventh\n" + op, 8},
      {std::string(kHeader) + sizes + op + op, 8},  // beyond the sizes line
      {std::string(kHeader) + sizes + op.substr(0, 20) + "  123456) A1 00 00   1   1.0\n", 7},
      {std::string(kHeader) + sizes + "  1 0 R0(0,0A1) V+(  1) A1 00 00   x   1.0\n", 7},
      {std::string(kHeader) + sizes + op + "  1 V((0A1 0A1)A1(0000A1 0000A1)A1)X1\n", 8},
      {std::string(kHeader) + sizes + op + "  1 V(((0A1 0A1)A1(0000A1 0000A1)A1)A1(0A1 0A1)A1)A1\n", 8},
      {std::string(kHeader) + sizes + op + "  1 V((0A1 0A1)A1)A1\n", 8},
      {std::string(kHeader) + ">1 3 1 2\n" + op + tree + "  2 V((1A1 1A1)A1(0000A1 0000A1)A1)A1\n", 9},
      {std::string(kHeader) + sizes + op, 7},  // the operator's tree is not in the file
      {">HAMILTONIAN\n>Td\n>t\n", 4},          // ends before its sizes line
  };
  for (const Case& c : cases) {
    TENZOR set;
    EXPECT_EQ(ReadText(c.text, set), 0) << c.text;
    std::string message = "Error of reading file " + scratch_.File("set.par") + " line " + std::to_string(c.line);
    EXPECT_NE(output_.find(message), std::string::npos) << c.text << "\n" << output_;
  }
  // A bad tree number is shown with the rest of its line.
  TENZOR set;
  ReadText(std::string(kHeader) + sizes + op.substr(0, 20) + "  123456) A1 00 00   1   1.0\n", set);
  EXPECT_EQ(output_.find("   123456) A1 00 00   1   1.0\nError of reading"), 0u) << output_;
}

// The flag and the value are each one whole number in either dialect, with
// one mode or two: a decimal comma, a trailing letter, a bad exponent or a
// missing value refuses the file at its line, as the main program's reader
// does. A bad line is quoted by its first 200 characters.
TEST_F(ParlibTextTest, FlagAndValueFieldsHoldOneWholeNumber) {
  const std::string twoModes = std::string(kHeader) + ">1 2 1 2\n";
  const std::string twoModesTree = "  1 V((0A1 0A1)A1(0000A1 0000A1)A1)A1\n";
  const std::string oneMode = ">HAMILTONIAN\n>Td\n>t\n>5\n>x\n>1 1 1 1\n";
  const std::string oneModeLeaf = "  1 V(0000A1 0000A1)A1\n";
  struct Dialect {
    std::string head, start, tail;
  } dialects[] = {
      {twoModes, "  1 0 R0(0,0A1) V+(  1) A1 00 00   1   ", twoModesTree},        // tools, two modes
      {twoModes, "     1  0 R 0( 0, 0A1) V+(     1) A1 00 00 1 ", twoModesTree},  // main, two modes
      {oneMode, "  1 0 R0(0,0A1) V+(  1) A1   1   ", oneModeLeaf},                // tools, one mode
      {oneMode, "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1 ", oneModeLeaf},      // main, one mode
  };
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.start);
    TENZOR good;
    ASSERT_EQ(ReadText(d.head + d.start + "3.2800000000E+00\n" + d.tail, good), 1) << output_;
    EXPECT_EQ(good.values, std::vector<double>{3.28});
    for (const char* value : {"3,2800000000E+00", "3.27OOOOOOOOE+00", "3.28E+", "3.28E+0O", ""}) {
      SCOPED_TRACE(value);
      TENZOR set;
      const std::string line = d.start + value;
      EXPECT_EQ(ReadText(d.head + line + "\n" + d.tail, set), 0);
      EXPECT_NE(output_.find("Error of reading file " + scratch_.File("set.par") + " line 7\n"), std::string::npos)
          << output_;
    }
  }
  TENZOR set;
  const std::string line = dialects[0].start + "3.28E+00" + std::string(3000, 'x');
  EXPECT_EQ(ReadText(dialects[0].head + line + "\n" + dialects[0].tail, set), 0);
  EXPECT_NE(output_.find(" '" + line.substr(0, 200) + "...'\n"), std::string::npos) << output_.substr(0, 400);
  EXPECT_LT(output_.size(), 600u);
}

TEST_F(ParlibTextTest, EmptyLinesCommentsAndAFileWithoutOperators) {
  TENZOR set;
  ASSERT_EQ(ReadText(std::string(kHeader) + "# none\n>0 1 1 0\n\n# end\n", set), 1) << output_;
  EXPECT_EQ(set.OperatorCount(), 0);
  set.path = scratch_.File("empty.par");
  WriteTenzorText(set);
  EXPECT_EQ(ReadFile(set.path), ">HAMILTONIAN\n>Td\n>t\n>1|5\n>x\n>0 1 1 0\n");
}

TEST_F(ParlibTextTest, OneModeSetsTakeWideTreeNumbersAndFlags) {
  // 1000 distinct leaves of an F2 mode, and an operator on the last of them.
  std::string text = ">TRANSITION_IR\n>Td\n>t\n>5\n>x\n>2 1 1 1000\n";
  text += "  1 0 7 R1(1,0F1) V-(1000) F2   12   2.5000000000E+00\n";            // tools' dialect, two-digit flag
  text += "     2  0  7 R 1( 1, 0F1) V+(     1) F2 1 1 2 -1.0000000000E+00\n";  // main program's dialect
  for (int i = 0; i < 1000; ++i) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "%3d V(%03d0A1 0000A1)A1\n", i + 1, i);
    text += leaf;
  }
  TENZOR set;
  ASSERT_EQ(ReadText(text, set), 1) << output_;
  ASSERT_EQ(set.OperatorCount(), 2);
  EXPECT_EQ(OpTree(set.operators[0]), 1000);
  EXPECT_EQ(OpExtra(set.operators[0]), 7u);
  EXPECT_EQ(set.flags, (std::vector<int32_t>{12, 2}));
  EXPECT_EQ(set.values, (std::vector<double>{2.5, -1.0}));
  EXPECT_EQ(set.LeafCount(), 1000);
  const uint32_t* last = set.Leaf(999);
  EXPECT_EQ(WordQuantum(last[0], 0), 9u);
  EXPECT_EQ(WordTotal(last[0]), 27u % 16);
  EXPECT_EQ(OpDegree(set.operators[0]), 27u % 16);
  EXPECT_EQ(OpDiagonal(set.operators[0]), 0u);
}

TEST_F(ParlibTextTest, FunctionAndPhaseSets) {
  TENZOR function;
  ASSERT_EQ(ReadTenzorText(function, Data("function.par")), 1);
  EXPECT_EQ(function.type, kFunction);
  EXPECT_EQ(function.leafSize, 4);
  EXPECT_TRUE(function.flags.empty());
  EXPECT_EQ(OpJ(function.operators[0]), 0);
  EXPECT_EQ(tooltest::PrintedText([&](std::FILE* f) { PrintTenzorLines(f, function); }),
            "  1 0 R 0(0A1) V(  1) A1 00\n  1 V((0)A1(0000)A1)A1\n");

  // Phase leaves come out sorted on their words, keep their signs, and are
  // written with them.
  TENZOR phase;
  ASSERT_EQ(ReadText(">FUNCTION_PHASE\n>Td\n>p\n>5\n>x\n>0 1 1 3\n  1 0 R 0(0A1) V(  1) A1\n"
                     "  1 V(1000)F2 -\n  2 V(0000)A1 +\n  3 V(1000)F2 +\n",
                     phase),
            1)
      << output_;
  EXPECT_EQ(phase.leafSize, 8);
  EXPECT_EQ(phase.OperatorCount(), 0);
  ASSERT_EQ(phase.LeafCount(), 2);
  EXPECT_EQ(WordQuantum(phase.Leaf(0)[0], 0), 0u);
  EXPECT_EQ(phase.Leaf(1)[1], 1u);  // the first sign read stays
  phase.path = scratch_.File("phase.par");
  WriteTenzorText(phase);
  TENZOR again;
  ASSERT_EQ(ReadTenzorText(again, phase.path), 1);
  EXPECT_EQ(again.leaves, phase.leaves);
}

TEST_F(ParlibTextTest, AnotherGroupEndsTheTool) {
  TENZOR td, c3v;
  ASSERT_EQ(ReadTenzorText(td, Data("td_tools.par")), 1);
  std::string output = StandardOutputOf([&] { EXPECT_THROW(ReadTenzorText(c3v, Data("c3v.par")), ToolFailure); });
  EXPECT_EQ(output, "Attempting reload other group Td\n");

  // Without a group table the mode list cannot be read.
  tooltest::UseTestGroup();
  TENZOR unknown;
  EXPECT_EQ(ReadText(">HAMILTONIAN\n>Xy\n>t\n>1\n", unknown), 0);
  EXPECT_NE(output_.find("File " + TablesDir() + "GroupXy.tbl not found\n"), std::string::npos) << output_;
  EXPECT_NE(output_.find("line 4"), std::string::npos) << output_;
  tooltest::UseTestGroup();
  EXPECT_EQ(ReadText(">HAMILTONIAN\n>../x\n>t\n>1\n", unknown), 0);
  EXPECT_NE(output_.find("Wrong group name '../x'"), std::string::npos) << output_;
}

TEST_F(ParlibTextTest, MatchingPairsEqualOperators) {
  TENZOR a, b;
  ASSERT_EQ(ReadTenzorText(a, Data("td_tools.par")), 1);
  ASSERT_EQ(ReadTenzorText(b, Data("td_main.par")), 1);
  EXPECT_EQ(MatchOperators(b, a, -1, -1), -1);
  for (int32_t i = 0; i < a.OperatorCount(); ++i) {
    EXPECT_EQ(OpCross(a.operators[i]), i);
    EXPECT_EQ(OpCross(b.operators[i]), i);
  }

  // With an order filter the first operator of that order without a partner ends the matching.
  TENZOR other;
  ASSERT_EQ(ReadTenzorText(other, Data("carry_old.par")), 1);
  EXPECT_EQ(MatchOperators(other, a, 0, -1), 1);  // a's operator 2 (tree 4) is not in carry_old
  EXPECT_EQ(OpCross(a.operators[0]), 1);          // R2(0,0A1) tree 2 is carry_old's second
  EXPECT_EQ(MatchOperators(other, a, 1, -1), 5);  // no operator of order 1 there
}

TEST_F(ParlibTextTest, WordOrderingsOfTheComparators) {
  tooltest::UseTestGroup("Td");
  const uint32_t f2_1000 = MakeWord(5, 1, 0, 0, 5, 0), f2_2000 = MakeWord(5, 2, 0, 0, 1, 0),
                 f2_1100 = MakeWord(5, 1, 1, 0, 5, 0), f2_2000_e = MakeWord(5, 2, 0, 0, 3, 0);
  // More quanta first; then symmetry; then quanta descending.
  EXPECT_LT(CompareTenzorLeaves(f2_2000, f2_1000), 0);
  EXPECT_LT(CompareTenzorLeaves(f2_2000, f2_2000_e), 0);
  EXPECT_LT(CompareTenzorLeaves(f2_2000, f2_1100), 0);
  // The identity ordering takes quanta before symmetry, all ascending.
  EXPECT_GT(CompareLeafCodes(f2_2000, f2_1100), 0);
  EXPECT_EQ(CompareLeafCodes(f2_1000, f2_1000), 0);
  EXPECT_NE(CompareLeafCodes(f2_1000, f2_1000 | 1u << 28), 0);  // l counts for a mode of dimension 3
  const uint32_t a1 = MakeWord(1, 1, 0, 0, 1, 0);
  std::string output = StandardOutputOf([&] { EXPECT_LT(CompareTenzorLeaves(a1, f2_1000), 0); });
  EXPECT_EQ(output, "Error ReprMod\n");
}

}  // namespace
