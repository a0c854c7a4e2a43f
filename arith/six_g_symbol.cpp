/*
 * Computes 6G symbols of the current point group, a sum of products of four coupling coefficients
 * over the components of six irreps, in floating point or exactly, and keeps one symbol per
 * record. G6Symbols holds the six indices with both a double and an exact value, and Serialize
 * writes only the one that g_bRationalMode selects. IsTriadAllowed reads the current group's
 * product mask, and SixGTriadsAllowed applies it to the symbol's four triads. SixGSymbol and
 * ExactSixGSymbol both walk the components through ForEachComponentTerm and differ only in the
 * number type and the coefficient routine. Every function here reads g_pCurrentGroup, so the group
 * must be set before any call.
 */
#include "arith/six_g_symbol.h"

#include <cmath>
#include <vector>

#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "platform/archive.h"
#include "platform/messages.h"

void G6Symbols::SetIrreps(const int irreps[6]) {
  irrep1 = irreps[0];
  irrep2 = irreps[1];
  irrep3 = irreps[2];
  irrep4 = irreps[3];
  irrep5 = irreps[4];
  irrep6 = irreps[5];
}

void G6Symbols::Serialize(Archive& archive) {
  archive.Transfer(irrep1);
  archive.Transfer(irrep2);
  archive.Transfer(irrep3);
  archive.Transfer(irrep4);
  archive.Transfer(irrep5);
  archive.Transfer(irrep6);
  // The archive holds only the value that the current mode selects, so storing and loading must
  // see the same g_bRationalMode. On loading, the other value is reset so that a record never
  // carries a stale one.
  if (g_bRationalMode) {
    exactValue.Serialize(archive);
    if (archive.IsLoading()) value = 0.0;
  } else {
    archive.Transfer(value);
    if (archive.IsLoading()) exactValue = CRepresentDouble();
  }
}

// Compares the six indices in order and returns -1 or 1 at the first difference. For example,
// (1,2,…) against (1,3,…) gives -1 at the second index.
int CompareG6Symbols(const G6Symbols& a, const G6Symbols& b) {
  const auto x = a.Irreps();
  const auto y = b.Irreps();
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

bool IsTriadAllowed(int a, int b, int c) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t == nullptr || !t->HasIrrep(a) || !t->HasIrrep(b) || !t->HasIrrep(c)) return false;
  // Bit c-1 of the mask is set when c occurs in a x b, so c = 3 tests bit 2 (value 4).
  return (t->ProductMask(a, b) >> (c - 1) & 1) != 0;
}

bool SixGTriadsAllowed(int G1, int G2, int G3, int G4, int G5, int G6) {
  return IsTriadAllowed(G1, G2, G3) && IsTriadAllowed(G1, G5, G6) && IsTriadAllowed(G4, G2, G6) &&
         IsTriadAllowed(G4, G5, G3);
}

namespace {

// Calls visit(F1, F2, F3, F4) for every component sextet whose four
// coefficients are all non-zero, in the nesting order g1 (outermost) .. g6.
// `coefficient` evaluates one coefficient of a triad and components; `isZero`
// tests its result. A coefficient that depends only on outer components is
// evaluated once for all inner ones.
template <class Number, class Coefficient, class IsZero, class Visit>
void ForEachComponentTerm(const int G[6], Coefficient coefficient, IsZero isZero, Visit visit) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  int dim[6];
  for (int i = 0; i < 6; ++i) {
    // With no group, or any index outside the table, no term is visited, so the symbol comes out
    // as 0.
    if (t == nullptr || !t->HasIrrep(G[i])) return;
    dim[i] = t->Irrep(G[i]).Space;
  }
  const int t1[3] = {G[0], G[1], G[2]};
  const int t2[3] = {G[0], G[4], G[5]};
  const int t3[3] = {G[3], G[1], G[5]};
  const int t4[3] = {G[3], G[4], G[2]};
  for (int g1 = 1; g1 <= dim[0]; ++g1)
    for (int g2 = 1; g2 <= dim[1]; ++g2)
      for (int g3 = 1; g3 <= dim[2]; ++g3) {
        const int s1[3] = {g1, g2, g3};
        const Number f1 = coefficient(t1, s1);
        if (isZero(f1)) continue;
        for (int g4 = 1; g4 <= dim[3]; ++g4)
          for (int g5 = 1; g5 <= dim[4]; ++g5) {
            // g3 comes from the outer loop because triad (G4 G5 G3) shares G3 with (G1 G2 G3).
            const int s4[3] = {g4, g5, g3};
            const Number f4 = coefficient(t4, s4);
            if (isZero(f4)) continue;
            for (int g6 = 1; g6 <= dim[5]; ++g6) {
              const int s2[3] = {g1, g5, g6};
              const Number f2 = coefficient(t2, s2);
              if (isZero(f2)) continue;
              const int s3[3] = {g4, g2, g6};
              const Number f3 = coefficient(t3, s3);
              if (isZero(f3)) continue;
              visit(f1, f2, f3, f4);
            }
          }
      }
}

}  // namespace

int SixGSymbol(int G1, int G2, int G3, int G4, int G5, int G6, double* value) {
  double sum = 0.0;
  const GROUP_TABLE* t = g_pCurrentGroup;
  // pThreeGamma is passed as the coefficient routine and called with a triad and its three
  // components.
  if (t != nullptr && t->pThreeGamma != nullptr) {
    const int G[6] = {G1, G2, G3, G4, G5, G6};
    ForEachComponentTerm<double>(
        G, t->pThreeGamma, [](double f) { return f == 0.0; },
        [&sum](double f1, double f2, double f3, double f4) { sum += f1 * f2 * f3 * f4; });
  }
  if (value != nullptr) *value = sum;
  // The returned flag uses a threshold, but *value gets the unrounded sum. A sum of 3e-11 stores
  // 3e-11 and returns 0.
  return std::fabs(sum) >= 1e-10 ? 1 : 0;
}

int ExactSixGSymbol(int G1, int G2, int G3, int G4, int G5, int G6, CRepresentDouble* value) {
  CRepresentDouble sum;
  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t != nullptr && t->pExactThreeGamma != nullptr) {
    const int G[6] = {G1, G2, G3, G4, G5, G6};
    // The exact products are collected first and summed together, because SumRepresentList reports
    // through its result how many distinct radicands remain.
    std::vector<CRepresentDouble> terms;
    ForEachComponentTerm<CRepresentDouble>(
        G, t->pExactThreeGamma, [](const CRepresentDouble& f) { return f.IsZero(); },
        [&terms](const CRepresentDouble& f1, const CRepresentDouble& f2, const CRepresentDouble& f3,
                 const CRepresentDouble& f4) { terms.push_back(f1 * f2 * f3 * f4); });
    if (SumRepresentList(terms, sum) > 1) {
      sum = CRepresentDouble();
      ShowText("More than one root", MB_OK);
    }
  }
  if (value != nullptr) *value = sum;
  // The flag follows exact zero, with no threshold as in the floating form.
  return sum.IsZero() ? 0 : 1;
}
