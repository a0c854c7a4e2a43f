/*
 * Computes K symbols for the symmetric-top groups from the current table's coupling and
 * orientation routines, in a double form and an exact form that take the same steps. KSymbolValue
 * and ExactKSymbol check the routines and irreps, let FirstCoupledTriple find the first component
 * triple with a non-zero coupling coefficient, and hand that triple to KSymbolInnerSum, which sums
 * the 3j terms over the projections. CKSymbol::Serialize fixes the record layout of the K table.
 */
#include "arith/k_symbol.h"

#include <cmath>
#include <utility>

#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/three_j.h"
#include "platform/archive.h"

// G is transferred before N, in file order. Writer and reader must run in the same
// g_bRationalMode, since that alone chooses the form of the value.
void CKSymbol::Serialize(Archive& archive) {
  for (int16_t* field : {&J1, &J2, &J3, &G1, &G2, &G3, &N1, &N2, &N3, &IM}) archive.Transfer(*field);
  if (g_bRationalMode)
    exactValue.Serialize(archive);
  else
    archive.Transfer(value);
}

namespace {

// kCancelled bounds a cancelled sum relative to the magnitudes of its terms; kSmallestSymbol is
// the absolute bound for a floating symbol.
constexpr double kCancelled = 1e-6;
constexpr double kSmallestSymbol = 1e-12;

// The projections of one function: -N and +N, or 0 alone.
struct Projections {
  int first, step;
  // N = 3 gives first -3 and step 6, so the loop visits -3 and 3; N = 0 gives step 1, so the loop
  // visits 0 alone.
  explicit Projections(int N) : first(-N), step(N > 0 ? 2 * N : 1) {}
};

bool HasKernelRoutines(bool exact) {
  const GROUP_TABLE* g = g_pCurrentGroup;
  if (g == nullptr || g->Loaded <= 0) return false;
  return exact ? g->pExactThreeGamma && g->pExactOrientation : g->pThreeGamma && g->pOrientation;
}

// Reads through g_pCurrentGroup with no null test, because callers check HasKernelRoutines first.
bool ValidIrreps(int G1, int G2, int G3) {
  const GROUP_TABLE* g = g_pCurrentGroup;
  return g->HasIrrep(G1) && g->HasIrrep(G2) && g->HasIrrep(G3);
}

// Calls visit(s) for the first component triple whose coupling coefficient
// is not zero; false when there is none.
template <class Coupling, class Visit>
bool FirstCoupledTriple(int G1, int G2, int G3, Coupling coupling, Visit visit) {
  const GROUP_TABLE* g = g_pCurrentGroup;
  const int G[3] = {G1, G2, G3};
  int s[3];
  // s1 is outermost, so component order fixes which triple is found first, and that triple decides
  // both S and F.
  for (s[0] = 1; s[0] <= g->Irrep(G1).Space; ++s[0])
    for (s[1] = 1; s[1] <= g->Irrep(G2).Space; ++s[1])
      for (s[2] = 1; s[2] <= g->Irrep(G3).Space; ++s[2]) {
        auto F = coupling(G, s);
        if (!F.second) continue;
        visit(s, F.first);
        return true;
      }
  return false;
}

}  // namespace

void KSymbolInnerSum(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, int s1, int s2, int s3,
                     double* sum, int* im) {
  *sum = 0.0;
  *im = 0;
  const OrientationRoutine orientation = g_pCurrentGroup->pOrientation;
  int p1 = 0, p2 = 0, p3 = 0;
  double c1, c2, c3, magnitude = 0.0;
  const Projections P1(N1), P2(N2), P3(N3);
  for (int m1 = P1.first; m1 <= N1; m1 += P1.step) {
    // A projection the function does not hold is skipped; kabs is |m|.
    if (!orientation(J1, m1, m1 < 0 ? -m1 : m1, G1 - 1, s1 - 1, &c1, &p1)) continue;
    for (int m2 = P2.first; m2 <= N2; m2 += P2.step) {
      if (!orientation(J2, m2, m2 < 0 ? -m2 : m2, G2 - 1, s2 - 1, &c2, &p2)) continue;
      for (int m3 = P3.first; m3 <= N3; m3 += P3.step) {
        if (!orientation(J3, m3, m3 < 0 ? -m3 : m3, G3 - 1, s3 - 1, &c3, &p3)) continue;
        if (m1 + m2 + m3 != 0) continue;
        const double x = ThreeJ(J1, J2, J3, m1, m2, m3);
        *sum += c1 * c2 * c3 * x;
        magnitude += std::fabs(c1 * c2 * c3 * x);
      }
    }
  }
  // The sum has one term or a pair (m, -m) of terms of equal magnitude,
  // so it either keeps their whole size or vanishes: a remainder of
  // rounding is an exact zero.
  if (std::fabs(*sum) <= kCancelled * magnitude) *sum = 0.0;
  // P = 3 gives i^3 = -i, so IM is 1 and the sum is negated; P = 2 gives -1, so IM is 0 and the
  // sum is negated.
  const int P = p1 + p2 + p3;
  *im = P & 1;
  if (P >= 2) *sum = -*sum;
}

void KSymbolInnerSum(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, int s1, int s2, int s3,
                     CRepresentDouble* sum, int* im) {
  *sum = CRepresentDouble();
  *im = 0;
  const ExactOrientationRoutine orientation = g_pCurrentGroup->pExactOrientation;
  int p1 = 0, p2 = 0, p3 = 0;
  CRepresentDouble c1, c2, c3;
  const Projections P1(N1), P2(N2), P3(N3);
  for (int m1 = P1.first; m1 <= N1; m1 += P1.step) {
    if (!orientation(J1, m1, m1 < 0 ? -m1 : m1, G1 - 1, s1 - 1, &c1, &p1)) continue;
    for (int m2 = P2.first; m2 <= N2; m2 += P2.step) {
      if (!orientation(J2, m2, m2 < 0 ? -m2 : m2, G2 - 1, s2 - 1, &c2, &p2)) continue;
      for (int m3 = P3.first; m3 <= N3; m3 += P3.step) {
        if (!orientation(J3, m3, m3 < 0 ? -m3 : m3, G3 - 1, s3 - 1, &c3, &p3)) continue;
        if (m1 + m2 + m3 != 0) continue;
        // The terms come in pairs (m, -m) of one radicand, so the sum stays
        // on one radicand.
        const CRepresentDouble x = ExactThreeJ(J1, J2, J3, m1, m2, m3);
        // Zero 3j terms are skipped before the exact products are formed.
        if (!x.IsZero()) *sum += ((c1 * c2) * c3) * x;
      }
    }
  }
  const int P = p1 + p2 + p3;
  *im = P & 1;
  if (P >= 2) *sum = -*sum;
}

int KSymbolValue(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, double* result, int* im) {
  *result = 0.0;
  *im = 0;
  // Result and IM are cleared first, so every return of 0 leaves both at zero.
  if (!HasKernelRoutines(false) || !ValidIrreps(G1, G2, G3)) return 0;
  const ThreeGammaRoutine threeGamma = g_pCurrentGroup->pThreeGamma;
  // Both stay 0 when no triple couples, and the test after the search then returns before S / F is
  // formed. Its negated >= also counts a NaN quotient as zero.
  double S = 0.0, F = 0.0;
  const bool coupled = FirstCoupledTriple(
      G1, G2, G3,
      [&](const int* G, const int* s) {
        const double f = threeGamma(G, s);
        return std::pair<double, bool>(f, f != 0.0);
      },
      [&](const int* s, double f) {
        KSymbolInnerSum(J1, J2, J3, N1, N2, N3, G1, G2, G3, s[0], s[1], s[2], &S, im);
        F = f;
      });
  // Below this size a floating symbol is the rounding residue of a 3j
  // symbol that vanishes (the cubic library's symbols use the same bound).
  if (!coupled || !(std::fabs(S / F) >= kSmallestSymbol)) return 0;
  *result = S / F;
  return 1;
}

int ExactKSymbol(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3, CRepresentDouble* result,
                 int* im) {
  *result = CRepresentDouble();
  *im = 0;
  if (!HasKernelRoutines(true) || !ValidIrreps(G1, G2, G3)) return 0;
  const ExactThreeGammaRoutine threeGamma = g_pCurrentGroup->pExactThreeGamma;
  // No size bound applies in the exact form: only a sum that is exactly zero gives no symbol.
  CRepresentDouble S, F;
  const bool coupled = FirstCoupledTriple(
      G1, G2, G3,
      [&](const int* G, const int* s) {
        CRepresentDouble f = threeGamma(G, s);
        const bool nonzero = !f.IsZero();
        return std::pair<CRepresentDouble, bool>(std::move(f), nonzero);
      },
      [&](const int* s, const CRepresentDouble& f) {
        KSymbolInnerSum(J1, J2, J3, N1, N2, N3, G1, G2, G3, s[0], s[1], s[2], &S, im);
        F = f;
      });
  if (!coupled || S.IsZero()) return 0;
  *result = CRepresentDouble::Divide(S, F);
  return 1;
}
