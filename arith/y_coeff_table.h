// The Y table of one point group: every non-zero Y coefficient (y_coeff.h)
// of the mode symmetries selected when it was built, for factors up to a
// highest power and joined words up to another. Built by the table commands
// into the tables directory as "Y_" [+ "r_" in exact mode] + group + ".tbl";
// loaded into g_YTable by the commutators and the matrix-element step and
// looked up by binary search. Only one order of each pair of factors is
// stored; the lookups give the other by the parity sign.
//
// A second family, "YY_" [+ "r_"] + group + ".tbl", is read instead when
// the holder's m_bYY is set; the commands never write it.
//
// File (little-endian): int32 Number, PowerL, PowerR, rational flag, m_bYY;
// the group name (archive string form); 10 x int32 selection flags; Number
// records (three words, then a float64 or, in exact mode, an exact number).
//
// Threads: a holder is built, loaded and freed on one thread; the lookups
// only read g_YTable and may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arith/x_coeff_table.h"
#include "arith/y_coeff.h"

// Record order: CompareVibWords of word1, then word2, then word3.
int CompareYCoeff(const Y_COEFF& a, const Y_COEFF& b);

class CYCoeffTable : public CSelectedIrrepTable {
 public:
  CYCoeffTable() : CSelectedIrrepTable("Y", "Join") {}

  std::vector<Y_COEFF> m_pJoin;  // Number records, sorted by CompareYCoeff
  int32_t Number = 0;
  int32_t PowerL = 0;  // highest power of either factor
  int32_t PowerR = 0;  // highest power of the joined word
  int32_t m_bYY = 0;   // 0: the "Y_" family; otherwise "YY_"

  // Computes the table of the current group in the current mode from
  // PowerL, PowerR and m_Repr, replacing the records. 1 on success; 0 after
  // a message (as CXCoeffTable::Build), with the table emptied.
  int Build(const OneModeWordSource& source);

  // Sizes the array for Number records; 1, or 0 when memory runs out.
  int Allocate();

  int Serialize(Archive& archive) override;

  // The text dump, to `path` or to the ".dem" file of the table when it is
  // empty. 1, or 0 after "Not able to open the file '%s'".
  int WriteDump(const std::string& path = std::string()) const;

  // The coefficient of Z in the product of A and B (any order of the two)
  // from g_YTable: 1 with the value, or 0 with the value 0 when the entry is
  // absent (the coefficient is zero). A lookup beyond PowerL or PowerR, or
  // of a mode symmetry the table does not hold, also gives 0; it is
  // reported once and marks the lookup failed (LookupFailed), so that the
  // step that asked must fail rather than use a missing coefficient.
  static int Find(VIB_WORD A, VIB_WORD B, VIB_WORD Z, double& out);
  static int FindRational(VIB_WORD A, VIB_WORD B, VIB_WORD Z, CRepresentDouble& out);

  // The table file (".tbl") or dump (".dem") of the family of `yy`, the
  // current group and the current mode.
  static std::string TablePath(int yy, const char* extension);

 protected:
  std::string FilePath(const char* extension) const override { return TablePath(m_bYY, extension); }
  void Clear() override;
  // Lookups bisect: the records must be strictly ascending.
  bool RecordsSound() const override;

 private:
  // The record of (A, B, Z) in table order, or null; `negate` tells whether
  // the stored value must be negated for the order asked.
  const Y_COEFF* Search(VIB_WORD A, VIB_WORD B, VIB_WORD Z, bool& negate) const;
  void FailLookup(const std::string& detail) const;
};

// The table that the lookups read.
extern CYCoeffTable g_YTable;
