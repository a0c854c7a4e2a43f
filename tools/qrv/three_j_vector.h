// 3j symbols of large angular momenta, a whole row at a time: for fixed
// (j1 j2 j3; m3) the values over m1 (m2 = -m1 - m3). The row is the null
// vector of the symmetric tridiagonal matrix of J^2 in the product basis,
// found by the three-term recurrence run inward from both ends (each run
// only where it grows) and matched where they meet, then normalised to
// sum x^2 = 1/(2 j3 + 1). The overall sign is fixed at the end of larger
// magnitude. Accurate to a few 1e-14 of the row's largest element for every
// j up to a few hundred, where the Racah sum in double loses all digits.
//
// Phase convention of the program: the usual 3j symbol times
// (-1)^(j1 + j2 + j3).
#pragma once

#include <vector>

struct ThreeJRow {
  int firstM1 = 0;             // m1 of values[0]
  std::vector<double> values;  // empty when the symbol vanishes for every m1
};

// The row (j1 j2 j3; m1, -m1 - m3, m3) over every m1 allowed by |m1| <= j1
// and |m2| <= j2. Empty when the triangle rule fails, a momentum is negative
// or |m3| > j3.
ThreeJRow ThreeJRowOverM1(int j1, int j2, int j3, int m3);
