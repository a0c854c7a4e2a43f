// The whole calculation of a small C3v project (the ground state and the
// nu2 polyad, the band between them) from nothing: Parameters, then Build
// with two parameters set, the scalar rotational energy and the nu2
// vibrational energy. Those give a spherical-rotor spectrum whatever the
// operators' normalisation: every level of a J at c J (J + 1), nu2 shifted
// by one constant, 2J + 1 states per J and vibrational state, and every
// predicted line at the difference of its levels. Then Rebuild, and the
// block matrices left on disk against the eigenvalues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "arith/rational_mode.h"
#include "calc/binary_to_text.h"
#include "calc/block_matrix_file.h"
#include "calc/eigen_vector_builder.h"
#include "calc/eigen_vector_file.h"
#include "project/calculation_road.h"
#include "project/partition_function_command.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

struct Level {
  int P, J, N;
  std::string symmetry;
  double energy;
};

std::vector<Level> ReadLevels(const std::string& path) {
  std::vector<Level> levels;
  std::istringstream in(doctest::ReadText(path));
  for (std::string line; std::getline(in, line);) {
    Level l;
    char symmetry[8];
    int index = 0;
    if (line.empty() || line[0] == '#') continue;
    if (std::sscanf(line.c_str(), "%d %d %d %7s %d %lf", &index, &l.P, &l.J, symmetry, &l.N, &l.energy) != 6) continue;
    l.symmetry = symmetry;
    levels.push_back(l);
  }
  return levels;
}

int Dimension(const std::string& symmetry) { return symmetry == "E" ? 2 : 1; }

class CalculationBuildTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(project_.Create(*sink_)); }

  CPELKDoc& doc() { return project_.doc(); }
  std::string File(const std::string& name) const { return project_.File(name); }
  std::int64_t Time(const std::string& name) const { return project_.Time(name); }

  ScopedRecordingSink sink_;
  SpectrumProject project_;
};

TEST_F(CalculationBuildTest, BuildGivesTheSpectrumOfTheTwoParameters) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
  EXPECT_FALSE(doc().IsModified());

  // Levels: E(P, J) = shift(P) + c J (J + 1), with 2J + 1 states per J and
  // vibrational state (one for the ground state, two for nu2).
  std::map<std::tuple<int, int, int, std::string>, double> energy;  // by P, J, N, symmetry
  const std::vector<Level> ground = ReadLevels(File("P0.elv")), nu2 = ReadLevels(File("P1.elv"));
  ASSERT_FALSE(ground.empty());
  ASSERT_FALSE(nu2.empty());
  std::map<int, double> groundJ;
  for (const Level& l : ground)
    if (l.J == 1) groundJ[1] = l.energy;
  const double c = groundJ[1] / 2;
  EXPECT_GT(std::fabs(c), 1.0);
  double shift = 0;
  for (const Level& l : nu2)
    if (l.J == 0) shift = l.energy;
  EXPECT_GT(std::fabs(shift), 100.0);

  const int vibrationalStates[] = {1, 2};
  const int jMax[] = {4, 3};
  for (int P = 0; P < 2; ++P) {
    std::map<int, int> states;
    for (const Level& l : P == 0 ? ground : nu2) {
      EXPECT_EQ(l.P, P);
      EXPECT_NEAR(l.energy, (P == 0 ? 0.0 : shift) + c * l.J * (l.J + 1), 2e-5) << P << " J=" << l.J;
      states[l.J] += Dimension(l.symmetry);
      energy[{l.P, l.J, l.N, l.symmetry}] = l.energy;
    }
    ASSERT_EQ(static_cast<int>(states.size()), jMax[P] + 1);
    for (const auto& [J, count] : states) EXPECT_EQ(count, (2 * J + 1) * vibrationalStates[P]) << P << " J=" << J;
  }

  // Lines from the ground state to nu2, each at the difference of its two
  // levels, with |dJ| <= 1.
  std::istringstream prd(doctest::ReadText(File("T01.prd")));
  int lines = 0;
  for (std::string line; std::getline(prd, line);) {
    double position = 0, intensity = 0;
    int lp, lj, ln, up, uj, un;
    char ls[8], us[8];
    if (std::sscanf(line.c_str(), "%lf %le %d %d %7s %d %d %d %7s %d", &position, &intensity, &lp, &lj, ls, &ln, &up,
                    &uj, us, &un) != 10)
      continue;
    ++lines;
    EXPECT_EQ(lp, 0);
    EXPECT_EQ(up, 1);
    EXPECT_LE(std::abs(uj - lj), 1);
    EXPECT_GT(intensity, 0.0);
    const auto lower = energy.find({lp, lj, ln, ls}), upper = energy.find({up, uj, un, us});
    ASSERT_NE(lower, energy.end()) << line;
    ASSERT_NE(upper, energy.end()) << line;
    EXPECT_NEAR(position, upper->second - lower->second, 2e-5) << line;
  }
  EXPECT_GT(lines, 3);
}

TEST_F(CalculationBuildTest, RebuildRecomputesEverythingButTheParameters) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  const std::int64_t old = 1600000000;
  const std::vector<std::string> results = {"P0.fun", "P1.fun",  "P0.mte", "P1.mte", "T01.mte", "P0.egn",
                                            "P1.egn", "T01.tir", "P0.elv", "P1.elv", "T01.prd"};
  for (const char* name : {"P1.par", "T01.par"}) doctest::SetFileTime(File(name), old);
  for (auto& p : doc().m_polyads) p->m_tPar = old;
  doc().m_transitions[0]->m_tPar = old;
  ASSERT_EQ(doc().OnSaveDocument(File("project.plk")), 1);
  for (const std::string& name : results) doctest::SetFileTime(File(name), old);
  sink_->Clear();

  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kRebuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(Time("P1.par"), old);
  EXPECT_EQ(Time("T01.par"), old);
  for (const std::string& name : results) EXPECT_NE(Time(name), old) << name;
}

// A rebuild within the second the levels were loaded in: file times alone
// cannot tell the new eigenvectors from the old, yet the levels written are
// the new ones.
TEST_F(CalculationBuildTest, LevelsFollowARebuildInTheSameSecond) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  auto bandCentre = [&] {
    for (const Level& l : ReadLevels(File("P1.elv")))
      if (l.J == 0) return l.energy;
    return 0.0;
  };
  const double before = bandCentre();
  COperatorSet hamiltonian = ReadValues(File("P1.par"));
  for (int i = 0; i < hamiltonian.nTensors; ++i) {
    const TensorOperator& op = hamiltonian.pTensors[static_cast<size_t>(i)];
    if (op.order() == 1 && op.J() == 0) hamiltonian.pValues[static_cast<size_t>(i)] += 10.0;
  }
  hamiltonian.path = File("P1.par");
  ASSERT_EQ(WriteParameterFile(hamiltonian, 6), 1);
  ASSERT_TRUE(g_ObservedData.m_bLoaded);
  g_ObservedData.m_tLoadTime = std::numeric_limits<std::int64_t>::max();  // as if loaded in the same second
  sink_->Clear();

  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kRebuild), 1) << sink_->Last();
  EXPECT_GT(std::fabs(bandCentre() - before), 1.0) << before;
}

TEST_F(CalculationBuildTest, APolyadThatFailsLeavesNoStaleResults) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  const std::string tir = doctest::ReadText(File("T01.tir")), prd = doctest::ReadText(File("T01.prd"));
  const std::int64_t old = 1600000000;
  for (const char* name : {"T01.tir", "T01.prd", "P1.egn", "P1.elv"}) doctest::SetFileTime(File(name), old);

  // The scalar rotational constant of nu2 becomes 1.0E+308 (finite: the
  // reader refuses an infinite value): its matrix elements overflow, and
  // P1's blocks cannot be diagonalised.
  const std::string good = doctest::ReadText(File("P1.par"));
  COperatorSet hamiltonian = ReadValues(File("P1.par"));
  int changed = 0;
  for (size_t i = 0; i < hamiltonian.pTensors.size(); ++i) {
    const TensorOperator& op = hamiltonian.pTensors[i];
    if (op.order() == 1 && op.J() == 2 && op.K() == 0) {
      hamiltonian.pFreedom[i] = 1;
      hamiltonian.pValues[i] = 1.0e308;
      ++changed;
      break;
    }
  }
  ASSERT_EQ(changed, 1);
  hamiltonian.path = File("P1.par");
  ASSERT_EQ(WriteParameterFile(hamiltonian, 6), 1);
  doctest::SetFileTime(File("P1.par"), Time("P1.par") + 10);
  sink_->Clear();

  EXPECT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 0);
  const std::vector<std::string> texts = sink_->Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("eigenvectors of polyad P1 are not complete"), std::string::npos) << texts.back();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "End of calculation"), 0);
  // P0 (which reads the same parameter file) has its new eigenvectors; P1
  // and the band stay below 3, and the band's files are those of before.
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 2, 2}));
  EXPECT_EQ(doctest::ReadText(File("T01.tir")), tir);
  EXPECT_EQ(doctest::ReadText(File("T01.prd")), prd);
  for (const char* name : {"T01.tir", "T01.prd", "P1.egn", "P1.elv"}) EXPECT_EQ(Time(name), old) << name;
  // The statuses are saved.
  CPELKDoc reopened;
  ASSERT_EQ(reopened.OnOpenDocument(File("project.plk")), 1);
  EXPECT_EQ(Statuses(reopened), (std::vector<int>{3, 2, 2}));
  doc().MakeCurrent();

  // The partition function refuses the polyad rather than read its older
  // eigenvectors.
  sink_->Clear();
  double sum = -1;
  EXPECT_EQ(ProjectPartitionFunction(doc(), sum), 0);
  EXPECT_NE(sink_->Last().find("polyad P1"), std::string::npos) << sink_->Last();

  // Mended, the project builds to its end.
  doctest::WriteText(File("P1.par"), good);
  doctest::SetFileTime(File("P1.par"), Time("P1.par") + 20);
  sink_->Clear();
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{4, 4, 4}));
  EXPECT_NE(Time("T01.prd"), old);
  EXPECT_EQ(ProjectPartitionFunction(doc(), sum), 1);
  EXPECT_GT(sum, 1.0);
}

class ListingUi : public BinaryToTextUi {
 public:
  bool ChooseInputFile(std::string& path) override { return !(path = input).empty(); }
  bool ChooseOutputFile(std::string& path) override { return !(path = output).empty(); }
  void RunMatrElmDialog(CBinaryToASCII&) override {}
  std::string input, output;
};

TEST_F(CalculationBuildTest, RewriteInAsciiListsFilesOfAnyGroup) {
  // A Td coupling table beside the C3v project's files.
  std::filesystem::copy_file(std::string(std::getenv("PELK_TABLES")) + "/GroupTd.tbl", g_TablesDir + "/GroupTd.tbl");
  ASSERT_EQ(BuildParticularTable(kTable6G, "Td", ""), 1) << sink_->Last();
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  sink_->Clear();

  ListingUi ui;
  const auto list = [&](const std::string& input, const std::string& output) {
    ui.input = input;
    ui.output = File(output);
    OnRewriteBinaryInAscii(ui);
    return doctest::ReadText(File(output));
  };
  const std::string table = g_TablesDir + "/G6_Td.tbl";
  for (const bool projectOpen : {true, false}) {
    SCOPED_TRACE(projectOpen ? "with the project current" : "with no project");
    GROUP_TABLE* current = projectOpen ? &doc().m_groupTable : &Group;
    if (!projectOpen) ResetProcessGroupTable();
    g_pCurrentGroup = current;
    const std::string before(current->Name);

    sink_->Clear();
    EXPECT_FALSE(list(table, "table.out").empty());
    const std::string levels = list(File("P1.egn"), "levels.out");
    EXPECT_NE(levels.find("1534.00000"), std::string::npos) << levels;
    EXPECT_EQ(sink_->Texts(), (std::vector<std::string>{ListingWrittenText(table, File("table.out")),
                                                        ListingWrittenText(File("P1.egn"), File("levels.out"))}));
    EXPECT_EQ(g_pCurrentGroup, current);
    EXPECT_EQ(std::string(current->Name), before);
  }
  EXPECT_STREQ(doc().m_groupTable.Name, "C3v");
  EXPECT_EQ(Group.Loaded, 0);
}

TEST_F(CalculationBuildTest, BlockMatricesOnDiskHoldTheBlocksThatWereDiagonalised) {
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  doc().m_nDiagProgram = kDiagOnDisk;
  ASSERT_EQ(doc().BuildEigenVectors(1), 1) << sink_->Last();
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 4}));

  // Each block matrix has the trace and the squared norm of the eigenvalues
  // of its block in the eigenvector file.
  int blocks = 0;
  for (int P = 0; P < 2; ++P) {
    CEigenVectorFile egn;
    egn.m_strFileName = File("P" + std::to_string(P) + ".egn");
    ASSERT_EQ(egn.OpenEigenVectorFile(), 1);
    for (const EigenBlockAddress& a : egn.m_addresses) {
      const int n = a.Functions();
      if (n == 0) continue;
      std::vector<double> data;
      ASSERT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
      double trace = 0, squares = 0;
      for (int k = 0; k < n; ++k) trace += data[static_cast<size_t>(k)], squares += data[k] * data[k];

      const std::string bytes = doctest::ReadText(File(BlockMatrixFileName(P, a.key.J, a.key.G)));
      ASSERT_EQ(static_cast<long long>(bytes.size()), BlockMatrixFileSize(n));
      std::vector<double> packed(bytes.size() / 8 - 1);
      std::memcpy(packed.data(), bytes.data() + 8, packed.size() * 8);
      double matrixTrace = 0, matrixSquares = 0;
      size_t at = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++at) {
          if (j == i) matrixTrace += packed[at];
          matrixSquares += (j == i ? 1 : 2) * packed[at] * packed[at];
        }
      EXPECT_NEAR(matrixTrace, trace, 1e-9 * (1 + std::fabs(trace)));
      EXPECT_NEAR(matrixSquares, squares, 1e-9 * (1 + squares));
      ++blocks;
    }
  }
  EXPECT_GT(blocks, 10);
}

TEST_F(CalculationBuildTest, OnDiskBuildEndsNormallyWithoutPredictions) {
  // The block matrices are left for the console solver: no eigenvectors, no
  // transition moments, so the transition has nothing to predict yet.
  doc().m_nDiagProgram = kDiagOnDisk;
  ASSERT_EQ(RunCalculusCommand(doc(), CalculusCommand::kBuild), 1) << sink_->Last();
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(std::filesystem::exists(File("T01.prd")));
}

// The eigenvalues of every block of a polyad, by block key.
std::map<std::tuple<int, int>, std::vector<double>> Eigenvalues(const std::string& path) {
  std::map<std::tuple<int, int>, std::vector<double>> values;
  CEigenVectorFile egn;
  egn.m_strFileName = path;
  EXPECT_EQ(egn.OpenEigenVectorFile(), 1) << path;
  for (const EigenBlockAddress& a : egn.m_addresses) {
    std::vector<double> data;
    EXPECT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
    values[{a.key.J, a.key.G}].assign(data.begin(), data.begin() + a.Functions());
  }
  egn.CloseEigenVectorFile();
  return values;
}

TEST(CalculationModes, ExactAndFloatingModesGiveTheSameLevelsOfAnEMode) {
  // nu2 is an E mode: its states go through the one-mode symmetrization
  // constants, which the exact mode keeps as surds.
  std::map<std::tuple<int, int>, std::vector<double>> levels[2];
  for (int exact = 0; exact < 2; ++exact) {
    g_bRationalMode = exact;
    ScopedRecordingSink sink;
    SpectrumProject project;
    ASSERT_NO_FATAL_FAILURE(project.Create(*sink));
    const int built = RunCalculusCommand(project.doc(), CalculusCommand::kBuild);
    g_bRationalMode = 0;
    ASSERT_EQ(built, 1) << sink->Last();
    levels[exact] = Eigenvalues(project.File("P1.egn"));
  }
  ASSERT_EQ(levels[0].size(), levels[1].size());
  int compared = 0;
  for (const auto& [block, floating] : levels[0]) {
    const std::vector<double>& exact = levels[1][block];
    ASSERT_EQ(floating.size(), exact.size());
    for (size_t i = 0; i < floating.size(); ++i, ++compared)
      EXPECT_NEAR(floating[i], exact[i], 1e-13 * std::fabs(exact[i]))
          << "J=" << std::get<0>(block) << " G=" << std::get<1>(block);
  }
  EXPECT_GT(compared, 10);
}

}  // namespace
