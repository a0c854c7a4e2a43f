// The leaf coupling: the coefficient with which the coupled product of two
// vibrational leaves of one mode contains a third leaf.
//
// A leaf (first, second, sym) is the coupled product of the creation word
// `first` and the annihilation word `second` into `sym`. The product of
// X = (x0, x1, xG) and Y = (y0, y1, yG), coupled to zG, is brought to normal
// order by moving x1 past y0 (the X coefficients, c contracted quanta) and
// joining x0 with the moved creation word into z0 and the moved
// annihilation word with y1 into z1 (the Y coefficients); two 9G symbols
// recouple the irreps:
//
//   [X x Y]^zG = sum over Z of coefficient(X, Y, Z) Z,   Z = (z0, z1, zG),
//
// with c = N(x0) + N(y0) - N(z0) = N(x1) + N(y1) - N(z1), N the power.
//
// Both forms read the current group table, g_G6Table, g_XTable and
// g_YTable (the exact form their exact values), which the caller loads.
#pragma once

#include "arith/represent_double.h"
#include "arith/vibrational_tree.h"

// The exact form could not write its result as one exact number.
inline constexpr int kLeafCouplingFailed = -1;

// coefficient := the coefficient of Z in the product of X and Y. Returns 1
// when the contraction counts of X and Y onto Z agree and are not negative
// (the coefficient may still be 0: no allowed recoupling, no X or Y entry);
// 0 otherwise, with the coefficient 0.
int VibrationalCoupling(const VibrationalLeaf& X, const VibrationalLeaf& Y, const VibrationalLeaf& Z,
                        double& coefficient);
// The same exactly. Returns kLeafCouplingFailed, with the coefficient 0,
// after "More than one root" when its terms do not add up to one exact
// number.
int VibrationalCouplingExact(const VibrationalLeaf& X, const VibrationalLeaf& Y, const VibrationalLeaf& Z,
                             CRepresentDouble& coefficient);
