// Closed-form 6G symbols of the groups whose irreps, after folding the
// second half of a direct-product group onto the first, are at most five:
// A1 A2 E of C3v (D3h) and A1 A2 E F1 F2 of Td (Oh). They need no table
// file; CG6SymbolTable::GetSixG evaluates them and BuildSixGCache fills a
// dense cache with them (g6_table.h).
#pragma once

// The reciprocal table m_pInvSqrtSpace: entry 6a + b holds
// 1 / (SqrtSpace(a) SqrtSpace(b)) for a, b = 1..min(n, 5), every other entry 0.
inline constexpr int kInvSqrtSpaceSize = 36;
inline constexpr int InvSqrtSpaceIndex(int a, int b) { return 6 * a + b; }

// c = 1 / (2 sqrt 3), a value of the cubic closed form.
inline constexpr double kInvTwoSqrt3 = 0.28867513459481288225;

// The irrep of the first half that the closed forms evaluate in place of
// `irrep`: Oh folds 6..10 onto 1..5, D3h 4..6 onto 1..3; other groups keep
// their indices.
int FoldClosedFormIrrep(int irrep);
// The number of irreps the folded indices range over: 5 for Oh, 3 for D3h,
// min(n, 5) otherwise (n of the current group).
int ClosedFormIrrepCount();

// Whether the reductions of the 9G and 12G closed forms hold in the current
// group. They pair irreps by the cubic conjugation (A1-A2, F1-F2, E with
// itself), which is not the product with A2 in C2v; there the 9G and 12G
// closed forms are the general sums over the closed-form 6G symbols.
bool ClosedFormReductionsApply();

// Index of a sextet in the dense cache of a group of n irreps.
inline int SixGCacheIndex(const int G[6], int n) {
  int index = 0;
  for (int i = 0; i < 6; ++i) index = index * n + (G[i] - 1);
  return index;
}
