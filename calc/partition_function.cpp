/*
 * Sums the Boltzmann factors of the eigenvalues stored in an eigenvector file over J and the
 * irreps of the current group. Each factor is weighted by 2J+1 and by the irrep's nuclear weight.
 * Each block is loaded into the file's buffer, summed and then freed before the next block is
 * loaded.
 */
#include "calc/partition_function.h"

#include <cmath>

#include "arith/group_table.h"
#include "calc/radiation_constants.h"
#include "platform/messages.h"

double CalcPartitionFunction(CEigenVectorFile& file, double temperature, int P, int JMax,
                             std::span<const std::int32_t> nuclearWeights) {
  if (JMax < 0) return 0.0;
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) {
    ReportError(1, "point-group table not loaded");
    return 0.0;
  }
  if (!(temperature > 0) || !std::isfinite(temperature)) {
    ReportError(2, FormatString("temperature %g K: it must be above 0; set it in Calculus > Options", temperature));
    return 0.0;
  }
  if (nuclearWeights.size() < static_cast<std::size_t>(group->NumberRepr)) {
    ReportError(30, FormatString("%zu weights for %d irreps", nuclearWeights.size(), group->NumberRepr));
    return 0.0;
  }
  // The constant is negated so that exp(E * c2 / T) is the decaying factor; for example, E 100
  // cm-1 at 296 K gives exp(-0.486).
  const double c2 = -kSecondRadiationConstant;
  double sum = 0.0;
  for (long long J = 0; J <= JMax; ++J) {
    // long long keeps 2J+1, and its product with a 32-bit weight, out of int overflow.
    const long long degeneracy = 2 * J + 1;
    for (int G = 1; G <= group->NumberRepr; ++G) {
      const EigenBlockAddress* address = file.LoadEigenVector(BlockKey{P, static_cast<int>(J), G, 0, 0, 0});
      // A missing block abandons the partial sum and returns 0.
      if (address == nullptr) return 0.0;
      const double weight = static_cast<double>(degeneracy * nuclearWeights[static_cast<std::size_t>(G - 1)]);
      // The levels of weight 0 do not exist: they add nothing, whatever
      // their energy.
      const int levels = weight == 0.0 ? 0 : address->Functions();
      for (int k = 0; k < levels; ++k)
        sum += std::exp(file.m_blockBuffer[static_cast<std::size_t>(k)] * c2 / temperature) * weight;
      file.FreeEigenVectorBuffer();
    }
  }
  return sum;
}
