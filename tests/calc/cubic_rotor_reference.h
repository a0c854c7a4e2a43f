// The levels of the rank-4 cubic rotor term against the numpy reference of
// tests/reference/cubic_rotor.py (Jx^4 + Jy^4 + Jz^4 in the |J m> basis,
// each level labelled by its species of O: 1 A1, 2 A2, 3 E, 4 F1, 5 F2, the
// first five irreps of Td and of Oh alike).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cubic_rotor {

// Eigenvalues by block (J, G), ascending.
using Levels = std::map<std::pair<int, int>, std::vector<double>>;

inline Levels Reference() {
  Levels reference;
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/cubic_rotor.txt");
  int J = 0, G = 0;
  double value = 0.0;
  while (in >> J >> G >> value) reference[{J, G}].push_back(value);
  return reference;
}

// Every J up to jMax splits as the reference does, species by species, up
// to one factor per J (found from the sums of squares; its sign by trial).
inline void ExpectCubicRotorLevels(const Levels& cubic, int jMax) {
  const Levels reference = Reference();
  ASSERT_FALSE(reference.empty());
  const int dims[6] = {0, 1, 1, 2, 3, 3};
  for (int J = 0; J <= jMax; ++J) {
    double computed = 0.0, expected = 0.0;
    for (int G = 1; G <= 5; ++G) {
      if (cubic.count({J, G}))
        for (double e : cubic.at({J, G})) computed += dims[G] * e * e;
      if (reference.count({J, G}))
        for (double e : reference.at({J, G})) expected += dims[G] * e * e;
    }
    if (expected < 1e-9) {
      EXPECT_LT(computed, 1e-16) << "J=" << J;
      continue;
    }
    double best = 1e300;
    for (double sign : {1.0, -1.0}) {
      const double s = sign * std::sqrt(computed / expected);
      double worst = 0.0;
      for (int G = 1; G <= 5; ++G) {
        std::vector<double> scaled;
        if (reference.count({J, G}))
          for (double e : reference.at({J, G})) scaled.push_back(s * e);
        std::sort(scaled.begin(), scaled.end());
        const std::vector<double> none;
        const auto& levels = cubic.count({J, G}) ? cubic.at({J, G}) : none;
        if (levels.size() != scaled.size()) {
          worst = 1e300;
          break;
        }
        for (size_t i = 0; i < levels.size(); ++i) worst = std::max(worst, std::fabs(levels[i] - scaled[i]));
      }
      best = std::min(best, worst);
    }
    EXPECT_LT(best, 1e-9 * std::sqrt(computed)) << "J=" << J;
  }
}

}  // namespace cubic_rotor
