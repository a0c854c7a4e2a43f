// 12G symbols: recoupling coefficients of twelve irreps of the current
// group, a sum over one irrep of products of four 6G symbols (the analogue
// of the 12j symbol of the first kind). The argument holds three groups of
// four irreps: w0..w3, w4..w7, w8..w11 (also named a0..a3, b0..b3, c0..c3).
// Both evaluators are floating point and only read the group table, the 6G
// table and the closed-form tables of g_G6Table, so they may run in parallel
// once those are built (Load, BuildSixGCache or BuildClosedFormTables).
#pragma once

// result := sum over every irrep x of the group of
//   (-1)^p(x) dim(x) G(w0 w1 w2; x w8 w4) G(w4 w5 w6; w9 x w1)
//                    G(w3 w7 x; w9 w6 w11) G(w3 w7 x; w8 w2 w10),
// with G the symbols of the loaded g_G6Table (a missing one drops the term),
// negated when the parity flags of the twelve entries sum to an odd number.
// 1 when |result| >= 1e-10, else 0.
int SumSixGOverIrreps(const int w[12], double* result);

// result := the 12G symbol of the ring a0 a1 a2 a3 c0 c1 c2 c3 with spokes
// b0..b3 from the closed-form 6G and 9G symbols: 0 when a triad of the ring
// is not allowed. 1 when |result| >= 1e-10, else 0. The caller's array is
// not changed.
int GetTwelveGSymbol(const int w[12], double* result);
