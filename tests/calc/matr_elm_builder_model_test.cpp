// Matrix-element files of model Hamiltonians against closed forms: the
// eigenvalues of the blocks that the eigenvector builder assembles from a
// built file, for a rigid rotor (J^2 and J^4 scalars, the rank-2 symmetric
// top term, the rank-4 cubic term) and for harmonic vibrations of one and of
// two modes, degenerate ones included.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cubic_rotor_reference.h"
#include "matr_elm_builder_support.h"
#include "operators/tree_walks.h"
#include "platform/recording_sink.h"

namespace {

using namespace mte_test;

// Builds the matrix elements of a polyad and returns the eigenvalues of its
// blocks for the values `value` gives the operators (by their texts).
BlockEigenvalues Spectrum(Workspace& ws, const std::string& name, int P, int jMax,
                          const std::function<double(const std::string&)>& value) {
  const std::string par = ws.File(name + ".par"), fun = ws.File(name + ".fun"), mte = ws.File(name + ".mte");
  EXPECT_EQ(BuildMatrElmFile(2, 0, 1, par, fun, fun, 1, mte), 1);
  EXPECT_TRUE(SetValues(par, [&value](int, const std::string& text) { return value(text); }));
  BlockEigenvalues spectrum;
  EXPECT_TRUE(PolyadEigenvalues(mte, par, ws.File(name + ".egn"), P, 0, jMax, spectrum));
  return spectrum;
}

void ExpectBlock(const BlockEigenvalues& spectrum, int J, int G, std::vector<double> expected, double tolerance) {
  std::sort(expected.begin(), expected.end());
  auto it = spectrum.find({J, G});
  const std::vector<double> none;
  const std::vector<double>& actual = it == spectrum.end() ? none : it->second;
  ASSERT_EQ(actual.size(), expected.size()) << "J=" << J << " G=" << G;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "J=" << J << " G=" << G << " level " << i;
}

constexpr const char* kJ2 = "R 2( 0, 0A1) V(00A1 00A1)A1";
constexpr const char* kJ4 = "R 4( 0, 0A1) V(00A1 00A1)A1";
constexpr const char* kRank2 = "R 2( 2, 0A1) V(00A1 00A1)A1";

// C3v ground state of one E mode: the scalars give B J(J+1) and D (J(J+1))^2
// exactly; the rank-2 K = 0 term gives c (3k^2 - J(J+1)) with the C3v
// symmetry of each |k|: 0 -> A1 (J even) or A2 (J odd), a multiple of 3 ->
// A1 and A2, any other -> E.
TEST(MatrElmBuilderModel, C3vRigidRotor) {
  Workspace ws;
  ASSERT_TRUE(ws.BuildTables("C3v", 4, 6, 2));
  const auto pattern = Pattern({1000.0}, {3}, 1500.0, 300.0);
  const int jMax = 6;
  ASSERT_TRUE(WriteFunctionFile(ws.File("p0.fun"), pattern, 0, jMax));
  ASSERT_TRUE(WriteHamiltonianFile(ws.File("p0.par"), pattern, {{0, 2}}));

  const double B = 5.25, D = -1.5e-3;
  const auto scalars = Spectrum(ws, "p0", 0, jMax, [&](const std::string& t) {
    return t == kJ2 ? B : t == kJ4 ? D : 0.0;
  });
  for (int J = 0; J <= jMax; ++J) {
    const double x = J * (J + 1.0);
    for (int G = 1; G <= 3; ++G) {
      auto it = scalars.find({J, G});
      if (it == scalars.end()) continue;
      for (double e : it->second) EXPECT_NEAR(e, B * x + D * x * x, 1e-9) << "J=" << J << " G=" << G;
    }
  }

  const auto top = Spectrum(ws, "p0", 0, jMax, [](const std::string& t) { return t == kRank2 ? 1.0 : 0.0; });
  ASSERT_TRUE(top.count({1, 3}));
  const double c = top.at({1, 3}).at(0);  // J = 1, |k| = 1: 3 - 2 = 1
  EXPECT_GT(std::fabs(c), 0.1);
  for (int J = 0; J <= jMax; ++J) {
    std::vector<double> byIrrep[4];
    for (int k = 0; k <= J; ++k) {
      const double e = c * (3.0 * k * k - J * (J + 1.0));
      if (k == 0)
        byIrrep[J % 2 ? 2 : 1].push_back(e);
      else if (k % 3 == 0) {
        byIrrep[1].push_back(e);
        byIrrep[2].push_back(e);
      } else {
        byIrrep[3].push_back(e);
      }
    }
    for (int G = 1; G <= 3; ++G) ExpectBlock(top, J, G, byIrrep[G], 1e-9);
  }
}

// One mode of a diatomic molecule (group A1g, group number 5: rotational
// factors in closed form, no K symbols): v = 1 has the levels
// w + (B + alpha) J(J+1) + D (J(J+1))^2.
TEST(MatrElmBuilderModel, DiatomicRotor) {
  Workspace ws;
  ASSERT_EQ(BuildParticularTable(kTable6G, "A1g", ""), 1);
  ASSERT_EQ(BuildParticularTable(kTableY, "A1g", "4 4 1"), 1);
  ASSERT_TRUE(ws.UseGroup("A1g"));
  g_pCurrentGroup->NumberOfGroup = 5;  // as the pattern set-up leaves a one-mode A1g pattern
  const auto pattern = Pattern({2000.0}, {1}, 4500.0, 300.0);
  const int jMax = 6;
  ASSERT_TRUE(WriteFunctionFile(ws.File("p1.fun"), pattern, 1, jMax));
  ASSERT_TRUE(WriteHamiltonianFile(ws.File("p1.par"), pattern, {{0, 2}, {1, 2}}));
  const double w = 2143.2, B = 1.93, D = -6.1e-6, alpha = -0.0175;
  const auto levels = Spectrum(ws, "p1", 1, jMax, [&](const std::string& t) {
    if (t == "R 2( 2, 0A1g) V(0A1g 0A1g)A1g") return B;
    if (t == "R 4( 4, 0A1g) V(0A1g 0A1g)A1g") return D;
    if (t == "R 0( 0, 0A1g) V(1A1g 1A1g)A1g") return w;
    if (t == "R 2( 2, 0A1g) V(1A1g 1A1g)A1g") return alpha;
    return 0.0;
  });
  for (int J = 0; J <= jMax; ++J) {
    const double x = J * (J + 1.0);
    ExpectBlock(levels, J, 1, {w + (B + alpha) * x + D * x * x}, 1e-9);
  }
}

// Td ground state: the rank-4 cubic term splits each J as Jx^4 + Jy^4 + Jz^4
// does (tests/reference/cubic_rotor.py), symmetry by symmetry, up to one
// factor per J.
TEST(MatrElmBuilderModel, TdCubicRotor) {
  Workspace ws;
  const int jMax = 8;
  ASSERT_TRUE(ws.BuildTables("Td", 4, jMax, 2));
  const auto pattern = Pattern({1306.0}, {5}, 1500.0, 300.0);
  ASSERT_TRUE(WriteFunctionFile(ws.File("p0.fun"), pattern, 0, jMax));
  ASSERT_TRUE(WriteHamiltonianFile(ws.File("p0.par"), pattern, {{0, 2}}));
  const auto cubic = Spectrum(ws, "p0", 0, jMax,
                              [](const std::string& t) { return t == "R 4( 4, 0A1) V(0000A1 0000A1)A1" ? 1.0 : 0.0; });
  cubic_rotor::ExpectCubicRotorLevels(cubic, jMax);
}

// Harmonic terms: with only the number operators of the modes, every level
// is sum_i w_i v_i of its basis function, in every (J, G) block, for
// nondegenerate, doubly and triply degenerate modes and trees of two modes.
struct HarmonicCase {
  const char* name;
  const char* group;
  std::vector<double> wavenumbers;
  std::vector<int> irreps;
  double maximum;
  int polyad;
  std::vector<std::pair<int, int>> polyadOrders;
  std::vector<std::string> numberOperators;  // one per mode
};

void PrintTo(const HarmonicCase& c, std::ostream* os) { *os << c.name; }

class MatrElmBuilderHarmonic : public ::testing::TestWithParam<HarmonicCase> {};

TEST_P(MatrElmBuilderHarmonic, LevelsAreSumsOfQuanta) {
  const HarmonicCase& h = GetParam();
  Workspace ws;
  ASSERT_TRUE(ws.BuildTables(h.group, 3, 3, 4));
  const auto pattern = Pattern(h.wavenumbers, h.irreps, h.maximum, 300.0);
  const int jMax = 2;
  ASSERT_TRUE(WriteFunctionFile(ws.File("p.fun"), pattern, h.polyad, jMax));
  ASSERT_TRUE(WriteHamiltonianFile(ws.File("p.par"), pattern, h.polyadOrders));
  const double omega[2] = {1000.0, 137.0};
  const auto spectrum = Spectrum(ws, "p", h.polyad, jMax, [&](const std::string& t) {
    for (size_t m = 0; m < h.numberOperators.size(); ++m)
      if (t == h.numberOperators[m]) return omega[m];
    return 0.0;
  });

  // The expected levels of each block from the quanta of its functions.
  COperatorSet functions;
  ASSERT_TRUE(ReadWithValues(ws.File("p.fun"), functions));
  std::map<std::pair<int, int>, std::vector<double>> expected;
  for (const TensorOperator& f : functions.pTensors) {
    std::vector<int> leaves;
    if (functions.NumberVibrMods >= 2)
      ASSERT_TRUE(CollectTreeLeaves(functions.TreeOf(f), 0, leaves));
    else
      leaves.push_back(f.tree - 1);
    double e = 0.0;
    for (size_t m = 0; m < leaves.size(); ++m)
      e += omega[m] * VibWordPower(functions.pLeaves[static_cast<size_t>(leaves[m])].first);
    expected[{f.J(), f.G()}].push_back(e);
  }
  ASSERT_FALSE(expected.empty());
  for (const auto& [block, levels] : expected) ExpectBlock(spectrum, block.first, block.second, levels, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MatrElmBuilderHarmonic,
    ::testing::Values(
        // One E mode: v = 2 has l = 0 (A1) and l = 2 (E).
        HarmonicCase{"C3vE", "C3v", {1000.0}, {3}, 2500.0, 2, {{0, 0}, {1, 2}}, {"R 0( 0, 0A1) V(10E  10E )A1"}},
        // A1 and E in C3v, polyad 2: (2,0), (1,1), (0,2).
        HarmonicCase{"C3vA1E",
                     "C3v",
                     {1000.0, 1050.0},
                     {1, 3},
                     2200.0,
                     2,
                     {{0, 0}, {1, 1}},
                     {"R 0( 0, 0A1) V((1A1 1A1)A1(00A1 00A1)A1)A1", "R 0( 0, 0A1) V((0A1 0A1)A1(10E  10E )A1)A1"}},
        // One F2 mode of Td, v = 2: A1, E and F2.
        HarmonicCase{"TdF2", "Td", {1306.0}, {5}, 2700.0, 2, {{0, 0}, {1, 2}}, {"R 0( 0, 0A1) V(1000F2 1000F2)A1"}},
        // E and F2 of Td, polyad 2: trees whose roots are E, F1 and F2.
        HarmonicCase{
            "TdEF2",
            "Td",
            {1534.0, 1306.0},
            {3, 5},
            3100.0,
            2,
            {{0, 0}, {1, 1}},
            {"R 0( 0, 0A1) V((10E  10E )A1(0000A1 0000A1)A1)A1", "R 0( 0, 0A1) V((00A1 00A1)A1(1000F2 1000F2)A1)A1"}}),
    [](const ::testing::TestParamInfo<HarmonicCase>& info) { return std::string(info.param.name); });

// The block walk computes each pair of vibrational states once, in the
// order of their tree numbers, and the eigenvector builder fills the other
// triangle from it. Numbering the trees of the basis functions backwards
// computes the other triangle instead: a Hamiltonian with every operator
// (couplings between states included) must keep its levels.
void ReverseTrees(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<size_t> treeLines;
  for (size_t i = 6; i < lines.size(); ++i)
    if (lines[i].size() > 8 && lines[i].compare(6, 3, " V(") == 0) treeLines.push_back(i);
  const int n = static_cast<int>(treeLines.size());
  std::vector<std::string> trees;
  for (size_t i : treeLines) trees.push_back(lines[i].substr(6));
  for (int k = 0; k < n; ++k) lines[treeLines[static_cast<size_t>(k)]] = FormatString("%6d", k + 1) + trees[n - 1 - k];
  for (size_t i = 6; i < lines.size(); ++i) {
    const size_t v = lines[i].find(" V(");
    if (v == std::string::npos || v == 6) continue;
    const int tree = std::stoi(lines[i].substr(v + 3, 6));
    lines[i].replace(v + 3, 6, FormatString("%6d", n + 1 - tree));
  }
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << "\n";
}

TEST(MatrElmBuilderModel, EitherTriangleGivesTheSameLevels) {
  struct Case {
    const char* group;
    std::vector<double> wavenumbers;
    std::vector<int> irreps;
    double maximum;
  } cases[] = {{"C3v", {1000.0, 1050.0}, {1, 3}, 2200.0}, {"Td", {1534.0, 1306.0}, {3, 5}, 3100.0}};
  for (const Case& c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.BuildTables(c.group, 4, 3, 4));
    const auto pattern = Pattern(c.wavenumbers, c.irreps, c.maximum, 300.0);
    const int jMax = 3;
    ASSERT_TRUE(WriteFunctionFile(ws.File("a.fun"), pattern, 2, jMax));
    ASSERT_TRUE(WriteFunctionFile(ws.File("b.fun"), pattern, 2, jMax));
    ReverseTrees(ws.File("b.fun"));
    ASSERT_TRUE(WriteHamiltonianFile(ws.File("a.par"), pattern, {{0, 2}, {1, 2}, {2, 2}}));
    auto value = [](const std::string& t) {
      const double v = std::sin(static_cast<double>(std::hash<std::string>{}(t) % 1000));
      return t.rfind("R 0( 0, 0A1)", 0) == 0 ? 1000.0 + 100.0 * v : v;
    };
    const auto a = Spectrum(ws, "a", 2, jMax, value);
    std::filesystem::copy_file(ws.File("a.par"), ws.File("b.par"));
    const auto b = Spectrum(ws, "b", 2, jMax, value);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [block, levels] : a) ExpectBlock(b, block.first, block.second, levels, 1e-8);
  }
}

// A fundamental band with the lowest-order dipole parameter alone: summed
// over the basis functions of a (J upper, J lower) pair, each block counted
// with the dimension of its symmetry, the squared elements follow the
// rank-1 sum rule (2 J_u + 1)(2 J_l + 1), the same for the P, Q and R
// branches, and the Q branch of J = 0 vanishes.
struct BandCase {
  const char* name;
  const char* group;
  double wavenumber;
  int irrep;
  const char* dipole;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class MatrElmBuilderBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(MatrElmBuilderBand, RankOneSumRule) {
  const BandCase& c = GetParam();
  Workspace ws;
  const int jMax = 5;
  ASSERT_TRUE(ws.BuildTables(c.group, 2, jMax, 2));
  const auto pattern = Pattern({c.wavenumber}, {c.irrep}, 1.5 * c.wavenumber, 300.0);
  ASSERT_TRUE(WriteFunctionFile(ws.File("p0.fun"), pattern, 0, jMax));
  ASSERT_TRUE(WriteFunctionFile(ws.File("p1.fun"), pattern, 1, jMax));
  ASSERT_TRUE(WriteTransitionFile(ws.File("t.par"), pattern, 0, 1, 1));
  ASSERT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("t.par"), ws.File("p0.fun"), ws.File("p1.fun"), 4, ws.File("t.mte")), 1);

  CMatrElmFile file;
  file.m_strFileName = ws.File("t.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  ASSERT_EQ(file.LoadMatrElmParameters(), 1);
  const auto texts = OperatorTexts(file.m_parameters);
  const auto found = std::find(texts.begin(), texts.end(), c.dipole);
  ASSERT_NE(found, texts.end());
  const int op = static_cast<int>(found - texts.begin());
  std::map<std::pair<int, int>, double> strength;  // (J upper, J lower)
  for (const MatrElmBlockAddress& a : file.m_addresses) {
    std::vector<MatrElmRecord> body;
    ASSERT_NE(file.LoadMatrElm(a.key, &body), nullptr);
    double& s = strength[{a.key.upperJ, a.key.J}];
    const int dimension = g_pCurrentGroup->Irrep(a.key.upperG).Space;
    for (const MatrElmRecord& r : body)
      if (r.operatorIndex == op) s += dimension * r.value * r.value;
  }
  file.CloseMatrElmFile();
  const double unit = strength.at({1, 0}) / 3.0;
  EXPECT_GT(unit, 0.0);
  for (const auto& [pair, s] : strength) {
    const double expected =
        pair.first == 0 && pair.second == 0 ? 0.0 : unit * (2 * pair.first + 1) * (2 * pair.second + 1);
    EXPECT_NEAR(s, expected, 1e-10 * unit) << "Ju=" << pair.first << " Jl=" << pair.second;
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, MatrElmBuilderBand,
                         ::testing::Values(BandCase{"C3vParallel", "C3v", 1000.0, 1, "R 0( 0, 0A1) V(0A1 1A1)A1"},
                                           BandCase{"C3vPerpendicular", "C3v", 1000.0, 3,
                                                    "R 0( 0, 0A1) V(00A1 10E )E "},
                                           BandCase{"TdF2", "Td", 1306.0, 5, "R 0( 0, 0A1) V(0000A1 1000F2)F2"}),
                         [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

}  // namespace
