/*
 * Implements the file handling and build checks that the X and Y tables share. Load and Save take
 * their path from the subclass's FilePath. ReadFile empties the table, then keeps the records only
 * when the archive reads as Sound and the subclass's RecordsSound accepts them; any other outcome
 * empties the table again. GroupForBuild requires a loaded group with the coupling coefficients of
 * the current arithmetic mode.
 */
#include "arith/selected_irrep_table.h"

#include <algorithm>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "platform/archive.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorMessage = 37;  // "%s"

}  // namespace

int CSelectedIrrepTable::Free() {
  Clear();
  ClearLookupFailure();
  return 1;
}

int CSelectedIrrepTable::WriteFile(const std::string& path) {
  return StoreTableFile(path, [this](Archive& archive) { Serialize(archive); });
}

int CSelectedIrrepTable::Save() { return WriteFile(FilePath(".tbl")); }

int CSelectedIrrepTable::ReadFile(const std::string& path) {
  // Emptying first means a refused or failed read never leaves records from an earlier table
  // behind.
  Free();
  switch (LoadTableFile(path, [this](Archive& archive) { return Serialize(archive); })) {
    case TableRead::Unreadable:
      // An unreadable file returns 0 without the corrupted-table report.
      Free();
      return 0;
    case TableRead::Corrupted:
      break;
    case TableRead::Sound:
      // A Sound archive must still pass the subclass check; otherwise it falls through to the
      // corrupted-table report.
      if (RecordsSound()) return 1;
      break;
  }
  Free();
  return ReportCorruptedTable(path);
}

int CSelectedIrrepTable::Load() {
  Free();
  if (LoadedTableGroup() == nullptr)
    return ReportError(kErrorMessage, FormatString("No point group is loaded for the %s table", letter_));
  return ReadFile(FilePath(".tbl"));
}

const GROUP_TABLE* CSelectedIrrepTable::GroupForBuild() const {
  const GROUP_TABLE* t = LoadedTableGroup();
  if (t == nullptr) {
    ReportError(kErrorMessage, FormatString("No point group is loaded for the %s table", letter_));
    return nullptr;
  }
  const bool exact = g_bRationalMode != 0;
  // g_bRationalMode picks the table that must exist: pExactThreeGamma in rational mode,
  // pThreeGamma otherwise.
  if (exact ? t->pExactThreeGamma == nullptr : t->pThreeGamma == nullptr) {
    ReportError(kErrorMessage, FormatString("No %s coupling coefficients for the group %s",
                                            exact ? "exact" : "floating-point", TableGroupName(t).c_str()));
    return nullptr;
  }
  return t;
}

bool CSelectedIrrepTable::HoldsMode(int mode) const {
  // mode is 1-based, so mode 1 reads m_Repr[0]; a mode outside 1..10 gives false rather than
  // indexing past the array.
  return mode >= 1 && mode <= kMaxSelectedIrreps && m_Repr[static_cast<size_t>(mode - 1)] > 0;
}

std::string CSelectedIrrepTable::SelectionLine() const {
  const GROUP_TABLE* t = g_pCurrentGroup;
  // Writes at most 10 flags, one digit each; a three-irrep group with flags 1, 0, 0 gives "100\n".
  const int n = t == nullptr ? 0 : std::min<int>(t->NumberRepr, kMaxSelectedIrreps);
  std::string line;
  for (int i = 0; i < n; ++i) line += FormatString("%1d", m_Repr[static_cast<size_t>(i)]);
  return line + '\n';
}
