/*
 * Computes commutator coefficients of tensor operators in double and in CRepresentDouble. The
 * templates Rotational, Vibrational and Commute take a policy type, Floating or Exact, which
 * supplies the scalar, its one, the table lookups, the norms and a signed sum. Commute checks
 * indices, irreps and mode counts, then tests the G selection and the parity of vMinus plus J. It
 * multiplies the rotational factor, the vibrational factor for the selection s that the K parity
 * picks, and the commutator norm. The phase count gathered on the way sets the imaginary flag and
 * the sign, and any fault or failed table lookup zeroes the result.
 */
#include "operators/operator_products.h"

#include <array>
#include <cmath>

#include "arith/genial_coefficients.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/x_coeff.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/leaf_coupling.h"
#include "operators/tree_product.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorFatal = 1;           // "Fatal Error %s\n"
constexpr int kErrorCorruptedTree = 13;  // "Corrupted structure of vibrational tree. File %s\n"

// The floating and exact arithmetic of the products.
struct Floating {
  using Scalar = double;
  static double One() { return 1.0; }
  static bool IsZero(double x) { return x == 0.0; }
  static int Coupling(const VibrationalLeaf& x, const VibrationalLeaf& y, const VibrationalLeaf& z, double& out) {
    return VibrationalCoupling(x, y, z, out);
  }
  static int Tree(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                  TreeProductState<double>& state, int kind) {
    return VibrationalTreeProduct(a, b, c, A, B, C, state, kind);
  }
  static int KSymbol(const TensorOperator& a, const TensorOperator& b, const TensorOperator& c, double& value,
                     int& im) {
    return CKSymbolTable::Find(&a.r, &b.r, &c.r, &value, &im);
  }
  static double Genial(int a, int b, int c, int d) {
    double p = 0.0;
    GenialCoefficient(a, b, c, d, p);
    return p;
  }
  // 2 sqrt((2 K + 1) / dim).
  static double RotationalNorm(int K, int dim) { return 2.0 * std::sqrt(static_cast<double>(2 * K + 1) / dim); }
  // sqrt(c / (a b)) / 2.
  static double CommutatorNorm(int a, int b, int c) { return 0.5 * std::sqrt(static_cast<double>(c) / (a * b)); }

  // A signed sum of terms.
  double sum = 0.0;
  // sign is +1 or -1, from the weights in Vibrational.
  void Add(double term, int sign) { sum += sign * term; }
  // A floating sum cannot fail, unlike the exact one.
  bool Result(double& out) const {
    out = sum;
    return true;
  }
};

struct Exact {
  using Scalar = CRepresentDouble;
  static CRepresentDouble One() {
    CRepresentDouble one;
    one.Set(1, 1, 1);
    return one;
  }
  static bool IsZero(const CRepresentDouble& x) { return x.IsZero(); }
  static int Coupling(const VibrationalLeaf& x, const VibrationalLeaf& y, const VibrationalLeaf& z,
                      CRepresentDouble& out) {
    return VibrationalCouplingExact(x, y, z, out);
  }
  static int Tree(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                  TreeProductState<CRepresentDouble>& state, int kind) {
    return VibrationalTreeProductExact(a, b, c, A, B, C, state, kind);
  }
  static int KSymbol(const TensorOperator& a, const TensorOperator& b, const TensorOperator& c, CRepresentDouble& value,
                     int& im) {
    return CKSymbolTable::FindRational(&a.r, &b.r, &c.r, &value, &im);
  }
  static CRepresentDouble Genial(int a, int b, int c, int d) {
    CRepresentDouble p;
    ExactGenialCoefficient(a, b, c, d, p);
    return p;
  }
  static CRepresentDouble RotationalNorm(int K, int dim) {
    CRepresentDouble r;
    // Carries the same value as the floating RotationalNorm, with an integer under the root.
    r.Set(2, dim, static_cast<int64_t>(2 * K + 1) * dim);
    return r;
  }
  static CRepresentDouble CommutatorNorm(int a, int b, int c) {
    CRepresentDouble r;
    r.Set(1, 2 * static_cast<int64_t>(a) * b, static_cast<int64_t>(a) * b * c);
    return r;
  }

  ExactSum sum;
  void Add(const CRepresentDouble& term, int sign) {
    if (sign < 0)
      sum.Subtract(term);
    else
      sum.Add(term);
  }
  bool Result(CRepresentDouble& out) const {
    // ExactSum fails when the terms do not reduce to one exact number; the message is shown and
    // the caller faults.
    if (sum.Result(out)) return true;
    ShowText("More than one root", MB_OK);
    return false;
  }
};

const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

// Bit c - 1 of ProductMask(a, b) tells whether c is in a x b, so irrep 1 is bit 0.
bool InProduct(const GROUP_TABLE& t, int a, int b, int c) { return (t.ProductMask(a, b) >> (c - 1) & 1) != 0; }

int Parity(const GROUP_TABLE& t, int irrep) { return t.Irrep(irrep).Parity & 1; }

// Sets the optional flag and returns 0, so call sites can write return Fault(fault).
int Fault(bool* fault) {
  if (fault != nullptr) *fault = true;
  return 0;
}

template <class Arith>
int Rotational(const TensorOperator& A, const TensorOperator& B, const TensorOperator& C, int& kParity, int& phaseCount,
               typename Arith::Scalar& factor) {
  using Scalar = typename Arith::Scalar;
  factor = Scalar{};
  const GROUP_TABLE* t = LoadedGroup();
  // GR is checked only for C, whose dimension is the only one read.
  if (t == nullptr || !t->HasIrrep(A.G()) || !t->HasIrrep(B.G()) || !t->HasIrrep(C.G()) || !t->HasIrrep(C.GR()))
    return 0;
  // A coupling forbidden by symmetry returns 1 with factor 0, leaving kParity and phaseCount
  // untouched.
  if (!InProduct(*t, A.G(), B.G(), C.G())) return 1;
  kParity = (A.K() + B.K() + C.K()) & 1;
  Scalar kappa{};
  int im = 0;
  if (!Arith::KSymbol(A, B, C, kappa, im)) return 0;
  phaseCount = im;
  // The third argument is J_C - J_A - J_B + K_A + K_B. With J 2, 2, 4 and K_A 0, K_B 1 it gives 4
  // - 4 + 1 = 1.
  const Scalar gamma = Arith::Genial(A.K(), B.K(), C.J() - A.J() - B.J() + A.K() + B.K(), C.K());
  if (Arith::IsZero(gamma)) return 0;
  factor = Arith::RotationalNorm(C.K(), t->Irrep(C.GR()).Space) * gamma * kappa;
  // Odd K_C negates the factor.
  if (C.K() & 1) factor = -factor;
  return 1;
}

// The tree of an operand: its node run from its root, or (one mode) none.
VibTreeView TreeOf(int modes, const ProductOperand& x) {
  // One mode, or a tree index outside the node table, gives an empty node run; for several modes
  // Vibrational reports the latter as corrupt.
  if (modes <= 1 || x.op.tree < 0 || static_cast<size_t>(x.op.tree) >= x.nodes.size()) return {{}, x.leaves};
  return {x.nodes.subspan(static_cast<size_t>(x.op.tree)), x.leaves};
}

template <class Arith>
int Vibrational(int modes, const ProductOperand& A, const ProductOperand& B, const ProductOperand& C, int s,
                typename Arith::Scalar& factor, bool* fault) {
  using Scalar = typename Arith::Scalar;
  factor = Scalar{};
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return 0;
  const TensorOperator &a = A.op, &b = B.op, &c = C.op;
  // The V- parity must match the selection s, otherwise the product is zero before any tree is
  // read.
  if (((a.vMinus() + b.vMinus() + c.vMinus()) & 1) != s) return 0;
  for (int gr : {a.GR(), b.GR(), c.GR()})
    if (!t->HasIrrep(gr)) return 0;

  // The triples live on the stack, so at most kMaxProductLeaves of them fit and the floating path
  // allocates nothing.
  std::array<LeafTriple, kMaxProductLeaves> room;
  TreeProductState<Scalar> tree;
  tree.triples = room;
  const VibTreeView treeA = TreeOf(modes, A), treeB = TreeOf(modes, B), treeC = TreeOf(modes, C);
  // Several modes take a first pass with kind -kTreeOperators; its counts are cleared afterwards,
  // so only the second pass supplies phaseCount and the triples.
  if (modes > 1) {
    if (treeA.nodes.empty() || treeB.nodes.empty() || treeC.nodes.empty()) {
      ReportError(kErrorCorruptedTree, "Rebuild");
      return Fault(fault);
    }
    tree.coefficient = Arith::One();
    if (!Arith::Tree(0, 0, 0, treeA, treeB, treeC, tree, -kTreeOperators)) return tree.fault ? Fault(fault) : 0;
    tree.phaseCount = 0;
    tree.tripleCount = 0;
  }
  tree.coefficient = Arith::One();
  // With one mode each operator's 1-based leaf number gives the starting reference; with several
  // modes node 0 of each view is used, which is the operator's tree.
  const int top[3] = {modes > 1 ? 0 : VibLeafReference(a.tree - 1), modes > 1 ? 0 : VibLeafReference(b.tree - 1),
                      modes > 1 ? 0 : VibLeafReference(c.tree - 1)};
  if (!Arith::Tree(top[0], top[1], top[2], treeA, treeB, treeC, tree, kTreeOperators))
    return tree.fault ? Fault(fault) : 0;

  // P1..P8 over the leaf triples (P5..P8 only for a target that is not its
  // own transpose). A coupling whose contraction counts disagree gives 0.
  const int products = c.Diag() ? 4 : 8;
  // Each P starts at one and collects one coupling per triple. For a diagonal C only P1..P4 are
  // filled and summed.
  std::array<Scalar, 8> P;
  P.fill(Arith::One());
  for (int n = 0; n < tree.tripleCount; ++n) {
    const LeafTriple& triple = tree.triples[static_cast<size_t>(n)];
    const VibrationalLeaf& X = A.leaves[static_cast<size_t>(triple.a)];
    const VibrationalLeaf& Y = B.leaves[static_cast<size_t>(triple.b)];
    const VibrationalLeaf& Z = C.leaves[static_cast<size_t>(triple.c)];
    // Even rows keep A's leaf before B's and odd rows swap them; p / 2 picks whether X, Z or both
    // are transposed.
    const VibrationalLeaf Xt = TransposeVibLeaf(X), Zt = TransposeVibLeaf(Z);
    const VibrationalLeaf* rows[8][3] = {{&X, &Y, &Z},  {&Y, &X, &Z},  {&Xt, &Y, &Z},  {&Y, &Xt, &Z},
                                         {&X, &Y, &Zt}, {&Y, &X, &Zt}, {&Xt, &Y, &Zt}, {&Y, &Xt, &Zt}};
    for (int p = 0; p < products; ++p) {
      Scalar value{};
      // Only a failed coupling faults; a zero coupling just zeroes its P.
      if (Arith::Coupling(*rows[p][0], *rows[p][1], *rows[p][2], value) == kLeafCouplingFailed) return Fault(fault);
      P[static_cast<size_t>(p)] = P[static_cast<size_t>(p)] * value;
    }
  }

  // Sums (sigma = s) or differences of the pairs, weighted by e_A and e_C.
  const int sigma = (Parity(*t, a.GR()) + Parity(*t, b.GR()) + Parity(*t, c.GR()) + tree.phaseCount) & 1;
  // pair is +1 when sigma equals s, so the odd-row products are added, and -1 otherwise, so they
  // are subtracted.
  const int pair = sigma == s ? 1 : -1;
  const int eA = ((a.vMinus() + a.parity()) & 1) ? -1 : 1;
  const int eC = ((c.vMinus() + c.parity()) & 1) ? -1 : 1;
  // Weights: P1 and P2 get 1, P3 and P4 get e_A, P5 and P6 get e_C, P7 and P8 get e_A e_C. For
  // example, p 5 gives e_C times pair.
  const int weights[4] = {1, eA, eC, eA * eC};
  Arith sum;
  for (int p = 0; p < products; ++p) sum.Add(P[static_cast<size_t>(p)], weights[p / 2] * (p % 2 ? pair : 1));
  Scalar total{};
  if (!sum.Result(total)) return Fault(fault);
  // tree.coefficient is the tree product left by the second pass.
  factor = tree.coefficient * total;
  return 1;
}

// Lookup failures stay flagged on the tables, so a failure during this call, or earlier since the
// last clear, voids the result.
bool LookupFailed() { return CKSymbolTable::LookupFailed() || g_XTable.LookupFailed() || g_YTable.LookupFailed(); }

template <class Arith>
int Commute(const COperatorSet& A, int i, const COperatorSet& B, int j, const COperatorSet& C, int k, int& imaginary,
            typename Arith::Scalar& coefficient) {
  using Scalar = typename Arith::Scalar;
  coefficient = Scalar{};
  imaginary = 0;
  auto inside = [](const COperatorSet& set, int index) {
    return index >= 0 && static_cast<size_t>(index) < set.pTensors.size();
  };
  if (!inside(A, i) || !inside(B, j) || !inside(C, k))
    return ReportError(kErrorFatal, "operator index outside its set");
  const TensorOperator &a = A.pTensors[static_cast<size_t>(i)], &b = B.pTensors[static_cast<size_t>(j)],
                       &c = C.pTensors[static_cast<size_t>(k)];
  const GROUP_TABLE* t = LoadedGroup();
  bool valid = t != nullptr;
  // t is dereferenced only while valid is still true, so a missing table stops before any irrep
  // check.
  for (const TensorOperator* op : {&a, &b, &c}) valid = valid && t->HasIrrep(op->G()) && t->HasIrrep(op->GR());
  if (!valid) return ReportError(kErrorFatal, "operator irrep outside the group table");
  if (A.NumberVibrMods != B.NumberVibrMods || A.NumberVibrMods != C.NumberVibrMods)
    return ReportError(kErrorCorruptedTree, "Rebuild");

  int phase = 0;
  bool fault = false;
  // Unless G_C is in G_A x G_B and vMinus plus J over the three is odd, phase stays 0 and the
  // coefficient 0 is returned with 1.
  if (InProduct(*t, a.G(), b.G(), c.G()) && ((a.vMinus() + b.vMinus() + c.vMinus() + a.J() + b.J() + c.J()) & 1)) {
    Scalar r{}, v{};
    int kParity = 0;
    if (Rotational<Arith>(a, b, c, kParity, phase, r)) {
      // Even K parity selects s 1, odd K parity s 0.
      const int s = kParity == 0 ? 1 : 0;
      const ProductOperand pa{a, A.pLeaves, A.pNodes}, pb{b, B.pLeaves, B.pNodes}, pc{c, C.pLeaves, C.pNodes};
      if (Vibrational<Arith>(A.NumberVibrMods, pa, pb, pc, s, v, &fault)) {
        // Adds V- of A and B and subtracts that of C, on top of the K symbol's IM that Rotational
        // stored.
        phase += a.vMinus() + b.vMinus() - c.vMinus();
        coefficient =
            r * v * Arith::CommutatorNorm(t->Irrep(a.GR()).Space, t->Irrep(b.GR()).Space, t->Irrep(c.GR()).Space);
      }
    }
  }
  // Checked even when the coupling was skipped, so an earlier lookup failure still fails this
  // call.
  if (fault || LookupFailed()) {
    coefficient = Scalar{};
    return 0;
  }
  // phase 3 gives an imaginary, negated coefficient. A phase of -1 has the same low bits, so it
  // acts like 3.
  imaginary = phase & 1;
  if (phase & 2) coefficient = -coefficient;
  return 1;
}

}  // namespace

int CommuteOperators(const COperatorSet& A, int i, const COperatorSet& B, int j, const COperatorSet& C, int k,
                     int& imaginary, double& coefficient) {
  // The floating and exact entry points differ only in the policy they pass.
  return Commute<Floating>(A, i, B, j, C, k, imaginary, coefficient);
}

int CommuteOperatorsExact(const COperatorSet& A, int i, const COperatorSet& B, int j, const COperatorSet& C, int k,
                          int& imaginary, CRepresentDouble& coefficient) {
  return Commute<Exact>(A, i, B, j, C, k, imaginary, coefficient);
}

int RotationalCoupling(const TensorOperator& A, const TensorOperator& B, const TensorOperator& C, int& kParity,
                       int& phaseCount, double& factor) {
  return Rotational<Floating>(A, B, C, kParity, phaseCount, factor);
}

int RotationalCouplingExact(const TensorOperator& A, const TensorOperator& B, const TensorOperator& C, int& kParity,
                            int& phaseCount, CRepresentDouble& factor) {
  return Rotational<Exact>(A, B, C, kParity, phaseCount, factor);
}

int VibrationalProduct(int modes, const ProductOperand& A, const ProductOperand& B, const ProductOperand& C, int s,
                       double& factor, bool* fault) {
  return Vibrational<Floating>(modes, A, B, C, s, factor, fault);
}

int VibrationalProductExact(int modes, const ProductOperand& A, const ProductOperand& B, const ProductOperand& C, int s,
                            CRepresentDouble& factor, bool* fault) {
  return Vibrational<Exact>(modes, A, B, C, s, factor, fault);
}
