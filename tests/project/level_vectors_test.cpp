// Levels from eigenvector files (a polyad's calculated levels with their
// principal components and partners, the dominant basis functions of a
// level array, the block lookup) and the level array collected from
// observed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "arith/j_max_limit.h"
#include "calc/eigen_vector_file.h"
#include "levels/observed_data.h"
#include "platform/recording_sink.h"
#include "project/level_files.h"
#include "project/polyad.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

TensorOperator Function(int P, int J, int G, int N, int tree) {
  TensorOperator f;
  f.SetOrder(P);
  f.SetJ(J);
  f.SetG(G);
  f.SetGR(G);
  f.SetN(N);
  f.tree = tree;
  f.cross = -1;
  return f;
}

COperatorSet FunctionSet(const std::vector<TensorOperator>& functions) {
  COperatorSet set;
  set.type = kFunction;
  set.NumberVibrMods = 1;
  set.pModes = {1};
  set.nodesPerTree = 1;
  set.leafSize = 4;
  set.pTensors = functions;
  set.nTensors = static_cast<int>(functions.size());
  set.pLeaves.resize(10);
  set.nLeaves = 10;
  return set;
}

// The parameter set an eigenvector file of one vibrational mode keeps.
COperatorSet HamiltonianOfOneMode() {
  COperatorSet parameters;
  parameters.type = kHamiltonian;
  parameters.NumberVibrMods = 1;
  parameters.pModes = {1};
  parameters.nodesPerTree = 1;
  return parameters;
}

// Component m of eigenvector k of the F2 block of ten functions.
double F2Component(int k, int m) { return (m % 2 ? -1 : 1) * (m + 1) / 100.0 + (m == k ? 1.0 : 0.0); }

// Polyad 0 of Td: A1 and A2 blocks of two functions at J 0 whose first
// levels coincide, an F2 block of ten functions at J 1. With `withoutA2`
// the A2 block is in the function set but not in the file.
void WriteEigenvectorFile(const std::string& path, bool withoutA2 = false) {
  std::vector<TensorOperator> functions = {Function(0, 0, 1, 0, 1), Function(0, 0, 1, 1, 2), Function(0, 0, 2, 0, 1),
                                           Function(0, 0, 2, 1, 2)};
  for (int m = 0; m < 10; ++m) functions.push_back(Function(0, 1, 5, m % 3, m + 1));
  COperatorSet functionSet = FunctionSet(functions);
  COperatorSet parameters = HamiltonianOfOneMode();

  EigenVectorFileWriter writer;
  ASSERT_TRUE(writer.Create(path, "Td", 0, 1, kHamiltonian));
  ASSERT_TRUE(writer.WriteEigenBlock(0, 0, 1, 0, 2, std::vector<double>{1500.0, 1600.0, 0.8, 0.6, -0.6, 0.8}));
  if (!withoutA2) {
    ASSERT_TRUE(
        writer.WriteEigenBlock(0, 0, 2, 2, 4, std::vector<double>{1500.0004, 1600.002, 0.805, -0.593, 0.6, 0.8}));
  }
  std::vector<double> f2;
  for (int k = 0; k < 10; ++k) f2.push_back(2000.0 + k);
  for (int k = 0; k < 10; ++k)
    for (int m = 0; m < 10; ++m) f2.push_back(F2Component(k, m));
  ASSERT_TRUE(writer.WriteEigenBlock(0, 1, 5, 4, 14, f2));
  ASSERT_TRUE(writer.Finish(parameters, functionSet, nullptr));
}

class LevelVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    dir_ = fs::temp_directory_path() / ("pelk_level_vectors_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    project_ = (dir_ / "project.plk").string();
    WriteEigenvectorFile((dir_ / "p0.egn").string());
    polyad_.m_nNumber = 0;
    polyad_.m_nJMax = 1;
    polyad_.m_strEgnFile = "p0.egn";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string project_;
  CPolyad polyad_;
};

TEST_F(LevelVectors, PolyadLevelsCarryComponentsAndPartners) {
  ScopedRecordingSink sink;
  LevelList levels;
  ASSERT_EQ(LoadPolyadEigenValues(polyad_, project_, 0, levels, 3), 1);
  EXPECT_EQ(sink->Count(), 0u);
  ASSERT_EQ(levels.size(), 14u);
  const LevelLabel expected[4] = {LevelLabel::Make(0, 0, 1, 1), LevelLabel::Make(0, 0, 1, 2),
                                  LevelLabel::Make(0, 0, 2, 1), LevelLabel::Make(0, 0, 2, 2)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(levels[i]->m_label, expected[i]) << i;
  EXPECT_DOUBLE_EQ(levels[2]->m_dEnergy, 1500.0004);

  // 0.0004 apart with matching components: partners; 0.002 apart: not.
  EXPECT_EQ(levels[0]->m_nPartnerN, 1);
  EXPECT_EQ(levels[2]->m_nPartnerN, 1);
  EXPECT_EQ(levels[1]->m_nPartnerN, -1);
  EXPECT_EQ(levels[3]->m_nPartnerN, -1);
  EXPECT_EQ(levels[3]->m_nQuantumA, levels[1]->m_nQuantumA);
  EXPECT_EQ(levels[3]->m_nQuantumB, levels[1]->m_nQuantumB);

  // Two-function blocks keep both components, largest first.
  ASSERT_EQ(levels[1]->m_pComponents->size(), 2u);
  EXPECT_DOUBLE_EQ((*levels[1]->m_pComponents)[0].coefficient, 0.8);
  EXPECT_EQ((*levels[1]->m_pComponents)[0].basisIndex, 1);
  EXPECT_EQ(levels[1]->m_nQuantumA, 1);
  EXPECT_EQ(levels[1]->m_nQuantumB, 2);

  // The ten-function block keeps its three largest components of each level.
  for (int k = 0; k < 10; ++k) {
    const LEVEL& level = *levels[static_cast<size_t>(4 + k)];
    EXPECT_EQ(level.m_label, LevelLabel::Make(0, 1, 5, k + 1));
    EXPECT_DOUBLE_EQ(level.m_dEnergy, 2000.0 + k);
    std::vector<int> order(10);
    for (int m = 0; m < 10; ++m) order[m] = m;
    std::sort(order.begin(), order.end(),
              [k](int a, int b) { return std::fabs(F2Component(k, a)) > std::fabs(F2Component(k, b)); });
    ASSERT_EQ(level.m_pComponents->size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const EigenComponent& c = (*level.m_pComponents)[static_cast<size_t>(i)];
      EXPECT_EQ(c.basisIndex, order[i]);
      EXPECT_DOUBLE_EQ(c.coefficient, F2Component(k, order[i]));
      EXPECT_EQ(c.quantumA, order[i] % 3);
      EXPECT_EQ(c.quantumB, order[i] + 1);
    }
    EXPECT_EQ(level.m_nQuantumA, k % 3);
    EXPECT_EQ(level.m_nQuantumB, k + 1);
    EXPECT_EQ(level.m_nPartnerN, -1);
  }

  // Partners are found by all their components, not only those kept.
  LevelList oneComponent;
  ASSERT_EQ(LoadPolyadEigenValues(polyad_, project_, 0, oneComponent, 1), 1);
  ASSERT_EQ(oneComponent.size(), 14u);
  EXPECT_EQ(oneComponent[0]->m_pComponents->size(), 1u);
  EXPECT_EQ(oneComponent[0]->m_nPartnerN, 1);
  EXPECT_EQ(oneComponent[2]->m_nPartnerN, 1);
  EXPECT_EQ(oneComponent[1]->m_nPartnerN, -1);

  LevelList fromJ1;
  ASSERT_EQ(LoadPolyadEigenValues(polyad_, project_, 1, fromJ1, 20), 1);
  ASSERT_EQ(fromJ1.size(), 10u);
  EXPECT_EQ(fromJ1[0]->m_pComponents->size(), 10u);
}

// A J max beyond the largest the calculation carries, as a project file may
// give one, reads the blocks the file holds, as the J max of its highest
// block does: J is not carried past that largest (nor past the label's
// field, which a block key would wrap onto J 0), and no loop runs to the
// number.
TEST_F(LevelVectors, PolyadLevelsDoNotFollowAJMaxBeyondTheLabels) {
  for (int jMax : {1, 2, kLargestJMax, kLargestJMax + 1, 1023, 1024, 5000, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(jMax);
    polyad_.m_nJMax = jMax;
    EXPECT_EQ(ListedJMax(polyad_), std::min(jMax, kLargestJMax));
    ScopedRecordingSink sink;
    LevelList levels;
    EXPECT_EQ(LoadPolyadEigenValues(polyad_, project_, 0, levels, 3), 1);
    EXPECT_EQ(sink->Count(), 0u) << sink->Last();
    EXPECT_EQ(levels.size(), 14u);
    if (HasFailure()) return;  // the larger numbers would run on
  }
}

TEST_F(LevelVectors, PolyadLevelsStopAtAMissingBlock) {
  WriteEigenvectorFile((dir_ / "p0.egn").string(), true);
  ScopedRecordingSink sink;
  LevelList levels;
  EXPECT_EQ(LoadPolyadEigenValues(polyad_, project_, 0, levels, 3), 0);
  EXPECT_EQ(levels.size(), 2u);  // the A1 levels read before stay
  // One message, the block's: no second one that says less.
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Texts()[0],
            "EigenVectors Block 'PJG 0 0 A2' not found in file '" + (dir_ / "p0.egn").string() + "'\n\n");

  LevelList none;
  EXPECT_EQ(LoadPolyadEigenValues(polyad_, "", 0, none, 3), 0);
  EXPECT_TRUE(none.empty());
}

// An eigenvector file of polyad P at J 0 with one-function blocks: the given
// irreps and energies, every function with the same dominant labels.
void WriteOneFunctionBlocks(const std::string& path, int P, const std::vector<std::pair<int, double>>& blocks) {
  std::vector<TensorOperator> functions;
  for (const auto& [G, energy] : blocks) functions.push_back(Function(P, 0, G, 0, 1));
  COperatorSet parameters = HamiltonianOfOneMode();
  EigenVectorFileWriter writer;
  ASSERT_TRUE(writer.Create(path, "Td", 0, 0, kHamiltonian));
  for (size_t i = 0; i < blocks.size(); ++i)
    ASSERT_TRUE(writer.WriteEigenBlock(P, 0, blocks[i].first, static_cast<int>(i), static_cast<int>(i) + 1,
                                       std::vector<double>{blocks[i].second, 1.0}));
  COperatorSet functionSet = FunctionSet(functions);
  ASSERT_TRUE(writer.Finish(parameters, functionSet, nullptr));
}

TEST_F(LevelVectors, LevelsOfAnotherPolyadAreNoPartners) {
  // A2 of polyad 1 lies 0.0004 from A1 of polyad 0, with the same labels and
  // components.
  WriteOneFunctionBlocks((dir_ / "q0.egn").string(), 0, {{1, 1500.0}});
  CPolyad ground;
  ground.m_nNumber = 0;
  ground.m_nJMax = 0;
  ground.m_strEgnFile = "q0.egn";
  CPolyad upper;
  upper.m_nNumber = 1;
  upper.m_nJMax = 0;
  upper.m_strEgnFile = "q1.egn";

  {
    WriteOneFunctionBlocks((dir_ / "q1.egn").string(), 1, {{1, 3000.0}, {2, 1500.0004}});
    ScopedRecordingSink sink;
    LevelList levels;
    ASSERT_EQ(LoadPolyadEigenValues(ground, project_, 0, levels, 3), 1);
    ASSERT_EQ(LoadPolyadEigenValues(upper, project_, 0, levels, 3), 1);
    EXPECT_EQ(sink->Count(), 0u);
    ASSERT_EQ(levels.size(), 3u);
    for (const auto& level : levels) EXPECT_EQ(level->m_nPartnerN, -1);
  }
  {
    // Without the A1 block of polyad 1 the comparison needs it: its message,
    // and the levels are read.
    WriteOneFunctionBlocks((dir_ / "q1.egn").string(), 1, {{2, 1500.0004}});
    ScopedRecordingSink sink;
    LevelList levels;
    ASSERT_EQ(LoadPolyadEigenValues(ground, project_, 0, levels, 3), 1);
    ASSERT_EQ(LoadPolyadEigenValues(upper, project_, 0, levels, 3), 1);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last(),
              "EigenVectors Block 'PJG 1 0 A1' not found in file '" + (dir_ / "q1.egn").string() + "'\n\n");
    ASSERT_EQ(levels.size(), 2u);
    for (const auto& level : levels) EXPECT_EQ(level->m_nPartnerN, -1);
  }
}

TEST_F(LevelVectors, FindsEigenvectorBlocksOfThePolyad) {
  ScopedRecordingSink sink;
  int functions = 99;
  EXPECT_EQ(polyad_.FindEigenVectorBlock("", 1, 5, functions), 0);
  EXPECT_EQ(functions, 99);
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(polyad_.FindEigenVectorBlock(project_, 1, 5, functions), 1);
  EXPECT_EQ(functions, 10);
  EXPECT_FALSE(polyad_.m_egnReader.IsOpen());
  EXPECT_EQ(polyad_.FindEigenVectorBlock(project_, 1, 4, functions), 0);
  EXPECT_EQ(functions, -1);

  // A transition-moment file is not searched.
  fs::copy_file(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/blocks_td.tir", dir_ / "t.tir");
  polyad_.m_strEgnFile = "t.tir";
  polyad_.m_nNumber = 1;
  functions = 99;
  sink->Clear();
  EXPECT_EQ(polyad_.FindEigenVectorBlock(project_, 0, 1, functions), 0);
  EXPECT_EQ(functions, -1);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(LevelVectors, FillsDominantBasisFunctionsOfSortedLevels) {
  LevelArray array;
  array.records.resize(10);
  for (const LevelLabel label : {LevelLabel::Make(0, 0, 1, 2), LevelLabel::Make(0, 1, 5, 3),
                                 LevelLabel::Make(0, 1, 5, 11), LevelLabel::Make(0, 2, 1, 1)})
    array.records[static_cast<size_t>(array.count++)].m_label = label;
  SortLevels(array);

  CEigenVectorFile file;
  file.m_strFileName = (dir_ / "p0.egn").string();
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
  ASSERT_EQ(FillLevelVector(file, array, polyad_, 0), 1);
  EXPECT_EQ(array.records[0].m_nQuantumA, 1);
  EXPECT_EQ(array.records[0].m_nQuantumB, 2);
  EXPECT_EQ(array.records[1].m_nQuantumA, -1);  // J 1 lies above the J limit

  ASSERT_EQ(FillLevelVector(file, array, polyad_, 5), 1);
  EXPECT_EQ(array.records[1].m_nQuantumA, 2);
  EXPECT_EQ(array.records[1].m_nQuantumB, 3);
  EXPECT_EQ(array.records[2].m_nQuantumA, -1);  // no 11th level in the block
  EXPECT_EQ(array.records[3].m_nQuantumA, -1);  // above the polyad's J max
  EXPECT_TRUE(file.m_blockBuffer.empty());
}

TEST(LevelCollection, CollectsEachLevelOnceAndIndexesTheLines) {
  PolyadList polyads;
  for (int number : {0, 1, 1}) {
    polyads.push_back(std::make_unique<CPolyad>());
    polyads.back()->m_nNumber = number;
  }
  auto line = [](LevelLabel lower, LevelLabel upper) {
    CIdentification identification;
    identification.m_lower = lower;
    identification.m_upper = upper;
    return identification;
  };
  g_ObservedData.m_lines = {
      line(LevelLabel::Make(0, 4, 1, 1), LevelLabel::Make(1, 3, 2, 1)),
      line(LevelLabel::Make(0, 2, 1, 1), LevelLabel::Make(1, 3, 2, 1)),  // the same upper level
      line(LevelLabel::Make(0, 9, 1, 1), LevelLabel::Make(1, 8, 2, 1)),  // lower J above the limit
      line(LevelLabel::Make(0, 2, 1, 1), LevelLabel::Make(2, 3, 1, 1)),  // no polyad 2
  };
  LevelArray array;
  ASSERT_EQ(LevelsCollectFromTransitions(array, polyads, 5), 1);
  ASSERT_EQ(array.count, 4);
  EXPECT_EQ(array.capacity(), 500);
  const LevelLabel sorted[4] = {LevelLabel::Make(0, 2, 1, 1), LevelLabel::Make(0, 4, 1, 1),
                                LevelLabel::Make(1, 3, 2, 1), LevelLabel::Make(2, 3, 1, 1)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(array.records[i].m_label, sorted[i]);
    EXPECT_EQ(array.records[i].m_nIndex, -1);
    EXPECT_EQ(array.records[i].m_dEnergy, 0.0);
    EXPECT_EQ(array.records[i].m_dObsEnergy, -1.0);
  }
  EXPECT_EQ(array.records[0].m_pPolyad, polyads[0].get());
  EXPECT_EQ(array.records[2].m_pPolyad, polyads[2].get());  // the last polyad of that number
  EXPECT_EQ(array.records[3].m_pPolyad, nullptr);
  const auto& lines = g_ObservedData.m_lines;
  EXPECT_EQ(lines[0].m_nLowerIndex, 1);
  EXPECT_EQ(lines[0].m_nUpperIndex, 2);
  EXPECT_EQ(lines[1].m_nLowerIndex, 0);
  EXPECT_EQ(lines[1].m_nUpperIndex, 2);
  EXPECT_EQ(lines[2].m_nLowerIndex, -1);
  EXPECT_EQ(lines[2].m_nUpperIndex, -1);
  EXPECT_EQ(lines[3].m_nUpperIndex, 3);

  // Collecting again adds nothing and grows the array from its count.
  ASSERT_EQ(LevelsCollectFromTransitions(array, polyads, 5), 1);
  EXPECT_EQ(array.count, 4);
  EXPECT_EQ(array.capacity(), 504);
  g_ObservedData.m_lines.clear();
}

TEST(ObservedData, IdentificationCopyKeepsTheBestLabelsAndTheStoreEmpties) {
  CIdentification source;
  source.m_dPosition = 1234.5;
  source.m_upper = LevelLabel::Make(1, 2, 3, 4);
  source.m_nSublevel = 7;
  source.m_strLine = "line";
  source.m_bestUpper = LevelLabel::Make(1, 1, 1, 1);
  source.m_bestLower = LevelLabel::Make(0, 1, 1, 1);
  CIdentification target;
  target.m_bestUpper = LevelLabel::Make(2, 2, 2, 2);
  target = source;
  EXPECT_EQ(target.m_dPosition, 1234.5);
  EXPECT_EQ(target.m_upper, source.m_upper);
  EXPECT_EQ(target.m_nSublevel, 7);
  EXPECT_EQ(target.m_strLine, "line");
  EXPECT_EQ(target.m_bestUpper, LevelLabel::Make(2, 2, 2, 2));
  EXPECT_EQ(target.m_bestLower.word, 0u);

  CObservedData data;
  data.m_readingList.push_back(std::make_unique<CIdentification>(source));
  data.m_levelList.push_back(std::make_unique<LEVEL>());
  data.m_bLoaded = 1;
  data.m_tLoadTime = 99;
  EXPECT_EQ(data.RemoveAll(), 1);
  EXPECT_TRUE(data.m_readingList.empty());
  EXPECT_EQ(data.RemoveAllLevels(), 1);
  EXPECT_TRUE(data.m_levelList.empty());
  EXPECT_EQ(data.m_bLoaded, 0);
  EXPECT_EQ(data.m_tLoadTime, 0);
}

}  // namespace
