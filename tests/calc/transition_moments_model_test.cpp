// Transition moments on the model of eigvec_model.py: intensities and
// moments against numpy, the dipole selection rules, observed lines, the
// invariance under a change of phase of basis functions, and refusals.
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "platform/recording_sink.h"
#include "tests/calc/eigen_vector_builder_model.h"

namespace eigvec_model {
namespace {

// Each test starts with both polyads built; the tests below read them as lower.egn and upper.egn.
class TransitionMoments : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The base fixture must be set up first, because building the polyads depends on its state.
    BuildBothPolyads();
  }
  // The blocks of a transition-moment file by key.
  std::map<std::array<int, 6>, std::vector<double>> ReadBlocks(const std::string& path, CEigenVectorFile& file) {
    file.m_strFileName = path;
    std::map<std::array<int, 6>, std::vector<double>> blocks;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // file that fails to open then yields an empty map, and the caller's size checks catch it.
    EXPECT_EQ(file.OpenEigenVectorFile(), 1);
    for (const EigenBlockAddress& a : file.m_addresses) {
      std::vector<double> block;
      EXPECT_NE(file.LoadEigenVector(a.key, &block), nullptr);
      // The key is lower P, J, G followed by upper P, J, G. The std::map sorts these six ints
      // lexicographically, so begin() holds the pair with the smallest lower P, then lower J, and
      // so on.
      blocks[{a.key.P, a.key.J, a.key.G, a.key.upperP, a.key.upperJ, a.key.upperG}] = block;
    }
    return blocks;
  }
};

TEST_F(TransitionMoments, IntensitiesAndMomentsAgreeWithNumpy) {
  ScopedRecordingSink sink;
  // With no J limit and no observed lines, the transition file should hold every dipole-allowed
  // pair of blocks. No message may be reported.
  ASSERT_EQ(BuildTransition(Temp("lower.egn"), Temp("upper.egn"), Fixture("eigvec_transition.mte"), Temp("t.tir")), 1);
  EXPECT_EQ(sink->Count(), 0u);
  CEigenVectorFile file;
  const auto blocks = ReadBlocks(Temp("t.tir"), file);
  EXPECT_EQ(file.m_nKind, 4);
  EXPECT_EQ(file.m_nFirstJ, 0);
  EXPECT_EQ(file.m_nLastJ, 2);
  EXPECT_EQ(file.m_nLevelListFlag, 1);
  EXPECT_EQ(file.m_nCompletionState, 1);
  // The operators must be loaded before the function tensors and stored parameters can be read.
  ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
  EXPECT_EQ(file.m_upperFunctions.pTensors[0].order(), 1);
  const COperatorSet stored = StoredParameters(file);
  ASSERT_TRUE(stored.HasValues());
  EXPECT_EQ(stored.pValues[0], model_.dipole[2].value);

  // Every pair numpy formed with levels on both sides, and no other.
  std::set<std::array<int, 6>> expectedPairs;
  // The largest numpy intensity sets one absolute tolerance for all lines. This keeps near-zero
  // intensities from being held to a relative bound they cannot meet.
  double largest = 0.0;
  for (const Line& l : model_.lines) {
    // Lower blocks come from polyad 0 and upper blocks from polyad 1, so both polyad fields are
    // fixed.
    expectedPairs.insert({0, l.lowerJ, l.lowerG, 1, l.upperJ, l.upperG});
    largest = std::max(largest, l.intensity);
  }
  std::set<std::array<int, 6>> pairs;
  for (const auto& [key, block] : blocks) pairs.insert(key);
  EXPECT_EQ(pairs, expectedPairs);

  int zero = 0;
  for (const Line& l : model_.lines) {
    // Each block holds 2·nl·nu doubles. The first nl·nu are intensities and the next nl·nu are
    // moments, both at n·nl + m, where n is the upper level and m the lower. For example, with nl
    // = 3, nu = 2, n = 1, m = 2, the intensity is at 5 and the moment at 6 + 5 = 11.
    const std::vector<double>& block = blocks.at({0, l.lowerJ, l.lowerG, 1, l.upperJ, l.upperG});
    const size_t nl = model_.eigenvalues.at({0, l.lowerJ, l.lowerG}).size();
    const size_t nu = model_.eigenvalues.at({1, l.upperJ, l.upperG}).size();
    ASSERT_EQ(block.size(), 2 * nl * nu);
    const double intensity = block[l.n * nl + l.m], moment = block[nu * nl + l.n * nl + l.m];
    EXPECT_NEAR(intensity, l.intensity, 1e-10 * largest);
    // Only the magnitude is compared, because an eigenvector is fixed only up to sign. The 1e-30
    // keeps the tolerance above zero when numpy's moment is exactly 0.
    EXPECT_NEAR(std::abs(moment), l.moment, 1e-10 * l.moment + 1e-30);
    // An upper level below the lower one must give exact zeros, not merely small values.
    if (l.intensity == 0) {
      ++zero;  // the upper level lies below the lower one
      EXPECT_EQ(intensity, 0.0);
      EXPECT_EQ(moment, 0.0);
    }
  }
  // The model must contain at least one such pair, or the branch above would test nothing.
  EXPECT_GT(zero, 0);
}

TEST_F(TransitionMoments, LowerJBeyondItsMaximumIsNeverFormed) {
  ScopedRecordingSink sink;
  // The extra argument 1 caps the lower J at 1.
  ASSERT_EQ(BuildTransition(Temp("lower.egn"), Temp("upper.egn"), Fixture("eigvec_transition.mte"), Temp("t.tir"), 1),
            1);
  CEigenVectorFile file;
  const auto blocks = ReadBlocks(Temp("t.tir"), file);
  // Several lines can share a block pair, so expected counts distinct pairs with lower J ≤ 1, not
  // lines.
  size_t expected = 0;
  std::set<std::array<int, 6>> seen;
  for (const Line& l : model_.lines)
    if (l.lowerJ <= 1) seen.insert({0, l.lowerJ, l.lowerG, 1, l.upperJ, l.upperG});
  expected = seen.size();
  EXPECT_EQ(blocks.size(), expected);
  for (const auto& [key, block] : blocks) EXPECT_LE(key[1], 1);
}

TEST_F(TransitionMoments, ObservedLinesGetTheirIntensities) {
  ScopedRecordingSink sink;
  const Line& a = model_.lines.front();
  const Line& b = model_.lines.back();
  // Level indices in a label are 1-based, hence n + 1 and m + 1. lowerP defaults to 0, the lower
  // polyad.
  auto line = [](int lowerJ, int lowerG, int upperJ, int upperG, int n, int m, int lowerP = 0) {
    CIdentification id;
    id.m_upper = LevelLabel::Make(1, upperJ, upperG, n + 1);
    id.m_lower = LevelLabel::Make(lowerP, lowerJ, lowerG, m + 1);
    return id;
  };
  // Sorted by block; a line of another transition and a level beyond its
  // block among them.
  std::vector<CIdentification> lines = {
      line(a.lowerJ, a.lowerG, a.upperJ, a.upperG, a.n, a.m, -1),
      line(a.lowerJ, a.lowerG, a.upperJ, a.upperG, a.n, a.m),
      line(a.lowerJ, a.lowerG, a.upperJ, a.upperG, a.n, 9),
      line(b.lowerJ, b.lowerG, b.upperJ, b.upperG, b.n, b.m),
  };
  // Passing the lines means blocks are written only for pairs that hold one of them, and each
  // matched line gets its calculated intensity.
  ASSERT_EQ(
      BuildTransition(Temp("lower.egn"), Temp("upper.egn"), Fixture("eigvec_transition.mte"), Temp("t.tir"), 2, &lines),
      1);
  EXPECT_EQ(sink->Count(), 0u);
  // Three lines are left at -1: the one whose lower polyad is -1, and the one whose lower level 10
  // lies beyond its block.
  EXPECT_EQ(lines[0].m_fCalcIntensity, -1.0f);  // untouched
  EXPECT_FLOAT_EQ(lines[1].m_fCalcIntensity, static_cast<float>(a.intensity));
  EXPECT_EQ(lines[2].m_fCalcIntensity, -1.0f);
  EXPECT_FLOAT_EQ(lines[3].m_fCalcIntensity, static_cast<float>(b.intensity));

  CEigenVectorFile file;
  const auto blocks = ReadBlocks(Temp("t.tir"), file);
  EXPECT_EQ(file.m_nLevelListFlag, 1);
  EXPECT_EQ(file.m_nCompletionState, 1);
  // Two blocks here also shows that the first and last lines fall in different block pairs.
  ASSERT_EQ(blocks.size(), 2u);  // only the pairs that hold lines
  EXPECT_EQ(blocks.begin()->first, (std::array<int, 6>{0, a.lowerJ, a.lowerG, 1, a.upperJ, a.upperG}));
}

TEST_F(TransitionMoments, PhaseOfBasisFunctionsChangesNoObservable) {
  // Functions 3 of the lower polyad and 5 of the upper one change sign: every
  // element that joins one of them to another function changes sign.
  ScopedRecordingSink sink;
  // Returns a predicate for RewriteMatrElmFile. first maps each block to the global index of its
  // first function, and local = function - first. In a polyad file, an element changes sign when
  // exactly one of row and column is the function; the diagonal element is untouched because (-1)²
  // = 1. In a transition file, rows count lower functions and columns upper ones. For example,
  // with function 3 and a first function of 2, local = 1: record (1, 0) flips, but (1, 1) in a
  // polyad file does not.
  auto flipped = [](const std::string& mte, int polyad, bool transition, int function) {
    CMatrElmFile in;
    in.m_strFileName = mte;
    EXPECT_EQ(in.OpenMatrElmFile(), 1);
    std::map<std::array<int, 3>, int> first;
    for (const MatrElmBlockAddress& a : in.m_addresses) {
      if (!transition)
        first[{a.key.P, a.key.J, a.key.G}] = a.firstFunction;
      else if (polyad == 0)
        first[{a.key.P, a.key.J, a.key.G}] = a.firstFunction;
      else
        first[{a.key.upperP, a.key.upperJ, a.key.upperG}] = a.firstUpperFunction;
    }
    return [=](const BlockKey& key, const MatrElmRecord& r) {
      const bool upperSide = transition && polyad == 1;
      const std::array<int, 3> block =
          upperSide ? std::array<int, 3>{key.upperP, key.upperJ, key.upperG} : std::array<int, 3>{key.P, key.J, key.G};
      const auto at = first.find(block);
      // Blocks missing from the map, or whose first function is negative, are left as they are.
      if (at == first.end() || at->second < 0) return false;
      const int local = function - at->second;
      if (!transition) return (r.row == local) != (r.column == local);
      return upperSide ? r.column == local : r.row == local;
    };
  };
  ASSERT_TRUE(RewriteMatrElmFile(Fixture("eigvec_lower.mte"), Temp("lower_f.mte"),
                                 flipped(Fixture("eigvec_lower.mte"), 0, false, 3)));
  ASSERT_TRUE(RewriteMatrElmFile(Fixture("eigvec_upper.mte"), Temp("upper_f.mte"),
                                 flipped(Fixture("eigvec_upper.mte"), 1, false, 5)));
  ASSERT_TRUE(RewriteMatrElmFile(Fixture("eigvec_transition.mte"), Temp("t1.mte"),
                                 flipped(Fixture("eigvec_transition.mte"), 0, true, 3)));
  // The second rewrite reads t1.mte, so the transition file carries both the lower and the upper
  // flip.
  ASSERT_TRUE(RewriteMatrElmFile(Temp("t1.mte"), Temp("t_f.mte"), flipped(Temp("t1.mte"), 1, true, 5)));
  ASSERT_EQ(BuildPolyad(0, Temp("lower_f.mte"), Temp("lower_f.egn")), 1);
  ASSERT_EQ(BuildPolyad(1, Temp("upper_f.mte"), Temp("upper_f.egn")), 1);
  // Baseline transition file, built from the unchanged inputs.
  ASSERT_EQ(BuildTransition(Temp("lower.egn"), Temp("upper.egn"), Fixture("eigvec_transition.mte"), Temp("t.tir")), 1);
  ASSERT_EQ(BuildTransition(Temp("lower_f.egn"), Temp("upper_f.egn"), Temp("t_f.mte"), Temp("t_f.tir")), 1);
  EXPECT_EQ(sink->Count(), 0u);

  // Some elements did change.
  CMatrElmFile a, b;
  a.m_strFileName = Fixture("eigvec_transition.mte");
  b.m_strFileName = Temp("t_f.mte");
  ASSERT_EQ(a.OpenMatrElmFile(), 1);
  ASSERT_EQ(b.OpenMatrElmFile(), 1);
  int changed = 0;
  for (const MatrElmBlockAddress& address : a.m_addresses) {
    std::vector<MatrElmRecord> x, y;
    ASSERT_NE(a.LoadMatrElm(address.key, &x), nullptr);
    ASSERT_NE(b.LoadMatrElm(address.key, &y), nullptr);
    // Records are compared by position, so this relies on each block keeping its record order
    // through the rewrite.
    for (size_t i = 0; i < x.size(); ++i) changed += x[i].value != y[i].value;
  }
  // Guards against the predicate matching almost nothing, which would make the invariance checks
  // below empty.
  EXPECT_GT(changed, 10);

  for (const char* egn : {"lower", "upper"}) {
    CEigenVectorFile original, changedFile;
    original.m_strFileName = Temp(std::string(egn) + ".egn");
    changedFile.m_strFileName = Temp(std::string(egn) + "_f.egn");
    ASSERT_EQ(original.OpenEigenVectorFile(), 1);
    ASSERT_EQ(changedFile.OpenEigenVectorFile(), 1);
    for (const EigenBlockAddress& address : original.m_addresses) {
      std::vector<double> x, y;
      ASSERT_NE(original.LoadEigenVector(address.key, &x), nullptr);
      ASSERT_NE(changedFile.LoadEigenVector(address.key, &y), nullptr);
      // Only the first Functions() values of each block are compared, with a relative tolerance
      // floored at 1.
      for (int k = 0; k < address.Functions(); ++k) EXPECT_NEAR(x[k], y[k], 1e-11 * std::max(1.0, std::abs(x[k])));
    }
  }
  CEigenVectorFile original, changedFile;
  const auto x = ReadBlocks(Temp("t.tir"), original);
  const auto y = ReadBlocks(Temp("t_f.tir"), changedFile);
  ASSERT_EQ(x.size(), y.size());
  for (const auto& [key, block] : x) {
    const std::vector<double>& other = y.at(key);
    ASSERT_EQ(block.size(), other.size());
    double largest = 0.0;
    // Only the first half of each block, the intensities, is compared; the moments in the second
    // half are left out. The 1e-300 keeps the tolerance positive when a block's intensities are
    // all zero.
    for (size_t i = 0; i < block.size() / 2; ++i) largest = std::max(largest, block[i]);
    for (size_t i = 0; i < block.size() / 2; ++i) EXPECT_NEAR(block[i], other[i], 1e-10 * largest + 1e-300);
  }
}

TEST_F(TransitionMoments, RefusalsLeaveThePreviousFile) {
  const std::string tir = Temp("t.tir");
  // "previous" is 8 bytes, so a file size of 8 afterwards shows that a refusal did not touch the
  // file.
  std::ofstream(tir) << "previous";
  // Five weights, one per irrep of the model's group, as the messages below imply.
  const std::int32_t weights[5] = {5, 5, 2, 3, 3};
  struct Case {
    const char* name;
    IntensityConditions conditions;
    std::string message;
  } cases[] = {
      {"zero temperature",
       {0.0, 1000.0, weights},
       "Input error temperature 0 K: it must be above 0; set it in Calculus > Options\n"},
      {"negative partition function",
       {296.0, -1.0, weights},
       "Input error partition function -1: it must be above 0; set it in Calculus > Options\n"},
      {"weights short of the irreps",
       {296.0, 1000.0, std::span(weights, 3)},
       "Wrong nuclear stat weights: '3 weights for 5 irreps'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedRecordingSink sink;
    EXPECT_EQ(BuildTransition(Temp("lower.egn"), Temp("upper.egn"), Fixture("eigvec_transition.mte"), tir, 2, nullptr,
                              c.conditions),
              0);
    // Each refusal must report exactly its own message.
    EXPECT_EQ(sink->Last(), c.message);
    EXPECT_EQ(fs::file_size(tir), 8u);
  }

  // An eigenvector file that lacks an upper block its functions list.
  ScopedRecordingSink sink;
  // Built only up to J = 1, so short.egn has no J = 2 blocks.
  ASSERT_EQ(BuildPolyad(1, Fixture("eigvec_upper.mte"), Temp("short.egn"), {}, 0, 1), 1);
  CEigenVectorFile lower, upper, file;
  lower.m_strFileName = Temp("lower.egn");
  upper.m_strFileName = Temp("short.egn");
  ASSERT_EQ(lower.OpenEigenVectorFile(), 1);
  ASSERT_EQ(upper.OpenEigenVectorFile(), 1);
  ASSERT_EQ(lower.LoadEigenVectorOperators(), 1);
  ASSERT_EQ(upper.LoadEigenVectorOperators(), 1);
  CEigenVectorFile full;
  full.m_strFileName = Temp("upper.egn");
  ASSERT_EQ(full.OpenEigenVectorFile(), 1);
  ASSERT_EQ(full.LoadEigenVectorOperators(), 1);
  // Borrowing the full file's function list makes the upper file claim J = 2 blocks that it lacks,
  // so the build must fail when it looks them up.
  upper.m_functions = full.m_functions;  // lists J = 2 too
  CMatrElmFile matrElm;
  matrElm.m_strFileName = Fixture("eigvec_transition.mte");
  ASSERT_EQ(matrElm.OpenMatrElmFile(), 1);
  ASSERT_EQ(matrElm.LoadMatrElmParameters(), 1);
  COperatorSet given = GivenParameters(matrElm.m_parameters, model_.dipole);
  file.m_strFileName = tir;
  EXPECT_EQ(
      BuildTransitionMomentFile(file, lower, upper, matrElm, given, 0, 1, 0, 2, 2, nullptr, {296.0, 1000.0, weights}),
      0);
  EXPECT_EQ(sink->Last(), "EigenVectors Block 'PJG 1 2 A1' not found in file '" + Temp("short.egn") + "'\n\n");
  EXPECT_EQ(fs::file_size(tir), 8u);
  // Checks that a failed build leaves nothing else in the temporary directory.
  EXPECT_EQ(Files().size(), 4u);  // lower, upper, short and the previous file: no temporary file
}

TEST(DipoleSelection, EveryGroupJoinsEachIrrepToOneWhoseProductHoldsTheDipole) {
  for (const char* name : kAllGroups) {
    SCOPED_TRACE(name);
    UseGroup(name);
    const GROUP_TABLE& group = *g_pCurrentGroup;
    const int C = group.ReprOperatDipMomLaborat;
    for (int G = 1; G <= group.NumberRepr; ++G) {
      // DipoleLowerIrrep must return the smallest irrep whose product with G contains the dipole
      // irrep C. Bit C - 1 of ProductMask stands for irrep C, since irreps are numbered from 1.
      const int partner = DipoleLowerIrrep(group, G);
      ASSERT_GE(partner, 1);
      EXPECT_TRUE((group.ProductMask(G, partner) >> (C - 1)) & 1);
      // No smaller irrep may qualify, so partner is the first match.
      for (int m = 1; m < partner; ++m) EXPECT_FALSE((group.ProductMask(G, m) >> (C - 1)) & 1);
      if (group.Irrep(C).Space == 1) {
        // With a one-dimensional dipole irrep, the relation is symmetric: G's partner has G as its
        // partner.
        EXPECT_EQ(DipoleLowerIrrep(group, partner), G);  // a one-dimensional dipole pairs
      }
    }
  }
}

// The laboratory dipole joins the same species of opposite parity: g and u
// in Oh (A1u), ' and " in D3h (A1"); in Td and C3v (A2) A1 and A2, E and E,
// F1 and F2.
TEST(DipoleSelection, TheLaboratoryDipoleJoinsSpeciesOfOppositeParity) {
  // The rules work on irrep numbers. In Td, with irreps 1 to 5, a + b = 3 gives only 1 and 2, a·b
  // = 9 gives only 3 and 3, and a + b = 9 gives only 4 and 5.
  const std::map<std::string, std::function<bool(int, int)>> rules = {
      {"Oh", [](int a, int b) { return std::abs(a - b) == 5; }},
      {"D3h", [](int a, int b) { return std::abs(a - b) == 3; }},
      {"Td", [](int a, int b) { return a + b == 3 || a * b == 9 || a + b == 9; }},
      {"C3v", [](int a, int b) { return a + b == 3 || a * b == 9; }},
  };
  for (const auto& [name, joined] : rules) {
    SCOPED_TRACE(name);
    UseGroup(name.c_str());
    const GROUP_TABLE& group = *g_pCurrentGroup;
    for (int a = 1; a <= group.NumberRepr; ++a)
      for (int b = 1; b <= group.NumberRepr; ++b) EXPECT_EQ(DipoleJoins(group, a, b), joined(a, b)) << a << " " << b;
    // Irrep numbers outside 1..NumberRepr must give false.
    EXPECT_FALSE(DipoleJoins(group, 0, 1));
    EXPECT_FALSE(DipoleJoins(group, 1, group.NumberRepr + 1));
  }
}

}  // namespace
}  // namespace eigvec_model
