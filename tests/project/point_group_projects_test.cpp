// Projects of the groups beyond C3v, made as a user makes them. An Oh
// molecule with the pattern of SF6 (A1g, Eg, F1u, F1u, F2g, F2u) calculated
// end to end: its coefficient tables (the K symbols from
// the cubic K-symbol library), Parameters, values for the J^2 scalar, the
// rank-4 cubic term, the nu4 band centre and one dipole parameter, then
// Build: the ground state, the F1u fundamental nu4 and the band between
// them; the ground-state levels split as the numpy cubic rotor does. A D3h
// molecule gets its tables and parameter files, and Build stops at the
// matrix elements with a message that says why.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "calc/eigen_vector_file.h"
#include "steps_test_support.h"
#include "tests/arith/k_library_support.h"
#include "tests/calc/cubic_rotor_reference.h"

using namespace stepstest;

namespace {

// The eigenvalues of every block of an eigenvector file, ascending.
cubic_rotor::Levels Eigenvalues(const std::string& path) {
  cubic_rotor::Levels values;
  CEigenVectorFile egn;
  egn.m_strFileName = path;
  EXPECT_EQ(egn.OpenEigenVectorFile(), 1) << path;
  for (const EigenBlockAddress& a : egn.m_addresses) {
    if (a.Functions() == 0) continue;
    std::vector<double> data;
    EXPECT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
    std::vector<double>& block = values[{a.key.J, a.key.G}];
    block.assign(data.begin(), data.begin() + a.Functions());
    std::sort(block.begin(), block.end());
  }
  egn.CloseEigenVectorFile();
  return values;
}

// The position of the first operator of a parameter file that `match`
// accepts; -1 when none does.
int FindOperator(const COperatorSet& set, const std::function<bool(const TensorOperator&)>& match) {
  for (int i = 0; i < set.nTensors; ++i)
    if (match(set.pTensors[static_cast<size_t>(i)])) return i;
  return -1;
}

class OhProject : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuiltKSymbolLibrary();
    const std::string committed = g_TablesDir;
    std::filesystem::copy_file(committed + "GroupOh.tbl", tables_ / "GroupOh.tbl");
    g_TablesDir = tables_.str() + "/";
  }

  TempDir tables_;
};

TEST_F(OhProject, GroundStateAndF1uFundamentalCalculateEndToEnd) {
  ScopedRecordingSink sink;
  const int jMax = 8;
  ASSERT_EQ(BuildParticularTable(kTable6G, "Oh", ""), 1) << sink->Last();
  ASSERT_EQ(BuildParticularTable(kTableY, "Oh", "2 2 1|3|5|9|10"), 1) << sink->Last();
  ASSERT_EQ(BuildParticularTable(kTableK, "Oh", FormatString("4|4|%d|%d|0", jMax, jMax + 1)), 1) << sink->Last();

  // nu4 lies lowest here, so that below 320 cm-1 the states are the ground
  // state (polyad 0) and the F1u fundamental nu4 (polyad 1).
  StepProject project(g_TablesDir, [](CPELKDoc& doc) {
    ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 320.0, 30.0, "Oh",
                                      "775.0|643.0|939.0|300.0|524.0|347.0", "1|3|9|9|5|10", "1|1|1|1|1|1|1|1|1|1"),
              1);
  });
  CPELKDoc& doc = project.doc;
  AddStepPolyad(doc, 0, 2, jMax)->m_bAddToUpper = 1;
  AddStepPolyad(doc, 1, 2, 4)->m_bAddToUpper = 1;
  doc.ShareTopParameterFile();
  AddStepTransition(doc, 0, 1, 0);
  project.Save();
  sink->Clear();
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kParameters), 1) << sink->Last();

  COperatorSet hamiltonian = ReadValues(project.File("P1.par"));
  const int scalar =
      FindOperator(hamiltonian, [](const TensorOperator& op) { return op.order() == 0 && op.J() == 2 && op.K() == 0; });
  const int cubic = FindOperator(hamiltonian, [](const TensorOperator& op) {
    return op.order() == 0 && op.J() == 4 && op.K() == 4 && op.G() == 1;
  });
  const int centre = FindOperator(hamiltonian, [](const TensorOperator& op) { return op.order() == 1 && op.J() == 0; });
  ASSERT_GE(scalar, 0);
  ASSERT_GE(cubic, 0);
  ASSERT_GE(centre, 0);
  const double B = 0.0911, t = 1e-3, nu4 = 300.0;
  for (const auto& [i, value] : {std::pair{scalar, B}, {cubic, t}, {centre, nu4}}) {
    hamiltonian.pFreedom[static_cast<size_t>(i)] = 1;
    hamiltonian.pValues[static_cast<size_t>(i)] = value;
  }
  hamiltonian.path = project.File("P1.par");
  ASSERT_EQ(WriteParameterFile(hamiltonian, 6), 1);
  SetFirstParameter(project.File("T01.par"), 0.1);
  sink->Clear();

  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kBuild), 1) << sink->Last();
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(Statuses(doc), (std::vector<int>{4, 4, 4}));

  // Ground state: c J(J+1) (c from J = 1, which the rank-4 term leaves
  // alone) plus the cubic pattern, every J holding its 2J + 1 states in the
  // g species of O.
  cubic_rotor::Levels ground = Eigenvalues(project.File("P0.egn"));
  ASSERT_TRUE(ground.count({1, 4}));
  const double c = ground.at({1, 4}).at(0) / 2;
  EXPECT_GT(std::fabs(c), 0.01);
  const int dims[11] = {0, 1, 1, 2, 3, 3, 1, 1, 2, 3, 3};
  std::map<int, int> states;
  for (auto& [block, values] : ground) {
    ASSERT_LE(block.second, 5) << "a u species in the ground state";
    states[block.first] += dims[block.second] * static_cast<int>(values.size());
    for (double& e : values) e -= c * block.first * (block.first + 1);
  }
  for (int J = 0; J <= jMax; ++J) EXPECT_EQ(states[J], 2 * J + 1) << "J=" << J;
  cubic_rotor::ExpectCubicRotorLevels(ground, jMax);

  // nu4: the F1u level of J = 0 at the band centre.
  const cubic_rotor::Levels fundamental = Eigenvalues(project.File("P1.egn"));
  ASSERT_TRUE(fundamental.count({0, 9}));
  EXPECT_NEAR(fundamental.at({0, 9}).at(0), nu4, 1e-9);

  // The band: lines near nu4, with intensities.
  std::istringstream prd(doctest::ReadText(project.File("T01.prd")));
  int lines = 0;
  for (std::string line; std::getline(prd, line);) {
    double position = 0, intensity = 0;
    if (std::sscanf(line.c_str(), "%lf %le", &position, &intensity) != 2) continue;
    ++lines;
    EXPECT_NEAR(position, nu4, 20.0) << line;
    EXPECT_GT(intensity, 0.0) << line;
  }
  EXPECT_GT(lines, 10);
}

TEST(D3hProject, BuildStopsAtTheMatrixElementsAndSaysWhy) {
  ScopedRecordingSink sink;
  TempDir tables;
  std::filesystem::copy_file(std::string(std::getenv("PELK_TABLES")) + "/GroupD3h.tbl", tables / "GroupD3h.tbl");
  StepProject project(tables.str() + "/", [](CPELKDoc& doc) {
    // BF3: A1', A2", E', E'.
    ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 1000.0, 100.0,
                                      "D3h", "888.0|691.0|1454.0|480.0", "1|5|3|3", "1|1|1|1|1|1"),
              1);
  });
  CPELKDoc& doc = project.doc;
  AddStepPolyad(doc, 0, 2, 4);
  project.Save();
  sink->Clear();

  // The coefficient tables and the parameter files are made.
  ASSERT_EQ(BuildParticularTable(kTable6G, "D3h", ""), 1) << sink->Last();
  ASSERT_EQ(RunCalculusCommand(doc, CalculusCommand::kParameters), 1) << sink->Last();
  EXPECT_GT(ReadValues(project.File("P0.par")).nTensors, 0);
  sink->Clear();

  EXPECT_EQ(RunCalculusCommand(doc, CalculusCommand::kBuild), 0);
  ASSERT_EQ(sink->Count(), 1u) << sink->Last();
  EXPECT_NE(sink->Last().find("Rotational matrix elements are not available for the group D3h"), std::string::npos)
      << sink->Last();
  EXPECT_FALSE(Exists(project.File("P0.fun")));
  EXPECT_FALSE(Exists(project.File("P0.mte")));
  EXPECT_EQ(Statuses(doc), std::vector<int>{1});
}

}  // namespace
