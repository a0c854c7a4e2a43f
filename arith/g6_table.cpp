/*
 * Builds, stores, loads and searches the 6G symbol table held in g_G6Table. Build enumerates every
 * index sextet whose four triads are allowed, keeps the non-zero symbols and sorts them. Save and
 * WriteFile archive the records through Serialize, and Load and ReadFile read them back, rejecting
 * a file of another group or one whose records are not strictly ascending. Find bisects the sorted
 * records, so lookups depend on the order Build sets and ReadFile checks. Free and Load also drop
 * the closed-form caches.
 */
#include "arith/g6_table.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "platform/archive.h"
#include "platform/messages.h"

CG6SymbolTable g_G6Table;

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorMessage = 37;  // "%s"

// Smallest archived size of one record: six int32 and a float64, or six
// int32 and an exact zero (sign and count).
constexpr uint64_t kMinRecordBytes = 6 * 4 + 8;

}  // namespace

std::string CG6SymbolTable::TablePath(const char* extension) {
  return g_TablesDir + "G6_" + RationalInfix() + TableGroupName(g_pCurrentGroup) + extension;
}

// Free runs first, so every failure return leaves an empty table; Build leaves m_nGroupCode at the
// -1 that Free sets.
int CG6SymbolTable::Build() {
  Free();
  const GROUP_TABLE* t = LoadedTableGroup();
  if (t == nullptr) return ReportError(kErrorMessage, "No point group is loaded for the 6G table");
  const bool exact = g_bRationalMode != 0;
  if ((exact ? t->pExactThreeGamma == nullptr : t->pThreeGamma == nullptr)) {
    return ReportError(kErrorMessage, FormatString("No %s coupling coefficients for the group %s",
                                                   exact ? "exact" : "floating-point", TableGroupName(t).c_str()));
  }
  const int n = t->NumberRepr;
  try {
    std::vector<G6Symbols> symbols;
    int G[6];
    for (G[0] = 1; G[0] <= n; ++G[0])
      for (G[1] = 1; G[1] <= n; ++G[1])
        for (G[2] = 1; G[2] <= n; ++G[2]) {
          // Pruning on the first triad skips the three inner loops; with n = 5 irreps the full
          // nest would be 5^6 = 15625 sextets.
          if (!IsTriadAllowed(G[0], G[1], G[2])) continue;
          for (G[3] = 1; G[3] <= n; ++G[3])
            for (G[4] = 1; G[4] <= n; ++G[4]) {
              if (!IsTriadAllowed(G[3], G[4], G[2])) continue;
              for (G[5] = 1; G[5] <= n; ++G[5]) {
                // The last two triads tie G1, G5, G6 and G4, G2, G6; a sextet is evaluated only
                // when all four triads are allowed.
                if (!IsTriadAllowed(G[0], G[4], G[5]) || !IsTriadAllowed(G[3], G[1], G[5])) continue;
                G6Symbols record;
                record.SetIrreps(G);
                const int nonZero = exact ? ExactSixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &record.exactValue)
                                          : SixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &record.value);
                if (nonZero) symbols.push_back(std::move(record));
              }
            }
        }
    // Sorting with CompareG6Symbols gives the order that the lower_bound in Find and the
    // StrictlyAscending check in ReadFile expect.
    std::sort(symbols.begin(), symbols.end(),
              [](const G6Symbols& a, const G6Symbols& b) { return CompareG6Symbols(a, b) < 0; });
    m_pSymbols = std::move(symbols);
    m_nCount = static_cast<int32_t>(m_pSymbols.size());
  } catch (const std::bad_alloc&) {
    Free();
    return ReportError(kErrorCantAllocate, "6G symbols");
  }
  return 1;
}

int CG6SymbolTable::AllocSymbols() {
  try {
    m_pSymbols.assign(static_cast<size_t>(std::max(m_nCount, 0)), G6Symbols());
  } catch (const std::bad_alloc&) {
    m_pSymbols.clear();
    return 0;
  }
  return 1;
}

void CG6SymbolTable::DropCaches() {
  m_pG6Cache.clear();
  m_pG6Cache.shrink_to_fit();
  m_pG9Symbol.clear();
  m_pG9Symbol.shrink_to_fit();
  m_pInvSqrtSpace.clear();
  m_invSqrtReady.store(false);
  m_g9Ready.store(false);
}

void CG6SymbolTable::Free() {
  m_pSymbols.clear();
  m_pSymbols.shrink_to_fit();
  m_nCount = 0;
  m_nGroupCode = -1;
  DropCaches();
}

int CG6SymbolTable::Serialize(Archive& archive) {
  const std::string current = TableGroupName(g_pCurrentGroup);
  // Storing writes the current group's name rather than one remembered with the records, so the
  // records must belong to the current group when they are saved.
  if (archive.IsStoring()) {
    archive << m_nCount;
    archive.WriteString(current);
    for (G6Symbols& record : m_pSymbols) record.Serialize(archive);
    return 1;
  }
  int32_t count = 0;
  archive >> count;
  const std::string stored = archive.ReadString();
  // The records are cleared before the group check, so a group mismatch returns 0 with an empty
  // table.
  m_pSymbols.clear();
  m_nCount = 0;
  if (stored != current) return 0;
  // The stored count goes to CheckRecordCounts together with the 32-byte minimum record size
  // before any memory is reserved for it.
  CheckRecordCounts(archive, {{count, kMinRecordBytes}});
  m_nCount = count;
  if (!AllocSymbols()) {
    m_nCount = 0;
    // Rethrowing bad_alloc with the count zeroed passes the memory failure up to the loader.
    throw std::bad_alloc();
  }
  for (G6Symbols& record : m_pSymbols) record.Serialize(archive);
  return 1;
}

int CG6SymbolTable::WriteFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  {
    Archive archive = Archive::ForStoring(bytes);
    Serialize(archive);
  }
  return WriteTableFile(path, bytes);
}

int CG6SymbolTable::Save() { return WriteFile(TablePath(".tbl")); }

int CG6SymbolTable::ReadFile(const std::string& path) {
  switch (LoadTableFile(path, [this](Archive& archive) { return Serialize(archive); })) {
    case TableRead::Unreadable:
      m_pSymbols.clear();
      m_nCount = 0;
      return 0;
    case TableRead::Corrupted:
      break;
    case TableRead::Sound:
      // Lookups bisect: the records must be strictly ascending.
      if (StrictlyAscending(m_pSymbols, CompareG6Symbols)) return 1;
      break;
  }
  // Corrupted files and sound files that fail the order check both end here: the table is emptied
  // and the file is reported as corrupted.
  m_pSymbols.clear();
  m_pSymbols.shrink_to_fit();
  m_nCount = 0;
  return ReportCorruptedTable(path);
}

int CG6SymbolTable::Load() {
  Free();
  const GROUP_TABLE* t = LoadedTableGroup();
  if (t == nullptr) return ReportError(kErrorMessage, "No point group is loaded for the 6G table");
  if (!ReadFile(TablePath(".tbl"))) return 0;
  // The group code is set only after a successful read, so -1 marks a table that is not loaded.
  m_nGroupCode = GetGroupCode(*t);
  return 1;
}

int CG6SymbolTable::Dump(const std::string& path) {
  const std::string target = path.empty() ? TablePath(".dem") : path;
  const bool exact = g_bRationalMode != 0;
  std::string text = FormatString("Number=%d\n", m_nCount);
  for (const G6Symbols& r : m_pSymbols) {
    const double value = exact ? r.exactValue.ToDouble() : r.value;
    text +=
        FormatString("%d %d %d %d %d %d  %15.9lf ", r.irrep1, r.irrep2, r.irrep3, r.irrep4, r.irrep5, r.irrep6, value);
    if (exact) r.exactValue.Print(text);
    text += '\n';
  }
  return WriteTableText(target, text);
}

const G6Symbols* CG6SymbolTable::Find(const G6Symbols& key) const {
  return Find(key.irrep1, key.irrep2, key.irrep3, key.irrep4, key.irrep5, key.irrep6);
}

const G6Symbols* CG6SymbolTable::Find(int G1, int G2, int G3, int G4, int G5, int G6) const {
  const std::array<int32_t, 6> key = {G1, G2, G3, G4, G5, G6};
  // The search end is clamped to the vector's size, so a count larger than the number of records
  // cannot run past them.
  const auto end = m_pSymbols.begin() + std::clamp<int32_t>(m_nCount, 0, static_cast<int32_t>(m_pSymbols.size()));
  const auto it =
      std::lower_bound(m_pSymbols.begin(), end, key,
                       [](const G6Symbols& record, const std::array<int32_t, 6>& k) { return record.Irreps() < k; });
  return (it != end && it->Irreps() == key) ? &*it : nullptr;
}
