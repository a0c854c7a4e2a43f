#include "tools/qrv/three_j_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Values grow by large factors inside the classically forbidden ends of the
// row; runs are rescaled before they could overflow.
constexpr double kRescaleAbove = 1e150;

void Rescale(std::vector<double>& v, size_t from, size_t to) {
  for (size_t k = from; k <= to; ++k) v[k] /= kRescaleAbove;
}

}  // namespace

ThreeJRow ThreeJRowOverM1(int j1, int j2, int j3, int m3) {
  ThreeJRow row;
  if (j1 < 0 || j2 < 0 || j3 < 0 || std::abs(m3) > j3) return row;
  if (j3 < std::abs(j1 - j2) || j3 > j1 + j2) return row;
  const int first = std::max(-j1, -j2 - m3);
  const int last = std::min(j1, j2 - m3);
  if (first > last) return row;
  const size_t n = static_cast<size_t>(last - first + 1);
  row.firstM1 = first;
  row.values.assign(n, 0.0);
  std::vector<double>& x = row.values;

  if (n == 1) {
    x[0] = 1.0;
  } else {
    // Row k (m1 = first + k): b[k-1] x[k-1] + a[k] x[k] + b[k] x[k+1] = 0.
    std::vector<double> a(n), b(n, 0.0);
    const double diagonal = double(j1) * (j1 + 1) + double(j2) * (j2 + 1) - double(j3) * (j3 + 1);
    for (size_t k = 0; k < n; ++k) {
      const double m1 = first + static_cast<int>(k), m2 = -m1 - m3;
      a[k] = diagonal + 2.0 * m1 * m2;
      if (k + 1 < n) b[k] = std::sqrt((j1 - m1) * (j1 + m1 + 1) * (j2 + m2) * (j2 - m2 + 1));
    }
    // Downward from the top end while the values grow; peak is where the
    // growth stops.
    std::vector<double> g(n, 0.0);
    g[n - 1] = 1.0;
    size_t peak = n - 1;
    for (size_t k = n - 1; k > 0; --k) {
      const double next = k + 1 < n ? b[k] * g[k + 1] : 0.0;
      g[k - 1] = -(a[k] * g[k] + next) / b[k - 1];
      if (std::fabs(g[k - 1]) > kRescaleAbove) Rescale(g, k - 1, n - 1);
      if (std::fabs(g[k - 1]) <= std::fabs(g[k])) break;
      peak = k - 1;
    }
    // Upward from the bottom end to one past the peak.
    const size_t top = std::min(peak + 1, n - 1);
    std::vector<double> f(n, 0.0);
    f[0] = 1.0;
    for (size_t k = 0; k < top; ++k) {
      const double previous = k > 0 ? b[k - 1] * f[k - 1] : 0.0;
      f[k + 1] = -(a[k] * f[k] + previous) / b[k];
      if (std::fabs(f[k + 1]) > kRescaleAbove) Rescale(f, 0, k + 1);
    }
    // The downward run reached peak - 1 (or 0): match on the overlap.
    const size_t low = peak > 0 ? peak - 1 : 0;
    double fg = 0.0, gg = 0.0;
    for (size_t k = low; k <= top; ++k) {
      fg += f[k] * g[k];
      gg += g[k] * g[k];
    }
    const double scale = fg / gg;
    for (size_t k = 0; k < n; ++k) x[k] = k < peak ? f[k] : scale * g[k];
  }

  double norm = 0.0;
  for (double v : x) norm += v * v;
  norm = std::sqrt(norm * (2 * j3 + 1));
  // Sign: (-1)^(j3 + m3) at the largest m1, (-1)^(j1 + j2 + m3) at the
  // smallest, taken at the end whose value is not lost in rounding.
  bool negative;
  if (std::fabs(x[n - 1]) >= std::fabs(x[0]))
    negative = (x[n - 1] < 0) != (((j3 + m3) & 1) != 0);
  else
    negative = (x[0] < 0) != (((j1 + j2 + m3) & 1) != 0);
  const double factor = (negative ? -1.0 : 1.0) / norm;
  for (double& v : x) v *= factor;
  return row;
}
