// The cubic point-group coupling coefficients F(G1 G2 G3; s1 s2 s3) that
// the K symbols divide out, for the irreps A1 A2 E F1 F2 = 1..5 with the
// parities 0 1 0 1 0. The library carries its own copy, so that it needs
// nothing of the program that loads it; the program's tests check that the
// two agree.
#pragma once

// 0 for an index outside 1..5 or a component outside the irrep.
double CubicThreeGamma(const int G[3], const int s[3]);

// Dimension of a cubic irrep (1..5), 0 otherwise.
int CubicDimension(int irrep);
