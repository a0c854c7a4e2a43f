// SO(3) Clebsch-Gordan coefficients and 3j symbols of integer angular
// momenta, by the Racah sum, in floating point (from the scaled factorial
// table FACTORIAL_TABLE) and exactly (from ExactFactorials).
//
// Phase convention of the whole program: the 3j symbol is
//   (j1 j2 j3; m1 m2 m3) = (-1)^(j3 + m3) C(j1 m1 j2 m2 | j3, -m3) / sqrt(2 j3 + 1),
// which is the usual 3j symbol times (-1)^(j1 + j2 + j3).
//
// Limits: j1 + j2 + j at most 998 in floating point (the table ends at
// 1000!) and at most 98 exactly (99!). Arguments beyond them are reported
// ("Number (%s) is too big or too little") and give 0; a projection larger
// than its momentum gives 0. A negative j3 in a 3j symbol is reported
// ("Error symb3j") and gives 0.
//
// Accuracy of the floating form: within a few units in the last place of
// every value, over the whole range. Small momenta (j1 + j2 + j up to 20)
// take the Racah sum in double; larger ones sum it exactly (natural numbers
// for the nested sum, extended precision for the factorial prefactor), so
// the cancelling terms of large momenta lose nothing and a symbol that
// vanishes is exactly 0.
//
// Pure functions of the process-wide factorial tables (and of a private
// extended-precision factorial table built once on first use): safe on
// several threads once the tables are built.
#pragma once

#include "arith/represent_double.h"

// The coefficient of |j m> in |j1 m1> |j2 m2>. Needs FACTORIAL_TABLE built.
double ClebschGordan(int j1, int j2, int j, int m1, int m2, int m);
double ThreeJ(int j1, int j2, int j3, int m1, int m2, int m3);

// Exact forms. Need ExactFactorials built (BuildExactFactorials).
CRepresentDouble ExactClebschGordan(int j1, int j2, int j, int m1, int m2, int m);
CRepresentDouble ExactThreeJ(int j1, int j2, int j3, int m1, int m2, int m3);

// The largest j1 + j2 + j of each form.
inline constexpr int kMaxFloatingMomentumSum = 998;
inline constexpr int kMaxExactMomentumSum = 98;
