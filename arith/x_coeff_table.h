// The X table of one point group: every non-zero X coefficient (x_coeff.h)
// of the mode symmetries selected when it was built, up to a highest power
// and a highest number of contracted quanta. Built by the table commands
// into the tables directory as "X_" [+ "r_" in exact mode] + group + ".tbl",
// loaded by the commutators into g_XTable and looked up by the operator
// products.
//
// Keys (u, q, g, k) are sorted for binary search; the values of one key are
// the slice [begin, end) of the value array, which keeps build order.
//
// File (little-endian): int32 NumberL, NumberR, PowerL, PowerR, Max_k; the
// group name (archive string form); int32 rational flag; 10 x int32
// selection flags; NumberL key records of 24 bytes; NumberR value records
// (a 12-byte leaf, then a float64 or, in exact mode, an exact number).
//
// Threads: a holder is built, loaded and freed on one thread (the build
// computes its (mode irrep, power, power) blocks on every OpenMP thread);
// lookups only read it and may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arith/selected_irrep_table.h"
#include "arith/vib_word.h"
#include "arith/x_coeff.h"

// Key order: CompareVibWords of wordL, then of wordR, then irrep, then k.
int CompareXCoeff(const X_COEFF& a, const X_COEFF& b);

class CXCoeffTable : public CSelectedIrrepTable {
 public:
  CXCoeffTable() : CSelectedIrrepTable("X", "Couple R") {}

  std::vector<X_COEFF> m_pCoupleL;        // NumberL keys, sorted by CompareXCoeff
  std::vector<X_COEFF_RIGHT> m_pCoupleR;  // NumberR values in build order
  int32_t NumberL = 0;
  int32_t NumberR = 0;
  int32_t PowerL = 0;  // highest power of either word of a key
  int32_t PowerR = 0;  // recorded as given; bounds nothing
  int32_t Max_k = 0;   // highest number of contracted quanta

  // Computes the table of the current group in the current mode from
  // PowerL, Max_k and m_Repr, replacing the arrays. 1 on success; 0 after a
  // message (no group loaded, no coupling coefficients of the mode for the
  // group, a word list that cannot be made, a value that is not real or not
  // one exact number, a contraction list that does not fit, memory), with
  // the table emptied.
  int Build(const OneModeWordSource& source);

  // Sizes both arrays for NumberL and NumberR records. 1, or 0 when memory
  // runs out ("Can't allocate memory for %s\n" with "Couple R" for the
  // value array).
  int Allocate();

  int Serialize(Archive& archive) override;

  // The text dump, to `path` or to the ".dem" file of the current group and
  // mode when it is empty. 1, or 0 after "Not able to open the file '%s'".
  int WriteDump(const std::string& path = std::string()) const;

  // Index in m_pCoupleL of the key (A, B, irrep, k) with the words in table
  // order (exchanged := 1 when A is below B and the key is (B, A, ...)), or
  // -1 when it is absent: the coefficient is zero. A lookup beyond PowerL or
  // Max_k, or of a mode symmetry the table does not hold, also gives -1; it
  // is reported once and marks the lookup failed (LookupFailed), so that the
  // command that asked must fail rather than use a missing coefficient.
  int Find(VIB_WORD A, VIB_WORD B, int irrep, int k, int& exchanged) const;

  // The table file (".tbl") or dump (".dem") of the current group and mode.
  static std::string TablePath(const char* extension);

 protected:
  std::string FilePath(const char* extension) const override { return TablePath(extension); }
  void Clear() override;
  // Whether the loaded keys are strictly ascending with sound value slices.
  bool RecordsSound() const override;

 private:
  void FailLookup(const std::string& detail) const;
};

// The table that the operator products read.
extern CXCoeffTable g_XTable;
