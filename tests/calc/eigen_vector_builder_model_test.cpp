// The eigenvector builder on the model of eigvec_model.py: eigenvalues and
// eigenvectors against numpy, the file read back, fit mode, and failures
// that leave the previous file in place.
#include "tests/calc/eigen_vector_builder_model.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/recording_sink.h"

namespace eigvec_model {
namespace {

// An empty subclass, so that TEST_F gives these tests the members of the ModelTest fixture, such
// as model_, under the suite name EigenVectorBuilder.
class EigenVectorBuilder : public ModelTest {};

TEST_F(EigenVectorBuilder, BlocksAgreeWithNumpyAndReadBack) {
  ScopedRecordingSink sink;
  BuildBothPolyads();
  EXPECT_EQ(sink->Count(), 0u);
  // Files() must equal exactly the two outputs, so any other file left in the temporary directory
  // fails the test.
  EXPECT_EQ(Files(), (std::vector<std::string>{"lower.egn", "upper.egn"}));  // no temporary file left

  // P 0 reads the lower polyad's file and P 1 the upper one's, each checked against the
  // matrix-element fixture of the same polyad.
  for (int P : {0, 1}) {
    CEigenVectorFile file;
    file.m_strFileName = Temp(P == 0 ? "lower.egn" : "upper.egn");
    ASSERT_EQ(file.OpenEigenVectorFile(), 1);
    EXPECT_STREQ(file.m_szGroupName, "Td");
    EXPECT_EQ(file.m_nFirstJ, 0);
    EXPECT_EQ(file.m_nLastJ, 2);
    EXPECT_EQ(file.m_nKind, 1);
    EXPECT_EQ(file.m_nLevelListFlag, 1);
    EXPECT_EQ(file.m_nCompletionState, 1);
    // The count 15 is 3 values of J (0 to 2) times the 5 values of G, 1 to 5, that the other tests
    // address.
    EXPECT_EQ(file.m_nBlocks, 15);  // every (J, G), empty blocks included
    // Loading the operators fills m_functions, whose tensor count is compared with that of the
    // matrix-element file below.
    ASSERT_EQ(file.LoadEigenVectorOperators(), 1);

    // The function ranges are those of the matrix-element file.
    CMatrElmFile matrElm;
    matrElm.m_strFileName = Fixture(P == 0 ? "eigvec_lower.mte" : "eigvec_upper.mte");
    ASSERT_EQ(matrElm.OpenMatrElmFile(), 1);
    ASSERT_EQ(matrElm.LoadMatrElmFunctions(), 1);
    EXPECT_EQ(file.m_functions.nTensors, matrElm.m_functions.nTensors);
    // Every block address of the matrix-element file must have an eigenvector block with the same
    // key and the same first and end function.
    for (const MatrElmBlockAddress& a : matrElm.m_addresses) {
      const EigenBlockAddress* e = file.FindBlock(a.key);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->firstFunction, a.firstFunction);
      EXPECT_EQ(e->endFunction, a.endFunction);
    }

    // The stored parameters are the given ones, with their values.
    const COperatorSet stored = StoredParameters(file);
    ASSERT_TRUE(stored.HasValues());
    // The file keeps the four values in reverse order of the flag list: pValues[0] is the value of
    // hamiltonian[3], and pValues[3] that of hamiltonian[0].
    for (int q = 0; q < 4; ++q) EXPECT_EQ(stored.pValues[q], model_.hamiltonian[3 - q].value);

    // model_.eigenvalues is keyed by (polyad, J, G); blocks of the other polyad are skipped.
    for (const auto& [key, values] : model_.eigenvalues) {
      const auto [p, J, G] = key;
      if (p != P) continue;
      SCOPED_TRACE(testing::Message() << "block P" << p << " J" << J << " G" << G);
      std::vector<double> block;
      // The loaded block holds n eigenvalues followed by n vectors of n components, vector k
      // starting at index n + k*n; for n = 3 the second vector is block[6] to block[8].
      const EigenBlockAddress* a = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &block);
      ASSERT_NE(a, nullptr);
      const int n = a->Functions();
      ASSERT_EQ(n, static_cast<int>(values.size()));
      double scale = 1.0;
      // The tolerance is relative to the largest eigenvalue magnitude but never below 1e-12
      // absolute: eigenvalues up to 950 allow 9.5e-10.
      for (double v : values) scale = std::max(scale, std::abs(v));
      for (int k = 0; k < n; ++k) EXPECT_NEAR(block[k], values[k], 1e-12 * scale);
      const auto& H = model_.blocks.at(key);
      // Only j <= i is checked, the assembled block being symmetric, so the lower triangle covers
      // every pair.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
          // Orthonormal vectors that rebuild the assembled block.
          double dot = 0.0, rebuilt = 0.0;
          // dot is the scalar product of vectors i and j, indexed by vector first and component c
          // second.
          for (int c = 0; c < n; ++c) dot += block[n + i * n + c] * block[n + j * n + c];
          // rebuilt is the sum over k of eigenvalue k times components i and j of vector k, which
          // equals element (i, j) of the block when the vectors are orthonormal eigenvectors.
          for (int k = 0; k < n; ++k) rebuilt += block[k] * block[n + k * n + i] * block[n + k * n + j];
          EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-13);
          // H is the model's assembled matrix for the same block, looked up by row and column.
          EXPECT_NEAR(rebuilt, H.at({i, j}), 1e-12 * scale);
        }
    }
  }
}

TEST_F(EigenVectorBuilder, BlockOfExcludedParametersIsZeroWithUnitVectors) {
  // Block (0, J 2, A2) holds only operators with freedom 3 and 5.
  ScopedRecordingSink sink;
  BuildBothPolyads();
  CEigenVectorFile file;
  file.m_strFileName = Temp("lower.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  std::vector<double> block;
  ASSERT_NE(file.LoadEigenVector(BlockKey{0, 2, 2, 0, 0, 0}, &block), nullptr);
  // Two functions: the eigenvalues 0 and 0, then the unit vectors (1, 0) and (0, 1).
  EXPECT_EQ(block, (std::vector<double>{0, 0, 1, 0, 0, 1}));

  // With every freedom flag outside 1 and 2 every block is a zero block.
  std::vector<Flag> excluded = {{0, 1.0}, {3, 0.5}, {4, 7.0}, {5, -3.0}};
  // The flag list is passed last, in place of the Hamiltonian values, with J from 0 to 2 and no
  // levels or records.
  ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("zero.egn"), {}, 0, 2, nullptr, 0, nullptr, excluded), 1);
  file.m_strFileName = Temp("zero.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  ASSERT_NE(file.LoadEigenVector(BlockKey{0, 2, 5, 0, 0, 0}, &block), nullptr);
  // Block (0, J 2, G 5) has four functions: 4 eigenvalues plus 4 x 4 components make 20 values.
  ASSERT_EQ(block.size(), 20u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(block[k], 0.0);
    // Vector k starts at 4 + 4k and must be the k-th unit vector exactly.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(block[4 + 4 * k + c], k == c ? 1.0 : 0.0);
  }
}

TEST_F(EigenVectorBuilder, BlocksAtOrBelowTheThresholdSkipTheSolver) {
  // One function in block (0, 0, A1) with the element 1 of the first
  // operator, so that the block is that operator's value v: v^2 just above
  // 1e-10 goes to the solver, just below it is a zero block.
  ScopedRecordingSink sink;
  // The lower fixture is read only for its parameter and function sets, which Finish writes into
  // the new one-function file.
  CMatrElmFile lower;
  lower.m_strFileName = Fixture("eigvec_lower.mte");
  ASSERT_EQ(lower.OpenMatrElmFile(), 1);
  ASSERT_EQ(lower.LoadMatrElmParameters(), 1);
  ASSERT_EQ(lower.LoadMatrElmFunctions(), 1);
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(Temp("one.mte"), "Td", 1));
  const MatrElmRecord element{1.0, 0, 0, 0};
  const MatrElmRefer refer[4] = {{0, 1}, {1, 1}, {1, 1}, {1, 1}}, none[4] = {};
  // Only the A1 block of J 0 gets a function, the range 0 to 1, and the single record with value
  // 1.0.
  ASSERT_TRUE(writer.WriteBlock(BlockKey{0, 0, 1, 0, 0, 0}, 0, 1, 0, 0, std::span(&element, 1), refer));
  // The other four irreps of J 0 are written as empty blocks, range -1 to -1 with no records.
  for (int G = 2; G <= 5; ++G) ASSERT_TRUE(writer.WriteBlock(BlockKey{0, 0, G, 0, 0, 0}, -1, -1, 0, 0, {}, none));
  ASSERT_TRUE(writer.Finish(lower.m_parameters, lower.m_functions, nullptr));

  // below is the largest double under 1e-5; the two assertions confirm that the squares fall on
  // either side of the threshold.
  const double above = 1e-5, below = std::nextafter(above, 0.0);
  ASSERT_GT(above * above, kZeroBlockThreshold);
  ASSERT_LT(below * below, kZeroBlockThreshold);
  // A value above the threshold, of either sign, comes back as the eigenvalue; the value just
  // below gives a zero block with eigenvalue 0.
  for (const auto& [value, expected] : {std::pair{above, above}, std::pair{-above, -above}, std::pair{below, 0.0}}) {
    std::vector<Flag> flags = model_.hamiltonian;
    // Only the first flag's value changes; the others keep the model's values.
    flags[0].value = value;
    ASSERT_EQ(BuildPolyad(0, Temp("one.mte"), Temp("one.egn"), {}, 0, 0, nullptr, 0, nullptr, flags), 1);
    CEigenVectorFile file;
    file.m_strFileName = Temp("one.egn");
    ASSERT_EQ(file.OpenEigenVectorFile(), 1);
    // Without an output vector the block stays in m_blockBuffer: one eigenvalue, then the
    // one-component vector 1.0.
    ASSERT_NE(file.LoadEigenVector(BlockKey{0, 0, 1, 0, 0, 0}), nullptr);
    EXPECT_EQ(file.m_blockBuffer, (std::vector<double>{expected, 1.0})) << value;
  }
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(EigenVectorBuilder, FitModeBuildsListedBlocksAndSetsEnergies) {
  ScopedRecordingSink sink;
  // Each LEVEL gets only a label; LevelLabel::Make takes polyad, J, G and a level index counted
  // from 1, as the energies below show.
  std::vector<LEVEL> levels(5);
  const LevelLabel labels[5] = {LevelLabel::Make(0, 0, 1, 1), LevelLabel::Make(0, 1, 4, 1),
                                LevelLabel::Make(0, 1, 4, 3), LevelLabel::Make(0, 1, 4, 4),  // beyond the block's 3
                                LevelLabel::Make(0, 2, 5, 2)};
  for (int i = 0; i < 5; ++i) levels[i].m_label = labels[i];
  std::vector<FitLevelRecord> records;
  // Passing levels turns on fit mode: only the three blocks the labels name, (J 0, G 1), (J 1, G
  // 4) and (J 2, G 5), are built.
  ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("fit.egn"), {}, 0, 2, levels.data(), 5, &records), 1);
  EXPECT_EQ(sink->Count(), 0u);

  // Level index k takes eigenvalue k - 1 of its block: index 1 the first, 3 the third, 2 the
  // second.
  EXPECT_DOUBLE_EQ(levels[0].m_dEnergy, model_.eigenvalues.at({0, 0, 1})[0]);
  EXPECT_DOUBLE_EQ(levels[1].m_dEnergy, model_.eigenvalues.at({0, 1, 4})[0]);
  EXPECT_DOUBLE_EQ(levels[2].m_dEnergy, model_.eigenvalues.at({0, 1, 4})[2]);
  EXPECT_EQ(levels[3].m_dEnergy, -1.0);  // no such level: left as it was
  EXPECT_DOUBLE_EQ(levels[4].m_dEnergy, model_.eigenvalues.at({0, 2, 5})[1]);

  // One record per level of every block built: 1 + 3 + 4.
  ASSERT_EQ(records.size(), 8u);
  // Records follow block order, so record 1 is the first level of the second block, the first
  // block having one level.
  EXPECT_EQ(records[1].label, LevelLabel::Make(0, 1, 4, 1));
  // Record 7 is the last level of block (0, 2, 5), index 4, which no listed level matches, hence
  // observed 0.
  EXPECT_EQ(records[7].label, LevelLabel::Make(0, 2, 5, 4));
  EXPECT_EQ(records[7].observed, 0);
  EXPECT_EQ(records[7].extra, 4);

  CEigenVectorFile file;
  file.m_strFileName = Temp("fit.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  // A fit file reports level-list flag 0 and completion state 2, where the full build of the first
  // test reports 1 and 1, and it holds only the built blocks, ordered by J then G.
  EXPECT_EQ(file.m_nLevelListFlag, 0);
  EXPECT_EQ(file.m_nCompletionState, 2);
  ASSERT_EQ(file.m_nBlocks, 3);
  EXPECT_EQ(file.m_addresses[0].key.J, 0);
  EXPECT_EQ(file.m_addresses[1].key.G, 4);
  EXPECT_EQ(file.m_addresses[2].key.G, 5);
}

// Blocks diagonalised on several threads give the file and the fit
// energies of one thread, byte for byte.
TEST_F(EigenVectorBuilder, FilesAndFitEnergiesDoNotDependOnTheThreads) {
  ScopedRecordingSink sink;
  // Reads a whole file as bytes, for exact comparison.
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<std::vector<double>> energies;
  // One thread runs first, so t1.egn and t1-fit.egn exist when the runs with 3 and 8 threads are
  // compared with them.
  for (int threads : {1, 3, 8}) {
    EigenVectorBuildOptions options;
    options.threads = threads;
    const std::string name = "t" + std::to_string(threads);
    ASSERT_EQ(BuildPolyad(1, Fixture("eigvec_upper.mte"), Temp(name + ".egn"), options), 1);
    std::vector<LEVEL> levels(4);
    const LevelLabel labels[4] = {LevelLabel::Make(1, 0, 1, 1), LevelLabel::Make(1, 1, 4, 2),
                                  LevelLabel::Make(1, 2, 3, 1), LevelLabel::Make(1, 2, 5, 3)};
    for (int i = 0; i < 4; ++i) levels[i].m_label = labels[i];
    // A second build, in fit mode over J 0 to 2, fills the four levels' energies.
    ASSERT_EQ(BuildPolyad(1, Fixture("eigvec_upper.mte"), Temp(name + "-fit.egn"), options, 0, 2, levels.data(), 4), 1);
    energies.emplace_back();
    for (const LEVEL& level : levels) energies.back().push_back(level.m_dEnergy);
    if (threads > 1) {
      EXPECT_EQ(bytes(Temp(name + ".egn")), bytes(Temp("t1.egn"))) << threads;
      EXPECT_EQ(bytes(Temp(name + "-fit.egn")), bytes(Temp("t1-fit.egn"))) << threads;
      // The energies must be equal bit for bit, not within a tolerance.
      EXPECT_EQ(energies.back(), energies.front()) << threads;
    }
  }
  // Level (1, 1, 4, 2) must have been matched, so the equal energies are not all the untouched -1.
  EXPECT_NE(energies.front()[1], -1.0);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(EigenVectorBuilder, FailuresKeepThePreviousFile) {
  const std::string egn = Temp("lower.egn");
  // The target starts as a one-word text file; each failing build must leave that word in place.
  std::ofstream(egn) << "previous";

  // Indices of a record outside its block.
  const std::string bad = Temp("bad.mte");
  {
    CMatrElmFile in;
    in.m_strFileName = Fixture("eigvec_lower.mte");
    ASSERT_EQ(in.OpenMatrElmFile(), 1);
    ASSERT_EQ(in.LoadMatrElmParameters(), 1);
    ASSERT_EQ(in.LoadMatrElmFunctions(), 1);
    MatrElmFileWriter writer;
    ASSERT_TRUE(writer.Create(bad, "Td", 1));
    std::vector<MatrElmRecord> body;
    std::vector<MatrElmRefer> refer;
    for (const MatrElmBlockAddress& a : in.m_addresses) {
      ASSERT_TRUE(in.LoadMatrElm(a.key, &body) && in.LoadMatrElmRefer(a.key, &refer));
      // Column 2 is outside block (J 1, G 3), whose two functions have columns 0 and 1; every
      // other block is copied unchanged.
      if (a.key.J == 1 && a.key.G == 3) body[0].column = 2;  // a block of two functions
      ASSERT_TRUE(writer.WriteBlock(a.key, a.firstFunction, a.endFunction, 0, 0, body, refer));
    }
    ASSERT_TRUE(writer.Finish(in.m_parameters, in.m_functions, nullptr));
  }
  // A matrix element that is not a number.
  const std::string notNumber = Temp("nan.mte");
  {
    CMatrElmFile in;
    in.m_strFileName = Fixture("eigvec_lower.mte");
    ASSERT_EQ(in.OpenMatrElmFile(), 1);
    ASSERT_EQ(in.LoadMatrElmParameters(), 1);
    ASSERT_EQ(in.LoadMatrElmFunctions(), 1);
    MatrElmFileWriter writer;
    ASSERT_TRUE(writer.Create(notNumber, "Td", 1));
    std::vector<MatrElmRecord> body;
    std::vector<MatrElmRefer> refer;
    for (const MatrElmBlockAddress& a : in.m_addresses) {
      ASSERT_TRUE(in.LoadMatrElm(a.key, &body) && in.LoadMatrElmRefer(a.key, &refer));
      // The first record of every J 0 block becomes NaN.
      if (a.key.J == 0) body[0].value = std::numeric_limits<double>::quiet_NaN();
      ASSERT_TRUE(writer.WriteBlock(a.key, a.firstFunction, a.endFunction, 0, 0, body, refer));
    }
    ASSERT_TRUE(writer.Finish(in.m_parameters, in.m_functions, nullptr));
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case gives the matrix-element file, the last J, the flags (empty in the first three
  // cases) and the one message expected. In "value too large", 1.7e308 times the element 2.4703 is
  // about 4.2e308, above the largest double of about 1.8e308.
  struct Case {
    const char* name;
    std::string mte;
    int lastJ;
    std::vector<Flag> flags;
    std::string message;
  } cases[] = {
      {"block missing", Fixture("eigvec_lower.mte"), 3, {}, "Matrix Element " + Fixture("eigvec_lower.mte") + "\n"},
      {"index outside the block",
       bad,
       2,
       {},
       "Not enough allocated memory. Increase parameter BLOCK MSIZE(NFun>MSIZE)\n"},
      // A matrix element that is no number is the file's fault; a value
      // that is none, or that makes an element overflow, the parameter
      // set's, which the message names with the operator.
      {"matrix element not a number",
       notNumber,
       2,
       {},
       "Fatal Error Block 'PJG 0 0 A1' of file '" + notNumber + "' holds a value that is not a number\n"},
      {"value not a number",
       Fixture("eigvec_lower.mte"),
       2,
       {{1, nan}, {2, 0.5}, {3, 7.0}, {5, -3.0}},
       "Fatal Error The value nan of operator 4 in the parameter set is not a finite number (in block 'PJG 0 0 A1' "
       "of file '" +
           Fixture("eigvec_lower.mte") + "'). Correct the value, then calculate again.\n"},
      {"value too large",
       Fixture("eigvec_lower.mte"),
       2,
       {{1, 1.7e308}, {2, 0.5}, {3, 7.0}, {5, -3.0}},
       "Fatal Error The value 1.7e+308 of operator 4 in the parameter set is too large: times its matrix element "
       "2.4703 in block 'PJG 0 0 A1' of file '" +
           Fixture("eigvec_lower.mte") + "' it is not a finite number. Correct the value, then calculate again.\n"},
      {"values too large together",
       Fixture("eigvec_lower.mte"),
       2,
       {{1, 6e307}, {2, 6e307}, {1, 6e307}, {1, 6e307}},
       "Fatal Error The values of the parameter set are too large: with operator 2 (value 6e+307) the matrix element "
       "in block 'PJG 0 0 A1' of file '" +
           Fixture("eigvec_lower.mte") +
           "' sums to a number that is not finite (1.48218e+308 before it). Correct the values, then calculate "
           "again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedRecordingSink sink;
    // Every case must return kEigenBuildIncomplete and report exactly one message, equal to the
    // expected text.
    EXPECT_EQ(BuildPolyad(0, c.mte, egn, {}, 0, c.lastJ, nullptr, 0, nullptr, c.flags), kEigenBuildIncomplete);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last(), c.message);
    // Reading the first word shows that the previous file was neither replaced nor truncated.
    std::ifstream in(egn);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "previous");
    // The directory must still hold only the two inputs made above and the target, so no temporary
    // output is left.
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.mte", "lower.egn", "nan.mte"}));
  }
}

}  // namespace
}  // namespace eigvec_model
