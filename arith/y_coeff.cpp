/*
 * Computes Y values for both number forms with one template, which summing over components and
 * permutation records. For each triple of components (c1, c2, c3) of the symmetries of f, of g and
 * of b whose coupling is non-zero, every record of f meets every record of g. Their quanta are
 * added, and each target word that has a record with those quanta receives the product of the
 * coupling and three symmetrisation coefficients, the third conjugated. Real and imaginary parts
 * are summed apart, and a value is accepted only when its imaginary part vanishes. JoinValues and
 * JoinValuesExact only choose the form.
 */
#include "arith/y_coeff.h"

#include "arith/rational_mode.h"
#include "arith/xy_coefficient_forms.h"
#include "platform/archive.h"

namespace {

using namespace xy_detail;

template <class Form>
int JoinValuesT(VIB_WORD f, VIB_WORD g, int b, const std::vector<VIB_WORD>& words,
                std::vector<typename Form::Number>& values) {
  using Number = typename Form::Number;
  const size_t m = words.size();
  values.assign(m, Number());
  // The records of each target word are enumerated once here, not for each product of records in
  // the loops below.
  std::vector<WordRecords> joined;
  joined.reserve(m);
  for (VIB_WORD c : words) joined.emplace_back(c);

  std::vector<typename Form::Accumulator> re(m), im(m);
  const int gf = static_cast<int>(VibWordSym(f)), gg = static_cast<int>(VibWordSym(g));
  const WordRecords recordsF(f), recordsG(g);
  const int dimB = Dimension(b);
  for (int c1 = 1; c1 <= Dimension(gf); ++c1)
    for (int c2 = 1; c2 <= Dimension(gg); ++c2)
      for (int c3 = 1; c3 <= dimB; ++c3) {
        Number w;
        // A zero coupling skips the whole component triple, since every term under it would carry
        // that factor.
        if (!Form::Coupling(gf, gg, b, c1, c2, c3, w)) continue;
        for (int ia = 0; ia < recordsF.count; ++ia) {
          const QuantaPermutation& a = recordsF.records[static_cast<size_t>(ia)];
          int flag1 = 0;
          Number E1;
          if (!Form::Symmetrization(f, c1, a, flag1, E1)) continue;
          const Number wE1 = Form::Product(E1, w);
          for (int id = 0; id < recordsG.count; ++id) {
            const QuantaPermutation& d = recordsG.records[static_cast<size_t>(id)];
            int flag2 = 0;
            Number E2;
            if (!Form::Symmetrization(g, c2, d, flag2, E2)) continue;
            const Number wE12 = Form::Product(wE1, E2);
            const int32_t sum[3] = {a.quanta[0] + d.quanta[0], a.quanta[1] + d.quanta[1], a.quanta[2] + d.quanta[2]};
            for (size_t t = 0; t < m; ++t) {
              const QuantaPermutation* e = joined[t].Find(sum);
              if (e == nullptr) continue;
              int flag3 = 0;
              Number E3;
              if (!Form::SymmetrizationConj(words[t], c3, *e, flag3, E3)) continue;
              // The power of i is the sum of the three flags; for example flags 1, 1 and 0 give
              // i^2, so the product is subtracted from the real sum.
              Accumulate<Form>(re[t], im[t], flag1 + flag2 + flag3, Form::Product(wE12, E3));
            }
          }
        }
      }
  for (size_t t = 0; t < m; ++t) {
    if (!im[t].IsZero()) {
      ShowImaginaryPart();
      return 0;
    }
    Number sum;
    if (!Form::Finish(re[t], sum)) return 0;
    // The sum runs over every component c3 of b, so it is divided by the dimension of b; for b of
    // dimension 3 the three component sums are added and then divided by 3.
    values[t] = Form::IsZero(sum) ? Number() : Form::Divide(sum, dimB);
  }
  return 1;
}

}  // namespace

void Y_COEFF::Serialize(Archive& archive) {
  archive.Transfer(word1);
  archive.Transfer(word2);
  archive.Transfer(word3);
  if (g_bRationalMode)
    exactValue.Serialize(archive);
  else
    archive.Transfer(value);
}

int JoinValues(VIB_WORD f, VIB_WORD g, int b, const std::vector<VIB_WORD>& words, std::vector<double>& values) {
  return JoinValuesT<FloatingForm>(f, g, b, words, values);
}

int JoinValuesExact(VIB_WORD f, VIB_WORD g, int b, const std::vector<VIB_WORD>& words,
                    std::vector<CRepresentDouble>& values) {
  return JoinValuesT<ExactForm>(f, g, b, words, values);
}
