// Calculated energies of a fit's levels and calculated intensities of its
// lines, read from small eigenvector and transition-moment files written
// here, with the lines' level indices followed through the sort.
#include "fit/level_energies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "fit/identification_order.h"
#include "platform/recording_sink.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a function set whose tensor count is the number of basis functions. It has one mode, one
// tree and one leaf, and count tensors, each on tree 1 with cross -1. nTensors is kept equal to
// the size of pTensors.
COperatorSet Functions(int count) {
  COperatorSet set;
  set.type = kFunction;
  set.NumberVibrMods = 1;
  set.pModes = {1};
  set.nodesPerTree = 1;
  set.leafSize = 4;
  set.pLeaves.resize(1);
  set.nLeaves = 1;
  for (int i = 0; i < count; ++i) {
    TensorOperator f;
    f.tree = 1;
    f.cross = -1;
    set.pTensors.push_back(f);
  }
  set.nTensors = count;
  return set;
}

// Builds a parameter set of the given type over one mode, with no tensors or leaves.
COperatorSet Parameters(int type) {
  COperatorSet set;
  set.type = type;
  set.NumberVibrMods = 1;
  set.pModes = {1};
  set.nodesPerTree = 1;
  return set;
}

// Builds a LEVEL carrying only its label; every other field keeps its default.
LEVEL Level(int P, int J, int C, int N) {
  LEVEL level;
  level.m_label = LevelLabel::Make(P, J, C, N);
  return level;
}

class LevelEnergies : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    // The directory is shared by every test in this fixture, and SetUp writes both eigenvector
    // files again each time, so no test depends on another's leftovers.
    dir_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "level_energies";
    fs::create_directories(dir_);
    // Polyad 0: block (0, 1, A1) of two levels; polyad 1: block (1, 1, F2) of three.
    WriteEigenvectors("p0.fit.egn", {{0, 1, 1, {100.5, 120.25}}});
    // Polyad 1 holds two blocks: (1, 1, 5) over basis rows 0 to 2, then (1, 2, 5) over row 3. This
    // gives five levels across both files.
    WriteEigenvectors("p1.fit.egn", {{1, 1, 5, {2000.0, 2001.5, 2003.0}}, {1, 2, 5, {2010.0}}});
    for (int p = 0; p < 2; ++p) {
      polyads_.push_back(std::make_unique<CPolyad>());
      polyads_.back()->m_nNumber = p;
      polyads_.back()->m_egnFitReader.m_strFileName = Path("p" + std::to_string(p) + ".fit.egn");
      // Each polyad's number equals its position in polyads_. OpenEigenVectorFile reports success
      // as 1.
      ASSERT_EQ(polyads_.back()->m_egnFitReader.OpenEigenVectorFile(), 1);
    }
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // One eigen block to write: its key (P, J, C) and the eigenvalues of its levels, in level order.
  struct Block {
    int P, J, C;
    std::vector<double> values;
  };
  // Writes each block as its n eigenvalues followed by an n x n identity matrix, row by row.
  // first..first+n is the block's range of basis functions, so the blocks tile 0..first. For
  // p1.fit.egn, (1, 1, 5) takes [0, 3) and (1, 2, 5) takes [3, 4), and Functions(4) matches that
  // total.
  void WriteEigenvectors(const std::string& name, const std::vector<Block>& blocks) {
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create(Path(name), "Td", 1, 2, kHamiltonian));
    int first = 0;
    for (const Block& b : blocks) {
      const int n = static_cast<int>(b.values.size());
      std::vector<double> data = b.values;
      for (int k = 0; k < n; ++k)
        for (int m = 0; m < n; ++m) data.push_back(k == m ? 1.0 : 0.0);
      ASSERT_TRUE(writer.WriteEigenBlock(b.P, b.J, b.C, first, first + n, data));
      first += n;
    }
    COperatorSet parameters = Parameters(kHamiltonian), functions = Functions(first);
    ASSERT_TRUE(writer.Finish(parameters, functions, nullptr));
  }

  fs::path dir_;
  PolyadList polyads_;
  CObservedData set_;
};

// The five levels start out of label order. After the call they must sit sorted by (P, J, C, N),
// each holding eigenvalue N of its block. For example, (1, 1, 5, 3) gets the third value of that
// block, 2003.0. The line pointed at records 0 and 1; those records move to positions 3 and 1, so
// its indices must be remapped.
TEST_F(LevelEnergies, LevelsTakeTheirEigenvaluesAndLinesFollowTheSort) {
  set_.m_levels.records = {Level(1, 1, 5, 3), Level(0, 1, 1, 2), Level(1, 1, 5, 1), Level(1, 2, 5, 1),
                           Level(0, 1, 1, 1)};
  set_.m_levels.records.push_back(Level(9, 9, 9, 9));  // spare capacity, not in use
  set_.m_levels.count = 5;
  // Record 4 is (0, 1, 1, 1) and sorts to position 0. Its partner number must travel with it
  // unchanged, not be remapped like a position index.
  set_.m_levels.records[4].m_nPartnerN = 2;  // a partner's level number, not a position
  CIdentification line;
  line.m_upper = LevelLabel::Make(1, 1, 5, 3);
  line.m_lower = LevelLabel::Make(0, 1, 1, 2);
  line.m_nUpperIndex = 0;
  line.m_nLowerIndex = 1;
  set_.m_lines = {line};

  ScopedRecordingSink sink;
  // A success returns 1 and records no messages.
  ASSERT_EQ(LevelsFillCalculatedEnergy(set_, polyads_), 1);
  EXPECT_EQ(sink->Count(), 0u);
  const LEVEL* levels = set_.m_levels.begin();
  const LevelLabel order[5] = {LevelLabel::Make(0, 1, 1, 1), LevelLabel::Make(0, 1, 1, 2), LevelLabel::Make(1, 1, 5, 1),
                               LevelLabel::Make(1, 1, 5, 3), LevelLabel::Make(1, 2, 5, 1)};
  const double energies[5] = {100.5, 120.25, 2000.0, 2003.0, 2010.0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(levels[i].m_label, order[i]) << i;
    EXPECT_EQ(levels[i].m_dEnergy, energies[i]) << i;
  }
  EXPECT_EQ(set_.m_levels.records[5].m_label, LevelLabel::Make(9, 9, 9, 9));
  EXPECT_EQ(levels[0].m_nPartnerN, 2);
  EXPECT_EQ(levels[set_.m_lines[0].m_nUpperIndex].m_label, line.m_upper);
  EXPECT_EQ(levels[set_.m_lines[0].m_nLowerIndex].m_label, line.m_lower);
}

// Every failure returns 0. The cases are: polyad 2 is absent from the list; block (1, 3, 1) is
// absent from p1's file; level N 4 is past its block. With count 0 no record is read, so the call
// succeeds even though record 0 is still invalid.
TEST_F(LevelEnergies, MissingPolyadsAndBlocksFail) {
  ScopedRecordingSink sink;
  set_.m_levels.records = {Level(2, 1, 1, 1)};
  set_.m_levels.count = 1;
  EXPECT_EQ(LevelsFillCalculatedEnergy(set_, polyads_), 0);
  EXPECT_EQ(sink->Last(), "Polyad LevelsFillCalculatedEnergy not found in list of polyads\n");
  // count stays 1 from the first case, so only this replaced record is read.
  set_.m_levels.records = {Level(1, 3, 1, 1)};
  EXPECT_EQ(LevelsFillCalculatedEnergy(set_, polyads_), 0);
  EXPECT_NE(sink->Last().find("not found in file"), std::string::npos) << sink->Last();
  set_.m_levels.records = {Level(1, 1, 5, 4)};  // beyond the block's three levels
  EXPECT_EQ(LevelsFillCalculatedEnergy(set_, polyads_), 0);
  set_.m_levels.count = 0;
  EXPECT_EQ(LevelsFillCalculatedEnergy(set_, polyads_), 1);
}

TEST_F(LevelEnergies, LinesTakeTheirBlockElements) {
  // Block pair lower (0, 1, A1) of 2 levels, upper (1, 2, F2) of 3: intensity (n, m) at n x 2 + m.
  EigenVectorFileWriter writer;
  // The file has one block pair, written with a lower range of 0..2 and an upper range of 0..3.
  ASSERT_TRUE(writer.Create(Path("t.tir"), "Td", 0, 2, kTransitionIR));
  std::vector<double> pair;
  // Only the first six values make up the 2 x 3 pair; the extra -1.0 values would expose any read
  // past them. As traced below, element (upper n, lower m) sits at (n - 1) x 2 + (m - 1). For
  // example, line (3, 2) reads element 5, which holds 6e-20.
  for (int i = 0; i < 12; ++i) pair.push_back(i < 6 ? 1e-20 * (i + 1) : -1.0);
  ASSERT_TRUE(writer.WriteBlock(BlockKey{0, 1, 1, 1, 2, 5}, 0, 2, 0, 3, pair));
  COperatorSet parameters = Parameters(kTransitionIR), lower = Functions(2), upper = Functions(3);
  ASSERT_TRUE(writer.Finish(parameters, lower, &upper));

  TransitionList transitions;
  for (int k = 0; k < 2; ++k) {
    transitions.push_back(std::make_unique<CTransition>());
    transitions.back()->m_nLower = 0;
    transitions.back()->m_nUpper = 1;
    transitions.back()->m_bInFit = k;  // only the second is in the fit
    transitions.back()->m_tirReader.m_strFileName = Path("t.tir");
  }
  ASSERT_EQ(transitions[1]->m_tirReader.OpenEigenVectorFile(), 1);
  auto line = [](int upperN, int lowerN) {
    CIdentification l;
    l.m_upper = LevelLabel::Make(1, 2, 5, upperN);
    l.m_lower = LevelLabel::Make(0, 1, 1, lowerN);
    return l;
  };
  set_.m_lines = {line(3, 2), line(1, 1), line(2, 2)};
  // After the block sort the lines run (1, 1), (2, 2), (3, 2), which is the order the expectations
  // below index.
  SortLines(set_.m_lines, CompareIdentificationsByBlock);
  ScopedRecordingSink sink;
  ASSERT_EQ(FillCalculatedIntensities(set_, transitions), 1);
  EXPECT_FLOAT_EQ(set_.m_lines[0].m_fCalcIntensity, 1e-20f);  // (1, 1): element 0
  EXPECT_FLOAT_EQ(set_.m_lines[1].m_fCalcIntensity, 4e-20f);  // (2, 2): element 3
  EXPECT_FLOAT_EQ(set_.m_lines[2].m_fCalcIntensity, 6e-20f);  // (3, 2): element 5
  EXPECT_EQ(sink->Count(), 0u);

  // Upper level 4 lies past the three upper levels, so the call fails.
  set_.m_lines = {line(4, 1)};  // beyond the block
  EXPECT_EQ(FillCalculatedIntensities(set_, transitions), 0);
  // With no transition for the pair in the fit, no intensity can be read.
  transitions[1]->m_bInFit = 0;
  set_.m_lines = {line(1, 1)};
  EXPECT_EQ(FillCalculatedIntensities(set_, transitions), 0);
}

}  // namespace
