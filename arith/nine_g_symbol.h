// 9G symbols: the point-group analogue of the 9j symbol, attached to a 3 x 3
// array of irreps of the current group, given row by row (a0 a1 a2 / a3 a4
// a5 / a6 a7 a8). Its six triads are the rows and the columns; a triad
// (x y z) is allowed when z is in x x y.
//
// Three evaluators:
//   CG6SymbolTable::NineGSymbol, NineGSymbolExact (g6_table.h): from the
//     records of a loaded 6G table, any group;
//   GetNineGSymbol: from the closed-form 6G symbols and, for arrays of E,
//     F1 and F2 of Td and Oh, the built-in cubic table m_pG9Symbol of
//     g_G6Table; it needs no loaded 6G table.
#pragma once

// The built-in cubic table: 3^9 values, one per array of entries 3..5
// (E, F1, F2), at index sum (a_i - 3) 3^i.
inline constexpr int kCubicNineGSize = 19683;
inline int CubicNineGIndex(const int a[9]) {
  int index = 0;
  for (int i = 8; i >= 0; --i) index = index * 3 + (a[i] - 3);
  return index;
}

// True when the six triads of the array are allowed in the current group.
bool NineGTriadsAllowed(const int a[9]);

// result := the 9G symbol from the closed forms of g_G6Table (the second
// half of Oh and D3h evaluated as the first; C2v by the general sum over
// the closed-form 6G symbols); 1 when |result| >= 1e-10,
// else 0. The caller's array is not changed. Builds g_G6Table's reciprocal
// and cubic tables when absent (BuildClosedFormTables builds them
// beforehand for parallel callers); 0 when memory runs out.
int GetNineGSymbol(const int a[9], double* result);
