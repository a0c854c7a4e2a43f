// What the X and Y sums share: the floating-point and the exact number
// forms (coupling coefficients scaled into a component, symmetrisation
// coefficients, products and the real and imaginary accumulators) and the
// permutation records of a word. Internal to x_coeff.cpp and y_coeff.cpp.
#pragma once

#include <cmath>
#include <vector>

#include "arith/group_table.h"
#include "arith/one_mode_symmetrization.h"
#include "arith/point_group_coupling.h"
#include "arith/represent_double.h"
#include "arith/vib_word.h"
#include "arith/x_coeff.h"
#include "platform/messages.h"

namespace xy_detail {

// A floating-point sum is taken as zero when it is below this fraction of
// the sum of the magnitudes of its terms (the rounding of cancelling terms).
inline constexpr double kRelativeZero = 1e-11;

// The distinct permutation records of a word.
struct WordRecords {
  QuantaPermutations records;
  int count = 0;

  explicit WordRecords(VIB_WORD word) : count(EnumerateQuantaPermutations(word, records)) {}
  WordRecords() = default;

  // The record whose quanta equal `quanta`, or null.
  const QuantaPermutation* Find(const int32_t quanta[3]) const {
    for (int i = 0; i < count; ++i) {
      const QuantaPermutation& r = records[static_cast<size_t>(i)];
      if (r.quanta[0] == quanta[0] && r.quanta[1] == quanta[1] && r.quanta[2] == quanta[2]) return &r;
    }
    return nullptr;
  }
};

// Dimension of an irrep of the current group, 0 outside it.
inline int Dimension(int irrep) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->HasIrrep(irrep)) ? t->Irrep(irrep).Space : 0;
}

inline void ShowImaginaryPart() { ShowText("ERROR in IM part\n", MB_OK | MB_ICONHAND); }

struct FloatingForm {
  using Number = double;

  struct Accumulator {
    double sum = 0.0;
    double scale = 0.0;
    void Add(double x) {
      sum += x;
      scale += std::fabs(x);
    }
    void Subtract(double x) {
      sum -= x;
      scale += std::fabs(x);
    }
    bool IsZero() const { return std::fabs(sum) <= kRelativeZero * scale; }
  };

  // F(G1 G2 G3; s1 s2 s3) sqrt(dim G3); false when it is zero.
  static bool Coupling(int G1, int G2, int G3, int s1, int s2, int s3, double& out) {
    const GROUP_TABLE* t = g_pCurrentGroup;
    out = 0.0;
    if (t == nullptr || t->pThreeGamma == nullptr || !t->HasIrrep(G1) || !t->HasIrrep(G2) || !t->HasIrrep(G3))
      return false;
    const int G[3] = {G1, G2, G3}, s[3] = {s1, s2, s3};
    out = t->pThreeGamma(G, s) * t->Irrep(G3).SqrtSpace;
    return out != 0.0;
  }
  static int Symmetrization(VIB_WORD w, int c, const QuantaPermutation& r, int& imaginary, double& v) {
    return SymmetrizationCoefficient(w, c, r, imaginary, v);
  }
  static int SymmetrizationConj(VIB_WORD w, int c, const QuantaPermutation& r, int& imaginary, double& v) {
    return SymmetrizationCoefficientConj(w, c, r, imaginary, v);
  }
  static int Contract(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out) {
    return ContractMonomials(a, b, k, out);
  }
  static const double& Weight(const MonomialContraction& m) { return m.weight; }
  static double Negate(double x) { return -x; }
  static double Product(double a, double b) { return a * b; }
  static double Divide(double a, int n) { return a / n; }
  // The value of a real sum (0 when it vanishes within the rounding).
  static bool Finish(const Accumulator& re, double& out) {
    out = re.IsZero() ? 0.0 : re.sum;
    return true;
  }
  static bool IsZero(double x) { return x == 0.0; }
};

struct ExactForm {
  using Number = CRepresentDouble;
  using Accumulator = ExactSum;

  static bool Coupling(int G1, int G2, int G3, int s1, int s2, int s3, CRepresentDouble& out) {
    const GROUP_TABLE* t = g_pCurrentGroup;
    out = CRepresentDouble();
    if (t == nullptr || !t->HasIrrep(G1) || !t->HasIrrep(G2) || !t->HasIrrep(G3)) return false;
    const int G[3] = {G1, G2, G3}, s[3] = {s1, s2, s3};
    return ExactScaledThreeGamma(t, G, s, &out) != 0;
  }
  static int Symmetrization(VIB_WORD w, int c, const QuantaPermutation& r, int& imaginary, CRepresentDouble& v) {
    return ExactSymmetrizationCoefficient(w, c, r, imaginary, v);
  }
  static int SymmetrizationConj(VIB_WORD w, int c, const QuantaPermutation& r, int& imaginary, CRepresentDouble& v) {
    return ExactSymmetrizationCoefficientConj(w, c, r, imaginary, v);
  }
  static int Contract(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out) {
    return ContractMonomialsExact(a, b, k, out);
  }
  static const CRepresentDouble& Weight(const MonomialContraction& m) { return m.exactWeight; }
  static CRepresentDouble Negate(const CRepresentDouble& x) { return -x; }
  static CRepresentDouble Product(const CRepresentDouble& a, const CRepresentDouble& b) {
    return CRepresentDouble::Multiply(a, b);
  }
  static CRepresentDouble Divide(const CRepresentDouble& a, int n) {
    CRepresentDouble d;
    d.Set(n, 1, 1);
    return CRepresentDouble::Divide(a, d);
  }
  // The value of a real sum; false after a message when its parts of
  // different radicands do not cancel.
  static bool Finish(const ExactSum& re, CRepresentDouble& out) {
    if (re.Result(out)) return true;
    ReportError(37, "More than one root in an X or Y coefficient");
    return false;
  }
  static bool IsZero(const CRepresentDouble& x) { return x.IsZero(); }
};

// Adds i^s w to the real or the imaginary sum.
template <class Form>
void Accumulate(typename Form::Accumulator& re, typename Form::Accumulator& im, int s, const typename Form::Number& w) {
  switch (s & 3) {
    case 0:
      re.Add(w);
      break;
    case 1:
      im.Add(w);
      break;
    case 2:
      re.Subtract(w);
      break;
    default:
      im.Subtract(w);
      break;
  }
}

}  // namespace xy_detail
