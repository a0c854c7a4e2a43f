/*
 * Computes rotational factors and reduced matrix elements from the factorial table and K symbols,
 * and assembles transition and potential matrix elements from them. TransitionBlockKernel caches,
 * across calls to Element on one block, the per-operator dipole data, the K-symbol term lists per
 * function word, the 12G symbols and the upper- and lower-side K symbols. Stamps invalidate the
 * side caches when the operator or upper function changes. RotationalWordLists must be prepared up
 * to the block's largest J before a kernel uses it. TransitionMatrElm builds both for a single
 * element, while PotentialMatrElm needs only a 6G symbol and one reduced element.
 */
#include "calc/rotational_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/twelve_g_symbol.h"
#include "calc/vibrational_kernels.h"
#include "operators/operator_coefficient.h"
#include "operators/operator_orderings.h"
#include "operators/rotational_operators.h"
#include "operators/tree_walks.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorCantAllocate = 3;
constexpr int kErrorIntensityReIm = 6;  // "Error: Intensity aRe & aIm > 0. File: %s\n"
constexpr int kErrorIntensities = 18;   // "Intensities calculations error in file: '%s'\n"

constexpr double kZeroSymbol = 1e-12;
constexpr double kSmall = 1e-8;

const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  // Returns null unless a table is present and marked loaded, so callers return 0 without touching
  // it.
  return t != nullptr && t->Loaded > 0 ? t : nullptr;
}

// Irreps that the table lacks count as parity 0, space 0 and square-root space 1, so they flip no
// sign and cause no division by zero.
int Parity(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).Parity & 1 : 0; }
double SqrtSpace(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).SqrtSpace : 1.0; }
int Space(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).Space : 0; }

// Whether the factorial table covers the factorials of J and K.
bool FactorialsCover(int J, int K) {
  if (!FACTORIAL_TABLE.built || FACTORIAL_TABLE.entries.empty()) return false;
  const int n = static_cast<int>(FACTORIAL_TABLE.entries.size()) - 1;
  // These are the indices RotationalFactor reads: K, 2J+K+1, 2K-1 and 2J-K. For example, J 3 and K
  // 2 need entries up to 9.
  return K >= 0 && J >= 0 && n >= K && n >= K + 2 * J + 1 && n >= 2 * K - 1 && n >= 2 * J - K;
}

// The K symbol of three rotational words in the current mode of arithmetic.
int FindKSymbol(std::uint32_t a, std::uint32_t b, std::uint32_t c, double& value, int& im) {
  // In rational mode the exact symbol is looked up and then converted to double; `im` comes from
  // the same lookup.
  if (g_bRationalMode) {
    CRepresentDouble exact;
    if (!CKSymbolTable::FindRational(&a, &b, &c, &exact, &im)) return 0;
    value = exact.ToDouble();
    return 1;
  }
  return CKSymbolTable::Find(&a, &b, &c, &value, &im);
}

}  // namespace

double RotationalFactor(int J, int Omega, int K) {
  if (!FactorialsCover(J, K)) {
    std::printf("Factorial don't prepeared properly j=%d k=%d factor=%d\n", J, K, Omega);
    ReportKernelFault(kErrorFatal, "?", true);
    return 0.0;
  }
  double c = 1.0;
  const int excess = Omega - K;
  // For Omega - K of 2 or more, the factor (4J(J+1)/√3)^(excess/2) applies, negated when excess/2
  // is odd. For example, J 1 with excess 2 gives -8/√3, about -4.62.
  if (excess >= 2) {
    // For J 0 that factor would be 0, so the result is 0 at once.
    if (J <= 0) return 0.0;
    c = std::pow(4.0 * J * (J + 1) / std::sqrt(3.0), excess / 2);
    if (excess & 2) c = -c;
  }
  const auto& e = FACTORIAL_TABLE.entries;
  // Each factorial is stored as a mantissa and a decimal exponent, and the quotient of K!,
  // (2J+K+1)!, the dfact of 2K-1 and (2J-K)! is built in that form so it cannot overflow.
  double mantissa = e[static_cast<size_t>(K)].fact * e[static_cast<size_t>(2 * J + K + 1)].fact;
  int exponent = e[static_cast<size_t>(K)].factExp + e[static_cast<size_t>(2 * J + K + 1)].factExp;
  if (2 * K - 1 >= 0) {
    mantissa /= e[static_cast<size_t>(2 * K - 1)].dfact;
    exponent -= e[static_cast<size_t>(2 * K - 1)].dfactExp;
  }
  if (2 * J - K >= 0) {
    mantissa /= e[static_cast<size_t>(2 * J - K)].fact;
    exponent -= e[static_cast<size_t>(2 * J - K)].factExp;
  }
  // Takes the square root of mantissa × 10^exponent. An even exponent halves directly; an odd one
  // moves one power of ten into the mantissa, so exponent 3 gives 10^2·√(m/10) and exponent -3
  // gives 10^-1·√(m/10).
  const double f = exponent % 2 == 0 ? std::pow(10.0, exponent / 2) * std::sqrt(mantissa)
                                     : std::pow(10.0, (exponent + 1) / 2) * std::sqrt(mantissa / 10.0);
  const double result = f * c;
  // Applies the sign (-1)^K.
  return K & 1 ? -result : result;
}

double RotationalReducedMatrElm(std::uint32_t op, std::uint32_t row, std::uint32_t column, int& rotationalSign) {
  rotationalSign = 0;
  // J is taken from the column word; Omega and K are taken from the operator word.
  const int J = RotJ(column), Omega = RotJ(op), K = RotK(op);
  if (!FactorialsCover(J, K)) {
    std::printf("Factorial dont prepeared properly\n");
    ReportKernelFault(kErrorFatal, "?", true);
    return 0.0;
  }
  double symbol = 0.0;
  int im = 0;
  // A missing K symbol, or one below 1e-12, gives 0 and leaves rotationalSign at 0.
  if (!FindKSymbol(op, row, column, symbol, im) || std::fabs(symbol) < kZeroSymbol) return 0.0;
  rotationalSign = im;
  const double result = RotationalFactor(J, Omega, K) * symbol;
  // Applies the sign (-1)^J of the column word.
  return J & 1 ? -result : result;
}

// For every J from 0 to largestJ, keeps the enumerated words stable-sorted by
// CompareRotationalKGN. Term::index and both side caches index these lists, so they must not
// change while a kernel uses them.
bool RotationalWordLists::Prepare(int largestJ) {
  lists_.clear();
  for (int J = 0; J <= largestJ; ++J) {
    std::vector<std::uint32_t> words;
    if (!EnumerateRotationalOperators(kFunction, -J, words)) {
      ReportKernelFault(kErrorCantAllocate, "MAX_ROTAT", true);
      // On failure the lists are emptied, so Words returns null for every J.
      lists_.clear();
      return false;
    }
    std::stable_sort(words.begin(), words.end(),
                     [](std::uint32_t a, std::uint32_t b) { return CompareRotationalKGN(a, b) < 0; });
    lists_.push_back(std::move(words));
  }
  return true;
}

const std::vector<std::uint32_t>* RotationalWordLists::Words(int J) const {
  // Returns null for a negative J or for a J above the prepared range.
  return J >= 0 && static_cast<std::size_t>(J) < lists_.size() ? &lists_[static_cast<std::size_t>(J)] : nullptr;
}

// operators_ and operatorKnown_ get one slot per operator of the parameter set; Terms(int) fills
// each slot on first use.
TransitionBlockKernel::TransitionBlockKernel(const COperatorSet& parameters, const COperatorSet& upper,
                                             const COperatorSet& lower, int upperJ, int lowerJ,
                                             const RotationalWordLists& words)
    : parameters_(parameters),
      upper_(upper),
      lower_(lower),
      Ju_(upperJ),
      Jl_(lowerJ),
      words_(words),
      operators_(parameters.pTensors.size()),
      operatorKnown_(parameters.pTensors.size(), 0) {}

const TransitionBlockKernel::OperatorTerms& TransitionBlockKernel::Terms(int operatorIndex) {
  OperatorTerms& terms = operators_[static_cast<size_t>(operatorIndex)];
  if (operatorKnown_[static_cast<size_t>(operatorIndex)]) return terms;
  // The operator is marked known before the checks, so one without a matching dipole entry stays
  // invalid and is not searched again.
  operatorKnown_[static_cast<size_t>(operatorIndex)] = 1;
  const GROUP_TABLE* t = LoadedGroup();
  const TensorOperator& O = parameters_.pTensors[static_cast<size_t>(operatorIndex)];
  int dipole = -1;
  // Selects the first dipole entry whose ReprOperatDipMom has low four bits equal to the
  // operator's G.
  for (int i = 0; t != nullptr && i < t->NumberOperatDipMom && i < static_cast<int>(t->ReprOperatDipMom.size()); ++i)
    if ((t->ReprOperatDipMom[static_cast<size_t>(i)] & 0xF) == O.G()) {
      dipole = i;
      break;
    }
  if (t == nullptr || dipole < 0 || dipole >= static_cast<int>(t->OperatDipMom.size())) return terms;
  terms.valid = true;
  terms.W = static_cast<std::uint32_t>(t->OperatDipMom[static_cast<size_t>(dipole)]);
  terms.vO = VibrationalSymmetry(parameters_, O);
  terms.treeSymmetry = terms.vO;
  // With two or more vibrational modes, the symmetry comes from the operator's tree, and a result
  // of -1 becomes 1.
  if (parameters_.NumberVibrMods >= 2) {
    int result = -1;
    GetTreeSymmetry(parameters_.TreeOf(O), 0, parameters_.type, VibLeafTable(parameters_.pLeaves), result);
    terms.treeSymmetry = result == -1 ? 1 : result;
  }
  // The rotational factors are computed only when the kernel's two J differ by at most 1.
  if (std::abs(Ju_ - Jl_) <= 1) {
    terms.factor[0] = RotationalFactor(Ju_, O.J(), O.K());
    terms.factor[1] = RotationalFactor(Jl_, O.J(), O.K());
  }
  return terms;
}

const std::vector<TransitionBlockKernel::Term>& TransitionBlockKernel::Terms(int pass, std::uint32_t function,
                                                                             std::uint32_t W) {
  bool inserted = false;
  // The cache is per pass and keyed by the function word in the high 32 bits and W in the low 32
  // bits.
  std::vector<Term>& terms =
      terms_[pass].FindOrInsert(static_cast<std::uint64_t>(function) << 32 | static_cast<std::uint64_t>(W), inserted);
  if (!inserted) return terms;
  const std::vector<std::uint32_t>* words = words_.Words(pass == 0 ? Ju_ : Jl_);
  // Without a prepared list for that J, the newly inserted entry stays empty and is returned empty
  // on later calls too.
  if (words == nullptr) return terms;
  for (std::size_t i = 0; i < words->size(); ++i) {
    const std::uint32_t w = (*words)[i];
    Term term;
    term.word = w;
    term.index = static_cast<std::uint32_t>(i);
    // Pass 0: K(l, W, w); pass 1: K(w, W, u).
    const bool found =
        pass == 0 ? FindKSymbol(function, W, w, term.k, term.s) : FindKSymbol(w, W, function, term.k, term.s);
    if (found) terms.push_back(term);
  }
  return terms;
}

bool TransitionBlockKernel::TwelveG(const int symmetries[12], double& g) {
  std::uint64_t key = 0;
  for (int i = 0; i < 12; ++i) {
    // A symmetry outside 0..31 does not fit in 5 bits, so that symbol is computed without caching;
    // twelve symmetries of 5 bits fill 60 bits of the key.
    if (symmetries[i] < 0 || symmetries[i] > 31) return GetTwelveGSymbol(symmetries, &g) != 0;
    key = key << 5 | static_cast<std::uint64_t>(symmetries[i]);
  }
  bool inserted = false;
  TwelveGValue& known = twelveG_.FindOrInsert(key, inserted);
  // Both the value and whether the symbol exists are cached, so a missing symbol is not looked up
  // again.
  if (inserted) {
    double value = 0.0;
    known.exists = GetTwelveGSymbol(symmetries, &value) != 0;
    known.value = value;
  }
  g = known.value;
  return known.exists;
}

const TransitionBlockKernel::KnownK& TransitionBlockKernel::UpperSideK(const Term& term, std::uint32_t O,
                                                                       std::uint32_t u) {
  // Keeps one slot per word index, valid while its stamp equals upperStamp_; Element advances that
  // stamp, so the slots never need clearing.
  if (term.index >= upperSide_.size()) upperSide_.resize(term.index + 1);
  KnownK& known = upperSide_[term.index];
  if (known.stamp != upperStamp_) {
    known.stamp = upperStamp_;
    known.k = 0.0;
    known.s = 0;
    known.found = FindKSymbol(term.word, O, u, known.k, known.s) != 0;
  }
  return known;
}

const TransitionBlockKernel::KnownK& TransitionBlockKernel::LowerSideK(const Term& term, std::uint32_t l,
                                                                       std::uint32_t O) {
  const std::vector<std::uint32_t>* words = words_.Words(Jl_);
  const size_t width = words != nullptr ? words->size() : 0;
  bool inserted = false;
  // Each lower function word gets its own row, as wide as the Jl word list, allocated the first
  // time the word is seen.
  std::uint32_t& row = lowerSlots_.FindOrInsert(l, inserted);
  if (inserted) {
    row = static_cast<std::uint32_t>(lowerSide_.size());
    lowerSide_.resize(lowerSide_.size() + width);
  }
  KnownK& known = lowerSide_[row + term.index];
  // lowerStamp_ changes only with the operator, so a lower function's entries survive changes of
  // the upper function.
  if (known.stamp != lowerStamp_) {
    known.stamp = lowerStamp_;
    known.k = 0.0;
    known.s = 0;
    known.found = FindKSymbol(l, O, term.word, known.k, known.s) != 0;
  }
  return known;
}

// Sums two passes over rotational words. Pass 0 pairs the cached terms of the lower function with
// upper-side K symbols, and pass 1 pairs the upper function's terms with lower-side ones. Each
// product of two K symbols, a rotational factor and a 12G symbol goes to the real or the imaginary
// sum according to the sum of the K-symbol signs.
double TransitionBlockKernel::Element(int operatorIndex, int upperIndex, int lowerIndex, int& imaginary,
                                      double vibrational) {
  imaginary = 0;
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return 0.0;
  const TensorOperator& O = parameters_.pTensors[static_cast<size_t>(operatorIndex)];
  const TensorOperator& u = upper_.pTensors[static_cast<size_t>(upperIndex)];
  const TensorOperator& l = lower_.pTensors[static_cast<size_t>(lowerIndex)];
  const OperatorTerms& terms = Terms(operatorIndex);
  // An operator without a dipole entry is reported as an intensity error and gives 0.
  if (!terms.valid) {
    ReportKernelFault(kErrorIntensities, "Intens", true);
    return 0.0;
  }
  const std::uint32_t W = terms.W;
  const int vO = terms.vO, vu = VibrationalSymmetry(upper_, u), vl = VibrationalSymmetry(lower_, l);
  const int Ju = u.J(), Jl = l.J();
  // A J difference above 1 gives 0 before the word lists are checked.
  if (std::abs(Ju - Jl) > 1) return 0.0;
  const int lab = t->ReprOperatDipMomLaborat;
  // The stamps advance only on a change, so consecutive calls keep their side caches: the upper
  // side for the same operator and upper function, the lower side for the same operator.
  if (operatorIndex != upperOperator_ || upperIndex != upperFunction_) {
    upperOperator_ = operatorIndex;
    upperFunction_ = upperIndex;
    ++upperStamp_;
  }
  if (operatorIndex != lowerOperator_) {
    lowerOperator_ = operatorIndex;
    ++lowerStamp_;
  }

  double R = 0.0, I = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    if (words_.Words(pass == 0 ? Ju : Jl) == nullptr) {
      ReportKernelFault(kErrorCantAllocate, "MAX_ROTAT", true);
      return 0.0;
    }
    const double v = terms.factor[pass];
    // A zero rotational factor makes every term of this pass zero, so the pass is skipped.
    if (v == 0.0) continue;
    // The parity of the second sum's reordering.
    const int reorderParity = Parity(*t, l.G()) + Parity(*t, u.G()) + Parity(*t, RotGR(W)) + Parity(*t, l.GR()) +
                              Parity(*t, u.GR()) + Parity(*t, O.GR()) + Parity(*t, lab) + Parity(*t, vO) +
                              Parity(*t, vu) + Parity(*t, vl);
    // The words whose K symbol with the dipole's rotational word exists,
    // in the order of the list.
    // The 12G symbol of the terms of each rotational symmetry of the word
    // (the only label that changes along the sum).
    double twelveG[16];
    // RotGR of each word indexes these 16-entry arrays, and each symmetry's 12G symbol is looked
    // up at most once per pass.
    signed char twelveGState[16] = {};  // 0 unknown, 1 exists, -1 none
    for (const Term& term : Terms(pass, pass == 0 ? l.r : u.r, W)) {
      const std::uint32_t w = term.word;
      const int wordSymmetry = RotGR(w);
      signed char& state = twelveGState[wordSymmetry];
      if (state == 0) {
        twelveG[wordSymmetry] = 0.0;
        if (pass == 0) {
          // The two passes use the same symbol with the upper and lower labels swapped.
          const int a[12] = {wordSymmetry, u.GR(), u.G(), lab, O.GR(), vu, l.G(), RotGR(W), O.G(), vO, vl, l.GR()};
          state = TwelveG(a, twelveG[wordSymmetry]) ? 1 : -1;
        } else {
          const int a[12] = {wordSymmetry, l.GR(), l.G(), lab, O.GR(), vl, u.G(), RotGR(W), O.G(), vO, vu, u.GR()};
          state = TwelveG(a, twelveG[wordSymmetry]) ? 1 : -1;
        }
      }
      if (state < 0) continue;
      const double g = twelveG[wordSymmetry];
      double k1 = 0.0, k2 = 0.0;
      int s1 = 0, s2 = 0;
      if (pass == 0) {
        k1 = term.k, s1 = term.s;
        const KnownK& known = UpperSideK(term, O.r, u.r);
        if (!known.found) continue;
        k2 = known.k, s2 = known.s;
      } else {
        k2 = term.k, s2 = term.s;
        const KnownK& known = LowerSideK(term, l.r, O.r);
        if (!known.found) continue;
        k1 = known.k, s1 = known.s;
      }
      // The signs add modulo 4: bit 1 flips the sign and bit 0 sends the term to the imaginary
      // sum. For example, s1 -1 with s2 0 gives 3, so the term is negated and imaginary.
      int tsum = s1 + s2;
      if (tsum < 0) tsum += 4;
      double x = k1 * v * k2;
      if (tsum & 2) x = -x;
      // Pass 0 takes the sign (-1)^(Jl+Ju), and pass 1 the parity of the reordering.
      if (pass == 0 ? ((Jl + Ju) & 1) : (reorderParity & 1)) x = -x;
      x *= g;
      if (tsum & 1)
        I += x;
      else
        R += x;
    }
  }

  // When both parts exceed 1e-12 this is reported, and the real part is kept.
  if (std::fabs(R) > kZeroSymbol && std::fabs(I) > kZeroSymbol) ReportKernelFault(kErrorIntensityReIm, "Intens", false);
  double value = 0.0;
  if (std::fabs(R) > kZeroSymbol) {
    value = R;
    imaginary = O.vMinus();
  } else if (std::fabs(I) > kZeroSymbol) {
    if (O.vMinus()) {
      value = -I;
      imaginary = 0;
    } else {
      value = I;
      imaginary = 1;
    }
  }
  if (value == 0.0) {
    imaginary = 0;
    return 0.0;
  }
  // For example, Space 1, Ju 1 and Jl 0 give 0.5·√9 = 1.5 before the division by the tree
  // symmetry's square-root space.
  value *=
      0.5 * std::sqrt(3.0 * Space(*t, l.G()) * (2.0 * Ju + 1) * (2.0 * Jl + 1)) / SqrtSpace(*t, terms.treeSymmetry);
  // Diagonal operators are halved.
  if (O.Diag()) value *= 0.5;
  return value * vibrational;
}

double TransitionMatrElm(const COperatorSet& parameters, int operatorIndex, const COperatorSet& upper, int upperIndex,
                         const COperatorSet& lower, int lowerIndex, int& imaginary, int /*phaseConvention*/,
                         double vibrational) {
  imaginary = 0;
  const int Ju = upper.pTensors[static_cast<size_t>(upperIndex)].J(),
            Jl = lower.pTensors[static_cast<size_t>(lowerIndex)].J();
  RotationalWordLists words;
  // When the J differ by more than 1 no lists are built; Element then returns 0 before it needs
  // them.
  if (std::abs(Ju - Jl) <= 1 && !words.Prepare(std::max(Ju, Jl))) return 0.0;
  TransitionBlockKernel kernel(parameters, upper, lower, Ju, Jl, words);
  return kernel.Element(operatorIndex, upperIndex, lowerIndex, imaginary, vibrational);
}

// Requires the row and column to have equal G and J. The value is the reduced rotational element
// times the 6G symbol, the vibrational factor and the operator coefficient, divided by SqrtSpace
// of the operator's GR.
double PotentialMatrElm(int useBeta, const COperatorSet& parameters, int operatorIndex, const COperatorSet& rowSet,
                        int row, const COperatorSet& columnSet, int column, int& imaginary, int /*phaseConvention*/,
                        double vibrational, int operatorImaginary) {
  imaginary = 0;
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return 0.0;
  const TensorOperator& O = parameters.pTensors[static_cast<size_t>(operatorIndex)];
  const TensorOperator& r = rowSet.pTensors[static_cast<size_t>(row)];
  const TensorOperator& c = columnSet.pTensors[static_cast<size_t>(column)];
  if (r.G() != c.G() || r.J() != c.J()) return 0.0;
  const int vr = VibrationalSymmetry(rowSet, r), vc = VibrationalSymmetry(columnSet, c);
  const int six[6] = {vr, r.GR(), r.G(), c.GR(), vc, O.GR()};
  const double s = g_G6Table.GetSixG(six);
  double result = 0.0;
  int flag = 0;
  if (s != 0.0) {
    int sign = 0;
    const double u = RotationalReducedMatrElm(O.r, r.r, c.r, sign);
    // `flag` gathers the K-symbol sign and operatorImaginary: bit 0 marks the result imaginary and
    // bit 1 flips its sign; operatorImaginary counts only when the reduced element exceeds 1e-8.
    flag = sign;
    if (std::fabs(u) > kSmall) {
      flag += operatorImaginary;
      if (std::fabs(vibrational) > kSmall) {
        double coefficient = 0.0;
        OperatorCoefficient(useBeta, parameters, O, coefficient);
        result = u * s * vibrational / SqrtSpace(*t, O.GR()) * coefficient;
      }
    }
  }
  // The parity sign from the row's G, the operator's and column's GR and the row's vibrational
  // symmetry is applied even to a zero result.
  if ((Parity(*t, r.G()) + Parity(*t, O.GR()) + Parity(*t, c.GR()) + Parity(*t, vr)) & 1) result = -result;
  imaginary = flag & 1;
  if (flag & 2) result = -result;
  // Results below 1e-8 are always reported as real.
  if (std::fabs(result) < kSmall) imaginary = 0;
  return result;
}
