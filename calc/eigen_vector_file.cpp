/*
 * Reads and writes the block files described in the header. Reading starts with
 * OpenEigenVectorFile, which parses the fixed-width header, checks it against the file length, and
 * loads and checks the address table. After that, blocks are fetched by key through a search of
 * that sorted table, and the operator sets stored after the table can be read. Writing calls
 * Create, then WriteBlock once per block, then Finish. m_nTotalDoubles runs through the blocks as
 * the next free offset in the data area, and Finish replaces the completion-state-0 header with
 * the final one.
 */
#include "calc/eigen_vector_file.h"

#include <algorithm>
#include <limits>
#include <new>

#include "operators/binary_operator_set.h"
#include "operators/operator_orderings.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorCantOpen = 7;
constexpr int kErrorEigenVectors = 12;
constexpr int kErrorInternal = 14;
constexpr int kErrorWrongFormat = 28;

// The widths follow the header format %4s%15lld%15d and five %4d, which add up to 54,
// kEigenHeaderLength.
constexpr int kFieldWidths[8] = {4, 15, 15, 4, 4, 4, 4, 4};

// The number of doubles of a block with these function counts; -1 when it
// does not fit 63 bits.
std::int64_t BlockDoubles(bool transition, std::int64_t lower, std::int64_t upper) {
  // Negative counts give -1, so callers need only one test for a bad size.
  if (lower < 0 || upper < 0) return -1;
  if (transition) {
    // The limit is tested by division before multiplying, so 2 lower upper never overflows; for
    // example NL = 2 and NU = 3 give 12 doubles.
    if (lower != 0 && upper > std::numeric_limits<std::int64_t>::max() / 2 / lower) return -1;
    return 2 * lower * upper;
  }
  // Above this bound lower (lower + 1) would not fit in int64. For N = 3 the result is 12 doubles:
  // 3 eigenvalues and 9 components.
  if (lower > 3037000498LL) return -1;
  return lower * (lower + 1);
}

}  // namespace

std::int64_t CEigenVectorFile::OperatorSetsOffset() const {
  // The sets start after the header, 8 bytes per double of the data area and one address record
  // per block.
  return kEigenHeaderLength + 8 * m_nTotalDoubles + static_cast<std::int64_t>(sizeof(EigenBlockAddress)) * m_nBlocks;
}

// It returns 0, so a failing check can be written as return Refuse().
int CEigenVectorFile::Refuse() {
  ReportError(kErrorWrongFormat, m_strFileName);
  CloseEigenVectorFile();
  return 0;
}

int CEigenVectorFile::OpenEigenVectorFile() {
  CloseEigenVectorFile();
  m_pStream = OpenRegularFileStream(m_strFileName);
  if (m_pStream == nullptr) return ReportError(kErrorCantOpen, m_strFileName);

  // The extra zeroed byte terminates the header, so it can be parsed as a string.
  char header[kEigenHeaderLength + 1] = {};
  if (!blockfile::ReadExactly(m_pStream, header, kEigenHeaderLength)) return Refuse();
  long long fields[8] = {};
  std::string group;
  const bool ok = blockfile::ParseHeader(header, kFieldWidths, fields, group);
  // Completion state 0 marks a write that never finished. The block count must fit the int32
  // m_nBlocks.
  if (!ok || fields[7] == 0 || fields[1] < 0 || fields[2] < 0 || fields[2] > std::numeric_limits<std::int32_t>::max())
    return Refuse();
  std::snprintf(m_szGroupName, sizeof m_szGroupName, "%s", group.c_str());
  m_nTotalDoubles = fields[1];
  m_nBlocks = static_cast<std::int32_t>(fields[2]);
  m_nFirstJ = static_cast<std::int32_t>(fields[3]);
  m_nLastJ = static_cast<std::int32_t>(fields[4]);
  m_nKind = static_cast<std::int32_t>(fields[5]);
  m_nLevelListFlag = static_cast<std::int32_t>(fields[6]);
  m_nCompletionState = static_cast<std::int32_t>(fields[7]);

  // When the group check fails, the file is closed without the format message.
  if (!blockfile::CheckFileGroup(m_szGroupName)) {
    CloseEigenVectorFile();
    return 0;
  }

  const std::int64_t length = blockfile::StreamLength(m_pStream);
  // The tests are written as divisions so that large header values cannot overflow. The data area
  // must fit after the header, and the address table must fit after the data area.
  if (length < kEigenHeaderLength || m_nTotalDoubles > (length - kEigenHeaderLength) / 8 ||
      m_nBlocks >
          (length - kEigenHeaderLength - 8 * m_nTotalDoubles) / static_cast<std::int64_t>(sizeof(EigenBlockAddress)))
    return Refuse();

  try {
    m_addresses.resize(static_cast<size_t>(m_nBlocks));
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, "NumberAdress");
    CloseEigenVectorFile();
    return 0;
  }
  // The address table starts right after the last double of the data area.
  if (!blockfile::SeekTo(m_pStream, kEigenHeaderLength + 8 * m_nTotalDoubles) ||
      !blockfile::ReadExactly(m_pStream, m_addresses.data(), m_addresses.size() * sizeof(EigenBlockAddress)))
    return Refuse();

  // Every block must lie in the data area with the size its function counts
  // give, and the table must be sorted, so that the search finds every key.
  const bool transition = IsTransitionMomentFile();
  for (size_t i = 0; i < m_addresses.size(); ++i) {
    const EigenBlockAddress& a = m_addresses[i];
    if (!ValidFunctionRange(a.firstFunction, a.endFunction) ||
        (transition && !ValidFunctionRange(a.firstUpperFunction, a.endUpperFunction)))
      return Refuse();
    const std::int64_t doubles = BlockDoubles(transition, a.Functions(), transition ? a.UpperFunctions() : 0);
    // A block's begin and end must lie inside the data area, and its length must equal what its
    // function counts imply. Later reads then cannot run past the data area.
    if (a.begin < 0 || a.end < a.begin || a.end > m_nTotalDoubles || doubles < 0 || a.end - a.begin != doubles)
      return Refuse();
    // Keys must strictly increase. Duplicates are refused and the binary search in FindAddress
    // stays valid.
    if (i > 0 && CompareBlockAddress(m_addresses[i - 1].key, a.key) >= 0) return Refuse();
  }
  return 1;
}

const EigenBlockAddress* CEigenVectorFile::FindBlock(const BlockKey& key) const {
  return blockfile::FindAddress(m_addresses, key);
}

const EigenBlockAddress* CEigenVectorFile::LoadEigenVector(const BlockKey& key, std::vector<double>* out) {
  const EigenBlockAddress* address = FindBlock(key);
  if (address == nullptr) {
    ReportError(kErrorEigenVectors, blockfile::BlockNotFoundText(key, IsTransitionMomentFile(), m_strFileName));
    return nullptr;
  }
  // m_blockBuffer is shared, so only callers that pass their own output may read at the same time.
  std::vector<double>& target = out ? *out : m_blockBuffer;
  const std::int64_t count = address->end - address->begin;
  try {
    target.resize(static_cast<size_t>(std::max<std::int64_t>(count, 0)));  // every value is read over
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, FormatString("LoadEigenVector Size=%lld", static_cast<long long>(count)));
    return nullptr;
  }
  // The resize above clamped count at 0, so a negative count is refused here instead.
  if (m_pStream == nullptr || count < 0 ||
      !blockfile::ReadExactlyAt(m_pStream, kEigenHeaderLength + 8 * address->begin, target.data(),
                                target.size() * sizeof(double))) {
    // A failed read leaves an empty vector, never part of a block.
    target.clear();
    ReportError(kErrorWrongFormat, m_strFileName);
    return nullptr;
  }
  return address;
}

const EigenBlockAddress* CEigenVectorFile::LookupEigenVectorBlock(int P, int J, int G, int& functions) {
  const BlockKey key{P, J, G, 0, 0, 0};
  const EigenBlockAddress* address = FindBlock(key);
  if (address == nullptr) {
    ReportError(kErrorEigenVectors, blockfile::BlockNotFoundText(key, false, m_strFileName));
    return nullptr;
  }
  functions = address->Functions();
  return address;
}

int CEigenVectorFile::LoadEigenVectorOperators() {
  FreeEigenVectorOperators();
  if (m_pStream == nullptr) return ReportError(kErrorWrongFormat, m_strFileName);
  // The function sets follow the parameter set, so the parameter set is skipped first.
  if (!blockfile::SkipParameterSet(m_pStream, OperatorSetsOffset()))
    return ReportError(kErrorWrongFormat, m_strFileName);
  if (!READ_OPERATORS_BINARY(m_pStream, m_functions, m_strFileName)) return 0;
  const bool transition = IsTransitionMomentFile();
  if (transition && !READ_OPERATORS_BINARY(m_pStream, m_upperFunctions, m_strFileName)) return 0;

  // Every block's functions must be functions of the stored sets.
  auto inside = [](std::int32_t first, std::int32_t end, const COperatorSet& set) {
    // An empty range is accepted whatever its first index is.
    return end == first || (first >= 0 && end <= set.nTensors);
  };
  for (const EigenBlockAddress& a : m_addresses)
    if (!inside(a.firstFunction, a.endFunction, m_functions) ||
        (transition && !inside(a.firstUpperFunction, a.endUpperFunction, m_upperFunctions)))
      return ReportError(kErrorWrongFormat, m_strFileName);
  return 1;
}

int CEigenVectorFile::LoadEigenVectorParameters() {
  // Any previous set is dropped before reading.
  m_parameters = COperatorSet();
  if (m_pStream == nullptr || !blockfile::SeekTo(m_pStream, OperatorSetsOffset()))
    return ReportError(kErrorWrongFormat, m_strFileName);
  return READ_OPERATORS_BINARY(m_pStream, m_parameters, m_strFileName);
}

bool CEigenVectorFile::HasFunctionBlock(int P, int J, int G) const {
  // Only P, J and G are set on the key. CompareBlockKeys looks at the block part, so any function
  // of the block matches, provided m_functions is sorted by block key.
  TensorOperator key;
  key.SetOrder(P);
  key.SetJ(J);
  key.SetG(G);
  return std::binary_search(
      m_functions.pTensors.begin(), m_functions.pTensors.end(), key,
      [](const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; });
}

int CEigenVectorFile::CloseEigenVectorFile() {
  m_addresses.clear();
  // shrink_to_fit also returns the table's memory, not just its contents.
  m_addresses.shrink_to_fit();
  CloseStream();
  return 1;
}

int CEigenVectorFile::FreeEigenVectorOperators() {
  m_functions = COperatorSet();
  m_upperFunctions = COperatorSet();
  return 1;
}

int CEigenVectorFile::FreeEigenVectorBuffer() {
  m_blockBuffer.clear();
  m_blockBuffer.shrink_to_fit();
  return 1;
}

void BasisFunctionLabels(const COperatorSet& functions, int index, int& quantumA, int& quantumB) {
  const TensorOperator& function = functions.pTensors[static_cast<size_t>(index)];
  quantumA = function.N();
  quantumB = function.tree;
  // With two or more vibrational modes the tree number is divided by nodesPerTree. For example,
  // tree 12 with 4 nodes per tree gives 3.
  if (functions.NumberVibrMods >= 2 && functions.nodesPerTree > 0) quantumB /= functions.nodesPerTree;
}

// Writer.

std::string EigenVectorFileWriter::Header(int completionState) const {
  // The block count is the number of addresses appended so far, so the same layout serves the
  // placeholder and the final header.
  return FormatString("%4s%15lld%15d%4d%4d%4d%4d%4d", m_strGroup.c_str(), static_cast<long long>(m_nTotalDoubles),
                      static_cast<int>(m_addresses.size()), m_nFirstJ, m_nLastJ, m_nKind, m_nLevelListFlag,
                      completionState);
}

bool EigenVectorFileWriter::Create(const std::string& path, const std::string& groupName, int firstJ, int lastJ,
                                   int kind, int levelListFlag) {
  // Abandon drops any unfinished file left by an earlier Create.
  Abandon();
  m_strGroup = groupName;
  m_nFirstJ = firstJ;
  m_nLastJ = lastJ;
  m_nKind = kind;
  m_nLevelListFlag = levelListFlag;
  m_nTotalDoubles = 0;
  // The file begins in completion state 0, so readers refuse it until Finish rewrites the header.
  return Start(path, groupName, Header(0), kEigenHeaderLength);
}

bool EigenVectorFileWriter::WriteBlock(const BlockKey& key, int firstFunction, int endFunction, int firstUpperFunction,
                                       int endUpperFunction, std::span<const double> data) {
  if (m_pStream == nullptr) return false;
  // Kind 4 in the low four bits selects the transition-moment size rule.
  const bool transition = (m_nKind & 15) == 4;
  const std::int64_t doubles =
      BlockDoubles(transition, endFunction - firstFunction, transition ? endUpperFunction - firstUpperFunction : 0);
  // If the span does not match the function counts, the writer is failed instead of writing a
  // block that readers would refuse.
  if (doubles < 0 || static_cast<std::uint64_t>(doubles) != data.size()) {
    ReportError(kErrorInternal, FormatString("%s (block of %zu doubles)", m_strPath.c_str(), data.size()));
    return Fail(nullptr);
  }
  EigenBlockAddress address;
  address.key = key;
  address.firstFunction = firstFunction;
  address.endFunction = endFunction;
  if (transition) {
    address.firstUpperFunction = firstUpperFunction;
    address.endUpperFunction = endUpperFunction;
  }
  // begin and end count doubles from the start of the data area. m_nTotalDoubles moves on only
  // after the append succeeds, so a failed block leaves no gap.
  address.begin = m_nTotalDoubles;
  address.end = m_nTotalDoubles + doubles;
  const std::span<const std::byte> bytes = std::as_bytes(data);
  if (!AppendBlock(address, {&bytes, 1})) return false;
  m_nTotalDoubles = address.end;
  return true;
}

bool EigenVectorFileWriter::Finish(COperatorSet& parameters, COperatorSet& functions, COperatorSet* upperFunctions,
                                   int completionState) {
  // The last argument tells Complete whether an upper function set is expected (transition kind).
  return Complete(Header(completionState), kEigenHeaderLength, {}, parameters, 1, functions, upperFunctions,
                  (m_nKind & 15) == 4);
}
