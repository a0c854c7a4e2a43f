// The common head of the binary block-file objects (matrix-element,
// eigenvector and transition-moment files): the group and file names, the
// open stream, the operator sets the file carries, and its kind.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "calc/block_address.h"
#include "operators/operator_set.h"

class CBlockFile {
 public:
  CBlockFile() = default;
  ~CBlockFile() { CloseStream(); }
  CBlockFile(const CBlockFile&) = delete;
  CBlockFile& operator=(const CBlockFile&) = delete;

  char m_szGroupName[8] = {};  // point group named in the file's header
  std::string m_strFileName;   // set by the owner before opening
  std::FILE* m_pStream = nullptr;
  COperatorSet m_functions;       // basis functions (of the lower polyad of a transition)
  COperatorSet m_upperFunctions;  // basis functions of the upper polyad of a transition
  COperatorSet m_parameters;      // the operators the file was computed from
  // Matrix-element file: 16 + the parameter set's type; eigenvector and
  // transition-moment files: the type. Low four bits 4: a transition file.
  std::int32_t m_nKind = 0;
  std::int32_t m_nSixthValue = 0;  // matrix-element file: the phase convention

  bool IsOpen() const { return m_pStream != nullptr; }
  bool IsTransitionKind() const { return (m_nKind & 15) == 4; }

 protected:
  void CloseStream() {
    if (m_pStream) std::fclose(m_pStream);
    m_pStream = nullptr;
  }
};

// Group and file checks shared by the readers.
namespace blockfile {

// The length of an open stream, or -1.
std::int64_t StreamLength(std::FILE* stream);
// Seeks to an absolute offset; false on failure.
bool SeekTo(std::FILE* stream, std::int64_t offset);
// Reads exactly `bytes`; false when fewer arrive.
bool ReadExactly(std::FILE* stream, void* data, std::size_t bytes);
// Reads exactly `bytes` at an absolute offset of the stream's file without
// moving the stream, so that several threads may read one file at once;
// false when fewer arrive.
bool ReadExactlyAt(std::FILE* stream, std::int64_t offset, void* data, std::size_t bytes);

// Reads the integer of a fixed-width header field: blanks, then an optionally
// signed decimal number that ends the field. False for anything else.
bool ParseField(const char* field, int width, long long& value);

// Reads a fixed-width header: the group name in the first widths[0]
// characters (blanks before it, none inside it), then one integer field of
// each later width into fields[1], fields[2], ... False when any part does
// not read.
bool ParseHeader(const char* header, std::span<const int> widths, long long* fields, std::string& group);

// Positions the stream at the function set(s) stored behind the parameter
// set that starts at `start`, after checking that the parameter set's
// stored length fits the file. False when it does not.
bool SkipParameterSet(std::FILE* stream, std::int64_t start);

// The address record of `key` in a table sorted by key, or null.
template <class Address>
const Address* FindAddress(const std::vector<Address>& addresses, const BlockKey& key) {
  auto it = std::lower_bound(addresses.begin(), addresses.end(), key,
                             [](const Address& a, const BlockKey& k) { return CompareBlockAddress(a.key, k) < 0; });
  if (it == addresses.end() || CompareBlockAddress(it->key, key) != 0) return nullptr;
  return &*it;
}

// Sorts an address table by key, keeping the order of equal keys; false when
// a key stands twice.
template <class Address>
bool SortAddresses(std::vector<Address>& addresses) {
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const Address& a, const Address& b) { return CompareBlockAddress(a.key, b.key) < 0; });
  for (size_t i = 1; i < addresses.size(); ++i)
    if (CompareBlockAddress(addresses[i - 1].key, addresses[i].key) == 0) return false;
  return true;
}

// Makes sure the current point-group table is the file's group: loads the
// group named in the header when no table is loaded; refuses (after "Can't
// load group %s other than project group\n") a file of another group.
bool CheckFileGroup(const char* fileGroup);

// The name of irrep G of the current group for messages, "?" when none.
const char* IrrepName(int G);

// "Block 'PJG %d %d %s' not found in file '%s'\n" or, in a transition file,
// "Block 'Down PJG %d %d %s Up PJG %d %d %s' not found in file '%s'\n".
std::string BlockNotFoundText(const BlockKey& key, bool transitionFile, const std::string& path);

// A file written beside its target under a temporary name and renamed over
// the target once it is whole, so that a failed or interrupted write never
// replaces a good file. A read-only target (ReadOnlyFile,
// platform/write_permission.h) is never replaced: it is refused when the
// temporary file would be created, before any work is written, and again
// when the file is committed.
// Creates the temporary file; null, with errno giving the cause (EACCES for
// a read-only target), when it cannot be created.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary);
// Flushes and closes the stream and renames the temporary file over `path`.
// False (the temporary file removed), with errno giving the cause, when any
// step fails.
bool CommitTemporary(std::FILE*& stream, std::string& temporary, const std::string& path);
// Shows what a user is told when `path` cannot be written (WriteFailureText
// with the cause `error`).
void ShowWriteFailure(const std::string& path, int error);
// Creates the temporary file beside `path` and writes the first header.
// False after ShowWriteFailure; the caller then discards the temporary file.
bool CreateWithHeader(const std::string& path, const std::string& header, std::FILE*& stream, std::string& temporary);
// When `written`, writes the final header over the first one and commits the
// temporary file over `path`. False when `written` is false (no message) or,
// after ShowWriteFailure, when a step fails; nothing is then committed.
bool CommitWithHeader(bool written, const std::string& header, std::FILE*& stream, std::string& temporary,
                      const std::string& path);
// Appends the `count` records of `recordSize` bytes of one more block to a
// file whose address table holds `addresses` blocks. False after "Not enough
// allocated memory for %s" (MAX_ADRESS) when the table is full, or after
// ShowWriteFailure.
bool AppendBlockRecords(std::FILE* stream, size_t addresses, const void* records, size_t recordSize, size_t count,
                        const std::string& path);
// Closes the stream and removes the temporary file.
void DiscardTemporary(std::FILE*& stream, std::string& temporary);

// "Header values of file %s do not fit their fields\n" and the like.
void ShowFileMessage(const char* format, const std::string& path);
// Writes the operator set in its binary form (with its values when
// `withValues`); false when that fails.
bool WriteOperatorSet(std::FILE* stream, COperatorSet& set, int withValues);

}  // namespace blockfile

// What the writers of the block files share: a temporary file beside the
// target that starts with a first header, the blocks' records appended in
// writing order with their address records, and at the end the address
// table sorted by key, what the file keeps after it, the operator sets, the
// final header and the rename over the target. An unfinished file is
// abandoned (its temporary file removed, the target left as it was).
template <class Address>
class BlockFileWriter {
 public:
  BlockFileWriter() = default;
  ~BlockFileWriter() { Abandon(); }
  BlockFileWriter(const BlockFileWriter&) = delete;
  BlockFileWriter& operator=(const BlockFileWriter&) = delete;

  // Removes the temporary file.
  void Abandon() {
    blockfile::DiscardTemporary(m_pStream, m_strTemporary);
    m_addresses.clear();
  }
  const std::string& TemporaryPath() const { return m_strTemporary; }

 protected:
  // Starts the file beside `path` with `header`, which must have `length`
  // characters and name a group of 1 to 4. False after a message.
  bool Start(const std::string& path, const std::string& group, const std::string& header, std::size_t length) {
    Abandon();
    m_strPath = path;
    if (header.size() != length || group.empty() || group.size() > 4)
      return Fail("Header values of file %s do not fit their fields\n");
    if (!blockfile::CreateWithHeader(path, header, m_pStream, m_strTemporary)) return Fail(nullptr);
    return true;
  }
  // Appends a block's records, given in consecutive pieces of bytes, and
  // its address record. False after a message (the MAX_ADRESS limit, a write
  // error).
  bool AppendBlock(const Address& address, std::span<const std::span<const std::byte>> pieces) {
    if (pieces.empty() && !blockfile::AppendBlockRecords(m_pStream, m_addresses.size(), nullptr, 1, 0, m_strPath))
      return Fail(nullptr);
    for (const auto& piece : pieces)
      if (!blockfile::AppendBlockRecords(m_pStream, m_addresses.size(), piece.data(), 1, piece.size(), m_strPath))
        return Fail(nullptr);
    m_addresses.push_back(address);
    return true;
  }
  // Sorts and writes the address table, then `afterAddresses`, the
  // parameter set (with its values when `parameterValues`), the function
  // set and, in a transition file, the upper one; writes `header` (of
  // `length` characters) over the first and renames the file over the
  // target. False after a message.
  bool Complete(const std::string& header, std::size_t length, std::span<const std::byte> afterAddresses,
                COperatorSet& parameters, int parameterValues, COperatorSet& functions, COperatorSet* upperFunctions,
                bool transition) {
    if (m_pStream == nullptr) return false;
    if (!blockfile::SortAddresses(m_addresses)) return Fail("Block written twice in file %s\n");
    if (transition && upperFunctions == nullptr) return Fail("Upper basis functions missing for file %s\n");
    bool ok = header.size() == length;
    ok = ok && (m_addresses.empty() ||
                std::fwrite(m_addresses.data(), sizeof(Address), m_addresses.size(), m_pStream) == m_addresses.size());
    ok = ok && (afterAddresses.empty() ||
                std::fwrite(afterAddresses.data(), 1, afterAddresses.size(), m_pStream) == afterAddresses.size());
    ok = ok && blockfile::WriteOperatorSet(m_pStream, parameters, parameterValues);
    ok = ok && blockfile::WriteOperatorSet(m_pStream, functions, 0);
    if (transition) ok = ok && blockfile::WriteOperatorSet(m_pStream, *upperFunctions, 0);
    if (!ok) blockfile::ShowWriteFailure(m_strPath, errno);
    if (!blockfile::CommitWithHeader(ok, header, m_pStream, m_strTemporary, m_strPath)) return Fail(nullptr);
    m_addresses.clear();
    return true;
  }
  // Shows the message `format` (with the file's path), if any, and abandons
  // the file; false.
  bool Fail(const char* format) {
    if (format != nullptr) blockfile::ShowFileMessage(format, m_strPath);
    Abandon();
    return false;
  }

  std::string m_strPath;
  std::string m_strTemporary;
  std::FILE* m_pStream = nullptr;
  std::vector<Address> m_addresses;
};
