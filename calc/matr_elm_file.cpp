/*
 * Reads and writes matrix-element files. Each file holds a fixed-width text header, then a body of
 * 16-byte records, then the block address table, then reference records, then binary operator
 * sets. The reader opens the file, checks the header counts against the file length, and loads and
 * checks the address table. It then finds a block by key and loads that block's body or
 * references, and it reads the parameter and function sets from after the references. The writer
 * is used as Create, then WriteBlockPieces for each block, then Finish. Until Finish rewrites the
 * header with the complete flag set to 1, the header says 0, and the reader refuses such a file.
 */
#include "calc/matr_elm_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "operators/binary_operator_set.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorCantOpen = 7;
constexpr int kErrorMatrixElement = 11;
constexpr int kErrorInternal = 14;
constexpr int kErrorCorrupted = 23;

// Widths of the header fields, which Header writes: group, body count, address count, reference
// count, kind, phase, complete flag.
constexpr int kFieldWidths[7] = {4, 15, 14, 15, 4, 4, 4};
constexpr std::int64_t kRecordsPerRead = 10000;
constexpr std::int64_t kRecordBytes = 16;
constexpr std::int64_t kAddressBytes = static_cast<std::int64_t>(sizeof(MatrElmBlockAddress));

}  // namespace

// Reads `count` records in runs of at most 10000 and returns how many were read, stopping at the
// first short run. For example, a count of 25000 is read as 10000, 10000 and 5000.
std::int64_t ReadMatrElmBody(void* buffer, std::size_t recordSize, std::int64_t count, std::FILE* stream) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t run = std::min(kRecordsPerRead, count - done);
    const size_t got =
        std::fread(bytes + done * static_cast<std::int64_t>(recordSize), recordSize, static_cast<size_t>(run), stream);
    done += static_cast<std::int64_t>(got);
    if (got != static_cast<size_t>(run)) break;
  }
  return done;
}

// Body, addresses and references come before the operator sets, so the sets start after all three.
std::int64_t CMatrElmFile::OperatorSetsOffset() const {
  return kMatrElmHeaderLength + kRecordBytes * (m_nBody + m_nRefer) + kAddressBytes * m_nAddresses;
}

// Reports the file as corrupted, closes it and returns 0.
int CMatrElmFile::Refuse() {
  ReportError(kErrorCorrupted, m_strFileName);
  CloseMatrElmFile();
  return 0;
}

// Returns 1 only when the header, the counts and every address entry agree with the file. On
// failure the stream is closed and the address table is cleared.
int CMatrElmFile::OpenMatrElmFile() {
  CloseMatrElmFile();
  m_pStream = OpenRegularFileStream(m_strFileName);
  if (m_pStream == nullptr) return ReportError(kErrorCantOpen, m_strFileName);
  const std::int64_t length = blockfile::StreamLength(m_pStream);

  char header[kMatrElmHeaderLength + 1] = {};
  if (!blockfile::ReadExactly(m_pStream, header, kMatrElmHeaderLength)) return Refuse();
  long long fields[7] = {};
  std::string group;
  const bool ok = blockfile::ParseHeader(header, kFieldWidths, fields, group);
  // An incomplete file (flag 0, as left by the writer before Finish) is refused. The address count
  // must fit the int32 member.
  if (!ok || fields[6] != 1 || fields[1] < 0 || fields[2] < 0 || fields[3] < 0 ||
      fields[2] > std::numeric_limits<std::int32_t>::max())
    return Refuse();
  std::snprintf(m_szGroupName, sizeof m_szGroupName, "%s", group.c_str());
  m_nBody = fields[1];
  m_nAddresses = static_cast<std::int32_t>(fields[2]);
  m_nRefer = fields[3];
  m_nKind = static_cast<std::int32_t>(fields[4]);
  m_nSixthValue = static_cast<std::int32_t>(fields[5]);
  m_nComplete = static_cast<std::int32_t>(fields[6]);

  // The counts must fit the file: checked term by term so that no product
  // overflows.
  std::int64_t rest = length - kMatrElmHeaderLength;
  // rest is negative when the file is shorter than the header.
  if (rest < 0 || m_nBody > rest / kRecordBytes) return Refuse();
  rest -= kRecordBytes * m_nBody;
  if (m_nRefer > rest / kRecordBytes) return Refuse();
  rest -= kRecordBytes * m_nRefer;
  if (m_nAddresses > rest / kAddressBytes) return Refuse();
  // Create stores 16 plus the type, so only types 1 to 7 are accepted.
  if (m_nKind < 17 || m_nKind > 23) return Refuse();

  if (!blockfile::CheckFileGroup(m_szGroupName)) {
    CloseMatrElmFile();
    return 0;
  }

  try {
    m_addresses.resize(static_cast<size_t>(m_nAddresses));
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, "NumberAdress");
    CloseMatrElmFile();
    return 0;
  }
  if (!blockfile::SeekTo(m_pStream, kMatrElmHeaderLength + kRecordBytes * m_nBody) ||
      !blockfile::ReadExactly(m_pStream, m_addresses.data(), m_addresses.size() * sizeof(MatrElmBlockAddress)))
    return Refuse();
  // Each block must lie inside the body and reference counts. Keys must be strictly ascending, so
  // a duplicate key is refused as well.
  for (size_t i = 0; i < m_addresses.size(); ++i) {
    const MatrElmBlockAddress& a = m_addresses[i];
    if (a.firstBody < 0 || a.endBody < a.firstBody || a.endBody > m_nBody || a.firstRefer < 0 ||
        a.endRefer < a.firstRefer || a.endRefer > m_nRefer || !ValidFunctionRange(a.firstFunction, a.endFunction) ||
        !ValidFunctionRange(a.firstUpperFunction, a.endUpperFunction))
      return Refuse();
    if (i > 0 && CompareBlockAddress(m_addresses[i - 1].key, a.key) >= 0) return Refuse();
  }
  return 1;
}

// Only the operators are kept: the freedom and value lists read with the set are dropped.
int CMatrElmFile::LoadMatrElmParameters() {
  m_parameters = COperatorSet();
  if (m_pStream == nullptr || !blockfile::SeekTo(m_pStream, OperatorSetsOffset()))
    return ReportError(kErrorCorrupted, m_strFileName);
  if (!READ_OPERATORS_BINARY(m_pStream, m_parameters, m_strFileName)) return 0;
  m_parameters.pFreedom.clear();
  m_parameters.pValues.clear();
  m_parameters.withValues = 0;
  return 1;
}

// The function sets follow the parameter set, which is skipped without being kept. An upper set is
// present only for a transition.
int CMatrElmFile::LoadMatrElmFunctions() {
  m_functions = COperatorSet();
  m_upperFunctions = COperatorSet();
  if (m_pStream == nullptr) return ReportError(kErrorCorrupted, m_strFileName);
  if (!blockfile::SkipParameterSet(m_pStream, OperatorSetsOffset())) return ReportError(kErrorCorrupted, m_strFileName);
  if (!READ_OPERATORS_BINARY(m_pStream, m_functions, m_strFileName)) return 0;
  if (IsTransitionKind() && !READ_OPERATORS_BINARY(m_pStream, m_upperFunctions, m_strFileName)) return 0;
  return 1;
}

const MatrElmBlockAddress* CMatrElmFile::FindBlock(const BlockKey& key) const {
  return blockfile::FindAddress(m_addresses, key);
}

// Returns null after a block-not-found message.
const MatrElmBlockAddress* CMatrElmFile::FindOrReport(const BlockKey& key) {
  const MatrElmBlockAddress* address = FindBlock(key);
  if (address == nullptr)
    ReportError(kErrorMatrixElement, blockfile::BlockNotFoundText(key, IsTransitionKind(), m_strFileName));
  return address;
}

// Reads the block's body records into `out`, or into m_body when `out` is null. Returns the
// block's address, or null after a message.
const MatrElmBlockAddress* CMatrElmFile::LoadMatrElm(const BlockKey& key, std::vector<MatrElmRecord>* out) {
  const MatrElmBlockAddress* address = FindOrReport(key);
  if (address == nullptr) return nullptr;
  const std::int64_t count = address->endBody - address->firstBody;
  std::vector<MatrElmRecord>& target = out ? *out : m_body;
  if (m_pStream == nullptr || count < 0) {
    ReportError(kErrorCantAllocate, FormatString("MatrElm ReadBody Alloc > %lld", static_cast<long long>(count * 16)));
    return nullptr;
  }
  try {
    target.resize(static_cast<size_t>(count));  // every record is read over
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, out ? FormatString("LoadMatrElm (BUFFER) %lld", static_cast<long long>(count))
                                        : FormatString("LoadMatrElm %lld", static_cast<long long>(count)));
    return nullptr;
  }
  if (!blockfile::ReadExactlyAt(m_pStream, kMatrElmHeaderLength + kRecordBytes * address->firstBody, target.data(),
                                static_cast<size_t>(count) * sizeof(MatrElmRecord))) {
    // Cleared so that no partly read block remains.
    target.clear();
    ReportError(kErrorCantAllocate, FormatString("MatrElm ReadBody Alloc > %lld", static_cast<long long>(count * 16)));
    return nullptr;
  }
  return address;
}

// Same as LoadMatrElm for the block's reference records, read in runs by ReadMatrElmBody. The
// offset skips the whole body and the address table.
const MatrElmBlockAddress* CMatrElmFile::LoadMatrElmRefer(const BlockKey& key, std::vector<MatrElmRefer>* out) {
  const MatrElmBlockAddress* address = FindOrReport(key);
  if (address == nullptr) return nullptr;
  const std::int64_t count = address->endRefer - address->firstRefer;
  std::vector<MatrElmRefer>& target = out ? *out : m_refer;
  if (m_pStream == nullptr ||
      !blockfile::SeekTo(m_pStream, kMatrElmHeaderLength + kRecordBytes * (m_nBody + address->firstRefer) +
                                        kAddressBytes * m_nAddresses)) {
    ReportError(kErrorCantAllocate, FormatString("MatrElm ReadRefer Alloc > %lld", static_cast<long long>(count * 16)));
    return nullptr;
  }
  try {
    target.assign(static_cast<size_t>(count), MatrElmRefer());
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, "NumberRefer");
    return nullptr;
  }
  if (ReadMatrElmBody(target.data(), sizeof(MatrElmRefer), count, m_pStream) != count) {
    target.clear();
    ReportError(kErrorCantAllocate, FormatString("MatrElm ReadRefer Alloc > %lld", static_cast<long long>(count * 16)));
    return nullptr;
  }
  return address;
}

int CMatrElmFile::CloseMatrElmFile() {
  m_addresses.clear();
  // Releases the address table's memory, not only its entries.
  m_addresses.shrink_to_fit();
  CloseStream();
  return 1;
}

// Writer.

std::string MatrElmFileWriter::Header(int complete) const {
  // Written with complete 0 by Create and with 1 by Finish.
  return FormatString("%4s%15lld%14d%15lld%4d%4d%4d", m_strGroup.c_str(), static_cast<long long>(m_nBody),
                      static_cast<int>(m_addresses.size()), static_cast<long long>(m_refer.size()), m_nKind, m_nPhase,
                      complete);
}

// Any file still being written is abandoned first. A type of 1 gives kind 17 and a type of 4 gives
// kind 20.
bool MatrElmFileWriter::Create(const std::string& path, const std::string& groupName, int type, int phaseConvention) {
  Abandon();
  m_strGroup = groupName;
  m_nKind = 16 + type;
  m_nPhase = phaseConvention;
  m_nBody = 0;
  return Start(path, groupName, Header(0), kMatrElmHeaderLength);
}

// Appends one block whose body is the concatenation of `body`. Each reference range counts records
// from the block's own start. For example, pieces of 3 and 5 records give 8, so {2,8} is accepted
// and {2,9} fails the write. When m_nBody is 100, the block covers body records 100 to 108.
bool MatrElmFileWriter::WriteBlockPieces(const BlockKey& key, int firstFunction, int endFunction,
                                         int firstUpperFunction, int endUpperFunction,
                                         std::span<const std::span<const MatrElmRecord>> body,
                                         std::span<const MatrElmRefer> refer) {
  if (m_pStream == nullptr) return false;
  std::int64_t records = 0;
  std::vector<std::span<const std::byte>> bytes;
  for (const auto& piece : body) {
    records += static_cast<std::int64_t>(piece.size());
    bytes.push_back(std::as_bytes(piece));
  }
  for (const MatrElmRefer& r : refer)
    if (r.first < 0 || r.end < r.first || r.end > records) {
      ReportError(kErrorInternal, m_strPath);
      return Fail(nullptr);
    }
  MatrElmBlockAddress address;
  address.key = key;
  address.firstFunction = firstFunction;
  address.endFunction = endFunction;
  address.firstUpperFunction = firstUpperFunction;
  address.endUpperFunction = endUpperFunction;
  address.firstRefer = static_cast<std::int64_t>(m_refer.size());
  address.endRefer = address.firstRefer + static_cast<std::int64_t>(refer.size());
  address.firstBody = m_nBody;
  address.endBody = m_nBody + records;
  if (!AppendBlock(address, bytes)) return false;
  m_nBody = address.endBody;
  // References are kept in memory and counted only after the body was appended, so a failed append
  // changes no count.
  m_refer.insert(m_refer.end(), refer.begin(), refer.end());
  return true;
}

bool MatrElmFileWriter::Finish(COperatorSet& parameters, COperatorSet& functions, COperatorSet* upperFunctions) {
  // Kind 20 & 15 = 4 marks a transition.
  const bool complete = Complete(Header(1), kMatrElmHeaderLength, std::as_bytes(std::span(m_refer)), parameters, 0,
                                 functions, upperFunctions, (m_nKind & 15) == 4);
  // The references are dropped whether or not completion succeeded.
  m_refer.clear();
  return complete;
}
