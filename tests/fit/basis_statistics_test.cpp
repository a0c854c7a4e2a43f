// Statistics by vibrational basis against tests/reference/basis_statistics.py
// (numpy sums over the same polyad, written in the report's layout), and the
// failures that stop them.
#include "fit/basis_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recording_sink.h"
#include "levels/observed_data.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

// One reference case from the fixture: the statistics kind, mode count, NPARM, J limit, extra text
// ("-" stands for none), the expected weighted sum, and the report text that must be written.
struct StatisticsCase {
  std::string name;
  int kind = 0, modes = 0, NPARM = 0, jLimit = 0;
  std::string extra;
  double sumWeighted = 0.0;
  std::string report;
};

// The fixture's whole content: the function trees, eigenvector blocks, levels, lines, indices of
// observed levels, and the reference cases.
struct PolyadData {
  std::vector<int> trees;
  struct Block {
    int P, J, C, first, end;
    std::vector<double> values, vectors;
  };
  std::vector<Block> blocks;
  std::vector<LEVEL> levels;
  std::vector<CIdentification> lines;
  std::vector<std::int32_t> observed;
  std::vector<StatisticsCase> cases;
};

// Fields are read whitespace-separated, so a blank flag cannot be written as itself; "_" stands
// for it and any other token gives its first character.
char Flag(const std::string& token) { return token == "_" ? ' ' : token[0]; }

// Reads the fixture line by line, dispatching on the first word; "values" and "vectors" lines
// append to the most recent "block", so each must follow its block line.
PolyadData ReadFixture() {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/basis_statistics.txt");
  PolyadData data;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key;
    f >> key;
    if (key == "function") {
      data.trees.emplace_back();
      f >> data.trees.back();
    } else if (key == "block") {
      PolyadData::Block b{};
      f >> b.P >> b.J >> b.C >> b.first >> b.end;
      data.blocks.push_back(b);
    } else if (key == "values") {
      for (double v; f >> v;) data.blocks.back().values.push_back(v);
    } else if (key == "vectors") {
      for (double v; f >> v;) data.blocks.back().vectors.push_back(v);
    } else if (key == "level") {
      int P, J, C, N;
      LEVEL level;
      f >> P >> J >> C >> N >> level.m_dEnergy >> level.m_dObsEnergy >> level.m_dObsWeight;
      level.m_label = LevelLabel::Make(P, J, C, N);
      data.levels.push_back(level);
    } else if (key == "line") {
      CIdentification l;
      std::string positionFlag, intensityFlag;
      f >> l.m_dPosition >> l.m_dPositionWeight >> positionFlag >> intensityFlag >> l.m_fIntensity >>
          l.m_fCalcIntensity >> l.m_fIntensityWeight >> l.m_nUpperIndex >> l.m_nLowerIndex;
      l.m_cPositionFlag = Flag(positionFlag);
      l.m_cIntensityFlag = Flag(intensityFlag);
      data.lines.push_back(l);
    } else if (key == "observed") {
      for (std::int32_t i; f >> i;) data.observed.push_back(i);
    } else if (key == "case") {
      StatisticsCase c;
      f >> c.name >> c.kind >> c.modes >> c.NPARM >> c.jLimit >> c.extra >> c.sumWeighted;
      if (c.extra == "-") c.extra.clear();
      while (std::getline(in, line) && line != "end") c.report += line + "\n";
      data.cases.push_back(c);
    }
  }
  // Line labels are filled only after the whole file is read, from the stored upper and lower
  // indices into the level list, so levels may come anywhere in the file but the indices must lie
  // within it.
  for (CIdentification& l : data.lines) {
    l.m_upper = data.levels[static_cast<size_t>(l.m_nUpperIndex)].m_label;
    l.m_lower = data.levels[static_cast<size_t>(l.m_nLowerIndex)].m_label;
  }
  return data;
}

// Builds the function operator set for the file's trailer: one tensor per fixture tree, with bases
// + 1 trees of 3 nodes each, so 4 bases give 5 trees and 15 nodes.
COperatorSet FunctionSet(const std::vector<int>& trees, int bases) {
  COperatorSet set;
  set.type = kFunction;
  set.NumberVibrMods = 2;
  set.pModes = {1, 5};
  set.nodesPerTree = 3;
  // Trees are counted as bases + 1.
  set.nTrees = bases + 1;
  // Nodes that hold leaves only: a zero-filled node would name itself, a
  // cyclic tree that readers refuse.
  set.pNodes.assign(static_cast<size_t>(set.nTrees * set.nodesPerTree), VIB_TREE_NODE{-1, -1, 0});
  set.leafSize = 4;
  for (int tree : trees) {
    TensorOperator f;
    f.tree = tree;
    f.cross = -1;
    set.pTensors.push_back(f);
  }
  set.nTensors = static_cast<int>(trees.size());
  return set;
}

// Runs `write` against a temporary file and returns everything it wrote, so reports can be
// compared as strings.
std::string Captured(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

class BasisStatisticsTest : public ::testing::Test {
 protected:
  // Writes p1.egn from the fixture blocks, each block's values followed by its vectors, then opens
  // it; the lines go into the global g_ObservedData, which TearDown empties again.
  void SetUp() override {
    UseGroup("Td");
    data_ = ReadFixture();
    // Six cases are expected; later tests pick cases 0 and 2 by index.
    ASSERT_EQ(data_.cases.size(), 6u);
    dir_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "basis_statistics";
    fs::create_directories(dir_);
    path_ = (dir_ / "p1.egn").string();
    functions_ = FunctionSet(data_.trees, 4);
    COperatorSet parameters;
    parameters.type = kHamiltonian;
    parameters.NumberVibrMods = 2;
    parameters.pModes = {1, 5};
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create(path_, "Td", 1, 2, kHamiltonian));
    for (const auto& b : data_.blocks) {
      std::vector<double> block = b.values;
      block.insert(block.end(), b.vectors.begin(), b.vectors.end());
      ASSERT_TRUE(writer.WriteEigenBlock(b.P, b.J, b.C, b.first, b.end, block));
    }
    ASSERT_TRUE(writer.Finish(parameters, functions_, nullptr));
    levels_.records = data_.levels;
    levels_.count = static_cast<int>(data_.levels.size());
    g_ObservedData.m_lines = data_.lines;
    file_.m_strFileName = path_;
    ASSERT_EQ(file_.OpenEigenVectorFile(), 1);
  }
  void TearDown() override {
    file_.CloseEigenVectorFile();
    g_ObservedData.m_lines.clear();
  }

  // Only the mode count of the parameter set comes from the case; the polyad is always 1 and the
  // observed indices are the fixture's.
  int Print(const StatisticsCase& c, std::FILE* report, double& sum) {
    COperatorSet parameters;
    parameters.NumberVibrMods = c.modes;
    return PrintStatisticsByVibrationalBasis(report, file_, parameters, 1, c.kind, c.NPARM, levels_,
                                             static_cast<int>(data_.observed.size()), data_.observed.data(), c.jLimit,
                                             c.extra, sum);
  }

  PolyadData data_;
  fs::path dir_;
  std::string path_;
  COperatorSet functions_;
  LevelArray levels_;
  CEigenVectorFile file_;
};

TEST_F(BasisStatisticsTest, ReportsMatchTheReference) {
  for (const StatisticsCase& c : data_.cases) {
    SCOPED_TRACE(c.name);
    ScopedRecordingSink sink;
    // Kind 0: the caller has loaded the file's operator sets.
    if (c.kind == kStatisticsIntensities) {
      ASSERT_EQ(file_.LoadEigenVectorOperators(), 1);
    }
    // Starting at -1 makes a sum the call never wrote fail the check below.
    double sum = -1.0;
    int result = 0;
    EXPECT_EQ(Captured([&](std::FILE* f) { result = Print(c, f, sum); }), c.report);
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(sum, c.sumWeighted, 1e-9 * c.sumWeighted);
    EXPECT_EQ(sink->Count(), 0u);
    // Kind 1 frees the operator sets it loaded; kind 0 leaves them to the caller.
    EXPECT_EQ(file_.m_functions.nTensors > 0, c.kind == kStatisticsIntensities);
    file_.FreeEigenVectorOperators();
  }
}

// Summing each basis's share of weight, weighted sum and residuals over bases 1 to s.bases must
// give the totals, because normalised vectors split each observation completely.
TEST_F(BasisStatisticsTest, SumsOverBasesEqualTheTotals) {
  // Normalised eigenvectors share every observation out whole.
  ASSERT_EQ(file_.LoadEigenVectorOperators(), 1);
  COperatorSet parameters;
  parameters.NumberVibrMods = 2;
  BasisStatistics s;
  ASSERT_EQ(ComputeStatisticsByVibrationalBasis(file_, parameters, 1, kStatisticsIntensities, g_ObservedData, levels_,
                                                data_.observed, 0, "%", s),
            1);
  double w = 0, u = 0, r = 0;
  for (int b = 1; b <= s.bases; ++b) {
    w += s.weight[static_cast<size_t>(b)];
    u += s.weighted[static_cast<size_t>(b)];
    r += s.residual[static_cast<size_t>(b)];
  }
  EXPECT_NEAR(w, s.count, 1e-12);
  EXPECT_NEAR(u, s.sumWeighted, 1e-12 * s.sumWeighted);
  EXPECT_NEAR(r, s.sumResiduals, 1e-12 * s.sumResiduals);
}

// Each step breaks one input and expects an empty report, a result of 0 and one message in the
// sink.
TEST_F(BasisStatisticsTest, FailuresWriteNothing) {
  ScopedRecordingSink sink;
  StatisticsCase positions = data_.cases[0], intensities = data_.cases[2];
  double sum = 0;
  int result = -1;
  auto print = [&](const StatisticsCase& c) { return Captured([&](std::FILE* f) { result = Print(c, f, sum); }); };

  // An observed intensity below 1e-34 stops the statistics.
  g_ObservedData.m_lines[2].m_fIntensity = 0.0f;
  ASSERT_EQ(file_.LoadEigenVectorOperators(), 1);
  EXPECT_EQ(print(intensities), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sink->Last(), "Observed intensity          0.0000000000e+00 is less 1.E-34 (position  3000.201300)");

  // A basis function whose tree names no basis.
  g_ObservedData.m_lines = data_.lines;
  // 15 is the 5 trees times the 3 nodes per tree that FunctionSet sets up.
  file_.m_functions.pTensors[3].tree = 5 * 3;
  sink->Clear();
  EXPECT_EQ(print(intensities), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sink->Last(), "Wrong format of EigenVector file " + path_ + "\n");

  // A level of a block the file lacks.
  levels_.records[7].m_label = LevelLabel::Make(1, 2, 2, 2);
  sink->Clear();
  EXPECT_EQ(print(positions), "");
  EXPECT_EQ(result, 0);
  EXPECT_NE(sink->Last().find("not found"), std::string::npos) << sink->Last();
  EXPECT_EQ(file_.m_functions.nTensors, 0);  // freed on failure too
}

}  // namespace
