/*
 * Computes the cubic coupling coefficients from a few closed forms. The three (irrep, component)
 * columns are sorted into ascending order, and the smallest irrep picks the case. Each column
 * exchange counts as one sign change when the irreps' parities add up to an odd number, and an odd
 * count negates the result. Only sorted arrangements are tabled, so an unsorted input reaches its
 * value through the sort.
 */
#include "tools/qrv/cubic_coupling.h"

#include <cmath>
#include <utility>

namespace {

constexpr int kDimension[5] = {1, 1, 2, 3, 3};
constexpr int kParity[5] = {0, 1, 0, 1, 0};

struct Pair {
  int g, s;
  bool operator<(const Pair& o) const { return g != o.g ? g < o.g : s < o.s; }
};

}  // namespace

int CubicDimension(int irrep) { return irrep >= 1 && irrep <= 5 ? kDimension[irrep - 1] : 0; }

double CubicThreeGamma(const int G[3], const int s[3]) {
  for (int k = 0; k < 3; ++k)
    if (CubicDimension(G[k]) == 0 || s[k] < 1 || s[k] > CubicDimension(G[k])) return 0.0;
  // odd is 1 when the three parities add to an odd number. For example, A2 E E gives 1 + 0 + 0.
  const int odd = (kParity[G[0] - 1] + kParity[G[1] - 1] + kParity[G[2] - 1]) & 1;
  int steps = 0;
  // Ascending (G, s), each exchange an odd permutation of the columns.
  Pair p[3] = {{G[0], s[0]}, {G[1], s[1]}, {G[2], s[2]}};
  constexpr int kOrder[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& [i, j] : kOrder)
    if (p[j] < p[i]) {
      std::swap(p[i], p[j]);
      steps += odd;
    }
  const auto [g1, s1] = p[0];
  const auto [g2, s2] = p[1];
  const auto [g3, s3] = p[2];
  double value = 0.0;
  switch (g1) {
    case 1:
      if (g2 == g3 && s2 == s3) value = 1.0 / std::sqrt(double(kDimension[g2 - 1]));
      break;
    case 2:
      if (g2 == 3 && g3 == 3 && s2 == 1 && s3 == 2)
        value = 1.0 / std::sqrt(2.0);
      else if (g2 == 4 && g3 == 5 && s2 == s3)
        value = 1.0 / std::sqrt(3.0);
      break;
    case 3:
      if (g2 == 3 && g3 == 3) {
        if (s1 == 1 && s2 == s3) value = s2 == 1 ? -0.5 : 0.5;
      } else if (g2 >= 4 && g3 >= 4 && s2 == s3) {
        // In E F F, odd is 1 only for F1 F2, where E component 2 carries the value with one extra
        // sign change.
        if (s1 == (odd ? 2 : 1)) {
          value = s2 == 3 ? -1.0 / std::sqrt(3.0) : 1.0 / (2.0 * std::sqrt(3.0));
          steps += odd;
        } else {
          value = s2 == 1 ? -0.5 : s2 == 2 ? 0.5 : 0.0;
        }
      }
      break;
    default: {  // F1, F2: the components in ascending order
      int c[3] = {s1, s2, s3};
      for (const auto& [i, j] : kOrder)
        if (c[j] < c[i]) {
          std::swap(c[i], c[j]);
          steps += odd;
        }
      // Example: G = {4,4,4} and s = {2,1,3} give odd = 1. The sort swaps the first two columns
      // (steps 1), and c is already 1 2 3, so -1/sqrt(6) is returned as +1/sqrt(6).
      if (c[0] == 1 && c[1] == 2 && c[2] == 3) value = -1.0 / std::sqrt(6.0);
    }
  }
  return (steps & 1) ? -value : value;
}
