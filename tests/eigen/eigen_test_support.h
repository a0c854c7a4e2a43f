// Test matrices and checks shared by the eigen-solver tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "eigen/zelto_solve.h"

// A symmetric matrix of order n held in full, column-major.
struct SymmetricMatrix {
  int n = 0;
  std::vector<double> full;
  // Column-major: element (i, j) is at j·n + i. The size_t cast keeps the product from overflowing
  // int.
  double operator()(int i, int j) const { return full[static_cast<std::size_t>(j) * n + i]; }
  double& operator()(int i, int j) { return full[static_cast<std::size_t>(j) * n + i]; }

  // Lower triangle packed by rows.
  std::vector<double> Packed() const {
    std::vector<double> p;
    // Row i contributes i + 1 entries, n(n + 1)/2 in all. For n = 3 the order is a00, a10, a11,
    // a20, a21, a22.
    p.reserve(static_cast<std::size_t>(n) * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) p.push_back((*this)(i, j));
    return p;
  }
  // Largest absolute row sum.
  double Norm() const {
    // For a symmetric matrix the largest row sum equals the largest column sum.
    double norm = 0;
    for (int i = 0; i < n; ++i) {
      double row = 0;
      for (int j = 0; j < n; ++j) row += std::fabs((*this)(i, j));
      norm = std::max(norm, row);
    }
    return norm;
  }
};

inline SymmetricMatrix Zero(int n) { return {n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)}; }

inline SymmetricMatrix RandomSymmetric(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  SymmetricMatrix a = Zero(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) a(i, j) = a(j, i) = uniform(rng);
  return a;
}

// A random orthogonal matrix (column-major) by twice-repeated Gram-Schmidt.
inline std::vector<double> RandomOrthogonal(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::vector<double> q(static_cast<std::size_t>(n) * n);
  for (auto& x : q) x = normal(rng);
  for (int k = 0; k < n; ++k) {
    double* c = &q[static_cast<std::size_t>(k) * n];
    // The second pass removes what rounding left of the earlier columns after the first.
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < k; ++j) {
        const double* b = &q[static_cast<std::size_t>(j) * n];
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += b[i] * c[i];
        for (int i = 0; i < n; ++i) c[i] -= dot * b[i];
      }
    double norm = 0;
    for (int i = 0; i < n; ++i) norm += c[i] * c[i];
    norm = std::sqrt(norm);
    for (int i = 0; i < n; ++i) c[i] /= norm;
  }
  return q;
}

// Q diag(spectrum) Q^T for a random orthogonal Q.
inline SymmetricMatrix WithSpectrum(const std::vector<double>& spectrum, uint64_t seed) {
  // a(i, j) = Σk q(i,k)·λk·q(j,k), so the matrix has the eigenvalues in spectrum, with column k of
  // q as the eigenvector of λk.
  const int n = static_cast<int>(spectrum.size());
  const std::vector<double> q = RandomOrthogonal(n, seed);
  SymmetricMatrix a = Zero(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        s += q[static_cast<std::size_t>(k) * n + i] * spectrum[k] * q[static_cast<std::size_t>(k) * n + j];
      a(i, j) = a(j, i) = s;
    }
  return a;
}

// Options of one ZeltoSolve call, defaulted as the program's callers pass them.
struct SolveOptions {
  int32_t nv1 = 1;
  // A negative nvx or lv is replaced by the matrix order in Solve.
  int32_t nvx = -1;  // -1: N
  int32_t order = -1;
  int32_t nb1 = 0;
  int32_t nb2 = 0;
  int32_t lv = -1;  // -1: N
  int32_t ortho = 1;
};

struct SolveResult {
  std::vector<double> a;  // eigenvectors, column k at k*lv
  std::vector<double> e;
  int32_t ier = -1, nv1 = 0, nb1 = 0, nb2 = 0, lv = 0;
};

inline SolveResult Solve(const SymmetricMatrix& m, SolveOptions o = {}) {
  const int32_t n = m.n;
  SolveResult r;
  r.nv1 = o.nv1;
  r.nb1 = o.nb1;
  r.nb2 = o.nb2;
  r.lv = o.lv < 0 ? n : o.lv;
  const int32_t nvx = o.nvx < 0 ? n : o.nvx;
  const std::vector<double> packed = m.Packed();
  // ZeltoSolve overwrites the packed input in place with eigenvectors at stride lv, so the buffer
  // must hold the larger of the two. For n = 3 and lv = 3, that is max(6, 9) = 9.
  r.a.assign(std::max<std::size_t>(packed.size(), static_cast<std::size_t>(r.lv) * n), 0.0);
  std::copy(packed.begin(), packed.end(), r.a.begin());
  r.e.assign(n, 0.0);
  std::vector<double> work(ZeltoWorkSize(n));
  ZeltoSolve(n, r.nv1, nvx, o.order, r.nb1, r.nb2, r.a.data(), r.e.data(), r.lv, o.ortho, work.data(), r.ier);
  return r;
}

// Largest |A v - lambda v| over columns first..last (0-based), relative to |A|.
inline double MaxResidual(const SymmetricMatrix& m, const SolveResult& r, int first, int last) {
  double worst = 0;
  for (int k = first; k <= last; ++k) {
    const double* v = &r.a[static_cast<std::size_t>(k) * r.lv];
    for (int i = 0; i < m.n; ++i) {
      double s = -r.e[k] * v[i];
      for (int j = 0; j < m.n; ++j) s += m(i, j) * v[j];
      worst = std::max(worst, std::fabs(s));
    }
  }
  // Dividing by the row-sum norm makes the residual independent of the matrix's scale.
  return worst / m.Norm();
}

// Largest |V^T V - I| over columns first..last (0-based).
inline double MaxOrthonormalityError(const SolveResult& r, int n, int first, int last) {
  double worst = 0;
  // Only pairs with l ≤ k are checked, diagonal included, since the dot product is symmetric.
  for (int k = first; k <= last; ++k)
    for (int l = first; l <= k; ++l) {
      const double* u = &r.a[static_cast<std::size_t>(k) * r.lv];
      const double* v = &r.a[static_cast<std::size_t>(l) * r.lv];
      double dot = 0;
      for (int i = 0; i < n; ++i) dot += u[i] * v[i];
      worst = std::max(worst, std::fabs(dot - (k == l ? 1.0 : 0.0)));
    }
  return worst;
}
