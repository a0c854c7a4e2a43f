// K symbols of the cubic groups from the symmetrised rotational functions:
//   S = sum over m of c1(m1) c2(m2) c3(m3) (J1 J2 J3; m1 m2 m3),
//   K = S / F(G1 G2 G3; s1 s2 s3)
// for the first component triple (s1 outermost) whose coupling coefficient
// F is not zero. With P = p1 + p2 + p3 the powers of i of the three
// functions, the value is the real factor of i^(P mod 2): negated when
// P >= 2, imaginary flag P mod 2. Functions of the real type give
// P mod 2 = (J1 + J2 + J3) mod 2 for every symbol that does not vanish;
// a symbol with the other parity is 0.
#pragma once

#include "tools/qrv/cubic_function_store.h"

struct CubicKSymbolResult {
  double value = 0.0;
  int im = 0;
};

// False (value 0, im 0) when an index lies outside the store: J beyond
// Jmax, G outside 1..5, N beyond the multiplicity, or the triangle rule
// fails. A triad without a non-zero F gives true with 0.
//
// Rows of 3j symbols of the last (J1, J2, J3) are kept for the next call of
// the same momenta (per thread).
bool CubicKSymbol(const CubicFunctionStore& store, const int J[3], const int N[3], const int G[3],
                  CubicKSymbolResult& result);

// The sum S for one component triple, with the powers of i applied as
// above; false outside the store.
bool CubicKSymbolSum(const CubicFunctionStore& store, const int J[3], const int N[3], const int G[3], const int s[3],
                     CubicKSymbolResult& result);
