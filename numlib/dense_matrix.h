// Column-major work matrices for the LAPACK wrappers.
#pragma once

#include <cstddef>
#include <vector>

namespace solvara {

// Copies the n x n matrix `from` (leading dimension ld_from) into a packed n x n
// work matrix (leading dimension n).
inline std::vector<double> CopyIn(int n, const double* from, int ld_from) {
  std::vector<double> work(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      work[static_cast<std::size_t>(j) * n + i] = from[static_cast<std::size_t>(j) * ld_from + i];
  return work;
}

// Copies an n x n work matrix out into `to` (leading dimension ld_to).
inline void CopyOut(int n, const std::vector<double>& work, double* to, int ld_to) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) to[static_cast<std::size_t>(j) * ld_to + i] = work[static_cast<std::size_t>(j) * n + i];
}

}  // namespace solvara
