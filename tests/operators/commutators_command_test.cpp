// The Commutators command: its output against the direct commutator
// coefficients and against boson algebra (tests/reference/commutators.py),
// the file layout in both arithmetics, the remembered paths and the order of
// the choosers, and refusals that leave no output behind.
#include "operators/commutators_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arith/g6_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/operator_products.h"
#include "operators/parameter_file.h"
#include "operators/table_commands.h"
#include "operators/tree_walks.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One operator of a one-mode set: its leaf, vMinus and rotational word.
struct Operator {
  VibrationalLeaf leaf;
  int vMinus = 0;
  uint32_t rotational = PackRotational(0, 0, 1, 0);
};

// The operators of the first set of the boson-algebra fixture (C3v, one A1
// mode) and its coefficients: (i, j, k) 0-based -> value (times i when
// imaginary, which the command does not write).
struct BosonFixture {
  std::vector<Operator> operators;
  std::map<std::tuple<int, int, int>, double> w;
};

BosonFixture ReadBosonFixture() {
  BosonFixture f;
  std::ifstream in(ReferenceFixture("commutators.txt"));
  EXPECT_TRUE(in.good());
  std::string line;
  int sets = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "SET") {
      if (++sets > 1) break;
      std::string group;
      int mode = 0;
      s >> group >> mode;
      EXPECT_EQ(group + " " + std::to_string(mode), "C3v 1");
    } else if (tag == "OP") {
      Operator op;
      int index = 0, g = 0;
      s >> index >> op.vMinus >> g >> std::hex >> op.leaf.first >> op.leaf.second >> std::dec >> op.leaf.sym;
      f.operators.push_back(op);
    } else if (tag == "W") {
      int i, j, k, imaginary;
      double value;
      s >> i >> j >> k >> imaginary >> value;
      f.w[{i, j, k}] = value;
    }
  }
  return f;
}

// A C3v Hamiltonian parameter file of one A1 mode (totally symmetric
// operators), written with the program's writer.
void WriteParameterSet(const std::string& path, const std::vector<Operator>& operators, const char* group = "C3v") {
  CurrentGroup current(group);  // irreps are written by name
  COperatorSet set;
  set.type = kHamiltonian;
  set.NumberVibrMods = 1;
  set.pModes = {1};
  set.leafSize = 12;
  set.nodesPerTree = 1;
  set.treeSize = 12;
  for (const Operator& wanted : operators) {
    size_t leaf = 0;
    while (leaf < set.pLeaves.size() &&
           !(set.pLeaves[leaf].first == wanted.leaf.first && set.pLeaves[leaf].second == wanted.leaf.second))
      ++leaf;
    if (leaf == set.pLeaves.size()) set.pLeaves.push_back(wanted.leaf);
    TensorOperator op;
    op.r = wanted.rotational;
    op.tree = static_cast<int32_t>(leaf) + 1;
    int degree = 0, diagonal = 1, parity = 0;
    EXPECT_EQ(SumTreePowers(set.TreeOf(op), set.TopReference(op), kHamiltonian, set.pLeaves, degree, diagonal, parity),
              1);
    op.SetG(1);
    op.SetVMinus(wanted.vMinus);
    op.SetDiag(diagonal);
    op.SetParity(parity & 1);
    op.SetPower(degree);
    set.pTensors.push_back(op);
  }
  set.nTensors = static_cast<int32_t>(set.pTensors.size());
  set.nLeaves = static_cast<int32_t>(set.pLeaves.size());
  set.header = {"HAMILTONIAN", group, "0.000000_6200.000000_300.000000_1000.000", "1", "commutator test"};
  set.path = path;
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
}

// An output line: the three operator numbers, the value and the exact form.
struct Line {
  int i = 0, j = 0, k = 0;
  double value = 0.0;
  std::string exact;
};

// Splits an output text into its coefficient lines and checks its tail.
std::vector<Line> ParseOutput(const std::string& text, int n1, int n2, int n3) {
  const std::string tail = FormatString("\n %d %d %d\nEnd of calculations\n", n1, n2, n3);
  EXPECT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
  std::vector<Line> lines;
  std::istringstream in(text.substr(0, text.size() - std::min(text.size(), tail.size())));
  const std::regex layout(R"(( {0,3}\d{1,4}) ( {0,3}\d{1,4}) ( {0,3}\d{1,4}) (-?\d+\.\d{6})(.*))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, layout)) << line;
    if (m.empty()) continue;
    lines.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stod(m[4]), m[5]});
  }
  return lines;
}

// The value of an exact form " + 2{-2} 3{1} ": the sign times the product of
// prime^(power/2).
double ExactFormValue(const std::string& form) {
  EXPECT_TRUE(form.rfind(" + ", 0) == 0 || form.rfind(" - ", 0) == 0) << form;
  const double sign = form[1] == '-' ? -1.0 : 1.0;
  if (form.substr(3) == "1") return sign;
  const std::regex factor(R"((\d+)\{(-?\d+)\} )");
  double value = sign;
  std::string rest = form.substr(3);
  for (std::smatch m; std::regex_search(rest, m, factor); rest = m.suffix()) {
    EXPECT_EQ(m.position(0), 0) << form;
    value *= std::pow(std::stod(m[1]), std::stoi(m[2]) / 2.0);
  }
  EXPECT_TRUE(rest.empty()) << form;
  return value;
}

class CommutatorsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousProfile_ = SetAppProfile(std::make_shared<MemoryProfile>());
    ResetProcessGroupTable();
    std::filesystem::copy_file(SourceTablesDir() + "c3v_e.pha", dir_.File("c3v_e.pha"));
  }
  void TearDown() override { SetAppProfile(previousProfile_); }

  // The C3v tables of a one-A1-mode set, in the given mode.
  void BuildTables(int exact, int power, int commutatorJ) {
    g_bRationalMode = exact;
    const std::string p = std::to_string(power);
    ASSERT_EQ(BuildParticularTable(kTable6G, "C3v", ""), 1) << sink_->Last();
    ASSERT_EQ(BuildParticularTable(kTableY, "C3v", p + " " + p + " 1"), 1) << sink_->Last();
    ASSERT_EQ(BuildParticularTable(kTableX, "C3v", p + " " + p + " " + p + " 1"), 1) << sink_->Last();
    ASSERT_EQ(BuildParticularTable(kTableK, "C3v", "0|" + std::to_string(commutatorJ) + "|0|0|0"), 1) << sink_->Last();
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  ScratchTablesDir dir_;
  ScopedRecordingSink sink_;
  std::shared_ptr<Profile> previousProfile_;
};

// The fixture's operators followed by J^2 times the ground leaf and J^2
// times the first leaf (V+ and V-), so that degree excesses below 0 occur.
std::vector<Operator> WithRotationalOperators(std::vector<Operator> operators) {
  const Operator ground = operators.at(0), first = operators.at(1);
  operators.push_back({ground.leaf, 0, PackRotational(2, 0, 1, 0)});
  operators.push_back({first.leaf, 0, PackRotational(2, 0, 1, 0)});
  operators.push_back({first.leaf, 1, PackRotational(2, 0, 1, 0)});
  return operators;
}

TEST_F(CommutatorsCommandTest, OutputHoldsTheProductCoefficientsInBothArithmetics) {
  const BosonFixture boson = ReadBosonFixture();
  ASSERT_EQ(boson.operators.size(), 15u);
  const std::vector<Operator> all = WithRotationalOperators(boson.operators);
  const std::vector<Operator> ab(all.begin(), all.begin() + 10);
  WriteParameterSet(File("o1.par"), ab);
  WriteParameterSet(File("o2.par"), std::vector<Operator>(all.begin() + 1, all.begin() + 10));
  WriteParameterSet(File("o3.par"), all);
  const int n1 = 10, n2 = 9, n3 = static_cast<int>(all.size());

  std::map<std::tuple<int, int, int>, double> floating;
  for (int exact : {0, 1}) {
    BuildTables(exact, 4, 4);
    const std::string output = File(exact ? "exact.out" : "floating.out");
    sink_->Clear();
    ASSERT_EQ(CalculateCommutators(File("o1.par"), File("o2.par"), File("o3.par"), output), 1) << sink_->Last();
    EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
    EXPECT_EQ(g_pCurrentGroup, &Group);  // the command's own table is gone
    EXPECT_EQ(Group.Loaded, 0);
    const std::vector<Line> lines = ParseOutput(ReadText(output), n1, n2, n3);

    // The direct coefficients, with the tables the command read.
    COperatorSet A, B, C;
    CurrentGroup group("C3v");
    ASSERT_EQ(ReadParameterFile(A, File("o1.par")), 1);
    ASSERT_EQ(ReadParameterFile(B, File("o2.par")), 1);
    ASSERT_EQ(ReadParameterFile(C, File("o3.par")), 1);
    if (exact) {
      BuildPrimeList(2000);
      BuildExactFactorials(50);
    }
    ASSERT_TRUE(g_G6Table.Load() && g_YTable.Load() && g_XTable.Load() && g_KSymbolTable.Load()) << sink_->Last();
    std::map<std::tuple<int, int, int>, double> expected;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n2; ++j)
        for (int k = 0; k < n3; ++k) {
          int imaginary = 0;
          double v = 0.0;
          if (exact) {
            CRepresentDouble x;
            ASSERT_EQ(CommuteOperatorsExact(A, i, B, j, C, k, imaginary, x), 1);
            v = x.ToDouble();
          } else {
            ASSERT_EQ(CommuteOperators(A, i, B, j, C, k, imaginary, v), 1);
          }
          if (std::fabs(v) < 1e-8) continue;
          if (A.pTensors[i].J() + B.pTensors[j].J() < C.pTensors[k].J()) continue;
          expected[{i + 1, j + 1, k + 1}] = v;
        }
    g_G6Table.Free();
    g_YTable.Free();
    g_XTable.Free();
    g_KSymbolTable.Free();
    if (exact) {
      FreeExactFactorials();
      FreePrimeList();
    }

    // The lines follow the loops, O1 outermost.
    std::map<std::tuple<int, int, int>, double> written;
    std::tuple<int, int, int> previous{0, 0, 0};
    for (const Line& line : lines) {
      const std::tuple<int, int, int> key{line.i, line.j, line.k};
      EXPECT_LT(previous, key);
      previous = key;
      written[key] = line.value;
      if (exact) {
        EXPECT_NEAR(ExactFormValue(line.exact), line.value, 5e-7) << line.exact;
      } else {
        EXPECT_EQ(line.exact, "");
      }
    }
    ASSERT_EQ(written.size(), expected.size());
    for (const auto& [key, value] : expected) {
      ASSERT_TRUE(written.count(key));
      EXPECT_NEAR(written[key], value, 5e-7);
    }
    EXPECT_GT(written.size(), 50u);
    if (!exact) {
      floating = written;
    } else {
      EXPECT_EQ(written, floating);  // the same lines and printed values
    }

    // Boson algebra (O2 starts at the fixture's operator 1).
    int checked = 0;
    for (const auto& [key, value] : boson.w) {
      const auto [i, j, k] = key;
      if (i >= n1 || j < 1 || j > n2) continue;
      const std::tuple<int, int, int> line{i + 1, j, k + 1};
      ASSERT_TRUE(written.count(line)) << i << " " << j << " " << k;
      EXPECT_NEAR(written[line], value, 5e-7);
      ++checked;
    }
    EXPECT_GT(checked, 30);
  }
  // [a+ + a, i(a+ - a)] = -i on the identity operator: -1 exactly.
  EXPECT_NE(ReadText(File("floating.out")).find("   2    2    1 -1.000000\n"), std::string::npos);
  EXPECT_NE(ReadText(File("exact.out")).find("   2    2    1 -1.000000 - 1\n"), std::string::npos);
}

TEST_F(CommutatorsCommandTest, DialogAsksInOrderAndRemembersThePaths) {
  for (const char* name : {"a.par", "b.par", "c.par"}) WriteText(File(name), "");
  std::vector<std::string> asked;
  auto answer = [&](std::vector<std::string> answers) {
    return [&asked, answers, n = size_t{0}](const std::string& current) mutable {
      asked.push_back(current);
      return n < answers.size() ? answers[n++] : std::string();
    };
  };

  // Nothing remembered: "Unknown" three times; OK asks for O1, O2, O3 and
  // the output in that order; a cancelled operand ends silently.
  {
    CCommutators dialog;
    EXPECT_EQ(dialog.ShowFileNames(), (std::array<std::string, 3>{"Unknown", "Unknown", "Unknown"}));
    EXPECT_FALSE(dialog.OnOK(answer({File("a.par"), File("b.par")}), answer({})));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(dialog.ShowFileNames(), (std::array<std::string, 3>{File("a.par"), File("b.par"), "Unknown"}));
    EXPECT_EQ(GetCommutatorSetting(0), "");  // nothing remembered before the output is known

    // An output chooser cancelled twice ends silently too.
    asked.clear();
    EXPECT_FALSE(dialog.OnOK(answer({File("c.par")}), answer({})));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "", ""}));
    asked.clear();
    EXPECT_TRUE(dialog.OnOK(answer({}), answer({File("first.out")})));
    EXPECT_EQ(asked, (std::vector<std::string>{""}));
    EXPECT_EQ(sink_->Last(), "End of calculation");
  }
  // Three files without operators: an empty line, the counts and the end.
  EXPECT_EQ(ReadText(File("first.out")), "\n 0 0 0\nEnd of calculations\n");
  EXPECT_EQ(GetCommutatorSetting(kCommutatorOperand1), File("a.par"));
  EXPECT_EQ(GetCommutatorSetting(kCommutatorOperand2), File("b.par"));
  EXPECT_EQ(GetCommutatorSetting(kCommutatorOperand3), File("c.par"));
  EXPECT_EQ(GetCommutatorSetting(kCommutatorOutput), File("first.out"));
  EXPECT_EQ(AppProfile().GetString("DEMO COMMUTATOR", "OUTPUT"), File("first.out"));

  // Remembered paths come back; OK still asks for the output, and a
  // cancelled output dialog keeps the remembered path.
  CCommutators dialog;
  EXPECT_EQ(dialog.ShowFileNames(), (std::array<std::string, 3>{File("a.par"), File("b.par"), File("c.par")}));
  EXPECT_EQ(dialog.m_strOutput, File("first.out"));
  std::filesystem::remove(File("first.out"));
  asked.clear();
  EXPECT_TRUE(dialog.OnOK(answer({}), answer({})));
  EXPECT_EQ(asked, (std::vector<std::string>{File("first.out")}));
  EXPECT_TRUE(dir_.Exists("first.out"));

  // The operand choosers replace a path only when one is chosen.
  dialog.OnBrowseOperator2(answer({}));
  dialog.OnBrowseOperator3(answer({File("o3.par")}));
  dialog.OnBrowseOperator1(answer({File("o1.par")}));
  EXPECT_EQ(dialog.ShowFileNames(), (std::array<std::string, 3>{File("o1.par"), File("b.par"), File("o3.par")}));
}

TEST_F(CommutatorsCommandTest, RefusalsLeaveNoOutput) {
  const std::vector<Operator> operators = WithRotationalOperators(ReadBosonFixture().operators);
  const std::vector<Operator> few(operators.begin(), operators.begin() + 8);
  WriteParameterSet(File("c3v.par"), few);
  WriteParameterSet(File("td.par"), few, "Td");
  // Words of powers 3 and 4, beyond tables of power 2.
  WriteParameterSet(File("high.par"), std::vector<Operator>(operators.begin(), operators.begin() + 15));
  const std::string output = File("result.out");

  struct Case {
    const char* what;
    bool tables;
    std::string o1, o2, o3, out;
    std::string message;
  } cases[] = {
      {"no tables", false, File("c3v.par"), File("c3v.par"), File("c3v.par"), output,
       "Not able to open the file '" + File("G6_C3v.tbl") + "': the file does not exist."},
      {"missing file", true, File("c3v.par"), File("none.par"), File("c3v.par"), output,
       "Can't open file " + File("none.par") + "\n"},
      {"other group", true, File("c3v.par"), File("td.par"), File("c3v.par"), output,
       "Can't load group Td other than project group\n"},
      {"X beyond its table", true, File("high.par"), File("high.par"), File("high.par"), output, ""},
      {"output not writable", true, File("c3v.par"), File("c3v.par"), File("c3v.par"), File("missing/result.out"),
       "Not able to open the file '" + File("missing/result.out") + "': the folder '" + File("missing") +
           "' does not exist."},
  };
  for (const Case& c : cases) {
    if (c.tables && !dir_.Exists("G6_C3v.tbl")) BuildTables(0, 2, 4);
    WriteText(output, "previous");
    sink_->Clear();
    EXPECT_EQ(CalculateCommutators(c.o1, c.o2, c.o3, c.out), 0) << c.what;

    EXPECT_GE(sink_->Count(), 1u) << c.what;
    if (!c.message.empty()) EXPECT_EQ(sink_->Last(), c.message) << c.what;
    EXPECT_EQ(ReadText(output), "previous") << c.what;
    EXPECT_EQ(g_pCurrentGroup, &Group) << c.what;
    EXPECT_TRUE(g_G6Table.m_pSymbols.empty() && g_XTable.m_pCoupleL.empty() && g_KSymbolTable.count == 0) << c.what;
    std::vector<std::string> written = dir_.WrittenFiles();
    for (const std::string& name : written) EXPECT_EQ(name.find(".pelk-tmp-"), std::string::npos) << name;
  }

  // Through the dialog: the refusal keeps it open and shows no end.
  WriteCommutatorSetting(0, File("c3v.par"));
  WriteCommutatorSetting(1, File("td.par"));
  WriteCommutatorSetting(2, File("c3v.par"));
  CCommutators dialog;
  sink_->Clear();
  EXPECT_FALSE(dialog.OnOK(nullptr, [&](const std::string&) { return output; }));
  EXPECT_EQ(sink_->Last(), "Can't load group Td other than project group\n");
  EXPECT_EQ(ReadText(output), "previous");
}

}  // namespace
