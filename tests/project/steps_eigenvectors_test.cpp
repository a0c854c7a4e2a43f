// The eigenvector step on a C3v project of two polyads and a transition
// whose matrix-element files are written here: a Hamiltonian whose first
// operator is diagonal with known values, so every block's eigenvalues are
// known, and a dipole that joins the first functions of every block pair.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "calc/block_matrix_file.h"
#include "calc/eigen_vector_builder.h"
#include "calc/eigen_vector_file.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

constexpr double kB = 2.0;  // the value of the first Hamiltonian parameter

class EigenVectorStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::UseCommittedTables();
    project_ = std::make_unique<StepProject>(g_TablesDir);
    AddStepPolyad(doc(), 0, 2, 3)->m_bAddToUpper = 1;
    AddStepPolyad(doc(), 1, 1, 2)->m_bAddToUpper = 1;
    doc().ShareTopParameterFile();
    AddStepTransition(doc(), 0, 1, 0);
    project_->Save();
    ASSERT_EQ(doc().BuildParameters(1), 1);
    SetFirstParameter(File("P1.par"), kB);
    SetFirstParameter(File("T01.par"), 1.0);
    WriteDiagonalMatrElm(doc(), 0, 3, File("P1.par"), File("P0.mte"));
    WriteDiagonalMatrElm(doc(), 1, 2, File("P1.par"), File("P1.mte"));
    WriteTransitionMatrElm(doc(), 0, 3, 1, 2, File("T01.par"), File("T01.mte"));
    for (auto& p : doc().m_polyads) p->m_nStatus = kStatusMatrixElements;
    doc().m_transitions[0]->m_nStatus = kStatusMatrixElements;
  }

  CPELKDoc& doc() { return project_->doc; }
  std::string File(const std::string& name) const { return project_->File(name); }

  // Every block of polyad P's eigenvector file holds B times the diagonal
  // values, ascending, and the file covers J = 0 .. jMax.
  void ExpectEigenvalues(int P, int jMax) {
    CEigenVectorFile egn;
    egn.m_strFileName = File("P" + std::to_string(P) + ".egn");
    ASSERT_EQ(egn.OpenEigenVectorFile(), 1);
    EXPECT_EQ(egn.m_nFirstJ, 0);
    EXPECT_EQ(egn.m_nLastJ, jMax);
    int levels = 0;
    for (const EigenBlockAddress& a : egn.m_addresses) {
      std::vector<double> data;
      ASSERT_NE(egn.LoadEigenVector(a.key, &data), nullptr);
      for (int k = 0; k < a.Functions(); ++k, ++levels)
        EXPECT_NEAR(data[static_cast<size_t>(k)], kB * DiagonalValue(P, a.key.J, a.key.G, k), 1e-9);
    }
    EXPECT_EQ(levels, BasisFunctions(doc(), P, jMax).nTensors);
  }

  std::int64_t Time(const std::string& name) {
    std::int64_t t = -1;
    FileModificationTime(File(name), t);
    return t;
  }

  std::unique_ptr<StepProject> project_;
  ScopedRecordingSink sink_;
};

TEST_F(EigenVectorStepTest, DiagonalisesEveryPolyadAndComputesTheTransitionMoments) {
  ASSERT_EQ(doc().BuildEigenVectors(0), 1) << sink_->Last();
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
  EXPECT_EQ(project_->ui.waitDepth, 0);
  ExpectEigenvalues(0, 3);
  ExpectEigenvalues(1, 2);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(doc().m_polyads[0]->m_tEgn, Time("P0.egn"));
  EXPECT_EQ(doc().m_polyads[1]->m_tEgn, Time("P1.egn"));
  EXPECT_EQ(doc().m_transitions[0]->m_tTir, Time("T01.tir"));
  EXPECT_TRUE(doc().IsModified());

  // The dipole joins the lowest level of each block pair with moment 1, so
  // the first intensity of every block is the intensity factor of its two
  // lowest levels.
  CEigenVectorFile tir;
  tir.m_strFileName = File("T01.tir");
  ASSERT_EQ(tir.OpenEigenVectorFile(), 1);
  ASSERT_FALSE(tir.m_addresses.empty());
  for (const EigenBlockAddress& a : tir.m_addresses) {
    std::vector<double> data;
    ASSERT_NE(tir.LoadEigenVector(a.key, &data), nullptr);
    const double upper = kB * DiagonalValue(1, a.key.upperJ, a.key.upperG, 0);
    const double lower = kB * DiagonalValue(0, a.key.J, a.key.G, 0);
    const double factor = LineIntensityFactor(upper, lower, doc().m_nNuclearWeights[static_cast<size_t>(a.key.G - 1)],
                                              doc().m_dTemperature, doc().m_dPartitionFunction);
    EXPECT_NEAR(data[0], factor, 1e-12 * factor) << a.key.J << " " << a.key.upperJ;
  }
}

TEST_F(EigenVectorStepTest, UnforcedSkipsWhatIsDoneForcedRedoesIt) {
  ASSERT_EQ(doc().BuildEigenVectors(0), 1);
  doctest::SetFileTime(File("P0.egn"), 1600000000);
  doctest::SetFileTime(File("T01.tir"), 1600000000);
  doc().m_polyads[1]->m_nStatus = kStatusMatrixElements;
  ASSERT_EQ(doc().BuildEigenVectors(0), 1);
  EXPECT_EQ(Time("P0.egn"), 1600000000);
  EXPECT_EQ(Time("T01.tir"), 1600000000);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 3}));

  doc().m_polyads[0]->m_nStatus = kStatusFinal;
  ASSERT_EQ(doc().BuildEigenVectors(1), 1);
  EXPECT_NE(Time("P0.egn"), 1600000000);
  EXPECT_NE(Time("T01.tir"), 1600000000);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 3}));
}

TEST_F(EigenVectorStepTest, APolyadThatFailsStaysAtTwoAndStopsTheCalculation) {
  // J max beyond the matrix elements: polyad 0 cannot be built, polyad 1
  // can; the transition from polyad 0 is not built, and the step ends with
  // a message that names polyad 0.
  doc().m_polyads[0]->m_nJMax = 4;
  EXPECT_EQ(doc().BuildEigenVectors(0), 0);
  EXPECT_FALSE(doctest::Exists(File("P0.egn")));
  EXPECT_FALSE(doctest::Exists(File("T01.tir")));
  ExpectEigenvalues(1, 2);
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 3, 2}));
  EXPECT_GE(sink_->Count(), 2u);
  EXPECT_NE(sink_->Last().find("eigenvectors of polyad P0 are not complete"), std::string::npos) << sink_->Last();
  EXPECT_EQ(project_->ui.waitDepth, 0);
}

TEST_F(EigenVectorStepTest, StopsOnAParameterFileOfAnotherKind) {
  doc().m_polyads[1]->m_strParFile = "T01.par";
  EXPECT_EQ(doc().BuildEigenVectors(0), 0);
  EXPECT_EQ(sink_->Last(), "Unknown type of file '" + File("T01.par") + "'");
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
}

TEST_F(EigenVectorStepTest, ATransitionToAPolyadThatIsNotThereIsRefused) {
  doc().m_transitions[0]->m_nUpper = 5;
  EXPECT_EQ(doc().BuildEigenVectors(0), 0);
  EXPECT_EQ(sink_->Last(), "Polyad 5 not found in list of polyads\n");
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{3, 3, 2}));
}

TEST_F(EigenVectorStepTest, OnDiskModeWritesTheBlockMatricesAndTakesNoTransition) {
  doc().m_nDiagProgram = kDiagOnDisk;
  ASSERT_EQ(doc().BuildEigenVectors(1), 1) << sink_->Last();
  EXPECT_EQ(Statuses(doc()), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(doctest::Exists(File("P0.egn")));
  EXPECT_FALSE(doctest::Exists(File("T01.tir")));
  EXPECT_EQ(project_->ui.waitDepth, 0);

  // Every block of both polyads, with the diagonal values on the diagonal.
  for (int P = 0; P < 2; ++P)
    for (const auto& [jg, range] : BlockRanges(BasisFunctions(doc(), P, P == 0 ? 3 : 2))) {
      const std::string text = doctest::ReadText(File(BlockMatrixFileName(P, jg.first, jg.second)));
      const int n = range.second - range.first;
      ASSERT_EQ(static_cast<long long>(text.size()), BlockMatrixFileSize(n));
      std::int32_t order[2];
      std::memcpy(order, text.data(), 8);
      EXPECT_EQ(order[0], n);
      EXPECT_EQ(order[1], n);
      size_t offset = 8;
      for (int i = 0; i < n; ++i) {
        double diagonal = 0;
        std::memcpy(&diagonal, text.data() + offset, 8);
        EXPECT_DOUBLE_EQ(diagonal, kB * DiagonalValue(P, jg.first, jg.second, i));
        offset += 8 * static_cast<size_t>(n - i);
      }
    }
}

TEST_F(EigenVectorStepTest, RefusesAProjectWithoutPolyads) {
  doc().m_transitions.clear();
  doc().m_polyads.clear();
  EXPECT_EQ(doc().BuildEigenVectors(1), 0);
  EXPECT_EQ(project_->ui.waitDepth, 0);
}

}  // namespace
