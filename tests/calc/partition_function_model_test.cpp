// The partition function of the model's polyads against numpy's direct
// Boltzmann sums, and its edge cases.
#include <algorithm>
#include <cmath>

#include "calc/partition_function.h"
#include "platform/recording_sink.h"
#include "tests/calc/eigen_vector_builder_model.h"

namespace eigvec_model {
namespace {

class PartitionFunction : public ModelTest {};

TEST_F(PartitionFunction, SumsAgreeWithNumpy) {
  ScopedRecordingSink sink;
  BuildBothPolyads();
  ASSERT_EQ(model_.partitionSums.size(), 4u);
  for (const PartitionSum& s : model_.partitionSums) {
    SCOPED_TRACE(testing::Message() << "P" << s.P << " T" << s.temperature);
    CEigenVectorFile file;
    file.m_strFileName = Temp(s.P == 0 ? "lower.egn" : "upper.egn");
    ASSERT_EQ(file.OpenEigenVectorFile(), 1);
    EXPECT_NEAR(CalcPartitionFunction(file, s.temperature, s.P, 2, s.weights), s.value, 1e-12 * s.value);
    EXPECT_TRUE(file.m_blockBuffer.empty());
  }
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(PartitionFunction, ZeroEnergiesCountTheWeightedStates) {
  // Every block a zero block: the sum counts (2J + 1) g per function.
  ScopedRecordingSink sink;
  std::vector<Flag> excluded = {{0, 1.0}, {3, 0.5}, {4, 7.0}, {5, -3.0}};
  ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("zero.egn"), {}, 0, 2, nullptr, 0, nullptr, excluded), 1);
  CEigenVectorFile file;
  file.m_strFileName = Temp("zero.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  double count = 0;
  for (const auto& [key, values] : model_.eigenvalues)
    if (std::get<0>(key) == 0)
      count += (2 * std::get<1>(key) + 1) * model_.weights[std::get<2>(key) - 1] * values.size();
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, model_.weights), count);
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, -1, model_.weights), 0.0);
  EXPECT_EQ(sink->Count(), 0u);
}

// The levels of an irrep of weight 0 do not exist: they add nothing, not
// even where their Boltzmann factors overflow (far below the zero energy).
TEST_F(PartitionFunction, LevelsOfWeightZeroAddNothingWhateverTheirEnergy) {
  ScopedRecordingSink sink;
  std::vector<Flag> deep = model_.hamiltonian;
  deep[0].value = -1e6;  // the band origin
  ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("deep.egn"), {}, 0, 2, nullptr, 0, nullptr, deep), 1);
  CEigenVectorFile file;
  file.m_strFileName = Temp("deep.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  std::vector<std::int32_t> weights = model_.weights;
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, weights), INFINITY);
  std::fill(weights.begin(), weights.end(), 0);
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, weights), 0.0);
  weights[2] = 2;
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, weights), INFINITY);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(PartitionFunction, MissingBlocksAndBadInputGiveZero) {
  ScopedRecordingSink sink;
  ASSERT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("from1.egn"), {}, 1, 2), 1);
  CEigenVectorFile file;
  file.m_strFileName = Temp("from1.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  // The sum starts at J = 0, which a file from J = 1 lacks.
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, model_.weights), 0.0);
  EXPECT_EQ(sink->Last(), "EigenVectors Block 'PJG 0 0 A1' not found in file '" + Temp("from1.egn") + "'\n\n");
  EXPECT_EQ(CalcPartitionFunction(file, 0.0, 0, 2, model_.weights), 0.0);
  EXPECT_EQ(sink->Last(), "Input error temperature 0 K: it must be above 0; set it in Calculus > Options\n");
  EXPECT_EQ(CalcPartitionFunction(file, 296.0, 0, 2, std::span(model_.weights).first(4)), 0.0);
  EXPECT_EQ(sink->Last(), "Wrong nuclear stat weights: '4 weights for 5 irreps'");
  EXPECT_EQ(sink->Count(), 3u);
}

}  // namespace
}  // namespace eigvec_model
