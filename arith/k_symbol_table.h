// The K table: every K symbol of the current point group up to chosen
// limits of the angular momenta, sorted for binary search. Built once per
// group into the tables directory ("K_<group>.tbl", "K_r_<group>.tbl" in
// exact mode), loaded by the steps that need K symbols into the process-wide
// g_KSymbolTable and searched by rotational operator descriptors.
//
// File: int32 record count, int32 J_Ham, J_Commut, J_Matr, J_Dip, J_Raman,
// the group name (archive string form), then the records (CKSymbol) in
// ascending CompareKSymbols order. It holds no mode marker: the "r_" of the
// name and the exact-mode flag at reading time must agree.
//
// Symmetric-top groups (group number 2 or 5) take their values from the
// kernels of k_symbol.h; cubic groups (group number 0) from the K-symbol
// library, which must be bound (BindKSymbolLibrary) around their build, in
// floating-point mode only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arith/j_max_limit.h"
#include "arith/k_symbol.h"
#include "platform/large_array_allocator.h"

class Archive;

// Field by field in the order J1 J2 J3 G1 G2 G3 N1 N2 N3: a - b of the first
// pair that differs, 0 when all nine agree (IM and the values are not
// compared).
int CompareKSymbols(const CKSymbol& a, const CKSymbol& b);

class CKSymbolTable {
 public:
  static constexpr int kGrowth = 10000;  // records added when the arrays grow
  // The largest limit of a table: the largest J max the calculation
  // carries (j_max_limit.h), whose symbols the packed key holds.
  static constexpr int kLargestLimit = kLargestJMax;

  // The records, in ascending order, as parallel arrays of which the first
  // `count` entries are in use: the fields J1 J2 J3 G1 G2 G3 N1 N2 N3 packed
  // into one ordered key (PackedKey), IM, and the value of the mode the
  // table was read in (floating-point values, or exact ones; the other
  // array stays empty).
  template <class T>
  using Array = std::vector<T, LargeArrayAllocator<T>>;
  Array<uint64_t> keys;
  Array<int16_t> ims;
  Array<double> values;
  std::vector<CRepresentDouble> exactValues;
  int32_t count = 0;
  int32_t J_Ham = 0;      // largest J3 of the J2 = J1, J1 - 1, J1 - 2 ranges
  int32_t J_Commut = 0;   // every J1 >= J2 >= J3 with J1 <= J_Commut
  int32_t J_Matr = 0;     // largest J1 with J2 = J1
  int32_t J_Dip = 0;      // largest J1 with J2 = J1 - 1
  int32_t J_Raman = 0;    // largest J1 with J2 = J1 - 2
  std::string groupName;  // the group of the loaded records

  // Record i (0 <= i < count) in full, the value of the other mode zero.
  CKSymbol Record(int i) const;

  // Computes the table of the current group for the limits set here and
  // writes it to its file (through a temporary file, so that a failed
  // build leaves no table behind). The symbols of each (J1, J2, J3) are
  // computed on every OpenMP thread and written in file order: the file
  // does not depend on the thread count. 1 on success, with no records kept
  // (count 0); 0 after a message: "Can't reallocate memory for %s",
  // "Not able to open the file '%s'", "Wrong group name '%s'" (no kernel or
  // library for the group), "Can't represent KSymbol for Td group in
  // rational form", a limit beyond the exact factorials, a J limit outside
  // 0 to kLargestLimit (said before any work), or a K-symbol library that
  // is not bound or does not cover the limits.
  int Build();
  // Every J of the file (the default of the loads' `jLimit`).
  static constexpr int kEveryJ = 1 << 30;
  // Reads g_TablesDir + "K_" ["r_"] + current group + ".tbl". The loads
  // convert and check floating-point records on up to `threads` OpenMP
  // threads (the table is the same for any count); an interrupted
  // calculation stops them between blocks of records (0, no message).
  // `jLimit` keeps only the floating-point records whose largest J (J1) is
  // at most jLimit, and lowers the limits J_Commut, J_Matr, J_Dip and
  // J_Raman to it, so that a lookup beyond it fails as one beyond the
  // file's limits does.
  int Load(int threads = 1, int jLimit = kEveryJ);
  // Load, unless the table already holds that file as it is now (same
  // path, mode of arithmetic, size and modification time) up to at least
  // `jLimit`: a calculation reads the table once for all its steps.
  int LoadOnce(int threads = 1, int jLimit = kEveryJ);
  // 1 when the file holds a complete sorted table of the current group; 0
  // after a message otherwise ("Not able to open the file '%s'",
  // "Corrupted tables file '%s'" for a table of another group, a short or
  // inconsistent file, one written in the other mode, or a record whose
  // fields lie outside the packed ranges; "Not enough memory for the tables
  // file ..." with what it needs when memory runs out), leaving an empty
  // table.
  int ReadFile(const std::string& path, int threads = 1, int jLimit = kEveryJ);
  // Stores or loads header and records. Loading refuses a table of another
  // group (0, count 0); a short archive, a record outside the packed ranges
  // or records out of order throw ArchiveException.
  int Serialize(Archive& archive, int threads = 1, int jLimit = kEveryJ);
  // Grows the record arrays of the current mode to currentCount + kGrowth
  // records, keeping the first currentCount; 0 after "Can't reallocate
  // memory for %s".
  int Reallocate(int currentCount, int* newCapacity);
  // Writes the text dump to `path`, or to g_TablesDir + "K_" ["r_"] + group
  // + ".dem" when it is empty. 0 after "Can't open file %s".
  int Dump(const std::string& path = std::string());
  void Free();

  // Looks a symbol up in g_KSymbolTable by three rotational descriptor
  // words (J signed in bits 0-9, K signed in 10-19, GR in 20-23, N in
  // 24-31; K, GR and N are the momentum, irrep and multiplicity index of
  // the symbol). Any order of the words: an odd permutation multiplies the
  // value by (-1)^(K1 + K2 + K3 + Parity(GR1) + Parity(GR2) + Parity(GR3)).
  // 1 with the value and IM; 0 when the symbol is absent (a zero symbol),
  // outputs untouched. A symbol outside the table's limits also gives 0,
  // reports "KSymbol J=(..) L=(..) not found" once and marks the lookup
  // failed: the command that asked must then fail (LookupFailed). Safe on
  // several threads.
  static int Find(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, double* value, int* im);
  static int FindRational(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, CRepresentDouble* value, int* im);
  // True once a lookup met a symbol outside the limits since the last load
  // or ClearLookupFailure.
  static bool LookupFailed();
  static void ClearLookupFailure();

  // The path of the table file (".tbl") or dump (".dem") of a group in the
  // current mode.
  static std::string TablePath(const std::string& group, const char* extension = ".tbl");

  // The packed key of J1..J3 in 7 bits, G1..G3 in 4 bits and N1..N3 in 7
  // bits each, ordered as CompareKSymbols; false when a field lies outside.
  static bool PackedKey(const int fields[9], uint64_t& key);

  // The index of the record of a packed key among the first `count`, -1
  // when absent: the records of its (J1, J2, J3) are found through a direct
  // index built when the records were loaded, and searched; without one
  // (records set by hand, or not in the loaded order) all are searched.
  ptrdiff_t Search(uint64_t key) const;

 private:
  // Appends one record to the arrays of the current mode; false when its
  // fields lie outside the packed ranges.
  bool Append(const CKSymbol& record);
  // Fills the floating-point arrays with the records of J1 <= jLimit among
  // the `n` records of `archive` (sorted by J1 first), on up to `threads`
  // threads, and moves past all n; the number kept. Throws
  // ArchiveException for a short archive, a field outside the packed ranges
  // or an interruption.
  size_t LoadFloatingRecords(Archive& archive, size_t n, int threads, int jLimit);
  // Whether the first `count` keys are strictly ascending; when they are
  // and every key has J1 >= J2 >= J3, builds the index of Search,
  // otherwise leaves none. Large tables are indexed on up to `threads`
  // threads.
  bool IndexKeys(int threads = 1);
  void DropIndex();
  // The index of Search, empty when there is none. The records fall into
  // groups of one (J1, J2, J3, G1, G2, G3), the top bits of their keys from
  // kGroupShift on: group g holds G1 G2 G3 in the 12 bits of groupCodes_[g]
  // and starts at record groups_[g].first (one more entry holds the record
  // count). tripleGroups_[p] is the first group whose (J1, J2, J3) lies at
  // or after the p-th triple J1 >= J2 >= J3 in ascending order. Most
  // lookups ask for a symbol that is absent: bit FunctionBit(key) of
  // groups_[g].functions is set for the N1 N2 N3 of each record of the
  // group, so that most absent ones are told without a search.
  static constexpr int kGroupShift = 21;
  struct IndexGroup {
    uint64_t functions[2] = {};
    uint32_t first = 0;
  };
  // What the load under way needs, by its count of records: "about 1976 MB
  // for its 115000000 records".
  std::string LoadingNeed() const;
  size_t recordsLoading_ = 0;  // the records the load under way makes room for
  std::vector<uint32_t> tripleGroups_;
  std::vector<uint16_t> groupCodes_;
  std::vector<IndexGroup> groups_;
  std::string loadedPath_;  // the file of the records, with its size and time
  uint64_t loadedSize_ = 0;
  int64_t loadedTime_ = 0;
  int loadedMode_ = -1;
  int loadedLimit_ = 0;  // the jLimit of the load
};

// The table that Find and FindRational search.
extern CKSymbolTable g_KSymbolTable;
