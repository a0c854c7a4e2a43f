// The closed-form 6G kernel over a description of the group (a "view"),
// shared by the evaluators of the current group and by the builder of the
// built-in cubic 9G table, which describes Td itself. Internal to arith.
//
// A view provides:
//   bool Allowed(int a, int b, int c)  c in a x b (indices as given)
//   int Fold(int x)                    the first-half irrep of x
//   int Parity(int x)                  parity bit of a folded irrep (0 outside)
//   int OddTriad(int x, int y, int z)  the cubic odd-triad test
//   double Inv(int a, int b)           1 / (sqrt dim a sqrt dim b), folded
//   bool Cubic()                       Td or Oh
#pragma once

#include <algorithm>

#include "arith/six_g_closed_form.h"

namespace six_g_closed_form {

template <class View>
double SixG(const View& v, const int in[6]) {
  // Triads of the indices as given.
  if (!v.Allowed(in[0], in[1], in[2]) || !v.Allowed(in[0], in[4], in[5]) || !v.Allowed(in[3], in[4], in[2]) ||
      !v.Allowed(in[3], in[1], in[5]))
    return 0.0;
  int s[6];
  for (int i = 0; i < 6; ++i) s[i] = v.Fold(in[i]);
  const int h = static_cast<int>(std::min_element(s, s + 6) - s);
  const int g = s[h];
  auto p = [&v](int x) { return v.Parity(x); };

  if (g == 1) {
    int parity = 0;
    double value = 0.0;
    switch (h) {
      case 0:
        parity = p(s[3]) + p(s[1]) + p(s[4]);
        value = v.Inv(s[1], s[4]);
        break;
      case 1:
        parity = p(s[4]) + p(s[3]) + p(s[0]);
        value = v.Inv(s[0], s[3]);
        break;
      case 2:
        parity = p(s[5]) + p(s[3]) + p(s[0]);
        value = v.Inv(s[0], s[3]);
        break;
      case 3:
        parity = p(s[4]) + p(s[1]) + p(s[0]);
        value = v.Inv(s[5], s[2]);
        break;
      case 4:
        parity = p(s[1]) + p(s[3]) + p(s[0]);
        value = v.Inv(s[3], s[0]);
        break;
      default:
        parity = p(s[2]) + p(s[0]) + p(s[3]);
        value = v.Inv(s[0], s[3]);
        break;
    }
    return (parity & 1) ? -value : value;
  }
  if (g == 2) {
    int odd = 0;
    double value = 0.0;
    switch (h) {
      case 0:
        odd = v.OddTriad(s[1], s[3], s[4]);
        value = v.Inv(s[1], s[4]);
        break;
      case 1:
        odd = v.OddTriad(s[0], s[4], s[3]);
        value = v.Inv(s[0], s[3]);
        break;
      case 2:
        odd = v.OddTriad(s[1], s[5], s[4]);
        value = v.Inv(s[1], s[4]);
        break;
      case 3:
        odd = v.OddTriad(s[4], s[0], s[1]);
        value = v.Inv(s[4], s[1]);
        break;
      case 4:
        odd = v.OddTriad(s[3], s[1], s[0]);
        value = v.Inv(s[3], s[0]);
        break;
      default:
        odd = v.OddTriad(s[4], s[2], s[1]);
        value = v.Inv(s[4], s[1]);
        break;
    }
    return odd ? -value : value;
  }
  if (g == 3) {
    if (!v.Cubic()) return 0.0;
    int j = 0, k = 0;
    for (int x : s) {
      j += x == 3;
      k += x == 4;
    }
    const int column = h % 3;
    if (j == 1) {
      const int others = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] - s[column] - s[column + 3];
      if (others % 2 == 0) return (k == 0 || k == 3 || k == 4) ? -1.0 / 6.0 : 1.0 / 6.0;
      return (k == 1 || k == 4) ? -kInvTwoSqrt3 : kInvTwoSqrt3;
    }
    if (j == 2) {
      if (h >= 3 || s[h + 3] != 3) return 0.0;  // the two E stand in different columns
      const int others = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] - 6;
      if (others % 2 != 0) return 0.0;
      const bool equal = column == 0 ? s[1] == s[4] : s[0] == s[3];
      return equal ? 1.0 / 3.0 : -1.0 / 3.0;
    }
    if (j == 3) return kInvTwoSqrt3;
    return 0.0;
  }
  return 1.0 / 6.0;
}

}  // namespace six_g_closed_form
