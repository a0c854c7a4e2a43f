// Y ("Join") coefficients of one normal mode: the coupled product of two
// words f (power P1) and g (power P2) of the same kind, coupled to an irrep
// b, written as a sum of the words c of power P1 + P2 and symmetry b:
//
//   [f x g]^b = sum_c Y(f, g, c) c.
//
// Exists in floating point and exactly; the floating form reads
// FACTORIAL_TABLE, the exact one ExactFactorials and PrimeList
// (prime_tables.h), which the caller builds; both read the current group.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/represent_double.h"
#include "arith/vib_word.h"

class Archive;

// One Y entry: the factors (word1 not below word2), the joined word and the
// coefficient in the form of the current mode (the other form stays zero
// and is not stored).
struct Y_COEFF {
  static constexpr const char* kClassName = "Y_COEFF";
  static constexpr uint16_t kSchema = 2;

  VIB_WORD word1 = 0;
  VIB_WORD word2 = 0;
  VIB_WORD word3 = 0;
  double value = 0.0;
  CRepresentDouble exactValue;

  // The three words, then a float64 in floating-point mode or the exact
  // value's archive form in exact mode (g_bRationalMode decides).
  void Serialize(Archive& archive);
};

// The Y values of (f, g) into each word of `words` (words of symmetry b),
// into values[0 .. words.size()). Returns 1; 0 after a message when a value
// is not real ("ERROR in IM part\n") or (exact form) its terms do not add up
// to one exact number. The values must not be used after a failure.
int JoinValues(VIB_WORD f, VIB_WORD g, int b, const std::vector<VIB_WORD>& words, std::vector<double>& values);
int JoinValuesExact(VIB_WORD f, VIB_WORD g, int b, const std::vector<VIB_WORD>& words,
                    std::vector<CRepresentDouble>& values);
