// Conventions that must not change a physical result: the phase files
// (another sign for any vibrational word) and, for Td, the K-symbol
// library's basis of rotational functions (another mixing and sign of each
// multiplicity space above the operators' ranks). Two polyads and the
// transition between them are calculated with the committed data and with
// variants (tests/reference/invariance_data.py); the energy levels and the
// line intensities must agree.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include "calc/transition_moments.h"
#include "matr_elm_builder_support.h"
#include "platform/recording_sink.h"

namespace {

using namespace mte_test;
namespace fs = std::filesystem;

// Describes one test system: point group, the modes' wavenumbers and irreps, the value passed with
// them to Pattern, the lower and upper polyad numbers, the order pairs given to
// WriteHamiltonianFile for each polyad, the order of the transition file and the largest J.
struct Model {
  const char* group;
  std::vector<double> wavenumbers;
  std::vector<int> irreps;
  double maximum;
  int lower, upper;  // polyads
  std::vector<std::pair<int, int>> lowerOrders, upperOrders;
  int dipoleOrder;
  int jMax;
};

// Results of one calculation: the eigenvalues of each block of both polyads, and the intensities
// of each block pair keyed by lower P, J, G then upper P, J, G.
struct Results {
  BlockEigenvalues lower, upper;
  std::map<std::array<int, 6>, std::vector<double>> intensities;  // by block pair, sorted
};

// Values of every operator: a fixed pseudo-random pattern, with the
// harmonic-like diagonal terms (rank 0, K 0, vibrational A1) made large.
double Value(int index, const std::string& text, double scale) {
  // v lies between -scale and scale; for index 0 and scale 0.8, sin(0.4) is about 0.389, so v is
  // about 0.31 and an R 0 diagonal term is about 946.7.
  const double v = scale * std::sin(1.7 * index + 0.4);
  // rfind at position 0 tests whether the text starts with the prefix.
  if (text.rfind("R 0( 0, 0A1)", 0) == 0) return 900.0 + 150.0 * std::fabs(v);
  if (text.rfind("R 2( 0, 0A1)", 0) == 0) return 5.0 + v;
  return v;
}

// Writes the function, Hamiltonian and transition files from one pattern, sets their values,
// builds the three matrix-element files, diagonalises both polyads, builds the intensity file and
// reads it back; every file lives in the workspace, so the tables built there decide the result.
Results Calculate(Workspace& ws, const Model& m) {
  Results results;
  const auto pattern = Pattern(m.wavenumbers, m.irreps, m.maximum, 300.0);
  const std::string lowerFun = ws.File("lower.fun"), upperFun = ws.File("upper.fun");
  EXPECT_TRUE(WriteFunctionFile(lowerFun, pattern, m.lower, m.jMax));
  EXPECT_TRUE(WriteFunctionFile(upperFun, pattern, m.upper, m.jMax));
  EXPECT_TRUE(WriteHamiltonianFile(ws.File("lower.par"), pattern, m.lowerOrders));
  EXPECT_TRUE(WriteHamiltonianFile(ws.File("upper.par"), pattern, m.upperOrders));
  EXPECT_TRUE(WriteTransitionFile(ws.File("t.par"), pattern, m.lower, m.upper, m.dipoleOrder));
  for (const char* name : {"lower.par", "upper.par"})
    EXPECT_TRUE(SetValues(ws.File(name), [](int i, const std::string& t) { return Value(i, t, 0.8); }));
  EXPECT_TRUE(SetValues(ws.File("t.par"), [](int i, const std::string& t) { return 0.1 * std::cos(2.3 * i + 0.1); }));

  EXPECT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("lower.par"), lowerFun, lowerFun, 1, ws.File("lower.mte")), 1);
  EXPECT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("upper.par"), upperFun, upperFun, 1, ws.File("upper.mte")), 1);
  EXPECT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("t.par"), lowerFun, upperFun, 4, ws.File("t.mte")), 1);
  EXPECT_TRUE(PolyadEigenvalues(ws.File("lower.mte"), ws.File("lower.par"), ws.File("lower.egn"), m.lower, 0, m.jMax,
                                results.lower));
  EXPECT_TRUE(PolyadEigenvalues(ws.File("upper.mte"), ws.File("upper.par"), ws.File("upper.egn"), m.upper, 0, m.jMax,
                                results.upper));

  CEigenVectorFile lower, upper, tir;
  for (auto [file, name] : {std::pair{&lower, "lower.egn"}, std::pair{&upper, "upper.egn"}}) {
    file->m_strFileName = ws.File(name);
    EXPECT_EQ(file->OpenEigenVectorFile(), 1);
    EXPECT_EQ(file->LoadEigenVectorOperators(), 1);
    // Each eigenvector file's tensors are ordered by CompareBlockKeys before the transition build
    // uses them, with stable_sort keeping equal keys in file order.
    std::stable_sort(file->m_functions.pTensors.begin(), file->m_functions.pTensors.end(),
                     [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
  }
  CMatrElmFile matrElm;
  matrElm.m_strFileName = ws.File("t.mte");
  EXPECT_EQ(matrElm.OpenMatrElmFile(), 1);
  EXPECT_EQ(matrElm.LoadMatrElmParameters(), 1);
  COperatorSet dipole;
  EXPECT_TRUE(ReadWithValues(ws.File("t.par"), dipole));
  const std::vector<std::int32_t> weights(5, 1);
  const IntensityConditions conditions{296.0, 1000.0, weights};
  tir.m_strFileName = ws.File("t.tir");
  EXPECT_EQ(BuildTransitionMomentFile(tir, lower, upper, matrElm, dipole, m.lower, m.upper, 0, m.jMax, m.jMax, nullptr,
                                      conditions),
            1);
  // All inputs are closed before the written .tir file is opened again through tir.
  matrElm.CloseMatrElmFile();
  lower.CloseEigenVectorFile();
  upper.CloseEigenVectorFile();

  EXPECT_EQ(tir.OpenEigenVectorFile(), 1);
  for (const EigenBlockAddress& a : tir.m_addresses) {
    std::vector<double> data;
    EXPECT_NE(tir.LoadEigenVector(a.key, &data), nullptr);
    // The first Functions() x UpperFunctions() values of a block pair are taken as its
    // intensities; min keeps the copy inside data if data is shorter.
    const size_t n = static_cast<size_t>(a.Functions()) * static_cast<size_t>(a.UpperFunctions());
    std::vector<double> intensities(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size())));
    // Sorting compares each block pair's set of values, independent of their order within the
    // block.
    std::sort(intensities.begin(), intensities.end());
    results.intensities[{a.key.P, a.key.J, a.key.G, a.key.upperP, a.key.upperJ, a.key.upperG}] = intensities;
  }
  tir.CloseEigenVectorFile();
  return results;
}

// Every block must be present in both maps with the same count; levels agree within 1e-9 relative,
// or 1e-9 absolute below 1.
void ExpectSameLevels(const BlockEigenvalues& a, const BlockEigenvalues& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [block, levels] : a) {
    ASSERT_TRUE(b.count(block));
    const auto& other = b.at(block);
    ASSERT_EQ(levels.size(), other.size());
    for (size_t i = 0; i < levels.size(); ++i)
      EXPECT_NEAR(levels[i], other[i], 1e-9 * std::max(1.0, std::fabs(levels[i])))
          << "J=" << block.first << " G=" << block.second;
  }
}

void ExpectSameResults(const Results& a, const Results& b) {
  ExpectSameLevels(a.lower, b.lower);
  ExpectSameLevels(a.upper, b.upper);
  ASSERT_EQ(a.intensities.size(), b.intensities.size());
  double largest = 0.0;
  int lines = 0;
  for (const auto& [block, values] : a.intensities)
    for (double v : values) {
      largest = std::max(largest, std::fabs(v));
      lines += v > 0.0;
    }
  // More than ten positive values are required, so the comparison cannot pass on blocks that hold
  // no lines.
  EXPECT_GT(lines, 10);
  for (const auto& [block, values] : a.intensities) {
    ASSERT_TRUE(b.intensities.count(block));
    const auto& other = b.intensities.at(block);
    ASSERT_EQ(values.size(), other.size());
    // The tolerance is 1e-9 of the largest intensity anywhere, so weak lines are compared on the
    // scale of the strongest.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], other[i], 1e-9 * largest);
  }
}

// The variant data: phase files with random signs, and for Td the K-symbol
// library data with random bases above J = 4.
std::string VariantDir() { return Fixture("invariance/"); }

// Each calculation runs in its own Workspace; the variant copies its phase file over the default
// one before BuildTables, so the tables are built from it.
TEST(InvarianceConventions, C3vPhaseFiles) {
  const Model m{"C3v", {1000.0, 1050.0}, {1, 3}, 2200.0, 0, 2, {{0, 2}}, {{0, 2}, {1, 2}, {2, 2}}, 2, 4};
  Results committed, variant;
  {
    Workspace ws;
    ASSERT_TRUE(ws.BuildTables("C3v", 4, m.jMax, 4));
    committed = Calculate(ws, m);
  }
  {
    Workspace ws;
    fs::copy_file(VariantDir() + "c3v_e.pha", ws.TablesDir() + "c3v_e.pha", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(ws.BuildTables("C3v", 4, m.jMax, 4));
    variant = Calculate(ws, m);
  }
  ExpectSameResults(committed, variant);
}

TEST(InvarianceConventions, TdPhaseFilesAndRotationalBasis) {
  const Model m{"Td", {1534.0, 1306.0}, {3, 5}, 3100.0, 0, 2, {{0, 2}}, {{0, 2}, {1, 2}, {2, 2}}, 2, 6};
  Results committed, variant;
  {
    Workspace ws;
    ASSERT_TRUE(ws.BuildTables("Td", 4, m.jMax, 4));
    committed = Calculate(ws, m);
  }
  {
    Workspace ws;
    for (const char* name : {"qrv_e.pha", "qrv_f2.pha"})
      fs::copy_file(VariantDir() + name, ws.TablesDir() + name, fs::copy_options::overwrite_existing);
    // The Td variant also points the K-symbol library at the variant directory before the tables
    // are built.
    Workspace::UseKSymbolLibrary(VariantDir());
    ASSERT_TRUE(ws.BuildTables("Td", 4, m.jMax, 4));
    variant = Calculate(ws, m);
  }
  ExpectSameResults(committed, variant);
}

}  // namespace
