/*
 * Computes the coefficient of leaf Z in the coupled product of leaves X and Y. It sums, over pairs
 * of intermediate irreps (g1, g2) and over the X-table records for moving x1 past y0, products of
 * two 9G symbols, dimension factors, two Y coefficients and the X value, each term with a parity
 * sign. One template, Couple, does the summation. The Floating and Exact policy structs supply its
 * scalar type, its table lookups and its accumulator, so both public forms run the same loop.
 * Every form reads the globals g_pCurrentGroup, g_G6Table and g_XTable, plus CYCoeffTable.
 */
#include "operators/leaf_coupling.h"

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "platform/messages.h"

namespace {

int Power(VIB_WORD w) { return static_cast<int>(VibWordPower(w)); }
int Sym(VIB_WORD w) { return static_cast<int>(VibWordSym(w)); }

// The floating and exact arithmetic of the coupling.
struct Floating {
  using Scalar = double;
  // The square root of the product of two irrep dimensions, as a product of their SqrtSpace
  // values. The exact form builds the same root from the product of the Space values (dimensions 2
  // and 3 give 6 under the root).
  static double Root(const GROUP_TABLE& t, int a, int b) { return t.Irrep(a).SqrtSpace * t.Irrep(b).SqrtSpace; }
  static bool NineG(const int a[9], double& w) { return g_G6Table.NineGSymbol(a, &w) != 0; }
  static double XValue(const X_COEFF_RIGHT& r) { return r.value; }
  static bool Y(VIB_WORD a, VIB_WORD b, VIB_WORD z, double& out) { return CYCoeffTable::Find(a, b, z, out) != 0; }
  static double Integer(int64_t n) { return static_cast<double>(n); }

  double sum = 0.0;
  void Add(double term, bool subtract) { sum += subtract ? -term : term; }
  // Floating addition cannot fail, so the result is always 1.
  int Result(double& out) const {
    out = sum;
    return 1;
  }
};

struct Exact {
  using Scalar = CRepresentDouble;
  static CRepresentDouble Root(const GROUP_TABLE& t, int a, int b) {
    CRepresentDouble r;
    r.Set(1, 1, static_cast<int64_t>(t.Irrep(a).Space) * t.Irrep(b).Space);
    return r;
  }
  static bool NineG(const int a[9], CRepresentDouble& w) { return g_G6Table.NineGSymbolExact(a, &w) != 0; }
  static const CRepresentDouble& XValue(const X_COEFF_RIGHT& r) { return r.exactValue; }
  static bool Y(VIB_WORD a, VIB_WORD b, VIB_WORD z, CRepresentDouble& out) {
    return CYCoeffTable::FindRational(a, b, z, out) != 0;
  }
  static CRepresentDouble Integer(int64_t n) {
    CRepresentDouble r;
    r.Set(n, 1, 1);
    return r;
  }

  ExactSum sum;
  void Add(const CRepresentDouble& term, bool subtract) {
    if (subtract)
      sum.Subtract(term);
    else
      sum.Add(term);
  }
  int Result(CRepresentDouble& out) const {
    // ExactSum may be unable to give its terms as one exact number. In that case the caller gets
    // kLeafCouplingFailed after the message.
    if (sum.Result(out)) return 1;
    ShowText("More than one root", MB_OK);
    return kLeafCouplingFailed;
  }
};

template <class Arith>
int Couple(const VibrationalLeaf& X, const VibrationalLeaf& Y, const VibrationalLeaf& Z,
           typename Arith::Scalar& coefficient) {
  using Scalar = typename Arith::Scalar;
  // Zeroed first so that every early return leaves the coefficient 0.
  coefficient = Scalar{};
  // The number of contracted quanta c must agree between the creation and annihilation sides and
  // must not be negative. For example, creation powers 2, 1 and 2 give c = 1, so the annihilation
  // powers must also give 1.
  const int c = Power(X.first) + Power(Y.first) - Power(Z.first);
  if (c != Power(X.second) + Power(Y.second) - Power(Z.second) || c < 0) return 0;
  const GROUP_TABLE* t = g_pCurrentGroup;
  // Without a loaded group table the coefficient stays 0.
  if (t == nullptr || t->Loaded <= 0) return 0;
  // All nine irreps are checked before any table is indexed by them.
  for (int irrep :
       {Sym(X.first), Sym(X.second), X.sym, Sym(Y.first), Sym(Y.second), Y.sym, Sym(Z.first), Sym(Z.second), Z.sym})
    if (!t->HasIrrep(irrep)) return 0;
  // Only the low bit of Parity is used, so the parity sums below are taken mod 2.
  auto par = [t](int irrep) { return t->Irrep(irrep).Parity & 1; };
  auto dim = [t](int irrep) -> int64_t { return t->Irrep(irrep).Space; };

  Arith sum;
  const int n = t->NumberRepr;
  for (int g1 = 1; g1 <= n; ++g1) {
    for (int g2 = 1; g2 <= n; ++g2) {
      // Bit zG-1 of the product mask says whether g1 x g2 contains Z.sym, and pairs without it add
      // nothing.
      if ((t->ProductMask(g1, g2) >> (Z.sym - 1) & 1) == 0) continue;
      // The first 9G symbol takes y1 before y0, the order left after x1 has moved past y0.
      const int first[9] = {Sym(X.first), Sym(X.second), X.sym, Sym(Y.second), Sym(Y.first), Y.sym, g1, g2, Z.sym};
      Scalar w1{};
      if (!Arith::NineG(first, w1)) continue;
      const Scalar f1 = w1 * Arith::Integer(dim(g1) * dim(g2)) * Arith::Root(*t, X.sym, Y.sym);
      int exchanged = 0;
      // A negative key means there is no X entry for this pair of words, this intermediate irrep
      // and this contraction count. A non-zero exchanged value means the stored records hold the
      // two words in swapped order.
      const int key = g_XTable.Find(X.second, Y.first, g2, c, exchanged);
      if (key < 0) continue;
      const X_COEFF& entry = g_XTable.m_pCoupleL[static_cast<size_t>(key)];
      for (int i = entry.begin; i < entry.end; ++i) {
        const X_COEFF_RIGHT& record = g_XTable.m_pCoupleR[static_cast<size_t>(i)];
        // The swap is undone, so r1 is always the moved creation word and r2 the moved
        // annihilation word.
        const VIB_WORD r1 = exchanged ? record.leaf.second : record.leaf.first;
        const VIB_WORD r2 = exchanged ? record.leaf.first : record.leaf.second;
        Scalar eta1{}, eta2{};
        // The Y coefficients join x0 with r1 into z0, and r2 with y1 into z1. A record missing
        // either of them adds nothing.
        if (!Arith::Y(X.first, r1, Z.first, eta1) || !Arith::Y(r2, Y.second, Z.second, eta2)) continue;
        const int second[9] = {Sym(X.first),  Sym(r1), Sym(Z.first), Sym(Y.second), Sym(r2),
                               Sym(Z.second), g1,      g2,           Z.sym};
        Scalar w2{};
        if (!Arith::NineG(second, w2)) continue;
        // sqrt(dim z0 dim z1) recouples into the target's words (the square
        // root in both forms: the dimensions themselves would scale every
        // term with degenerate target words).
        Scalar f2 = w2 * Arith::Root(*t, Sym(Z.first), Sym(Z.second));
        // Phase of the second recoupling, from the parities of y0, yG, r2 and z1.
        if ((par(Sym(Y.first)) + par(Y.sym) + par(Sym(r2)) + par(Sym(Z.second))) & 1) f2 = -f2;
        // Exchanged records are subtracted when the parities of y0, x1, r2 and r1 add to an odd
        // number.
        const bool subtract = exchanged && ((par(Sym(Y.first)) + par(Sym(X.second)) + par(Sym(r2)) + par(Sym(r1))) & 1);
        sum.Add(eta1 * eta2 * f1 * f2 * Arith::XValue(record), subtract);
      }
    }
  }
  return sum.Result(coefficient);
}

}  // namespace

int VibrationalCoupling(const VibrationalLeaf& X, const VibrationalLeaf& Y, const VibrationalLeaf& Z,
                        double& coefficient) {
  return Couple<Floating>(X, Y, Z, coefficient);
}

int VibrationalCouplingExact(const VibrationalLeaf& X, const VibrationalLeaf& Y, const VibrationalLeaf& Z,
                             CRepresentDouble& coefficient) {
  return Couple<Exact>(X, Y, Z, coefficient);
}
