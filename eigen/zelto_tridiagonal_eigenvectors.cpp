// Eigenvectors of the scaled tridiagonal matrix by inverse iteration: an LU
// factorisation of T - lambda I with partial pivoting and two solves from a
// pseudo-random start, with no convergence test.
//
// Within a cluster of close eigenvalues the solves amplify every direction of
// the cluster's invariant subspace, the direction of the most accurate
// eigenvalue by far the most, so the later members of an exactly degenerate
// cluster would collapse onto the first. With orthogonalisation on, each
// solve of a later member is therefore followed by a Gram-Schmidt step
// against the earlier members. When that step cancels nearly all of the
// solution, what is left is rounding noise rather than a new direction (the
// tridiagonal matrix of an exactly degenerate input holds roundoff-sized
// entries of wildly different sizes); the vectors are then computed by the
// implicit QL method instead. Vectors of isolated eigenvalues see neither.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "eigen/zelto_stages.h"

namespace {

// Part of a solution that the Gram-Schmidt step must leave for the result to
// be trusted; below it the cluster goes to the QL method.
constexpr double kLeastRetainedPart = 1e-4;

using Index = std::ptrdiff_t;

// Solves U x = x in place with the upper factor (diagonal dg, superdiagonals
// s1 and s2, reciprocal pivots rp).
void BackSubstitute(Index n, const double* dg, const double* s1, const double* s2, const double* rp, double* x) {
  x[n - 1] = x[n - 1] * (1 / dg[n - 1]);
  x[n - 2] = (x[n - 2] - x[n - 1] * s1[n - 2]) * (1 / dg[n - 2]);
  for (Index j = n - 3; j >= 0; --j) x[j] = (x[j] - s1[j] * x[j + 1] - s2[j] * x[j + 2]) * rp[j];
}

double LargestMagnitude(Index n, const double* x) {
  double largest = 0;
  for (Index j = 0; j < n; ++j) largest = std::max(largest, std::fabs(x[j]));
  return largest;
}

// Removes from x its components along columns first..k-1 of the vectors
// already stored (not normalised) with leading dimension lv; returns false
// when that cancels x nearly completely.
bool OrthogonaliseAgainst(Index n, Index first, Index k, const double* a, Index lv, double* x) {
  const double before = LargestMagnitude(n, x);
  for (Index col = first; col < k; ++col) {
    const double* y = a + col * lv;
    double xy = 0, yy = 0;
    for (Index j = 0; j < n; ++j) {
      xy += x[j] * y[j];
      yy += y[j] * y[j];
    }
    const double t = xy / yy;
    for (Index j = 0; j < n; ++j) x[j] = -t * y[j] + x[j];
  }
  return LargestMagnitude(n, x) >= kLeastRetainedPart * before;
}

}  // namespace

void ZeltoTridiagonalEigenvectors(ZeltoValues& values, const int32_t& N, int32_t& NV1, const int32_t& NVX,
                                  const int32_t& LV, const int32_t& ORDER, const int32_t& ORTHO, const double* E,
                                  double* A, const double* BETA, const double* ALPHA, double* SCRATCH, int32_t& IER) {
  const Index n = N;
  double* rb = SCRATCH;
  double* ml = SCRATCH + n;
  double* dg = SCRATCH + 2 * n;
  double* s2 = SCRATCH + 3 * n;
  double* s1 = SCRATCH + 4 * n;
  double* rp = SCRATCH + 5 * n;
  double* x = SCRATCH + 6 * n;
  const double* beta = BETA;

  // An exact zero off-diagonal element splits T into blocks that do not
  // couple. The factorisation keeps them apart (no interchange across a zero
  // and no fill-in over it), so the vector of an eigenvalue of one block has
  // in the others only what two solves leave of them, of the order of
  // (EPS |T| / gap)^2; replacing the zero by a small coupling would mix the
  // blocks by coupling / gap instead.
  for (Index k = 0; k < n; ++k) rb[k] = beta[k] != 0 ? 1 / beta[k] : 0;
  const double scale = std::sqrt(static_cast<double>(n)) * values.RTEPS;
  values.CTOL = values.TNORM * 1e-6 / (std::sqrt(values.RTEPS) * static_cast<double>(n));

  // Never split a cluster of close eigenvalues at the first wanted vector.
  if (NV1 != 1)
    while (NV1 > 1 && std::fabs(E[NV1 - 2] - E[NV1 - 1]) < values.CTOL) --NV1;

  const double step = values.RTEPS * 0.618033988749894;
  double rho = 0;
  if (NVX < NV1) return;

  const Index lv = LV;
  Index clusterStart = NV1 - 1;
  Index k = NV1 - 1;
  for (; k < NVX; ++k) {
    const double lambda = E[k];
    // The earlier members of the cluster of E[k], as the back-transformation
    // will find them.
    while (clusterStart < k && !(std::fabs(E[clusterStart] - lambda) < values.CTOL)) ++clusterStart;
    const bool orthogonalise = ORTHO != 0 && clusterStart < k;
    for (Index j = 0; j < n; ++j) {
      s2[j] = 0;
      s1[j] = beta[j];
      rho = rho + step;
      if (rho >= values.RTEPS) rho = rho - values.RTEPS;
      dg[j] = ALPHA[j] - lambda;
      x[j] = rho;
    }
    for (Index j = 0; j + 1 < n; ++j) {
      if (beta[j] != 0 && std::fabs(beta[j]) >= std::fabs(dg[j])) {
        // Interchange rows j and j+1; the pivot becomes beta[j] exactly,
        // which marks the interchange for the forward elimination.
        ml[j] = -rb[j] * dg[j];
        dg[j] = beta[j];
        rp[j] = rb[j];
        std::swap(dg[j + 1], s1[j]);
        s2[j] = s1[j + 1];  // zero when row j+1 ends a block
        s1[j + 1] = 0;
      } else {
        // A zero pivot comes only with a zero beta[j]: lambda is then an
        // eigenvalue of the block that ends at row j, and TINY stands in for
        // the pivot as for a zero last pivot.
        if (dg[j] == 0) dg[j] = values.TINY;
        rp[j] = 1 / dg[j];
        ml[j] = -rp[j] * beta[j];
      }
      s1[j + 1] = s2[j] * ml[j] + s1[j + 1];
      dg[j + 1] = s1[j] * ml[j] + dg[j + 1];
    }
    if (dg[n - 1] == 0) dg[n - 1] = values.TINY;

    BackSubstitute(n, dg, s1, s2, rp, x);
    if (orthogonalise && !OrthogonaliseAgainst(n, clusterStart, k, A, lv, x)) break;
    double largest = LargestMagnitude(n, x);
    double f = scale / largest;
    for (Index j = 0; j < n; ++j) x[j] = f * x[j];
    for (Index j = 0; j + 1 < n; ++j) {
      if (dg[j] == beta[j]) std::swap(x[j], x[j + 1]);
      x[j + 1] = ml[j] * x[j] + x[j + 1];
    }
    BackSubstitute(n, dg, s1, s2, rp, x);
    if (orthogonalise && !OrthogonaliseAgainst(n, clusterStart, k, A, lv, x)) break;
    largest = LargestMagnitude(n, x);
    f = scale / largest;
    double* column = A + k * lv;
    for (Index j = 0; j < n; ++j) column[j] = f * x[j];
  }
  if (k < NVX) ZeltoTridiagonalQl(values, N, ORDER, ALPHA, BETA, A, LV, SCRATCH, IER);
}
