// Eigenvalues of the tridiagonal matrix: scaling, QR iteration with explicit
// shifts and deflation from the bottom, and the final sort.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "eigen/zelto_solve.h"
#include "eigen/zelto_stages.h"

namespace {

using Index = std::ptrdiff_t;

// A total order that keeps a NaN from breaking the sort: NaN after numbers.
bool Before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

}  // namespace

void ZeltoTridiagonalEigenvalues(ZeltoValues& values, const int32_t& N, const int32_t& ORDER, double* BETA,
                                 double* ALPHA, double* BETAC, double* E, int32_t& IER) {
  const Index n = N;
  // Largest Gershgorin row sum (BETA[n-1] is 0).
  double norm = std::fabs(ALPHA[0]) + std::fabs(BETA[0]);
  for (Index i = 1; i < n; ++i) {
    const double row = std::fabs(BETA[i - 1]) + std::fabs(ALPHA[i]) + std::fabs(BETA[i]);
    if (row > norm) norm = row;
  }
  if (norm == 0) {
    IER = ZELTO_NULL_MATRIX;
    return;
  }
  double sumBeta = 0, sumAlpha = 0;
  for (Index i = 0; i < n; ++i) {
    sumBeta += std::fabs(BETA[i]);
    sumAlpha += std::fabs(ALPHA[i]);
  }
  values.FACTOR = sumBeta + sumAlpha;
  const double r = 1 / values.FACTOR;
  values.RTEPS = std::sqrt(values.EPS);
  values.TNORM = norm * r;
  values.TINY = values.EPS * values.TNORM;
  for (Index i = 0; i < n; ++i) {
    BETA[i] = r * BETA[i];
    ALPHA[i] = r * ALPHA[i];
    BETAC[i] = BETA[i];
    E[i] = ALPHA[i];
  }

  // QR sweeps on rows l..m (0-based) of the unreduced bottom block.
  //
  // An off-diagonal element counts as negligible at TINY = EPS TNORM.
  // Setting it to zero perturbs T by at most EPS |T|, so no eigenvalue moves
  // by more (Weyl): the deflation is backward stable and adds no more than
  // the Householder reduction has already lost, which is of order EPS |T| in
  // norm. It is the normwise kind of test of LAPACK's divide-and-conquer
  // deflation. A test relative to the neighbouring diagonal entries (LAPACK's
  // dsteqr) would promise relative accuracy to tiny eigenvalues that the
  // dense reduction cannot give, and takes some fifty times as many sweeps
  // on a matrix of low rank. A test at sqrt(EPS) |T| moves an eigenvalue
  // that has a close neighbour by up to sqrt(EPS) |T|.
  const double negligible = values.TINY;
  double* b = BETAC;
  const int64_t sweepLimit = kZeltoSweepsPerEigenvalue * static_cast<int64_t>(n);
  int64_t sweeps = 0;
  Index m = n - 1;
  while (m >= 1) {
    Index l = m;
    while (l > 0 && std::fabs(b[l - 1]) > negligible) --l;
    if (l == m) {
      --m;
      continue;
    }
    if (++sweeps > sweepLimit) {
      IER = ZELTO_NO_CONVERGENCE;
      return;
    }
    // Shift: the eigenvalue of the trailing 2x2 block of smaller magnitude.
    const double o = (E[m - 1] + E[m]) / 2;
    const double d = std::sqrt((E[m] - o) * (E[m] - o) + b[m - 1] * b[m - 1]);
    const double mu = o >= 0 ? o - d : o + d;

    double x = E[l] - mu;
    double rho = std::sqrt(b[l] * b[l] + x * x);
    double s = b[l] / rho;
    double c = x / rho;
    double y = E[l + 1] - mu;
    E[l] = (c * b[l] + s * y) * s + x + mu;
    E[l + 1] = c * y - s * b[l];
    for (Index k = l + 1; k < m; ++k) {
      x = E[k];
      rho = std::sqrt(b[k] * b[k] + x * x);
      const double g = c * b[k];
      b[k - 1] = s * rho;
      const double t = c * x + mu;
      y = E[k + 1] - mu;
      s = b[k] / rho;
      c = x / rho;
      E[k] = t + (c * g + s * y) * s;
      E[k + 1] = c * y - s * g;
    }
    b[m - 1] = s * E[m];
    E[m] = c * E[m] + mu;
  }

  if (ORDER < 0)
    std::sort(E, E + n, Before);
  else
    std::sort(E, E + n, [](double a, double b) { return Before(b, a); });
}
