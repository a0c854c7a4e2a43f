/*
 * Loads the symmetrised rotational functions from flat integer, value and key arrays into lists
 * per J and per irrep. Load checks the header and offsets, then builds every function with its
 * power p and zeroed coefficients. It fills the coefficients from the records together with their
 * mirror at -m, and finally checks each norm while collecting the non-zero terms. Everything is
 * built in locals and moved into the members only after the last check, so a failed Load leaves
 * the store cleared.
 */
#include "tools/qrv/cubic_function_store.h"

#include <cmath>

#include "tools/qrv/cubic_coupling.h"

namespace {

constexpr int kOffsetCount = 10;
// Index of each irrep's first offset among the ten: A1 0, A2 1, E 2..3, F1 4..6, F2 7..9.
constexpr int kOffsetStart[5] = {0, 1, 2, 4, 7};
constexpr double kNormTolerance = 1e-10;

}  // namespace

void CubicFunctionStore::Clear() {
  jmax_ = -1;
  multiplicity_.clear();
  functions_.clear();
}

int CubicFunctionStore::Multiplicity(int J, int C) const {
  if (J < 0 || J > jmax_ || C < 1 || C > 5) return 0;
  return multiplicity_[static_cast<size_t>(5 * J + C - 1)];
}

const CubicFunction* CubicFunctionStore::Function(int J, int C, int n, int s) const {
  const int dim = CubicDimension(C);
  if (n < 0 || n >= Multiplicity(J, C) || s < 1 || s > dim) return nullptr;
  return &functions_[static_cast<size_t>(J)][static_cast<size_t>(C - 1)][static_cast<size_t>(n * dim + s - 1)];
}

bool CubicFunctionStore::Load(const int32_t* integers, int32_t lineCount, const double* values, const int32_t* keys,
                              int32_t recordCount) {
  Clear();
  if (integers == nullptr || lineCount < 3 || recordCount < 0 || (recordCount > 0 && (!values || !keys))) return false;
  const int jmax = integers[1];
  if (integers[0] != kFormatVersion || jmax < 0 || jmax > kLargestJ) return false;
  // For example, Jmax 2 needs 3 + 15 + 10 = 28 integers.
  if (lineCount != 3 + 5 * (jmax + 1) + kOffsetCount || integers[2] != recordCount) return false;

  std::vector<int> multiplicity(integers + 3, integers + 3 + 5 * (jmax + 1));
  const int32_t* offsets = integers + 3 + 5 * (jmax + 1);
  for (int k = 0; k < kOffsetCount; ++k)
    if (offsets[k] != 0 && offsets[k] != 1) return false;
  std::vector<std::vector<std::vector<CubicFunction>>> functions(static_cast<size_t>(jmax + 1));
  for (int J = 0; J <= jmax; ++J) {
    int dimensions = 0;
    functions[static_cast<size_t>(J)].resize(5);
    for (int C = 1; C <= 5; ++C) {
      const int count = multiplicity[static_cast<size_t>(5 * J + C - 1)];
      const int dim = CubicDimension(C);
      // 63 is the largest n that the key's six-bit field can hold.
      if (count < 0 || count > 63) return false;
      dimensions += count * dim;
      auto& list = functions[static_cast<size_t>(J)][static_cast<size_t>(C - 1)];
      list.resize(static_cast<size_t>(count * dim));
      for (int n = 0; n < count; ++n)
        for (int s = 1; s <= dim; ++s) {
          CubicFunction& f = list[static_cast<size_t>(n * dim + s - 1)];
          f.p = (J + offsets[kOffsetStart[C - 1] + s - 1]) & 1;
          f.r.assign(static_cast<size_t>(2 * J + 1), 0.0);
        }
    }
    // For example, J = 1 with a single F1 function gives 1 * 3 = 3 = 2J + 1.
    if (dimensions != 2 * J + 1) return false;
  }

  int64_t previous = -1;
  for (int32_t i = 0; i < recordCount; ++i) {
    const int32_t key = keys[i];
    // Strictly ascending keys also reject a repeated record.
    if (key <= previous) return false;
    previous = key;
    const int J = key >> 20, C = (key >> 17) & 7, n = (key >> 11) & 63, s = (key >> 9) & 3, m = key & 511;
    const int dim = CubicDimension(C);
    if (J > jmax || dim == 0 || n >= multiplicity[static_cast<size_t>(5 * J + C - 1)] || s < 1 || s > dim || m > J)
      return false;
    CubicFunction& f =
        functions[static_cast<size_t>(J)][static_cast<size_t>(C - 1)][static_cast<size_t>(n * dim + s - 1)];
    // At m = 0 with p = 1, the mirror rule r(0) = -r(0) would overwrite the record with its
    // negative.
    if (m == 0 && f.p == 1) return false;
    const double r = values[i];
    if (!std::isfinite(r)) return false;
    f.r[static_cast<size_t>(J + m)] = r;
    f.r[static_cast<size_t>(J - m)] = ((m + f.p) & 1) ? -r : r;
  }

  for (int J = 0; J <= jmax; ++J)
    for (auto& list : functions[static_cast<size_t>(J)])
      for (CubicFunction& f : list) {
        double norm = 0.0;
        for (int m = -J; m <= J; ++m) {
          const double r = f.r[static_cast<size_t>(J + m)];
          norm += r * r;
          if (r != 0.0) f.terms.emplace_back(m, r);
        }
        // A function left without records has norm 0 and fails here.
        if (std::fabs(norm - 1.0) > kNormTolerance) return false;
      }

  jmax_ = jmax;
  multiplicity_ = std::move(multiplicity);
  functions_ = std::move(functions);
  return true;
}
