// Genial coefficients: the number by which the product of a rank-a and a
// rank-b rotational operator contributes to rank d when c - d powers of the
// angular momentum are lost (the rotational coupling of operator products).
// Built recursively one rank at a time; each step is the magnitude of a 6j
// symbol with one argument 1, which has a closed form. The floating-point
// and exact forms compute the same numbers.
#pragma once

#include "arith/represent_double.h"

// 1 when a, b, c >= 0 and |a - b| <= c <= a + b, else 0.
int IsTriangle(int a, int b, int c);

// |{x y z; 1 z-1 y+s}| for s = -1, 0, +1; 0 outside its domain (x, y >= 0,
// the triads (x y z), (y 1 y+s) and (x z-1 y+s) close, s + 2y != 0, z >= 1).
void GenialStep(int s, int x, int y, int z, double& result);
void ExactGenialStep(int s, int x, int y, int z, CRepresentDouble& result);

// Adds to or sets p: the caller sets p to 0 before the call. Arguments
// outside the domain (b < 0, d < 0, c < d, c > a + b) leave p unchanged.
// Terms below 1e-8 are dropped.
void GenialCoefficient(int a, int b, int c, int d, double& p);
// result := the coefficient; zero when it vanishes or an argument is
// outside the domain (which here also requires a >= 0).
void ExactGenialCoefficient(int a, int b, int c, int d, CRepresentDouble& result);
