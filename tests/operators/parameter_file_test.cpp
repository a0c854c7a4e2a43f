// Parameter files: every operator-set type read and written back byte for
// byte (fixtures written independently by tests/reference/parameter_files.py,
// with the operator fields the reader must find), all widths, CR LF and a
// comma-decimal locale, and every refusal of the reader.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>

#include "operator_test_support.h"

namespace {

struct ExpectedOperator {
  int J, K, N, GR, G, order, vMinus, tree, extra, flag;
  double value;
  int power, parity, diag;
  int spinJ = 0, spinK = 0, spinN = 0, spinGR = 0, degree = 0;
};

int LoadExpected(const std::string& name, std::vector<ExpectedOperator>& out) {
  std::istringstream in(ReadText(FixtureDir() + name + ".fields"));
  std::string word;
  int width = 0, count = 0;
  in >> word >> width >> word >> count;
  for (int i = 0; i < count; ++i) {
    ExpectedOperator e{};
    std::string value;
    in >> e.J >> e.K >> e.N >> e.GR >> e.G >> e.order >> e.vMinus >> e.tree >> e.extra >> e.flag >> value >> e.power >>
        e.parity >> e.diag;
    e.value = std::strtod(value.c_str(), nullptr);
    if (name.rfind("hyperfine", 0) == 0) in >> e.spinJ >> e.spinK >> e.spinN >> e.spinGR >> e.degree;
    out.push_back(e);
  }
  return width;
}

using ParameterFileTest = OperatorFileTest;

TEST_F(ParameterFileTest, EveryTypeReadsItsFieldsAndWritesBackByteForByte) {
  for (const char* name : kParameterFixtures) {
    SCOPED_TRACE(name);
    const std::string text = ReadText(FixtureDir() + name + ".par");
    std::vector<ExpectedOperator> expected;
    const int width = LoadExpected(name, expected);
    COperatorSet set;
    ASSERT_EQ(ReadFixture(name, set), 1);
    EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
    ASSERT_EQ(set.nTensors, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const TensorOperator& op = set.pTensors[i];
      const ExpectedOperator& e = expected[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(op.J(), e.J);
      EXPECT_EQ(op.K(), e.K);
      EXPECT_EQ(op.N(), e.N);
      EXPECT_EQ(op.GR(), e.GR);
      EXPECT_EQ(op.G(), e.G);
      EXPECT_EQ(op.order(), e.order);
      EXPECT_EQ(op.vMinus(), e.vMinus);
      EXPECT_EQ(op.tree, e.tree);
      EXPECT_EQ(op.extra(), e.extra);
      EXPECT_EQ(op.cross, 0);
      EXPECT_EQ(op.power(), e.power);
      EXPECT_EQ(op.parity(), e.parity);
      EXPECT_EQ(op.Diag(), e.diag);
      if (set.type != kFunction) {
        EXPECT_EQ(set.pFreedom[i], e.flag);
        EXPECT_EQ(set.pValues[i], e.value);
      }
      if (set.type == kHyperfine) {
        const HyperfineSpinPart& s = set.pHyperfine[i];
        EXPECT_EQ(RotJ(s.spin), e.spinJ);
        EXPECT_EQ(RotK(s.spin), e.spinK);
        EXPECT_EQ(RotN(s.spin), e.spinN);
        EXPECT_EQ(RotGR(s.spin), e.spinGR);
        EXPECT_EQ(s.rotationalDegree, e.degree);
      }
    }
    EXPECT_EQ(FormatParameterFile(set, width), text);
    // Every width carries the same fields.
    for (int w = 4; w <= 9; ++w) {
      COperatorSet again;
      ASSERT_EQ(ReadTextInto(FormatParameterFile(set, w), again), 1) << w;
      EXPECT_EQ(FormatParameterFile(again, width), text) << w;
    }
    // The writer writes the whole file to the set's path.
    set.path = WriteTemp("", std::string(name) + ".par");
    ASSERT_EQ(WriteParameterFile(set, width), 1);
    EXPECT_EQ(ReadText(set.path), text);
  }
}

TEST_F(ParameterFileTest, SetsOfTypesAndModes) {
  COperatorSet phase, function, potential, hamiltonian;
  ASSERT_EQ(ReadFixture("phase_td", phase), 1);
  EXPECT_EQ(phase.type, kFunction);
  EXPECT_EQ(phase.phase, 1);
  EXPECT_EQ(phase.leafSize, 8);
  ASSERT_EQ(ReadFixture("function_td", function), 1);
  EXPECT_EQ(function.leafSize, 4);
  EXPECT_TRUE(function.pFreedom.empty());
  EXPECT_EQ(function.nTrees, 6);
  EXPECT_EQ(function.pNodes.size(), 6u);
  ASSERT_EQ(ReadFixture("potential_td", potential), 1);
  EXPECT_EQ(potential.leafSize, 4);
  EXPECT_EQ(potential.pFreedom.size(), 3u);
  ASSERT_EQ(ReadFixture("hamiltonian_td", hamiltonian), 1);
  EXPECT_EQ(hamiltonian.NumberVibrMods, 3);
  EXPECT_EQ(hamiltonian.pModes, (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(hamiltonian.header[2], "0.000000_6200.000000_300.000000_2917.000|1534.000");
  EXPECT_EQ(hamiltonian.nodesPerTree, 2);
  EXPECT_EQ(hamiltonian.treeSize, 24);
  // Tree 0 stays zero; tree 1 is root (1, leaf), node 1 (leaf, leaf).
  EXPECT_EQ(hamiltonian.pNodes[0].left, 0);
  EXPECT_EQ(hamiltonian.pNodes[2].left, 1);
  EXPECT_LT(hamiltonian.pNodes[2].right, 0);
  EXPECT_LT(hamiltonian.pNodes[3].left, 0);
}

// A set whose sizes declare more than it holds (a damaged binary set) is
// written as it is: the sizes set no allocation.
TEST_F(ParameterFileTest, DeclaredSizesBeyondWhatTheSetHoldsAreNotTrusted) {
  for (const char* name : {"function_td", "hamiltonian_td"}) {
    COperatorSet set;
    ASSERT_EQ(ReadFixture(name, set), 1) << name;
    const std::string operators = FormatOperators(set, 6);
    set.nTrees = set.nLeaves = std::numeric_limits<int>::max();
    std::string text;
    EXPECT_NO_THROW(text = FormatOperators(set, 6)) << name;
    EXPECT_EQ(text, operators) << name;
    set.nTensors = std::numeric_limits<int>::max();
    EXPECT_NO_THROW(text = FormatParameterFile(set, 6)) << name;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(operators.begin(), operators.end(), '\n') + 1 + static_cast<long>(set.header.size()))
        << name;
  }
}

TEST_F(ParameterFileTest, PhaseTablesSkipOperatorsAndSortTheirWords) {
  const std::string text =
      ">FUNCTION_PHASE\n>Td\n>x\n>3\n>qrv_e\n>1 1 1 3\n"
      "     1  0 R 0( 0A1) V(     1) A1 0\n"
      "     1 V(10)E  -\n"
      "     2 V(00)A1 +\n"
      "     3 V(10)E  +\n";
  COperatorSet set;
  ASSERT_EQ(ReadTextInto(text, set), 1);
  EXPECT_EQ(set.nTensors, 0);
  ASSERT_EQ(set.nLeaves, 2);  // the second (10)E keeps the first entry
  EXPECT_EQ(VibWordPower(set.pLeaves[0].first), 0u);
  EXPECT_EQ(VibWordPower(set.pLeaves[1].first), 1u);
  EXPECT_EQ(VibLeafPhase(set.pLeaves[1]), 1);
}

TEST_F(ParameterFileTest, LineEndsLocaleCommentsAndThirdValues) {
  const std::string text = ReadText(FixtureDir() + "hamiltonian_td.par");
  COperatorSet plain;
  ASSERT_EQ(ReadFixture("hamiltonian_td", plain), 1);

  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  COperatorSet fromCrlf;
  ASSERT_EQ(ReadTextInto(crlf, fromCrlf), 1);
  EXPECT_EQ(FormatParameterFile(fromCrlf, 6), text);

  // Comments anywhere and blank lines after the size line are ignored.
  std::string commented = "# comment\n" + text;
  commented.insert(commented.find(">7 6 2 10\n") + 10, "\n# note\n\n");
  COperatorSet fromCommented;
  ASSERT_EQ(ReadTextInto(commented, fromCommented), 1);
  EXPECT_EQ(FormatParameterFile(fromCommented, 6), text);

  const bool commaLocale =
      std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
  if (commaLocale) {
    COperatorSet german;
    const int read = ReadTextInto(text, german);
    const std::string written = FormatParameterFile(german, 6);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(read, 1);
    EXPECT_EQ(german.pValues, plain.pValues);
    EXPECT_EQ(written, text);
  }
  std::setlocale(LC_NUMERIC, "C");

  // A third number after the value goes to the collector.
  std::string third = text;
  const size_t line2 = third.find("\n     2 ");
  third.insert(third.find('\n', line2 + 1), "  2.5E-01");
  std::vector<ThirdValue> collected;
  COperatorSet withThird;
  ASSERT_EQ(ReadTextInto(third, withThird, &collected), 1);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0].value, 0.25);
  EXPECT_EQ(collected[0].operatorIndex, 1);
  EXPECT_EQ(withThird.pValues, plain.pValues);
  if (!commaLocale) GTEST_SKIP() << "a comma-decimal locale's reading was not tried: none is installed (de_DE.UTF-8)";
}

// A file of another group than the loaded one is refused, with one message
// that names the file's group.
TEST_F(ParameterFileTest, OtherGroupIsRefusedNamingTheFilesGroup) {
  COperatorSet set;
  ResetProcessGroupTable();
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, "C3v"), 1);
  const std::string text =
      ">GENERATION\n>Td\n>x\n>3\n>x\n>1 1 1 1\n"
      "     1  1 R 1( 1, 0A2) V+(     1) E  1 0 1   1.0000000000E+00\n"
      "     1 V(10E  00A1)E \n";
  ASSERT_EQ(ReadParameterFile(set, WriteTemp(text)), 0);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Can't load group Td other than project group\n"});
  EXPECT_EQ(set.nTensors, 0);
  EXPECT_STREQ(Group.Name, "C3v");
  // The name is matched without regard to case.
  sink_->Clear();
  COperatorSet same;
  const std::string c3v =
      ">GENERATION\n>c3v\n>x\n>3\n>x\n>1 1 1 1\n"
      "     1  1 R 1( 1, 0A2) V+(     1) E  1 0 1   1.0000000000E+00\n"
      "     1 V(10E  00A1)E \n";
  EXPECT_EQ(ReadParameterFile(same, WriteTemp(c3v)), 1) << sink_->Last();
  EXPECT_EQ(sink_->Count(), 0u);
}

// A UTF-8 byte-order mark before the first line, as some editors write
// one, is passed over.
TEST_F(ParameterFileTest, AByteOrderMarkIsPassedOver) {
  const std::string text = ReadText(FixtureDir() + "hamiltonian_td.par");
  COperatorSet plain, marked;
  ASSERT_EQ(ReadTextInto(text, plain), 1);
  ASSERT_EQ(ReadTextInto("\xEF\xBB\xBF" + text, marked), 1) << sink_->Last();
  EXPECT_EQ(sink_->Count(), 0u);
  EXPECT_EQ(FormatParameterFile(marked, 6), text);
  EXPECT_EQ(marked.pValues, plain.pValues);
  // Only at the start: anywhere else it is a format error as before.
  std::string inside = text;
  inside.insert(inside.find(">Td\n"), "\xEF\xBB\xBF");
  COperatorSet refused;
  EXPECT_EQ(ReadTextInto(inside, refused), 0);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() +
                                                     "', line 2: '\xEF\xBB\xBF>Td'\n"});
}

// A basis-function file of a polyad whose J max is 100 or more carries J in
// three digits ("R100( 0A1)"): it is read back and written again byte for
// byte, as the two-digit lines are.
TEST_F(ParameterFileTest, FunctionAndPotentialLinesWithJOf100OrMore) {
  const std::string function =
      ">FUNCTION\n>Td\n>0.000000_6200.000000_300.000000_2917.000|1534.000\n>3|5\n>P0_O2\n>4 3 1 3\n"
      "        1  0 R99( 0A1) V(        1) A1 00\n"
      "        2  0 R100( 0A1) V(        1) A1 00\n"
      "        3  0 R101( 2E ) V(        2) E  10\n"
      "        4  0 R511(170F2) V(        2) E  10\n"
      "        1 V((00)A1(0000)A1)A1\n"
      "        2 V((10)E (0000)A1)E \n";
  COperatorSet set;
  ASSERT_EQ(ReadTextInto(function, set), 1) << sink_->Last();
  ASSERT_EQ(set.nTensors, 4);
  const int expected[][2] = {{99, 0}, {100, 0}, {101, 2}, {511, 170}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(set.pTensors[i].J(), expected[i][0]) << i;
    EXPECT_EQ(set.pTensors[i].K(), set.pTensors[i].J()) << i;
    EXPECT_EQ(set.pTensors[i].N(), expected[i][1]) << i;
  }
  EXPECT_EQ(FormatParameterFile(set, 9), function);

  const std::string potential =
      ">POTENTIAL_VOZ\n>Td\n>x\n>1|5\n>P0_O2\n>2 2 1 2\n"
      "       1  2 R100( 0A1) V(       1) A1 20 1   4.5000000000E+04\n"
      "       2  2 R100(98, 0A1) V(       1) A1 20 1   4.5000000000E+04\n"
      "       1 V((2)A1(0000)A1)A1\n";
  COperatorSet potentials;
  ASSERT_EQ(ReadTextInto(potential, potentials), 1) << sink_->Last();
  EXPECT_EQ(potentials.pTensors[0].J(), 100);
  EXPECT_EQ(potentials.pTensors[1].J(), 100);
  EXPECT_EQ(potentials.pTensors[1].K(), 98);
  EXPECT_EQ(FormatParameterFile(potentials, 8), potential);

  // Beyond what the operator's J field holds, and four digits, are refused.
  for (const char* j : {"512", "1000"}) {
    sink_->Clear();
    std::string beyond = function;
    beyond.replace(beyond.find("R511("), 5, std::string("R") + j + "(");
    COperatorSet refused;
    EXPECT_EQ(ReadTextInto(beyond, refused), 0) << j;
    EXPECT_EQ(sink_->Count(), 1u) << j;
  }
}

TEST_F(ParameterFileTest, RefusesMalformedFilesWithTheirMessages) {
  const std::string head = ">HAMILTONIAN\n>Td\n>0_1_1_1\n>5\n>x\n";
  const std::string size = ">2 1 1 2\n";
  const std::string op1 = "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   1.0000000000E+00\n";
  const std::string op2 = "     2  1 R 1( 1, 0F1) V+(     2) F1 1 0 1   2.0000000000E+00\n";
  const std::string leaves = "     1 V(0000A1 0000A1)A1\n     2 V(1000F2 0000A1)F2\n";
  const std::string badJ = "     2  1 R  1( 1, 0F1) V+(     2) F1 1 0 1   2.0000000000E+00";
  const std::string badTree = "     2 V(1000F2 0000A1)X9";
  const std::string twoModes = ">HAMILTONIAN\n>Td\n>x\n>1|5\n>x\n>1 2 1 2\n";
  const std::string deepTree = "     1 V(((0A1 0A1)A1(0000A1 0000A1)A1)A1(0A1 0A1)A1)A1";
  const std::string hyperfineLine =
      "   1 0 [R  0(0, 0)*D(0,1)](0,1  0 F1)*[V* S 1(0,  0 F1)](0,F1) V+(   1) A1 0 0 1   1.0E+00";
  const std::string hyperfine =
      ">HYPERFINE\n>Td\n>x\n>5\n>x\n>1 1 1 1\n" + hyperfineLine + "\n     1 V(0000A1 0000A1)A1\n";
  const std::string cut = "The file holds fewer operators or trees than this line declares.";
  auto treeError = [](const std::string& text) { return "Wrong format of vibrational tree: '" + text + "'"; };
  auto chomp = [](const std::string& line) { return line.substr(0, line.size() - 1); };
  // Each case: the text, and the line (number and text) and reason of its
  // one message.
  struct Case {
    std::string name, text;
    int line;
    std::string lineText, reason;
  } cases[] = {
      {"keyword", ">HAMILTONIANS\n" + head.substr(13) + size, 1, ">HAMILTONIANS", ""},
      {"data before size line", head + "junk\n" + size, 6, "junk", ""},
      {"seventh header line", head + size + ">more\n" + op1, 8, chomp(op1), ""},
      {"mode 0", ">HAMILTONIAN\n>Td\n>x\n>0\n", 4, ">0", ""},
      {"mode x", ">HAMILTONIAN\n>Td\n>x\n>1|x\n", 4, ">1|x", ""},
      {"mode beyond the group", ">HAMILTONIAN\n>Td\n>x\n>6\n", 4, ">6", ""},
      {"three sizes", head + ">2 1 1\n", 6, ">2 1 1", ""},
      {"negative size", head + ">2 1 -1 2\n", 6, ">2 1 -1 2", ""},
      {"size with a letter", head + ">2 1 1 2x\n", 6, ">2 1 1 2x", ""},
      {"two blanks before J", head + size + badJ + "\n", 7, badJ, ""},
      {"unknown irrep in a leaf", head + size + op1 + "     1 V(0000A1 0000A1)A1\n" + badTree + "\n", 9, badTree,
       treeError("(1000F2 0000A1)X9")},
      {"tree with more nodes than the size line", twoModes + deepTree + "\n", 7, deepTree,
       treeError(deepTree.substr(8))},
      {"operator without its leaf", head + size + op1 + op2 + "     1 V(0000A1 0000A1)A1\n", 8, chomp(op2),
       "Its tree 2 is not in the file."},
      {"line cut in the leaf powers", head + size + "     1  0 R 0( 0, 0A1) V+(     1) A1 0\n", 7,
       "     1  0 R 0( 0, 0A1) V+(     1) A1 0", ""},
      {"order beyond its field", head + size + "     1 40 R 0( 0, 0A1) V+(     1) A1 0 0 1   1.0E+00\n", 7,
       "     1 40 R 0( 0, 0A1) V+(     1) A1 0 0 1   1.0E+00", ""},
      {"headers without size line", head, 5, ">x", "The file ends before its sizes line."},
      {"file cut after the size line", head + size, 6, ">2 1 1 2", cut},
      {"file cut after an operator", head + size + op1 + leaves, 6, ">2 1 1 2", cut},
      {"one mode, nodes per tree beyond int", head + ">3 1 944444444 0\n", 6, ">3 1 944444444 0", ""},
      {"two modes, gigabytes of nodes", twoModes.substr(0, twoModes.size() - 9) + ">7 6 830000000 10\n", 6,
       ">7 6 830000000 10", ""},
      {"two modes, no nodes per tree", twoModes.substr(0, twoModes.size() - 9) + ">0 1 0 0\n", 6, ">0 1 0 0", ""},
      {"hyperfine k differs", hyperfine, 7, hyperfineLine, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->Clear();
    COperatorSet set;
    EXPECT_EQ(ReadTextInto(c.text, set), 0);
    EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() +
                                                       "', line " + std::to_string(c.line) + ": '" + c.lineText +
                                                       "'\n" + (c.reason.empty() ? "" : c.reason + "\n")});
  }

  // J written with three digits is read.
  COperatorSet set;
  ASSERT_EQ(ReadTextInto(head + ">1 1 1 2\n" + "     1  0 R100( 0, 0A1) V+(     1) A1 0 0 1   1.0E+00\n" + leaves, set),
            1);
  EXPECT_EQ(set.pTensors[0].J(), 100);
  // An empty file is an empty set.
  COperatorSet empty;
  ASSERT_EQ(ReadTextInto("", empty), 1);
  EXPECT_EQ(empty.nTensors, 0);

  sink_->Clear();
  const std::string missing = ::testing::TempDir() + "no/such.par";
  EXPECT_EQ(ReadParameterFile(empty, missing), 0);
  EXPECT_EQ(sink_->Last(), "Can't open file " + missing + "\n");
  // A file that cannot be written is reported, not left half written.
  set.path = missing;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(WriteParameterFile(set, 6), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sink_->Last(), "Not able to write the parameter file '" + missing + "' in the folder '" +
                               ::testing::TempDir() +
                               "no': the folder does not exist.\nSave the project in a folder you can write to "
                               "(File > Save As) and work there.");
  EXPECT_EQ(printed, FormatParameterFile(set, 6));
}

// The freedom flag and the value of an operator line are each one whole
// number: a typing slip refuses the file with one message that names the
// file, the line and the field, instead of reading the number it starts
// with.
TEST_F(ParameterFileTest, FlagAndValueFieldsHoldOneWholeNumber) {
  const std::string head = ">HAMILTONIAN\n>Td\n>0_1_1_1\n>5\n>x\n>1 1 1 1\n";
  const std::string start = "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 ";
  const std::string leaf = "     1 V(0000A1 0000A1)A1\n";
  const std::string notANumber = "' is not one number (write it as 3.2800000000E+00, with a decimal point).";
  struct Case {
    std::string fields, reason;
  } bad[] = {
      {"1   3,2800000000E+00", "The value '3,2800000000E+00" + notANumber},
      {"1   3.27OOOOOOOOE+00", "The value '3.27OOOOOOOOE+00" + notANumber},
      {"1   3.28E+", "The value '3.28E+" + notANumber},
      {"1   3.28E+0O", "The value '3.28E+0O" + notANumber},
      {"1   abc", "The value 'abc" + notANumber},
      {"1", "The line ends before its value."},
      {"1   ", "The line ends before its value."},
      {"", "The line ends before its freedom flag and value."},
      {"1.5 3.28E+00", "The freedom flag '1.5' is not a whole number."},
      {"1x  3.28E+00", "The freedom flag '1x' is not a whole number."},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.fields);
    sink_->Clear();
    COperatorSet set;
    EXPECT_EQ(ReadTextInto(head + start + c.fields + "\n" + leaf, set), 0);
    EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() +
                                                       "', line 7: '" + start + c.fields + "'\n" + c.reason + "\n"});
  }
  // Whole numbers, whatever their form, tabs and trailing blanks.
  struct Good {
    std::string fields;
    int flag;
    double value;
  } good[] = {{"1   3.2800000000E+00", 1, 3.28}, {"2\t-3.28e-01  ", 2, -0.328}, {"0 3", 0, 3.0}, {"3 +1.5", 3, 1.5}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.fields);
    COperatorSet set;
    ASSERT_EQ(ReadTextInto(head + start + g.fields + "\n" + leaf, set), 1) << sink_->Last();
    EXPECT_EQ(set.pFreedom[0], g.flag);
    EXPECT_EQ(set.pValues[0], g.value);
  }
  // A value that is not finite is refused with the line: "nan", "inf", and
  // a number beyond the range of a double, which reads as an infinity.
  for (const char* value : {"nan", "NaN", "-nan", "inf", "-Infinity", "1.0E+400", "-1.0E+309"}) {
    SCOPED_TRACE(value);
    sink_->Clear();
    COperatorSet set;
    EXPECT_EQ(ReadTextInto(head + start + "1   " + value + "\n" + leaf, set), 0);
    EXPECT_EQ(sink_->Texts(),
              std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() + "', line 7: '" + start +
                                       "1   " + value + "'\nThe value '" + value + "' is not a finite number.\n"});
  }
  // Every finite value is kept: the writer's field (%18.10E) holds any of
  // them, so the file is written back as it was read.
  const std::string finite[] = {"1.0000000000E+308",  "-1.0000000000E+300", "1.7976931348E+308",
                                "-1.7976931348E+308", "4.9406564584E-324",  "-2.2250738585E-308"};
  for (const std::string& value : finite) {
    SCOPED_TRACE(value);
    const std::string line = start + "1 " + std::string(18 - value.size(), ' ') + value;
    COperatorSet set;
    ASSERT_EQ(ReadTextInto(head + line + "\n" + leaf, set), 1) << sink_->Last();
    EXPECT_TRUE(std::isfinite(set.pValues[0]));
    const std::string written = FormatParameterFile(set, 6);
    EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << written;
  }
  // Except those the writer's eleven digits would round beyond the largest
  // double (the largest double itself is written 1.7976931349E+308, which
  // reads as an infinity).
  for (const char* value : {"1.79769313486E+308", "-1.7976931348623157E+308", "1.7976931348600E+308"}) {
    SCOPED_TRACE(value);
    sink_->Clear();
    COperatorSet set;
    EXPECT_EQ(ReadTextInto(head + start + "1 " + value + "\n" + leaf, set), 0);
    EXPECT_EQ(sink_->Texts(),
              std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() + "', line 7: '" + start +
                                       "1 " + value + "'\nThe value '" + value +
                                       "' is beyond the largest value a parameter file "
                                       "holds, 1.7976931348E+308.\n"});
  }
  COperatorSet largest;
  ASSERT_EQ(ReadTextInto(head + start + "1 1.797693134849E+308\n" + leaf, largest), 1) << sink_->Last();
  EXPECT_NE(FormatParameterFile(largest, 6).find(" 1.7976931348E+308\n"), std::string::npos);
}

// The third number of an operator line, the value "Advanced Fit (Scan)"
// takes the parameter to, is refused as the value is: when it is not
// finite, or beyond what a parameter file holds, whoever reads the file.
// Any finite one goes to the collector; a third field that is no number is
// no scan end value, as before.
TEST_F(ParameterFileTest, AScanEndValueIsAFiniteNumberTheFileHolds) {
  const std::string head = ">HAMILTONIAN\n>Td\n>0_1_1_1\n>5\n>x\n>1 1 1 1\n";
  const std::string start = "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   3.2800000000E+00  ";
  const std::string leaf = "     1 V(0000A1 0000A1)A1\n";
  struct Case {
    std::string field, reason;
  } bad[] = {
      {"nan", "is not a finite number."},
      {"-NaN", "is not a finite number."},
      {"inf", "is not a finite number."},
      {"1e999", "is not a finite number."},
      {"-1.0E+309", "is not a finite number."},
      {"1.79769313486E+308", "is beyond the largest value a parameter file holds, 1.7976931348E+308."},
  };
  for (const Case& c : bad)
    for (const bool scan : {true, false}) {
      SCOPED_TRACE(c.field + (scan ? " for the scan" : ""));
      sink_->Clear();
      COperatorSet set;
      std::vector<ThirdValue> collected;
      EXPECT_EQ(ReadTextInto(head + start + c.field + "\n" + leaf, set, scan ? &collected : nullptr), 0);
      EXPECT_EQ(sink_->Texts(),
                std::vector<std::string>{"Wrong format in the parameter file '" + LastTemp() + "', line 7: '" + start +
                                         c.field + "'\nThe scan end value '" + c.field + "' " + c.reason + "\n"});
      EXPECT_TRUE(collected.empty());
    }
  struct Good {
    std::string field;
    bool collected;
    double value;
  } good[] = {{"3.3000000000E+00", true, 3.3},
              {"-1.7976931348E+308", true, -1.7976931348E+308},
              {"0", true, 0.0},
              {"comment", false, 0.0},
              {"", false, 0.0}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.field);
    COperatorSet set;
    std::vector<ThirdValue> collected;
    ASSERT_EQ(ReadTextInto(head + start + g.field + "\n" + leaf, set, &collected), 1) << sink_->Last();
    ASSERT_EQ(collected.size(), g.collected ? 1u : 0u);
    if (g.collected) {
      EXPECT_EQ(collected[0].value, g.value);
    }
    EXPECT_EQ(set.pValues[0], 3.28);
  }
}

// A line too long to quote whole is quoted by its first 200 characters.
TEST_F(ParameterFileTest, ALongBadLineIsQuotedByItsStart) {
  const std::string line = "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   3.28E+00" + std::string(3000, 'x');
  COperatorSet set;
  EXPECT_EQ(ReadTextInto(">HAMILTONIAN\n>Td\n>0_1_1_1\n>5\n>x\n>1 1 1 1\n" + line + "\n", set), 0);
  ASSERT_EQ(sink_->Count(), 1u);
  EXPECT_NE(sink_->Last().find("line 7: '" + line.substr(0, 200) + "...'\n"), std::string::npos);
  EXPECT_LT(sink_->Last().size(), 600u);
}

// What is not text is said, and ends the reading: a line that holds a NUL
// byte or another control character, a line longer than any of a
// parameter file (kept only in part), a file of nothing but NUL bytes, as
// a crash leaves it.
TEST_F(ParameterFileTest, WhatIsNotTextIsSaid) {
  const std::string head = ">HAMILTONIAN\n>Td\n>0_1_1_1\n>5\n>x\n>1 1 1 1\n";
  const std::string line = "     1  0 R 0( 0, 0A1) V+(     1) A1 0 0 1   3.28E+00";
  struct Case {
    std::string text;
    std::string message;  // after "'<path>'" or "..., line 7: "
  };
  const std::vector<Case> cases = {
      {head + line.substr(0, 10) + std::string(1, '\0') + line.substr(11) + "\n",
       "the line holds a NUL byte (column 10), which is not text."},
      {head + line + "\x1b\n", "the line holds the control character 0x1B (column 53), which is not text."},
      {head + line + std::string(5000, ' ') + "\n",
       "the line is 5053 characters long, longer than any line of its format (at most 4096 characters)."},
      {std::string(4096, '\0'), ""},
      {std::string(100, '\0') + "\n" + std::string(100, '\0'), ""},
  };
  for (const Case& c : cases) {
    sink_->Clear();
    COperatorSet set;
    const std::string path = WriteTemp(c.text, "damaged.par");
    ResetProcessGroupTable();
    EXPECT_EQ(ReadParameterFile(set, path), 0);
    ASSERT_EQ(sink_->Count(), 1u) << c.message;
    EXPECT_EQ(sink_->Last(), c.message.empty()
                                 ? "'" + path +
                                       "' is not a text file: it holds nothing but lines of NUL bytes or other control "
                                       "characters, as a crash or a program that writes no text leaves a file.\n"
                                 : "Wrong format in the parameter file '" + path + "', line 7: " + c.message + "\n");
  }
}

TEST_F(ParameterFileTest, OperatorLabelsAndPowersBeyondTheCharacters) {
  COperatorSet set;
  ASSERT_EQ(ReadFixture("transition_ir_c3v", set), 1);
  EXPECT_EQ(FormatOperatorLabel(set, 2, 6), "R 1( 1, 1E ) V-(     2)  0   0.0000000000E+00");
  COperatorSet function;
  ASSERT_EQ(ReadFixture("function_td", function), 1);
  EXPECT_EQ(FormatOperatorLabel(function, 3, 4), "R12( 2F2) V(   4) ");
  // A power of 64 or more is written as "?" after its message.
  set.pLeaves[0].first = vibword::With(set.pLeaves[0].first, vibword::kQ1, 63);
  set.pLeaves[0].first = vibword::With(set.pLeaves[0].first, vibword::kQ2, 5);
  sink_->Clear();
  const std::string line = FormatOperatorLine(set, 0, 6);
  EXPECT_NE(line.find(" A1 ?0 00 "), std::string::npos) << line;
  EXPECT_EQ(sink_->Last(), "Powers > 64 are not supported");
}

}  // namespace
