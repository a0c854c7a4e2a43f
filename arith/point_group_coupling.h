// Point-group coupling coefficients (3-Gamma coefficients): F(G1 G2 G3;
// s1 s2 s3) couples component s1 of irrep G1, s2 of G2 and s3 of G3 of the
// current point group into the totally symmetric irrep. Every 6G, 9G, K, X
// and Y symbol is built from them.
//
// Irreps are 1-based indices into the current table, components 1-based up
// to the irrep's dimension. The routines read the current table's Parity
// (bit 0), SqrtSpace, Space and Product; they keep no state and may run on
// several threads while nobody changes the table. An index outside the
// current table gives 0. No routine changes its argument arrays.
//
// Irrep numbering the routines assume (the group tables list them so):
//   Td:  A1 1, A2 2, E 3, F1 4, F2 5;   Oh: the same five g, then the u 6..10
//   C3v: A1 1, A2 2, E 3;               D3h: A1' A2' E' 1..3, A1" A2" E" 4..6
//   C2v: any order (one-dimensional irreps only)
#pragma once

#include "arith/represent_double.h"

struct GROUP_TABLE;

double ThreeGammaCubic(const int G[3], const int s[3]);     // Td
double ThreeGammaOh(const int G[3], const int s[3]);        // Oh, through Td
double ThreeGammaTrigonal(const int G[3], const int s[3]);  // C3v (and A1g)
double ThreeGammaD3h(const int G[3], const int s[3]);       // D3h, through C3v
// Groups of one-dimensional irreps (C2v): 1 when G3 occurs in G1 x G2 by
// the product table, else 0. The components play no part.
double ThreeGammaOneDim(const int G[3], const int s[3] = nullptr);

CRepresentDouble ExactThreeGammaCubic(const int G[3], const int s[3]);
CRepresentDouble ExactThreeGammaTrigonal(const int G[3], const int s[3]);
CRepresentDouble ExactThreeGammaOneDim(const int G[3], const int s[3] = nullptr);

// Cubic conjugation: 1 <-> 2, 3 -> 3, 4 <-> 5, anything else 0.
int ConjugateIrrep(int k);

// Parity test of a cubic triad (irreps 1..5); an index outside the current
// table counts with parity 0.
int IsOddTriad(int x, int y, int z);

// result := the current table's exact coefficient of (G, s), times
// sqrt(Space(G3)) when it is not zero. Returns 1, or 0 with a zero result
// when the coefficient vanishes or the group has no exact routine. `table`
// is not read.
int ExactScaledThreeGamma(const GROUP_TABLE* table, const int G[3], const int s[3], CRepresentDouble* result);
