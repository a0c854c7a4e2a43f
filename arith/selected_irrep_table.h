// What the X and Y coefficient tables share: the mode irreps selected when
// a table was built, its file in the tables directory (written whole,
// read with every record checked), the group and couplings a build needs,
// and the record of a failed lookup.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "arith/vib_word.h"
#include "arith/vibrational_tree.h"

class Archive;
struct GROUP_TABLE;

// The word lists of one mode that the X and Y builds need; the operator-set
// builder provides them. Each returns false after its own message.
struct OneModeWordSource {
  // The symmetrised words of one power of a mode, in builder order.
  bool (*words)(int modeIrrep, int power, std::vector<VIB_WORD>& out) = nullptr;
  // Every leaf (word of power p1, word of power p2, irrep of their product).
  bool (*couplings)(int modeIrrep, int p1, int p2, std::vector<VibrationalLeaf>& out) = nullptr;
};

// Groups have at most this many irreps with a selection flag.
inline constexpr int kMaxSelectedIrreps = 10;

class CSelectedIrrepTable {
 public:
  std::array<int32_t, kMaxSelectedIrreps> m_Repr{};  // 1 for the mode irreps built (irrep i at i - 1)

  CSelectedIrrepTable(const CSelectedIrrepTable&) = delete;
  CSelectedIrrepTable& operator=(const CSelectedIrrepTable&) = delete;

  // Writes the table file of the current group and mode; the file appears
  // only when complete. 1, or 0 after "Not able to open the file '%s'".
  int Save();
  int WriteFile(const std::string& path);

  // Reads the table file of the current group and mode. 1 on success; 0
  // with an empty table after "Not able to open the file '%s'" or
  // "Corrupted tables file '%s'\n" (a short or inconsistent file, a table
  // of another group, or one written in the other mode).
  int Load();
  int ReadFile(const std::string& path);

  // Empties the table; always 1.
  int Free();

  // Stores or loads the file layout. Loading refuses (0, table empty) a
  // table of another group or of the other mode; a short or malformed
  // archive throws ArchiveException.
  virtual int Serialize(Archive& archive) = 0;

  bool LookupFailed() const { return m_lookupFailed.load(); }
  void ClearLookupFailure() { m_lookupFailed.store(false); }

 protected:
  // `letter` names the table in messages ("X"), `records` the array whose
  // allocation a read that runs out of memory reports.
  CSelectedIrrepTable(const char* letter, const char* records) : letter_(letter), records_(records) {}
  ~CSelectedIrrepTable() = default;

  // The table file (".tbl") or dump (".dem") of the current group and mode.
  virtual std::string FilePath(const char* extension) const = 0;
  // Empties the records.
  virtual void Clear() = 0;
  // Whether the loaded records are sound for the lookups.
  virtual bool RecordsSound() const = 0;

  // The loaded current group for a build, with the coupling coefficients of
  // the current mode; null after a message.
  const GROUP_TABLE* GroupForBuild() const;
  // Whether the table holds the mode irrep `mode`.
  bool HoldsMode(int mode) const;
  // The dump's line of selection flags, one digit per irrep of the current
  // group, with its line end.
  std::string SelectionLine() const;
  // Marks the lookups failed; true the first time, when it must be reported.
  bool FirstLookupFailure() const { return !m_lookupFailed.exchange(true); }

 private:
  const char* letter_;
  const char* records_;
  mutable std::atomic<bool> m_lookupFailed{false};
};
