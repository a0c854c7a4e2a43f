/*
 * Computes the coefficients that build the symmetrized states of one vibrational mode, described
 * by a VIB_WORD, from permuted records of its quanta, in floating-point and exact arithmetic.
 * EnumerateQuantaPermutations lists the records for a mode of dimension 1, 2 or 3 and returns how
 * many are distinct. The coefficient functions take one record number and a state component and
 * let Analyse choose a sign, up to two constants and an imaginary flag from the mode and state
 * dimensions. They then divide by sqrt(q1! q2! q3!), or multiply by it in the Conj forms. Both
 * modes share Analyse, so they differ only in how constants and factorials are represented.
 */
#include "arith/one_mode_symmetrization.h"

#include <algorithm>
#include <cmath>

#include "arith/group_table.h"
#include "arith/prime_tables.h"

namespace {

// The constants of the coefficients. The floating-point values are the
// exact forms below, written to 21 digits so that each is the double
// nearest its exact value; the floating and exact modes then agree to
// rounding.
enum Constant : std::uint8_t { kOne, kC2, kC3, kC6, kC23, kZero };

// Indexed by Constant, so the order must follow the enum.
constexpr double kFloatConstant[] = {
    1.0,
    0.707106781186547524401,  // 1/sqrt(2)
    0.577350269189625764509,  // 1/sqrt(3)
    0.408248290463863016366,  // 1/sqrt(6)
    0.816496580927726032732,  // sqrt(2/3)
    0.0,
};

const CRepresentDouble& ExactConstant(Constant c) {
  // Built once on the first call; C++ makes this initialization of a local static thread-safe.
  static const std::array<CRepresentDouble, 6> constants = [] {
    std::array<CRepresentDouble, 6> values;
    values[kOne].Set(1, 1, 1);
    values[kC2].Set(1, 2, 2);   // 1/sqrt(2)
    values[kC3].Set(1, 3, 3);   // 1/sqrt(3)
    values[kC6].Set(1, 6, 6);   // 1/sqrt(6)
    values[kC23].Set(1, 3, 6);  // sqrt(2/3)
    return values;              // kZero stays zero
  }();
  return constants[c];
}

// Sign rows, indexed by row 1 or 2 and the residue 0..5.
constexpr int kSignRow[2][6] = {{1, 1, -1, -1, -1, 1}, {-1, 1, 1, 1, -1, -1}};

struct TableEntry {
  int sign;
  Constant constant;
};

// Components of the two-dimensional states of a triply degenerate mode, by
// L, component a (1, 2) and record number m (1..6).
constexpr TableEntry kEStates[4][2][6] = {
    {{{1, kC6}, {1, kC6}, {-1, kC23}, {1, kC6}, {1, kC6}, {-1, kC23}},
     {{-1, kC2}, {1, kC2}, {1, kZero}, {-1, kC2}, {1, kC2}, {1, kZero}}},
    {{{-1, kC2}, {1, kC2}, {1, kZero}, {1, kC2}, {-1, kC2}, {1, kZero}},
     {{-1, kC6}, {-1, kC6}, {1, kC23}, {1, kC6}, {1, kC6}, {-1, kC23}}},
    {{{1, kC2}, {-1, kC2}, {1, kZero}, {1, kC2}, {-1, kC2}, {1, kZero}},
     {{1, kC6}, {1, kC6}, {-1, kC23}, {1, kC6}, {1, kC6}, {-1, kC23}}},
    {{{1, kC6}, {1, kC6}, {-1, kC23}, {-1, kC6}, {-1, kC6}, {1, kC23}},
     {{-1, kC2}, {1, kC2}, {1, kZero}, {1, kC2}, {-1, kC2}, {1, kZero}}},
};

// A coefficient before the factorial root: sign × the product of up to two
// constants, possibly times i.
struct Coefficient {
  int sign = 1;
  Constant factors[2] = {kOne, kOne};
  int imaginary = 0;
};

// 0 with no current group or an absent irrep, which makes Analyse return false and
// EnumerateQuantaPermutations return 0.
int IrrepSpace(unsigned index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(static_cast<int>(index))) return 0;
  return group->Irrep(static_cast<int>(index)).Space;
}

// The coefficient of record `m` in component `a` of the word's state; false
// when the record does not enter that component.
bool Analyse(VIB_WORD word, int a, int m, bool conjugate, Coefficient& c) {
  const int modeSpace = IrrepSpace(VibWordModeSym(word));
  const unsigned stateIrrep = VibWordSym(word);
  const int stateSpace = IrrepSpace(stateIrrep);
  const unsigned q1 = VibWordQ1(word), q2 = VibWordQ2(word), q3 = VibWordQ3(word);
  const unsigned L = VibWordL(word);
  c = Coefficient{};
  switch (modeSpace) {
    case 1:
      // Nondegenerate mode: only record 1 of component 1 enters, with coefficient 1.
      return a == 1 && m == 1;
    case 2: {
      // The difference is taken as an unsigned 32-bit number: q1 < q2 wraps.
      const std::uint32_t delta = static_cast<std::uint32_t>(q1) - static_cast<std::uint32_t>(q2);
      // q1 = 0, q2 = 1 gives delta 4294967295, so r3 = 0 and r6 = 3; q1 = 1, q2 = 0 gives r3 = r6
      // = 1.
      const unsigned r3 = delta % 3;
      const unsigned r6 = delta % 6;
      // Equal quanta give delta 0, so the sign is kSignRow[0][0] = +1 with no constant, and only
      // component 1 of state irrep 1 enters.
      if (q1 == q2) {
        if (stateIrrep != 1 || a != 1) return false;
        c.sign = kSignRow[0][r6];
        return true;
      }
      bool imaginary = false;
      // A one-dimensional state takes only differences divisible by 3, a two-dimensional one the
      // others; other state dimensions go on as real.
      if (stateSpace == 1) {
        if (r3 != 0) return false;
        imaginary = L == 1;
      } else if (stateSpace == 2) {
        if (r3 == 0) return false;
        imaginary = a == 2;
      }
      c.factors[0] = kC2;
      if (!imaginary) {
        c.sign = kSignRow[0][r6];
      } else {
        c.imaginary = 1;
        // The imaginary part negates record 1, or record 2 in the conjugate form, on top of the
        // second sign row.
        const int negatedRecord = conjugate ? 2 : 1;
        c.sign = (m == negatedRecord ? -1 : 1) * kSignRow[1][r6];
      }
      return true;
    }
    case 3: {
      if (stateSpace == 1) {
        // Records 4..6 are negated when L is 1; the constant 1/sqrt(3) applies unless all quanta
        // are equal.
        c.sign = (m > 3 && L == 1) ? -1 : 1;
        if (!(q1 == q2 && q2 == q3)) c.factors[0] = kC3;
      } else if (stateSpace == 2) {
        // a and m are checked before they index kEStates; L selects its first dimension (0..3). A
        // kZero entry still returns true, with value 0.
        if (a < 1 || a > 2 || m < 1 || m > 6) return false;
        const TableEntry& e = kEStates[L][a - 1][m - 1];
        c.sign = e.sign;
        c.factors[0] = e.constant;
      } else if (stateSpace == 3) {
        // Only records a and a + 3 enter component a.
        if (m != a && m != a + 3) return false;
        c.sign = (m > 3 && L == 1) ? 1 : -1;
      } else {
        return false;
      }
      // With the 1/sqrt(3) above, six distinct quanta give 1/sqrt(6) per record, against 1/sqrt(3)
      // for three records when two quanta are equal.
      if (q1 != q2 && q2 != q3 && q1 != q3) c.factors[1] = kC2;
      return true;
    }
    default:
      return false;
  }
}

template <bool kConjugate>
int FloatCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary, double& value) {
  imaginary = 0;
  value = 0.0;
  Coefficient c;
  // When the record does not enter, value and imaginary are left at 0 and 0 is returned.
  if (!Analyse(word, component, record.number, kConjugate, c)) return 0;
  imaginary = c.imaginary;
  value = c.sign * kFloatConstant[c.factors[0]] * kFloatConstant[c.factors[1]];
  // Quanta (2, 1, 0) give root sqrt(2! · 1! · 0!) = sqrt(2).
  const double root = SqrtFactorialProduct(VibWordQ1(word), VibWordQ2(word), VibWordQ3(word));
  value = kConjugate ? value * root : value / root;
  return 1;
}

template <bool kConjugate>
int ExactCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                     CRepresentDouble& value) {
  imaginary = 0;
  value = CRepresentDouble();
  Coefficient c;
  if (!Analyse(word, component, record.number, kConjugate, c)) return 0;
  imaginary = c.imaginary;
  // The sign is applied by negation, since the exact constants carry none.
  value = ExactConstant(c.factors[0]) * ExactConstant(c.factors[1]);
  if (c.sign < 0) value = -value;
  const CRepresentDouble root = ExactSqrtFactorialProduct(VibWordQ1(word), VibWordQ2(word), VibWordQ3(word));
  value = kConjugate ? value * root : value / root;
  return 1;
}

}  // namespace

int EnumerateQuantaPermutations(VIB_WORD word, QuantaPermutations& records) {
  const int q1 = static_cast<int>(VibWordQ1(word));
  const int q2 = static_cast<int>(VibWordQ2(word));
  const int q3 = static_cast<int>(VibWordQ3(word));
  switch (IrrepSpace(VibWordModeSym(word))) {
    case 1:
      records[0] = {{q1, q2, q3}, 1};
      return 1;
    case 2:
      records[0] = {{q1, q2, q3}, 1};
      records[1] = {{q2, q1, q3}, 2};
      // Both records are filled, but equal quanta make the second a duplicate, so only one is
      // counted.
      return q1 != q2 ? 2 : 1;
    case 3: {
      // The i-th quantum moves to place (shift + i) mod 3 of (f, h, g).
      const unsigned shift = VibWordShift(word);
      int placed[3];
      const int quanta[3] = {q1, q2, q3};
      // Shift 1 puts q1 at h, q2 at g and q3 at f, so record 1 reads (q3, q1, q2).
      for (unsigned i = 0; i < 3; ++i) placed[(shift + i) % 3] = quanta[i];
      const int f = placed[0], h = placed[1], g = placed[2];
      records[0] = {{f, h, g}, 1};
      records[1] = {{g, f, h}, 2};
      records[2] = {{h, g, f}, 3};
      records[3] = {{f, g, h}, 4};
      records[4] = {{h, f, g}, 5};
      records[5] = {{g, h, f}, 6};
      // All six records are always filled; the return value counts the distinct ones: 1 when all
      // quanta are equal, 6 when all differ, otherwise 3.
      if (q1 == q2 && q2 == q3) return 1;
      if (q1 != q2 && q2 != q3 && q1 != q3) return 6;
      return 3;
    }
    default:
      return 0;
  }
}

int SymmetrizationCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                              double& value) {
  return FloatCoefficient<false>(word, component, record, imaginary, value);
}

int SymmetrizationCoefficientConj(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                  double& value) {
  return FloatCoefficient<true>(word, component, record, imaginary, value);
}

int ExactSymmetrizationCoefficient(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                   CRepresentDouble& value) {
  return ExactCoefficient<false>(word, component, record, imaginary, value);
}

int ExactSymmetrizationCoefficientConj(VIB_WORD word, int component, const QuantaPermutation& record, int& imaginary,
                                       CRepresentDouble& value) {
  return ExactCoefficient<true>(word, component, record, imaginary, value);
}

double SqrtFactorialProduct(int a, int b, int c) {
  const auto& entries = FACTORIAL_TABLE.entries;
  const int largest = std::max({a, b, c});
  // The table holds n! as fact · 10^factExp; the mantissas and exponents are combined separately,
  // and pow is skipped when the exponents sum to 0.
  if (FACTORIAL_TABLE.built && a >= 0 && b >= 0 && c >= 0 && largest < static_cast<int>(entries.size())) {
    const double mantissa = entries[a].fact * entries[b].fact * entries[c].fact;
    const int exponent = entries[a].factExp + entries[b].factExp + entries[c].factExp;
    return exponent != 0 ? std::sqrt(mantissa * std::pow(10.0, exponent)) : std::sqrt(mantissa);
  }
  // Used without a built table or for arguments beyond it; a negative argument contributes 1.
  double product = 1.0;
  for (int n : {a, b, c})
    for (int k = 2; k <= n; ++k) product *= k;
  return std::sqrt(product);
}

CRepresentDouble ExactSqrtFactorialProduct(int a, int b, int c) {
  auto factorial = [](int n) {
    // The cached exact factorial is used when present and nonzero; otherwise it is computed from 1
    // by integer products.
    if (n >= 0 && n < kExactFactorialCount && !ExactFactorials[n].IsZero()) return ExactFactorials[n];
    CRepresentDouble x;
    x.Set(1, 1, 1);
    for (int k = 2; k <= n; ++k) x.MultiplyInt(k);
    return x;
  };
  CRepresentDouble product = factorial(a) * factorial(b) * factorial(c);
  // HalvePowers turns the product of factorials into the square-root form returned here, the exact
  // counterpart of the sqrt in SqrtFactorialProduct.
  product.HalvePowers();
  return product;
}
