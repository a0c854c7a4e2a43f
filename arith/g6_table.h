// The 6G table of one point group: every non-zero 6G symbol of the group,
// sorted by its six indices, built once by a command and stored in the
// tables directory as "G6_" [+ "r_" in exact mode] + group + ".tbl". The
// calculations load it and look symbols up by binary search; a symbol that
// is not in the table is zero.
//
// The holder also keeps the closed-form caches (six_g_closed_form.h): the
// reciprocal table, the dense 6G cache and the cubic 9G table. They belong to
// the group that was current when they were built; Load and Free drop them.
//
// Threads: a holder is built, loaded and freed on one thread. Before a
// parallel section, load the table and call BuildSixGCache (or
// BuildClosedFormTables for groups of more than five irreps); inside it the
// table is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "arith/six_g_symbol.h"

class Archive;

class CG6SymbolTable {
 public:
  CG6SymbolTable() = default;
  CG6SymbolTable(const CG6SymbolTable&) = delete;
  CG6SymbolTable& operator=(const CG6SymbolTable&) = delete;

  // Computes every non-zero symbol of the current group in the current
  // mode, replacing the table's records. 1 on success; 0 (table empty)
  // when no group is loaded, the group has no coupling routine of the
  // mode, or memory runs out, after a message.
  int Build();

  // Writes the table to its file in the tables directory. 1 on success; 0
  // after "Not able to open the file '%s'" when it cannot be written.
  int Save();
  // Writes the table file at `path`; the file appears only when complete.
  int WriteFile(const std::string& path);

  // Archive form: int32 count, the group name as an archived string, then
  // the records. Loading replaces the records and returns 0 (table empty)
  // when the stored group is not the current one. A short or malformed
  // archive throws ArchiveException.
  int Serialize(Archive& archive);

  // Drops the caches and reads the current group's table file in the
  // current mode. 1 on success; 0 with an empty, unloaded table
  // (m_nGroupCode -1) when the file cannot be read ("Not able to open the
  // file '%s'"), is truncated, malformed or of another group ("Corrupted
  // tables file '%s'\n").
  int Load();
  // Reads the table file at `path` as Load does, without touching the
  // caches or the group code.
  int ReadFile(const std::string& path);

  // Allocates m_nCount default records; 1 on success, 0 when memory runs out.
  int AllocSymbols();
  // Empties the table and drops the caches; m_nGroupCode := -1.
  void Free();

  // Writes the text listing ("Number=%d", then one line per record) to
  // `path`, or to the tables directory's "G6_" [+ "r_"] + group + ".dem"
  // when `path` is empty. 1 on success; 0 after "Not able to open the file
  // '%s'".
  int Dump(const std::string& path = std::string());

  // The record of a symbol, or null when it is not in the table.
  const G6Symbols* Find(int G1, int G2, int G3, int G4, int G5, int G6) const;
  const G6Symbols* Find(const G6Symbols& key) const;

  // The table file name of the current group and mode, with the given
  // extension (".tbl" or ".dem"), in the tables directory.
  static std::string TablePath(const char* extension);

  // --- Closed forms (six_g_closed_form.cpp) ---

  // The closed-form 6G symbol {s0 s1 s2; s3 s4 s5} of the current group (C3v,
  // Td, Oh, D3h, C2v and A1g): 0 when a triad of the given indices is not
  // allowed. The second half of a direct-product group (Oh 6..10, D3h 4..6)
  // is evaluated as its first half; the caller's array is not changed.
  double GetSixG(const int s[6]);
  // Fills the dense cache of every sextet of the current group (n^6 values,
  // index (G1-1)n^5 + ... + (G6-1)), after the reciprocal and cubic 9G
  // tables. 1 when the cache exists afterwards; 0 for a group of more than
  // five irreps (the other tables are built all the same) or when memory
  // runs out.
  int BuildSixGCache();
  // Builds the reciprocal table and, for Td and Oh, the cubic 9G table, so
  // that the closed forms build nothing when they are called. 1 on success.
  int BuildClosedFormTables();

  // --- 9G symbols from the table (nine_g_symbol.cpp) ---

  // The 9G symbol of the 3 x 3 array a (row by row) from this table's
  // records; 1 when it is not zero (|result| >= 1e-10 in floating point).
  int NineGSymbol(const int a[9], double* result) const;
  int NineGSymbolExact(const int a[9], CRepresentDouble* result) const;

  // Records, sorted by CompareG6Symbols; m_nCount == m_pSymbols.size().
  std::vector<G6Symbols> m_pSymbols;
  int32_t m_nCount = 0;
  // Code of the group whose table is loaded (GetGroupCode), -1 when none.
  int32_t m_nGroupCode = -1;

  // Closed-form caches; empty when absent.
  std::vector<double> m_pG6Cache;       // n^6 closed-form values
  std::vector<double> m_pG9Symbol;      // 3^9 cubic 9G values (nine_g_symbol.h)
  std::vector<double> m_pInvSqrtSpace;  // 36 reciprocals (six_g_closed_form.h)

  // Build the reciprocal table and the cubic 9G table when absent; safe when
  // several threads call them at once. False when memory runs out (the cubic
  // table after "Can't reallocate memory for m_pG9Symbol").
  bool EnsureInvSqrtSpace();
  bool EnsureCubicNineG();

 private:
  void DropCaches();

  std::mutex m_cacheMutex;
  std::atomic<bool> m_invSqrtReady{false};
  std::atomic<bool> m_g9Ready{false};
};

// The process-wide table that the calculations read.
extern CG6SymbolTable g_G6Table;
