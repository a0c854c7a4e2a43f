/*
 * Evaluates 12G symbols of the current group from the 6G symbols held in g_G6Table.
 * SumSixGOverIrreps sums over an intermediate irrep x a product of four stored 6G values, weighted
 * by the dimension of x and a parity sign. GetTwelveGSymbol first checks the eight triads of the
 * ring. It then either does a similar sum through GetSixG on folded indices, or, when the smallest
 * folded entry is below 3 and closed-form reductions apply, rotates the ring and reduces the
 * symbol to a 9G symbol or to two 6G symbols times an inverse-root factor. Both functions need a
 * loaded group and return 1 only when |value| >= 1e-10.
 */
#include "arith/twelve_g_symbol.h"

#include <cmath>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/nine_g_symbol.h"
#include "arith/point_group_coupling.h"
#include "arith/six_g_closed_form.h"

namespace {

const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

// The low bit of the irrep's parity; indices outside the table count as even.
int ParityBit(const GROUP_TABLE* t, int x) { return t->HasIrrep(x) ? (t->Irrep(x).Parity & 1) : 0; }

constexpr double kNegligible = 1e-10;

}  // namespace

int SumSixGOverIrreps(const int w[12], double* result) {
  double value = 0.0;
  const GROUP_TABLE* t = LoadedGroup();
  const CG6SymbolTable& table = g_G6Table;
  // With no loaded group or an empty table, the result is 0 and the return is 0.
  if (t != nullptr && table.m_nCount > 0) {
    for (int x = 1; x <= t->NumberRepr; ++x) {
      const G6Symbols* g1 = table.Find(w[0], w[1], w[2], x, w[8], w[4]);
      // A symbol missing from the table makes the whole term for this x vanish, so x is skipped.
      if (g1 == nullptr) continue;
      const G6Symbols* g2 = table.Find(w[4], w[5], w[6], w[9], x, w[1]);
      if (g2 == nullptr) continue;
      const G6Symbols* g3 = table.Find(w[3], w[7], x, w[9], w[6], w[11]);
      if (g3 == nullptr) continue;
      const G6Symbols* g4 = table.Find(w[3], w[7], x, w[8], w[2], w[10]);
      if (g4 == nullptr) continue;
      const double term = t->Irrep(x).Space * g1->value * g2->value * g3->value * g4->value;
      // The term is weighted by the dimension of x, and its sign is flipped when x has odd parity.
      value += ParityBit(t, x) ? -term : term;
    }
    int parity = 0;
    for (int i = 0; i < 12; ++i) parity += ParityBit(t, w[i]);
    // The overall sign is (-1) raised to the sum of the parities of all twelve irreps.
    if (value != 0.0 && (parity & 1)) value = -value;
  }
  if (result != nullptr) *result = value;
  return std::fabs(value) >= kNegligible ? 1 : 0;
}

int GetTwelveGSymbol(const int w[12], double* result) {
  // Zeroed first so that every early return below leaves a result of 0.
  if (result != nullptr) *result = 0.0;
  const GROUP_TABLE* t = LoadedGroup();
  CG6SymbolTable& table = g_G6Table;
  // The inverse-root table must exist because T reads m_pInvSqrtSpace directly.
  if (t == nullptr || !table.EnsureInvSqrtSpace()) return 0;

  // The ring a0 -> a1 -> a2 -> a3 -> c0 -> c1 -> c2 -> c3 -> a0 with spokes b0..b3.
  {
    const int* a = w;
    const int* b = w + 4;
    const int* c = w + 8;
    // Any forbidden triad of the ring makes the symbol 0 without any summing.
    if (!IsTriadAllowed(a[0], b[0], a[1]) || !IsTriadAllowed(a[1], b[1], a[2]) || !IsTriadAllowed(a[2], b[2], a[3]) ||
        !IsTriadAllowed(a[3], b[3], c[0]) || !IsTriadAllowed(c[0], b[0], c[1]) || !IsTriadAllowed(c[1], b[1], c[2]) ||
        !IsTriadAllowed(c[2], b[2], c[3]) || !IsTriadAllowed(c[3], b[3], a[0]))
      return 0;
  }
  int sigma = 0;
  for (int i = 0; i < 12; ++i) sigma += ParityBit(t, w[i]);

  int folded[12];
  for (int i = 0; i < 12; ++i) folded[i] = FoldClosedFormIrrep(w[i]);
  int place = 0;
  // Ties keep the first position. For folded entries {4,2,5,2,…}, place is 1, giving r = 0 (group
  // a) and column 1.
  for (int i = 1; i < 12; ++i)
    if (folded[i] < folded[place]) place = i;
  const int smallest = folded[place];
  const int r = place / 4, column = place % 4;
  auto p = [t](int x) { return ParityBit(t, x); };
  auto S = [&table](int s0, int s1, int s2, int s3, int s4, int s5) {
    const int s[6] = {s0, s1, s2, s3, s4, s5};
    return table.GetSixG(s);
  };
  auto T = [&table](int x, int y) { return table.m_pInvSqrtSpace[InvSqrtSpaceIndex(x, y)]; };

  double value = 0.0;
  // This is the general sum over x, used when no closed-form branch applies.
  if (smallest >= 3 || !ClosedFormReductionsApply()) {
    const int* a = folded;
    const int* b = folded + 4;
    const int* c = folded + 8;
    const int count = ClosedFormIrrepCount();
    for (int x = 1; x <= count; ++x) {
      const double s1 = S(a[0], c[0], x, c[1], a[1], b[0]);
      if (std::fabs(s1) <= kNegligible) continue;
      const double s2 = S(c[1], a[1], x, a[2], c[2], b[1]);
      if (std::fabs(s2) <= kNegligible) continue;
      const double s3 = S(a[2], c[2], x, c[3], a[3], b[2]);
      if (std::fabs(s3) <= kNegligible) continue;
      const double s4 = S(c[3], a[3], x, c[0], a[0], b[3]);
      if (std::fabs(s4) <= kNegligible) continue;
      const double term = t->Irrep(x).Space * s1 * s2 * s3 * s4;
      value += p(x) ? -term : term;
    }
    if (sigma & 1) value = -value;
  } else {
    // Rotate the ring so that the smallest entry stands at a0 (r 0 or 2) or
    // b0 (r 1); columns that wrap around swap the a and c groups.
    int a[4], b[4], c[4];
    const int* A = folded;
    const int* B = folded + 4;
    const int* C = folded + 8;
    for (int j = 0; j < 4; ++j) {
      const int s = column + j;
      const bool wrapped = s > 3;
      const int k = wrapped ? s - 4 : s;
      // Example with r = 0 and column 2: j = 2 gives s = 4, which wraps to k = 0 with swap true,
      // so a[2] = C[0] and c[2] = A[0]. For r = 2 the unwrapped entries swap, which brings the
      // smallest C entry to a[0].
      const bool swap = (r == 2) != wrapped;
      a[j] = swap ? C[k] : A[k];
      b[j] = B[k];
      c[j] = swap ? A[k] : C[k];
    }
    const int conj_c0 = ConjugateIrrep(c[0]);
    // A smallest entry of 1 on a spoke: the symbol needs c0 == c1 and a0 == a1. If GetNineGSymbol
    // gives 0, the value stays 0.
    if (smallest == 1 && r == 1) {
      if (c[0] != c[1] || a[0] != a[1]) return 0;
      const int n9[9] = {b[3], a[3], c[0], c[3], b[2], c[2], a[0], a[2], b[1]};
      double v = 0.0;
      if (GetNineGSymbol(n9, &v)) value = v * T(c[0], a[0]);
    } else if (smallest == 1) {
      if (a[1] != b[0]) return 0;
      const double s1 = S(c[1], a[1], c[0], a[2], c[2], b[1]);
      if (std::fabs(s1) <= kNegligible) return 0;
      const double s2 = S(a[2], c[2], c[0], c[3], a[3], b[2]);
      if (std::fabs(s2) <= kNegligible || c[3] != b[3]) return 0;
      value = s2 * s1 * T(a[1], c[3]);
      if ((sigma + p(a[3]) + p(c[0]) + p(c[1]) + p(c[3]) + p(a[1])) & 1) value = -value;
    } else if (r == 1) {
      if (c[1] != conj_c0 || a[0] != ConjugateIrrep(a[1])) return 0;
      const int n9[9] = {b[3], a[3], c[0], c[3], b[2], c[2], a[0], a[2], ConjugateIrrep(b[1])};
      double v = 0.0;
      if (GetNineGSymbol(n9, &v)) {
        value = v * T(c[0], a[0]);
        if ((IsOddTriad(b[1], a[2], a[0]) + IsOddTriad(b[1], c[2], c[0]) + p(c[2]) + p(a[2]) + p(a[0]) + p(c[0])) & 1)
          value = -value;
      }
    } else {
      // A smallest entry of 2 at a0: the conjugate of c0 takes the place of c0 in both 6G factors.
      if (b[0] != ConjugateIrrep(a[1])) return 0;
      const double s1 = S(c[1], a[1], conj_c0, a[2], c[2], b[1]);
      if (std::fabs(s1) <= kNegligible) return 0;
      const double s2 = S(a[2], c[2], conj_c0, c[3], a[3], b[2]);
      if (std::fabs(s2) <= kNegligible || b[3] != ConjugateIrrep(c[3])) return 0;
      value = s2 * s1 * T(a[1], c[3]);
      if ((IsOddTriad(c[0], a[3], c[3]) + IsOddTriad(c[0], c[1], a[1]) + p(conj_c0) + sigma) & 1) value = -value;
    }
  }
  if (result != nullptr) *result = value;
  return std::fabs(value) >= kNegligible ? 1 : 0;
}
