/*
 * Shared plumbing for the coefficient table files: whole archives are built in memory and written
 * atomically, and whole files are read and handed to a loader under guards. LoadTableFile sorts
 * each outcome into Sound, Unreadable or Corrupted and catches archive, allocation and other
 * exceptions. ScopedCorruptedTableRemedy objects form a per-thread stack through t_remedy and
 * previous_, and ReportCorruptedTable consults only the innermost. Loaders call CheckRecordCounts
 * before allocating records. The name and word helpers read g_pCurrentGroup.
 */
#include "arith/table_file_io.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include "arith/group_table.h"
#include "platform/address_space.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorCantAllocate = 3;      // "Can't allocate memory for %s\n"
constexpr int kErrorCorruptedTables = 25;  // "Corrupted tables file '%s'\n"

// The innermost remedy on this thread. Constructors push and destructors pop, so scopes must end
// in reverse order of creation.
thread_local ScopedCorruptedTableRemedy* t_remedy = nullptr;

// Always returns 0, so callers can return it directly as their failure result.
int CantOpen(const std::string& path) {
  ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  return 0;
}

}  // namespace

ScopedCorruptedTableRemedy::ScopedCorruptedTableRemedy(std::function<std::string(const std::string& path)> remedy)
    : remedy_(std::move(remedy)), previous_(t_remedy) {
  t_remedy = this;
}

ScopedCorruptedTableRemedy::~ScopedCorruptedTableRemedy() { t_remedy = previous_; }

int ReportCorruptedTable(const std::string& path) {
  // The scope is kept so that it can be restored once the remedy returns.
  ScopedCorruptedTableRemedy* const scope = t_remedy;
  std::string remedy;
  if (scope != nullptr && scope->remedy_) {
    t_remedy = nullptr;  // what the remedy reads reports without one
    remedy = scope->remedy_(path);
    t_remedy = scope;
  }
  // With no remedy text, the standard error path is taken. Otherwise the message and the remedy go
  // into one box, and the function returns 0.
  if (remedy.empty()) return ReportError(kErrorCorruptedTables, path);
  ShowText(FormatString(ErrorMessageText(kErrorCorruptedTables), path.c_str()) + remedy, MB_OK);
  return 0;
}

const GROUP_TABLE* LoadedTableGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  // A group that is set but not yet loaded counts as none.
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

std::string TableGroupName(const GROUP_TABLE* group) {
  // strnlen, bounded by the field size, also handles names that fill the field with no terminator.
  return group == nullptr ? std::string() : std::string(group->Name, strnlen(group->Name, sizeof group->Name));
}

std::string TableIrrepName(int irrep) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t == nullptr || !t->HasIrrep(irrep)) return "?";
  const IRREP& r = t->Irrep(irrep);
  return std::string(r.Name, strnlen(r.Name, sizeof r.Name));
}

VIB_WORD StoredTableWord(VIB_WORD w) {
  w = vibword::With(w, vibword::kShift, 0);
  const GROUP_TABLE* t = g_pCurrentGroup;
  const int mode = static_cast<int>(VibWordModeSym(w));
  // The l field survives only for a mode whose irrep has dimension 3. A mode of dimension 2, or
  // any index outside the table, gets l = 0.
  if (t == nullptr || !t->HasIrrep(mode) || t->Irrep(mode).Space != 3) w = vibword::With(w, vibword::kL, 0);
  return w;
}

int StoreTableFile(const std::string& path, const std::function<void(Archive&)>& store) {
  std::vector<uint8_t> bytes;
  try {
    Archive archive = Archive::ForStoring(bytes);
    // Only bad_alloc is turned into a report; other exceptions from store propagate to the caller.
    store(archive);
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorCantAllocate, path);
  }
  // Nothing is written until the whole archive has been built in memory.
  return WriteTableFile(path, bytes);
}

int WriteTableFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFileAtomically(path, bytes) ? 1 : CantOpen(path);
}

int WriteTableText(const std::string& path, const std::string& text) {
  return WriteTableFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void CheckRecordCounts(const Archive& archive, std::initializer_list<std::pair<int32_t, uint64_t>> counts) {
  const auto remaining = archive.Remaining();
  uint64_t bytes = 0;
  bool negative = false;
  for (const auto& [count, recordBytes] : counts) {
    negative = negative || count < 0;
    if (count > 0) bytes += static_cast<uint64_t>(count) * recordBytes;
  }
  // For example, 10 records of at least 16 bytes need 160 bytes, so with 100 bytes remaining this
  // throws. When Remaining is empty, only negative counts are refused.
  if (negative || (remaining && bytes > *remaining))
    throw ArchiveException(ArchiveException::Cause::Generic, "impossible record count");
}

int ReportTableOutOfMemory(const std::string& path, const std::string& need) {
  std::string text = OutOfMemoryText("the tables file '" + path + "'", need);
  text[0] = 'N';
  ShowText(text + ".\nThe file need not be built again. " + OutOfMemoryWayOutForFailedRequest(), MB_OK | MB_ICONHAND);
  return 0;
}

TableRead LoadTableFile(const std::string& path, const std::function<int(Archive&)>& load) {
  // Interruption is checked both before and after the read, so a long read never goes on into
  // loading.
  if (CalculationInterrupted()) return TableRead::Unreadable;
  std::vector<uint8_t> bytes;
  try {
    if (!ReadWholeFile(path, bytes)) {
      CantOpen(path);
      return TableRead::Unreadable;
    }
    if (CalculationInterrupted()) return TableRead::Unreadable;
    Archive archive = Archive::ForLoading(bytes);
    // Both conditions are needed: load must return 1 and no bytes may be left. An empty Remaining
    // counts as nothing left.
    const bool sound = load(archive) == 1 && archive.Remaining().value_or(0) == 0;
    return sound ? TableRead::Sound : TableRead::Corrupted;
  } catch (const ArchiveException&) {
    return TableRead::Corrupted;
  } catch (const std::bad_alloc&) {
    // The whole file is held while its records are made.
    std::error_code ignored;
    // file_size with an error_code returns uintmax_t(-1) on failure, which is then reported as 0
    // MB.
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    ReportTableOutOfMemory(path, "more than " + Megabytes(size == static_cast<std::uintmax_t>(-1) ? 0 : size));
    return TableRead::Unreadable;
  } catch (const std::exception&) {
    return TableRead::Corrupted;  // any other failure while reading
  }
}
