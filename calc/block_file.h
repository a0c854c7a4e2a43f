// The common head of the binary block-file objects (matrix-element,
// eigenvector and transition-moment files): the group and file names, the
// open stream, the operator sets the file carries, and its kind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

// Reads the integer of a fixed-width header field: blanks, then an optionally
// signed decimal number that ends the field. False for anything else.
bool ParseField(const char* field, int width, long long& value);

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
// replaces a good file.
// Creates the temporary file; null when it cannot be created.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary);
// Flushes and closes the stream and renames the temporary file over `path`.
// False (the temporary file removed) when any step fails.
bool CommitTemporary(std::FILE*& stream, std::string& temporary, const std::string& path);
// Closes the stream and removes the temporary file.
void DiscardTemporary(std::FILE*& stream, std::string& temporary);

}  // namespace blockfile
