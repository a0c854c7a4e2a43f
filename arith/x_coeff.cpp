/*
 * Computes the X coefficients that rewrite a coupled product of one-mode words u and q as a sum of
 * coupled products in the opposite order, in floating point and exactly. CoupleValuesT walks three
 * things: the coupling components of u and q, their symmetrisation records, and, through
 * ContractMonomialsT, every way of contracting k quanta split over three components. Each
 * contraction is matched to the result leaves whose words hold the reduced exponents. Component
 * weights are factorial ratios taken from FACTORIAL_TABLE or ExactFactorials, or multiplied out
 * when those are not built. The Form template argument picks the number type, so both modes share
 * one code path, and ExactSum yields one exact number only when at most one of its parts is
 * non-zero.
 */
#include "arith/x_coeff.h"

#include <algorithm>
#include <cmath>

#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/xy_coefficient_forms.h"
#include "platform/archive.h"
#include "platform/messages.h"

namespace {

using namespace xy_detail;

// Combines the contraction lists of the three components into the
// combinations with i1 + i2 + i3 = k. 0 after "Increase MAX_COMPON1".
int CombineComponents(const std::vector<ComponentContraction> (&lists)[3], const int32_t a[3], int k, bool exact,
                      std::vector<MonomialContraction>& out) {
  // The three nested loops try every triple of component contractions, and i1, i2, i3 are the
  // quanta each removes. With a = (2, 1, 0), b = (1, 1, 0) and k = 1, only the triples (1, 0, 0)
  // and (0, 1, 0) survive.
  for (const ComponentContraction& e1 : lists[0]) {
    const int i1 = a[0] - e1.a;
    for (const ComponentContraction& e2 : lists[1]) {
      const int i2 = a[1] - e2.a;
      for (const ComponentContraction& e3 : lists[2]) {
        const int i3 = a[2] - e3.a;
        if (i1 + i2 + i3 != k) continue;
        // The size is checked before each append, so out never exceeds kMaxContractionCombinations
        // entries and is left partly filled on failure.
        if (static_cast<int>(out.size()) == kMaxContractionCombinations) {
          ShowText("Increase MAX_COMPON1", MB_OK | MB_ICONHAND);
          return 0;
        }
        MonomialContraction m;
        m.reducedA[0] = e1.a;
        m.reducedA[1] = e2.a;
        m.reducedA[2] = e3.a;
        m.reducedB[0] = e1.b;
        m.reducedB[1] = e2.b;
        m.reducedB[2] = e3.b;
        // Only the weight of the active mode is filled; the other keeps its default.
        if (exact)
          m.exactWeight = e1.exactWeight * e2.exactWeight * e3.exactWeight;
        else
          m.weight = e1.weight * e2.weight * e3.weight;
        out.push_back(std::move(m));
      }
    }
  }
  return 1;
}

template <bool kExact>
int ContractComponentT(int a, int b, std::vector<ComponentContraction>& out) {
  out.clear();
  // i runs from 0 to min(a, b), so a = 3, b = 5 gives four entries (3, 5), (2, 4), (1, 3), (0, 2);
  // the i = 1 weight is 3! 5! / (2! 4! 1!) = 15.
  const int last = std::min(a, b);
  // The size is checked before anything is appended, so a failure returns an empty list.
  if (last + 1 > kMaxComponentContractions) {
    ShowText("Increase MAX_COMPON2", MB_OK | MB_ICONHAND);
    return 0;
  }
  for (int i = 0; i <= last; ++i) {
    ComponentContraction c;
    c.a = a - i;
    c.b = b - i;
    if constexpr (kExact)
      ExactContractionWeight(a, b, i, c.exactWeight);
    else
      c.weight = ContractionWeight(a, b, i);
    out.push_back(std::move(c));
  }
  return 1;
}

template <bool kExact>
int ContractMonomialsT(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out) {
  // out is cleared first, so a component overflow returns with out empty.
  out.clear();
  std::vector<ComponentContraction> lists[3];
  for (int c = 0; c < 3; ++c)
    if (!ContractComponentT<kExact>(a[c], b[c], lists[c])) return 0;
  return CombineComponents(lists, a, k, kExact, out);
}

// The n! of FACTORIAL_TABLE as a mantissa and a power of ten, or computed
// directly when the table is not built.
void Factorial(int n, double& mantissa, int& exponent) {
  const auto& entries = FACTORIAL_TABLE.entries;
  // Table entries are used only when the table is built and n lies inside it. Otherwise n! is
  // multiplied out with exponent 0, and n <= 1 gives 1.
  if (FACTORIAL_TABLE.built && n >= 0 && n < static_cast<int>(entries.size())) {
    mantissa = entries[static_cast<size_t>(n)].fact;
    exponent = entries[static_cast<size_t>(n)].factExp;
    return;
  }
  mantissa = 1.0;
  exponent = 0;
  for (int k = 2; k <= n; ++k) mantissa *= k;
}

CRepresentDouble ExactFactorial(int n) {
  // A zero entry is taken as not filled, and the factorial is multiplied out instead.
  if (n >= 0 && n < kExactFactorialCount && !ExactFactorials[static_cast<size_t>(n)].IsZero())
    return ExactFactorials[static_cast<size_t>(n)];
  CRepresentDouble x;
  x.Set(1, 1, 1);
  for (int k = 2; k <= n; ++k) x.MultiplyInt(k);
  return x;
}

// One result leaf with what its terms need: the coupling coefficients of
// (irrep(q'), irrep(u'), g) into component 1 of g and the records of q' and u'.
template <class Form>
struct ResultLeaf {
  typename Form::Number coupling[3][3];
  bool nonZero[3][3] = {};
  int dimFirst = 0;
  int dimSecond = 0;
  WordRecords first;
  WordRecords second;
};

template <class Form>
int CoupleValuesT(VIB_WORD u, VIB_WORD q, int g, int k, const std::vector<VibrationalLeaf>& leaves,
                  std::vector<typename Form::Number>& values) {
  using Number = typename Form::Number;
  // For each result leaf, the coupling coefficients of its two word irreps into component 1 of
  // leaf.sym and its record lists are made once, because the inner loops revisit every leaf for
  // each contraction.
  const size_t m = leaves.size();
  values.assign(m, Number());
  std::vector<ResultLeaf<Form>> results(m);
  for (size_t t = 0; t < m; ++t) {
    ResultLeaf<Form>& r = results[t];
    const int gFirst = static_cast<int>(VibWordSym(leaves[t].first));
    const int gSecond = static_cast<int>(VibWordSym(leaves[t].second));
    r.dimFirst = Dimension(gFirst);
    r.dimSecond = Dimension(gSecond);
    for (int d1 = 1; d1 <= r.dimFirst; ++d1)
      for (int d2 = 1; d2 <= r.dimSecond; ++d2)
        r.nonZero[d1 - 1][d2 - 1] =
            Form::Coupling(gFirst, gSecond, leaves[t].sym, d1, d2, 1, r.coupling[d1 - 1][d2 - 1]);
    r.first = WordRecords(leaves[t].first);
    r.second = WordRecords(leaves[t].second);
  }

  // re and im hold one accumulator per leaf. A term reaches them only when every coupling and
  // symmetrisation coefficient on its path exists.
  std::vector<typename Form::Accumulator> re(m), im(m);
  const int gu = static_cast<int>(VibWordSym(u)), gq = static_cast<int>(VibWordSym(q));
  const WordRecords recordsU(u), recordsQ(q);
  std::vector<MonomialContraction> contractions;
  for (int c1 = 1; c1 <= Dimension(gu); ++c1)
    for (int c2 = 1; c2 <= Dimension(gq); ++c2) {
      Number h;
      // Only component pairs (c1, c2) whose coupling into component 1 of g exists contribute.
      if (!Form::Coupling(gu, gq, g, c1, c2, 1, h)) continue;
      for (int ia = 0; ia < recordsU.count; ++ia) {
        const QuantaPermutation& a = recordsU.records[static_cast<size_t>(ia)];
        int flagA = 0;
        Number A;
        if (!Form::Symmetrization(u, c1, a, flagA, A)) continue;
        const Number hA = Form::Product(h, A);
        for (int ib = 0; ib < recordsQ.count; ++ib) {
          const QuantaPermutation& b = recordsQ.records[static_cast<size_t>(ib)];
          int flagD = 0;
          Number D;
          if (!Form::Symmetrization(q, c2, b, flagD, D)) continue;
          if (flagD) D = Form::Negate(D);
          // A contraction list that does not fit ends the whole computation with 0.
          if (!Form::Contract(a.quanta, b.quanta, k, contractions)) return 0;
          const Number hAD = Form::Product(hA, D);
          for (const MonomialContraction& e : contractions) {
            const Number hADw = Form::Product(hAD, Form::Weight(e));
            for (size_t t = 0; t < m; ++t) {
              const ResultLeaf<Form>& r = results[t];
              // A contraction reaches leaf t only when the leaf's first word has a record with the
              // quanta left of q and its second word has one with the quanta left of u.
              const QuantaPermutation* recordB = r.first.Find(e.reducedB);
              if (recordB == nullptr) continue;
              const QuantaPermutation* recordA = r.second.Find(e.reducedA);
              if (recordA == nullptr) continue;
              for (int d1 = 1; d1 <= r.dimFirst; ++d1)
                for (int d2 = 1; d2 <= r.dimSecond; ++d2) {
                  if (!r.nonZero[d1 - 1][d2 - 1]) continue;
                  int flag1 = 0, flag2 = 0;
                  Number R1, R2;
                  if (!Form::SymmetrizationConj(leaves[t].first, d1, *recordB, flag1, R1)) continue;
                  if (!Form::SymmetrizationConj(leaves[t].second, d2, *recordA, flag2, R2)) continue;
                  if (flag1) R1 = Form::Negate(R1);
                  const Number W =
                      Form::Product(Form::Product(Form::Product(r.coupling[d1 - 1][d2 - 1], hADw), R1), R2);
                  // The summed flags go with W to Accumulate, which fills re and im.
                  Accumulate<Form>(re[t], im[t], flagA + flagD + flag1 + flag2, W);
                }
            }
          }
        }
      }
    }
  for (size_t t = 0; t < m; ++t) {
    // Any non-zero imaginary accumulator fails the call. Form::Finish then turns each real
    // accumulator into its value and can fail on its own.
    if (!im[t].IsZero()) {
      ShowImaginaryPart();
      return 0;
    }
    if (!Form::Finish(re[t], values[t])) return 0;
  }
  return 1;
}

}  // namespace

// Fields are transferred in this fixed order in both directions, so the order is the archive
// format.
void X_COEFF::Serialize(Archive& archive) {
  archive.Transfer(wordL);
  archive.Transfer(wordR);
  archive.Transfer(irrep);
  archive.Transfer(k);
  archive.Transfer(begin);
  archive.Transfer(end);
}

void X_COEFF_RIGHT::Serialize(Archive& archive) {
  archive.Transfer(leaf.first);
  archive.Transfer(leaf.second);
  archive.Transfer(leaf.sym);
  // The format depends on the current mode, so a table must be read in the mode it was written in.
  if (g_bRationalMode)
    exactValue.Serialize(archive);
  else
    archive.Transfer(value);
}

// Zero terms are dropped. A term joins the first part that is zero or that CompareRepresentDoubles
// ranks equal to it; otherwise it opens a new part.
void ExactSum::Add(const CRepresentDouble& term) {
  if (term.IsZero()) return;
  for (CRepresentDouble& part : parts_)
    if (part.IsZero() || CompareRepresentDoubles(part, term) == 0) {
      part += term;
      return;
    }
  parts_.push_back(term);
}

void ExactSum::Subtract(const CRepresentDouble& term) { Add(-term); }

// An empty sum counts as zero.
bool ExactSum::IsZero() const {
  return std::all_of(parts_.begin(), parts_.end(), [](const CRepresentDouble& p) { return p.IsZero(); });
}

bool ExactSum::Result(CRepresentDouble& out) const {
  // At most one part may be non-zero. A second non-zero part clears out and returns false, while
  // all-zero parts give true with zero.
  out = CRepresentDouble();
  for (const CRepresentDouble& part : parts_) {
    if (part.IsZero()) continue;
    if (!out.IsZero()) {
      out = CRepresentDouble();
      return false;
    }
    out = part;
  }
  return true;
}

double ContractionWeight(int a, int b, int i) {
  double fa, fb, fai, fbi, fi;
  int ea, eb, eai, ebi, ei;
  Factorial(a, fa, ea);
  Factorial(b, fb, eb);
  Factorial(a - i, fai, eai);
  Factorial(b - i, fbi, ebi);
  Factorial(i, fi, ei);
  // Mantissas and powers of ten are combined separately; for example, a = 2, b = 1, i = 1 gives 2!
  // 1! / (1! 0! 1!) = 2.
  const double mantissa = (fa / fai) * (fb / fbi) / fi;
  const int exponent = ea + eb - eai - ebi - ei;
  if (exponent == 0) return mantissa;
  // 10^|exponent| by repeated squaring, inverted for a negative exponent.
  double power = 1.0, base = 10.0;
  // For exponent 5, the first set bit takes power to 10 and base to 100. The next step only
  // squares base to 10^4, and the last bit gives power 10 * 10^4 = 10^5.
  for (int e = std::abs(exponent); e > 0; e >>= 1) {
    if (e & 1) power *= base;
    base *= base;
  }
  return exponent > 0 ? mantissa * power : mantissa / power;
}

void ExactContractionWeight(int a, int b, int i, CRepresentDouble& out) {
  // This is the same ratio as ContractionWeight, formed with exact products and two divisions.
  out = CRepresentDouble::Divide(ExactFactorial(a) * ExactFactorial(b), ExactFactorial(a - i) * ExactFactorial(b - i));
  out = CRepresentDouble::Divide(out, ExactFactorial(i));
}

int ContractComponent(int a, int b, std::vector<ComponentContraction>& out) {
  return ContractComponentT<false>(a, b, out);
}
int ContractComponentExact(int a, int b, std::vector<ComponentContraction>& out) {
  return ContractComponentT<true>(a, b, out);
}
int ContractMonomials(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out) {
  return ContractMonomialsT<false>(a, b, k, out);
}
int ContractMonomialsExact(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out) {
  return ContractMonomialsT<true>(a, b, k, out);
}

// The entry points only pick the template instance: FloatingForm for double values, ExactForm for
// CRepresentDouble values.
int CoupleValues(VIB_WORD u, VIB_WORD q, int g, int k, const std::vector<VibrationalLeaf>& leaves,
                 std::vector<double>& values) {
  return CoupleValuesT<FloatingForm>(u, q, g, k, leaves, values);
}

int CoupleValuesExact(VIB_WORD u, VIB_WORD q, int g, int k, const std::vector<VibrationalLeaf>& leaves,
                      std::vector<CRepresentDouble>& values) {
  return CoupleValuesT<ExactForm>(u, q, g, k, leaves, values);
}
