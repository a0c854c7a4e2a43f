// Eigenvectors of the tridiagonal matrix by the implicit QL method with
// accumulated rotations. Slower than inverse iteration (O(N^3)), but it keeps
// exactly degenerate eigenvalues apart however their invariant subspace is
// represented, so inverse iteration falls back on it when a cluster defeats
// it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "eigen/zelto_solve.h"
#include "eigen/zelto_stages.h"

namespace {

using Index = std::ptrdiff_t;

constexpr int kQlIterationsPerEigenvalue = 30;

}  // namespace

void ZeltoTridiagonalQl(const ZeltoValues& values, const int32_t& N, const int32_t& ORDER, const double* ALPHA,
                        const double* BETA, double* Z, const int32_t& LV, double* SCRATCH, int32_t& IER) {
  const Index n = N, lv = LV;
  double* d = SCRATCH;
  double* e = SCRATCH + n;
  std::copy(ALPHA, ALPHA + n, d);
  std::copy(BETA, BETA + n, e);
  e[n - 1] = 0;
  for (Index k = 0; k < n; ++k) {
    double* z = Z + k * lv;
    std::fill(z, z + n, 0.0);
    z[k] = 1;
  }
  const double eps = values.EPS, tiny = values.TINY;

  for (Index l = 0; l < n; ++l) {
    int iterations = 0;
    Index m;
    do {
      // A negligible off-diagonal element, relative to its neighbours or to
      // the norm, splits the matrix.
      for (m = l; m < n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) <= eps * dd || std::fabs(e[m]) <= tiny) break;
      }
      if (m == l) break;
      if (++iterations > kQlIterationsPerEigenvalue) {
        IER = ZELTO_NO_CONVERGENCE;
        return;
      }
      double g = (d[l + 1] - d[l]) / (2 * e[l]);
      double r = std::hypot(g, 1.0);
      g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
      double s = 1, c = 1, p = 0;
      Index i;
      bool underflow = false;
      for (i = m - 1; i >= l; --i) {
        const double f = s * e[i], b = c * e[i];
        r = std::hypot(f, g);
        e[i + 1] = r;
        if (r == 0) {
          d[i + 1] -= p;
          e[m] = 0;
          underflow = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        double* zi = Z + i * lv;
        double* zi1 = zi + lv;
        for (Index k = 0; k < n; ++k) {
          const double t = zi1[k];
          zi1[k] = s * zi[k] + c * t;
          zi[k] = c * zi[k] - s * t;
        }
      }
      if (underflow) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0;
    } while (m != l);
  }

  // Sort the vectors into the order of the eigenvalues.
  for (Index i = 0; i + 1 < n; ++i) {
    Index best = i;
    for (Index j = i + 1; j < n; ++j)
      if (ORDER < 0 ? d[j] < d[best] : d[j] > d[best]) best = j;
    if (best != i) {
      std::swap(d[i], d[best]);
      std::swap_ranges(Z + i * lv, Z + i * lv + n, Z + best * lv);
    }
  }
}
