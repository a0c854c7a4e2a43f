// X ("Couple") coefficients of one normal mode: the coupled product of a
// word u (power P1) standing left of a word q of the other kind (power P2),
// coupled to an irrep g, rewritten as a sum over k of coupled products in
// the opposite order, q' (power P2 - k) left of u' (power P1 - k):
//
//   [u x q]^g = sum_k sum_t X(u, q, g, k; t) [q' x u']^g,   t = (q', u', g).
//
// For one component this is the reordering a^n b^m = sum_i n! m! /
// ((n-i)! (m-i)! i!) b^(m-i) a^(n-i) of two operators with [a, b] = 1; the
// words carry it through the one-mode symmetrisation (the word u with the
// symmetrisation coefficients, q with their complex conjugates) and the
// coupling coefficients of the current point group.
//
// Every computation exists in floating point and exactly. The floating
// forms read FACTORIAL_TABLE, the exact ones ExactFactorials and PrimeList
// (prime_tables.h), which the caller builds; all read the current group.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/represent_double.h"
#include "arith/vib_word.h"
#include "arith/vibrational_tree.h"

class Archive;

// The key record of one X entry: the words u (not below q) and q, the
// coupling irrep, the number of contracted quanta and the range
// [begin, end) of its values in the table's value array. 24 bytes in the
// table file.
struct X_COEFF {
  static constexpr const char* kClassName = "X_COEFF";
  static constexpr uint16_t kSchema = 2;

  VIB_WORD wordL = 0;
  VIB_WORD wordR = 0;
  int32_t irrep = 0;
  int32_t k = 0;
  int32_t begin = 0;
  int32_t end = 0;

  void Serialize(Archive& archive);
};

// One value of an X entry: the leaf (q', u', g) and the coefficient in the
// form of the current mode (the other form stays zero and is not stored).
struct X_COEFF_RIGHT {
  static constexpr const char* kClassName = "X_COEFF_RIGHT";
  static constexpr uint16_t kSchema = 2;

  VibrationalLeaf leaf;
  double value = 0.0;
  CRepresentDouble exactValue;

  // The leaf, then a float64 in floating-point mode or the exact value's
  // archive form in exact mode (g_bRationalMode decides).
  void Serialize(Archive& archive);
};

// Capacities of the contraction lists: the contractions of one component,
// and the combinations of the three components with a given total.
inline constexpr int kMaxComponentContractions = 20;     // MAX_COMPON2
inline constexpr int kMaxContractionCombinations = 300;  // MAX_COMPON1

// One way of contracting i quanta of one component: the exponents left of
// each factor and the weight a! b! / ((a - i)! (b - i)! i!).
struct ComponentContraction {
  int32_t a = 0;
  int32_t b = 0;
  double weight = 0.0;
  CRepresentDouble exactWeight;
};

// One way of contracting k quanta between two product functions: the
// quanta left of each (reducedA of the first, reducedB of the second) and
// the product of the component weights.
struct MonomialContraction {
  int32_t reducedA[3] = {0, 0, 0};
  int32_t reducedB[3] = {0, 0, 0};
  double weight = 0.0;
  CRepresentDouble exactWeight;
};

// The contractions of one component, i = 0 .. min(a, b) in rising order.
// Returns 1, or 0 after "Increase MAX_COMPON2" when they do not fit the
// list (the list is then incomplete and must not be used).
int ContractComponent(int a, int b, std::vector<ComponentContraction>& out);
int ContractComponentExact(int a, int b, std::vector<ComponentContraction>& out);

// Every choice (i1, i2, i3) of one contraction per component (first
// component outermost) with i1 + i2 + i3 = k. Returns 1, or 0 after
// "Increase MAX_COMPON2" or "Increase MAX_COMPON1" when a list does not fit.
int ContractMonomials(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out);
int ContractMonomialsExact(const int32_t a[3], const int32_t b[3], int k, std::vector<MonomialContraction>& out);

// a! b! / ((a - i)! (b - i)! i!) in floating point (from FACTORIAL_TABLE
// when it is built) and exactly (from ExactFactorials; 0 <= i <= a, b <= 99).
double ContractionWeight(int a, int b, int i);
void ExactContractionWeight(int a, int b, int i, CRepresentDouble& out);

// A sum of exact numbers kept per square-free radicand, so that terms of
// different radicands are never added on one radicand. The sum is one exact
// number when at most one radicand keeps a non-zero part.
class ExactSum {
 public:
  void Add(const CRepresentDouble& term);
  void Subtract(const CRepresentDouble& term);
  // True when every part is zero.
  bool IsZero() const;
  // True with the sum in `out` when it is one exact number; false (out
  // zero) when two radicands keep non-zero parts.
  bool Result(CRepresentDouble& out) const;

 private:
  std::vector<CRepresentDouble> parts_;
};

// The X values of (u, q, g, k) for each result leaf (q', u', g) of `leaves`,
// into values[0 .. leaves.size()). Returns 1; 0 after a message when a
// value is not real ("ERROR in IM part\n"), a contraction list does not
// fit, or (exact form) the terms of a value do not add up to one exact
// number. The values must not be used after a failure.
int CoupleValues(VIB_WORD u, VIB_WORD q, int g, int k, const std::vector<VibrationalLeaf>& leaves,
                 std::vector<double>& values);
int CoupleValuesExact(VIB_WORD u, VIB_WORD q, int g, int k, const std::vector<VibrationalLeaf>& leaves,
                      std::vector<CRepresentDouble>& values);
