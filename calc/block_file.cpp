/*
 * Orders block keys and holds the helpers the block-file readers and writers share: positioned
 * reads, fixed-width header parsing and group checks for readers, and one temporary-file path for
 * writers. A writer opens a file beside its target (CreateTemporaryBeside or CreateWithHeader) and
 * appends records. It then renames the file over the target with CommitWithHeader or
 * CommitTemporary, or removes it with DiscardTemporary; both ends null the stream and clear the
 * temporary name.
 */
#include "calc/block_file.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/binary_operator_set.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/removed_on_signal.h"
#include "platform/replaced_target.h"
#include "platform/trusted_links.h"
#include "platform/write_failure.h"
#include "platform/write_permission.h"

// Upper fields decide first: (1,2,1,0,0,0) against (1,0,1,2,3,1) gives -1 at upperP. Only -1, 0 or
// 1 is returned, so no subtraction can overflow.
int CompareBlockAddress(const BlockKey& a, const BlockKey& b) {
  if (a.upperP != b.upperP) return a.upperP < b.upperP ? -1 : 1;
  if (a.upperJ != b.upperJ) return a.upperJ < b.upperJ ? -1 : 1;
  if (a.upperG != b.upperG) return a.upperG < b.upperG ? -1 : 1;
  if (a.P != b.P) return a.P < b.P ? -1 : 1;
  if (a.J != b.J) return a.J < b.J ? -1 : 1;
  if (a.G != b.G) return a.G < b.G ? -1 : 1;
  return 0;
}

// Both record kinds begin with the key; copying it out needs no alignment of the record.
int CompareBlockAddress(const void* a, const void* b) {
  BlockKey x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return CompareBlockAddress(x, y);
}

namespace blockfile {

namespace {
constexpr int kErrorNotEnoughAllocated = 4;
constexpr int kErrorOtherGroup = 15;
}  // namespace

// Returns to the saved position; when -1 comes back, the position may have moved.
std::int64_t StreamLength(std::FILE* stream) {
  const off_t here = ftello(stream);
  if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(stream);
  if (fseeko(stream, here, SEEK_SET) != 0) return -1;
  return length;
}

bool SeekTo(std::FILE* stream, std::int64_t offset) {
  return offset >= 0 && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool ReadExactly(std::FILE* stream, void* data, std::size_t bytes) {
  return bytes == 0 || std::fread(data, 1, bytes, stream) == bytes;
}

bool ReadExactlyAt(std::FILE* stream, std::int64_t offset, void* data, std::size_t bytes) {
  return offset >= 0 && ReadStreamAt(stream, static_cast<std::uint64_t>(offset), data, bytes);
}

// Copying exactly `width` characters keeps the number out of the next field. "  -12" reads -12;
// all blanks, "12 " and "1 2" fail because strtoll must stop at the string's end, which NUL
// padding also gives.
bool ParseField(const char* field, int width, long long& value) {
  std::string text(field, static_cast<size_t>(width));
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  const char* start = text.c_str() + i;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(start, &end, 10);
  if (end == start || *end != '\0' || errno != 0) return false;
  value = v;
  return true;
}

// fields[0] is left untouched, so `fields` needs widths.size() entries. The name is cut at its
// first NUL: "  C2v" and "C2v\0\0" read "C2v", while a blank after it fails.
bool ParseHeader(const char* header, std::span<const int> widths, long long* fields, std::string& group) {
  const std::string field(header, static_cast<size_t>(widths[0]));
  const size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  group = field.substr(start);
  group.resize(std::strlen(group.c_str()));
  if (group.empty() || group.find(' ') != std::string::npos) return false;
  int column = widths[0];
  for (size_t i = 1; i < widths.size(); ++i) {
    if (!ParseField(header + column, widths[i], fields[i])) return false;
    column += widths[i];
  }
  return true;
}

// The set begins with its byte count, which must be at least 36 and end within the file; a failed
// StreamLength (-1) fails that test.
bool SkipParameterSet(std::FILE* stream, std::int64_t start) {
  const std::int64_t length = StreamLength(stream);
  std::int32_t parameterBytes = 0;
  return SeekTo(stream, start) && ReadExactly(stream, &parameterBytes, 4) && parameterBytes >= 36 &&
         start + parameterBytes <= length && SeekTo(stream, start + parameterBytes);
}

// A loaded table must match the file's canonical name over the width of Name; with none loaded,
// the file's own name is loaded from g_TablesDir and only a result of 1 succeeds.
bool CheckFileGroup(const char* fileGroup) {
  if (g_pCurrentGroup == nullptr) g_pCurrentGroup = &Group;
  GROUP_TABLE& current = *g_pCurrentGroup;
  const std::string canonical = CanonicalGroupName(fileGroup);
  if (current.Loaded > 0) {
    if (canonical.empty() || std::strncmp(current.Name, canonical.c_str(), sizeof current.Name) != 0)
      return ReportError(kErrorOtherGroup, fileGroup) != 0;
    return true;
  }
  return LoadGroupTable(current, g_TablesDir, fileGroup) == 1;
}

const char* IrrepName(int G) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  // G is 1-based, so G equal to r.size() is the last irrep; a negative G wraps as size_t and gives
  // "?".
  if (group == nullptr || !group->HasIrrep(G) || static_cast<size_t>(G) > group->r.size()) return "?";
  return group->Irrep(G).Name;
}

std::string BlockNotFoundText(const BlockKey& key, bool transitionFile, const std::string& path) {
  if (transitionFile)
    return FormatString("Block 'Down PJG %d %d %s Up PJG %d %d %s' not found in file '%s'\n", key.P, key.J,
                        IrrepName(key.G), key.upperP, key.upperJ, IrrepName(key.upperG), path.c_str());
  return FormatString("Block 'PJG %d %d %s' not found in file '%s'\n", key.P, key.J, IrrepName(key.G), path.c_str());
}

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  // Cleared first, so after a failure a later commit or discard finds no name to remove.
  temporary.clear();
  // A read-only target is refused before any work is written for it; a
  // link of another user's on the way, before it is told read-only.
  if (!LinksTrusted(path)) return nullptr;
  if (ReadOnlyFile(path)) {
    errno = EACCES;
    return nullptr;
  }
  return CreateReplacementBeside(path, temporary);
}

// The first failing step's errno is kept, as later calls may overwrite it: a flush failing with
// ENOSPC still reports ENOSPC after the removal. The stream is closed and nulled even on failure;
// the rename runs only after every earlier step succeeded.
bool CommitTemporary(std::FILE*& stream, std::string& temporary, const std::string& path) {
  bool ok = stream != nullptr && std::fflush(stream) == 0 && ReadyReplacement(fileno(stream), path);
  int cause = ok ? 0 : errno;
  if (stream) ok = (std::fclose(stream) == 0) && ok;
  if (!ok && cause == 0) cause = errno;
  stream = nullptr;
  ok = ok && PutReplacementInPlace(temporary);
  if (!ok && cause == 0) cause = errno;
  if (!ok && !temporary.empty()) std::remove(temporary.c_str());
  ForgetOnSignal(temporary);
  temporary.clear();
  errno = cause;  // for the caller's message
  return ok;
}

void ShowWriteFailure(const std::string& path, int error) {
  ShowText(WriteFailureText("the file", path, error), MB_OK | MB_ICONHAND);
}

bool CreateWithHeader(const std::string& path, const std::string& header, std::FILE*& stream, std::string& temporary) {
  stream = CreateTemporaryBeside(path, temporary);
  if (stream == nullptr) {
    ShowWriteFailure(path, errno);
    return false;
  }
  if (std::fwrite(header.data(), 1, header.size(), stream) == header.size()) return true;
  ShowWriteFailure(path, errno);
  return false;
}

// The final header overwrites the first at offset 0, so both must have the same length. When a
// step before the commit fails, the stream stays open for the caller to discard.
bool CommitWithHeader(bool written, const std::string& header, std::FILE*& stream, std::string& temporary,
                      const std::string& path) {
  if (!written) return false;
  if (std::fflush(stream) == 0 && SeekTo(stream, 0) &&
      std::fwrite(header.data(), 1, header.size(), stream) == header.size() && CommitTemporary(stream, temporary, path))
    return true;
  ShowWriteFailure(path, errno);
  return false;
}

bool AppendBlockRecords(std::FILE* stream, size_t addresses, const void* records, size_t recordSize, size_t count,
                        const std::string& path) {
  // Tested before writing, even for zero records: with 9998 blocks in the table the next is
  // accepted as the 9999th, with 9999 it is refused.
  if (static_cast<int>(addresses) + 1 >= MAX_ADRESS) return ReportError(kErrorNotEnoughAllocated, "MAX_ADRESS") != 0;
  if (count == 0 || std::fwrite(records, recordSize, count, stream) == count) return true;
  ShowWriteFailure(path, errno);
  return false;
}

void ShowFileMessage(const char* format, const std::string& path) { ShowText(FormatString(format, path.c_str())); }

bool WriteOperatorSet(std::FILE* stream, COperatorSet& set, int withValues) {
  return WriteOperatorsBinary(stream, set, withValues) == 1;
}

// fclose's result is ignored; the reset stream and name leave a second call nothing to close or
// remove.
void DiscardTemporary(std::FILE*& stream, std::string& temporary) {
  if (stream) std::fclose(stream);
  stream = nullptr;
  if (!temporary.empty()) std::remove(temporary.c_str());
  ForgetOnSignal(temporary);
  temporary.clear();
}

}  // namespace blockfile
