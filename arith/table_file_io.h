// What the coefficient table files (X, Y, 6G and K tables) share: the
// current group as the files name it, the stored form of their words, and
// the whole-file writes and guarded reads of their archives.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "arith/vib_word.h"

struct GROUP_TABLE;
class Archive;

// The current group when it is loaded, or null.
const GROUP_TABLE* LoadedTableGroup();
// The group's name without its padding; empty for null.
std::string TableGroupName(const GROUP_TABLE* group);
// The name of an irrep of the current group as the group table holds it
// (blank-padded), or "?".
std::string TableIrrepName(int irrep);
// The stored form of a word: no shift, and l only for modes of dimension 3.
VIB_WORD StoredTableWord(VIB_WORD w);

// Stores the archive that `store` writes as the whole file `path`, which
// appears only when complete. 1; or 0 after "Can't allocate memory for %s\n"
// (with the path) when memory runs out, or after "Not able to open the
// file '%s'".
int StoreTableFile(const std::string& path, const std::function<void(Archive&)>& store);
// Writes `bytes` (or `text`) as the whole file `path`, which appears only
// when complete. 1, or 0 after "Not able to open the file '%s'".
int WriteTableFile(const std::string& path, const std::vector<uint8_t>& bytes);
int WriteTableText(const std::string& path, const std::string& text);

// Throws ArchiveException ("impossible record count") when a count is
// negative or its records, each of at least the given bytes, cannot fit in
// what is left of the archive: the check before allocating for them.
void CheckRecordCounts(const Archive& archive, std::initializer_list<std::pair<int32_t, uint64_t>> counts);

// Whether the records stand in strictly ascending order of the three-way
// `compare`, as the lookups' bisection needs.
template <class Record, class Compare>
bool StrictlyAscending(const std::vector<Record>& records, Compare compare) {
  for (size_t i = 1; i < records.size(); ++i)
    if (compare(records[i - 1], records[i]) >= 0) return false;
  return true;
}

// Shows "Corrupted tables file '%s'\n" for the coefficient table (6G, K,
// X or Y) at `path`, followed by how to build it again when a remedy is
// in place on this thread (ScopedCorruptedTableRemedy). Returns 0.
int ReportCorruptedTable(const std::string& path);

// For its lifetime, on the thread that makes it, the remedy that
// ReportCorruptedTable adds: `remedy` is given the table's path and
// returns the text (empty: none). A calculation that reads the tables puts
// the project's in place; reports on other threads add nothing.
class ScopedCorruptedTableRemedy {
 public:
  explicit ScopedCorruptedTableRemedy(std::function<std::string(const std::string& path)> remedy);
  ~ScopedCorruptedTableRemedy();
  ScopedCorruptedTableRemedy(const ScopedCorruptedTableRemedy&) = delete;
  ScopedCorruptedTableRemedy& operator=(const ScopedCorruptedTableRemedy&) = delete;

 private:
  std::function<std::string(const std::string& path)> remedy_;
  ScopedCorruptedTableRemedy* previous_;
  friend int ReportCorruptedTable(const std::string& path);
};

// Shows that memory ran out while loading the table at `path`, which needs
// `need` ("about 1976 MB"), under the address-space limit when there is
// one, that the file need not be built again, and what to do instead.
// Returns 0.
int ReportTableOutOfMemory(const std::string& path, const std::string& need);

enum class TableRead {
  Sound,       // `load` gave 1 and the archive held nothing more
  Unreadable,  // the file could not be read ("Not able to open the file '%s'" shown), memory ran out
               // (ReportTableOutOfMemory shown), or the user interrupted the calculation (nothing shown)
  Corrupted,   // `load` refused the table or failed, the archive was short or malformed, or data was left over
};
// Reads the whole file `path` and loads its archive through `load`.
TableRead LoadTableFile(const std::string& path, const std::function<int(Archive&)>& load);
