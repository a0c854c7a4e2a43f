/*
 * Converts an operator set to and from a flat binary record, read from either a C stream or an
 * archive. The record has a nine-int32 header: total size, type, phase, operator, leaf and tree
 * counts, a value flag, nodes per tree and mode count. After the header come modes, operators
 * (with hyperfine spin parts interleaved), optional freedom flags and values, leaves and, with two
 * or more modes, tree nodes. RecordSize is the one size formula used by both writer and reader,
 * and a header whose counts don't reproduce its stored total is refused. Reading goes through a
 * ByteSource into a temporary set, which replaces the caller's set only after all structural
 * checks pass.
 */
#include "operators/binary_operator_set.h"

#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>

#include "platform/archive.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorAllocation = 3;     // "Can't allocate memory for %s\n"
constexpr int kErrorBinaryFormat = 26;  // "Wrong format of binary file\n"
constexpr int kHeaderBytes = 36;

int OperatorBytes(int type) { return type == kHyperfine ? kHyperfineRecordBytes : 16; }

// Computed wide enough that no count can overflow it.
__int128 RecordSize(std::int64_t type, std::int64_t phase, std::int64_t n, std::int64_t leaves, std::int64_t trees,
                    std::int64_t withValues, std::int64_t nodesPerTree, std::int64_t m) {
  // Each term multiplies a count by its per-item bytes. For example, with a non-hyperfine type, m
  // = 3, n = 10, values present, 5 leaves, 2 trees of 4 nodes and leaf size L, the size is 36 + 12
  // + 160 + 120 + 5L + 96.
  __int128 size = kHeaderBytes + __int128{4} * m + __int128{OperatorBytes(static_cast<int>(type))} * n;
  if (withValues == 1) size += __int128{12} * n;
  size += __int128{OperatorSetLeafSize(static_cast<int>(type), static_cast<int>(phase))} * leaves;
  if (m >= 2) size += __int128{12} * nodesPerTree * trees;
  return size;
}

// Copies the raw in-memory bytes of value in host byte order. A smaller `bytes` writes only the
// leading part, which is how leaves are stored at their set-specific size.
template <class T>
void Append(std::vector<std::uint8_t>& out, const T& value, size_t bytes = sizeof(T)) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + bytes);
}

// Where a reader takes its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(void* data, size_t size) = 0;
  // Bytes left, when known.
  virtual std::optional<std::uint64_t> Remaining() = 0;
};

class StreamSource : public ByteSource {
 public:
  explicit StreamSource(std::FILE* stream) : stream_(stream) {}
  bool Read(void* data, size_t size) override {
    return stream_ != nullptr && std::fread(data, 1, size, stream_) == size;
  }
  // Measures by seeking to the end and back. An unseekable stream or a failed ftell gives nullopt,
  // so the caller skips its length check instead of failing.
  std::optional<std::uint64_t> Remaining() override {
    if (stream_ == nullptr) return std::nullopt;
    const long position = std::ftell(stream_);
    if (position < 0 || std::fseek(stream_, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(stream_);
    std::fseek(stream_, position, SEEK_SET);
    if (end < position) return std::nullopt;
    return static_cast<std::uint64_t>(end - position);
  }

 private:
  std::FILE* stream_;
};

class ArchiveSource : public ByteSource {
 public:
  explicit ArchiveSource(Archive& archive) : archive_(archive) {}
  bool Read(void* data, size_t size) override {
    // An ArchiveException becomes false so that the shared parser sees archive and stream failures
    // the same way.
    try {
      archive_.Read(data, size);
      return true;
    } catch (const ArchiveException&) {
      return false;
    }
  }
  std::optional<std::uint64_t> Remaining() override { return archive_.Remaining(); }

 private:
  Archive& archive_;
};

// The messages of one reader.
struct ReaderMessages {
  bool stream;
  std::string path;  // of the file a stream reads
  // Archive reads report the format error code, while stream reads show the damaged-file text
  // naming the path and return 0. Callers treat either return as a failed read.
  int Short() const {
    if (!stream) return ReportError(kErrorBinaryFormat, "");
    ShowText(DamagedOperatorSetText(path), MB_OK | MB_ICONHAND);
    return 0;
  }
  // Steps 0..5: modes, operators, flags, values, leaves, nodes.
  int Allocation(int step) const {
    // Stream steps are numbered 1 to 6 and archive steps 8 to 13; for example, step 4 (leaves)
    // appears as 5 from a stream and 12 from an archive.
    return ReportError(kErrorAllocation, FormatString("READ_OPERATORS_BINARY %d", step + (stream ? 1 : 8)));
  }
};

// Sizes the table before reading so that an allocation failure can be told apart from short input
// through allocationFailed. When bytesEach equals the element size, one Read fills the table;
// otherwise each element receives only its leading bytesEach bytes and the rest stay
// value-initialised. A count of 0 skips Read.
template <class T>
bool ReadTable(ByteSource& source, std::vector<T>& table, size_t count, size_t bytesEach, bool& allocationFailed) {
  try {
    table.assign(count, T{});
  } catch (const std::bad_alloc&) {
    allocationFailed = true;
    return false;
  }
  if (bytesEach == sizeof(T)) return count == 0 || source.Read(table.data(), count * sizeof(T));
  for (T& element : table)
    if (!source.Read(&element, bytesEach)) return false;
  return true;
}

// Whether no tree can make a walk loop or repeat itself: a child node
// follows its parent inside the run (trees after the pattern, tree 0) and no
// node has two parents (every tree). Leaf references are checked by the
// walks themselves.
bool TreesSound(const COperatorSet& set) {
  const auto perTree = static_cast<size_t>(set.nodesPerTree);
  std::vector<unsigned char> parents(perTree);
  for (size_t t = 0; t < static_cast<size_t>(set.nTrees); ++t) {
    // Parent counts are per tree, so a node index reused across trees is not a second parent.
    std::fill(parents.begin(), parents.end(), 0);
    const VIB_TREE_NODE* run = set.pNodes.data() + t * perTree;
    for (size_t node = 0; node < perTree; ++node)
      for (std::int32_t child : {run[node].left, run[node].right}) {
        if (child < 0) continue;
        const auto index = static_cast<size_t>(child);
        // A child must lie after its parent and inside the run; for example, with 4 nodes per
        // tree, node 2 pointing at node 1 or node 4 is refused.
        if (index <= node || index >= perTree) {
          if (t == 0) continue;  // the pattern of a parameter file is zero-filled
          return false;
        }
        if (parents[index]++ != 0) return false;
      }
  }
  return true;
}

// Whether every operator names a tree of the set (a stored leaf with one
// mode).
bool OperatorTreesSound(const COperatorSet& set) {
  // With two or more modes, op.tree must be the offset of a tree's first node. With 4 nodes per
  // tree and 3 trees, offsets 0, 4 and 8 pass, while 6 and 12 fail. Otherwise op.tree is a 1-based
  // leaf index in 1..nLeaves.
  for (const TensorOperator& op : set.pTensors) {
    if (set.NumberVibrMods >= 2) {
      if (op.tree < 0 || op.tree % set.nodesPerTree != 0 || op.tree / set.nodesPerTree >= set.nTrees) return false;
    } else if (op.tree < 1 || op.tree > set.nLeaves) {
      return false;
    }
  }
  return true;
}

int ReadRecordInto(ByteSource& source, COperatorSet& set, ReaderMessages messages) {
  std::int32_t h[9];
  // The header is the fixed 36 bytes; a short read is reported as damage.
  if (!source.Read(h, sizeof h)) return messages.Short();
  const auto [total, type, phase, n, leaves, trees, withValues, nodesPerTree, m] =
      std::tuple{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]};
  // Trees need at least one node each (the tree size, nodesPerTree x 12,
  // must fit int32); with one mode (or none) there are no trees.
  const bool sane =
      type >= kHamiltonian && type <= kHyperfine && (phase == 0 || phase == 1) && n >= 0 && leaves >= 0 && trees >= 0 &&
      (withValues == 0 || withValues == 1) && m >= 0 &&
      (m >= 2 ? nodesPerTree >= 1 && nodesPerTree <= INT32_MAX / 12 : nodesPerTree == 0 || nodesPerTree == 1);
  // The comparison is done in 128 bits, so no header count can overflow it, and the int32 total
  // can only match records below INT32_MAX bytes.
  if (!sane || RecordSize(type, phase, n, leaves, trees, withValues, nodesPerTree, m) != total) return messages.Short();
  const auto remaining = source.Remaining();
  // When the source length is known, counts that agree with the total but exceed the bytes
  // actually left are refused before any table is allocated.
  if (remaining && *remaining < static_cast<std::uint64_t>(total - kHeaderBytes)) return messages.Short();
  set.totalSize = total;
  set.type = type;
  set.phase = phase;
  set.nTensors = n;
  set.nLeaves = leaves;
  set.nTrees = trees;
  set.withValues = withValues;
  set.nodesPerTree = nodesPerTree;
  set.NumberVibrMods = m;
  set.treeSize = nodesPerTree * static_cast<std::int32_t>(sizeof(VIB_TREE_NODE));
  set.leafSize = OperatorSetLeafSize(type, phase);
  bool allocationFailed = false;
  // Picks the allocation message or the short-input message for a failed step and always yields
  // false. Callers then return 0 regardless of the message's return value.
  auto step = [&](int index, bool ok) {
    if (ok) return true;
    if (allocationFailed)
      messages.Allocation(index);
    else
      messages.Short();
    return false;
  };
  const size_t count = static_cast<size_t>(n);
  if (!step(0, ReadTable(source, set.pModes, static_cast<size_t>(m), 4, allocationFailed))) return 0;
  // Hyperfine operators are stored as operator/spin-part pairs, so both tables are sized first and
  // then filled one pair at a time instead of through ReadTable.
  if (type == kHyperfine) {
    bool ok = true;
    try {
      set.pTensors.assign(count, TensorOperator{});
      set.pHyperfine.assign(count, HyperfineSpinPart{});
    } catch (const std::bad_alloc&) {
      allocationFailed = true;
      ok = false;
    }
    for (size_t i = 0; ok && i < count; ++i)
      ok = source.Read(&set.pTensors[i], sizeof(TensorOperator)) &&
           source.Read(&set.pHyperfine[i], sizeof(HyperfineSpinPart));
    if (!step(1, ok)) return 0;
  } else if (!step(1, ReadTable(source, set.pTensors, count, sizeof(TensorOperator), allocationFailed))) {
    return 0;
  }
  if (withValues == 1) {
    if (!step(2, ReadTable(source, set.pFreedom, count, 4, allocationFailed))) return 0;
    if (!step(3, ReadTable(source, set.pValues, count, 8, allocationFailed))) return 0;
  }
  if (!step(4, ReadTable(source, set.pLeaves, static_cast<size_t>(leaves), static_cast<size_t>(set.leafSize),
                         allocationFailed)))
    return 0;
  if (m >= 2) {
    const size_t nodes = static_cast<size_t>(nodesPerTree) * static_cast<size_t>(trees);
    if (!step(5, ReadTable(source, set.pNodes, nodes, sizeof(VIB_TREE_NODE), allocationFailed))) return 0;
  }
  // Structural checks run only after every table is loaded; a failure is reported as a damaged
  // record.
  if (!OperatorTreesSound(set) || (m >= 2 && !TreesSound(set))) return messages.Short();
  return 1;
}

// Reads into a fresh set so that a refused record leaves the caller's set as
// it was.
int ReadRecord(ByteSource& source, COperatorSet& set, ReaderMessages messages) {
  // Path and header are carried over because the binary record does not hold them.
  COperatorSet loaded;
  loaded.path = set.path;
  loaded.header = set.header;
  if (!ReadRecordInto(source, loaded, messages)) return 0;
  set = std::move(loaded);
  return 1;
}

}  // namespace

// The 128-bit size is narrowed to int64; the writers below compare it with INT32_MAX before
// writing.
std::int64_t OperatorSetBinarySize(const COperatorSet& set, int withValues) {
  return static_cast<std::int64_t>(RecordSize(set.type, set.phase, set.nTensors, set.nLeaves, set.nTrees, withValues,
                                              set.nodesPerTree, set.NumberVibrMods));
}

// Also stores the computed size into set.totalSize. The `at` helper writes a value-initialised
// entry wherever a table is shorter than its count, so the writer never indexes past a table's
// end.
std::vector<std::uint8_t> OperatorSetBytes(COperatorSet& set, int withValues) {
  const std::int64_t size = OperatorSetBinarySize(set, withValues);
  // This cast stays in range only because both writers here refuse sizes above INT32_MAX before
  // calling.
  set.totalSize = static_cast<std::int32_t>(size);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<size_t>(size));
  for (std::int32_t v : {set.totalSize, set.type, set.phase, set.nTensors, set.nLeaves, set.nTrees,
                         static_cast<std::int32_t>(withValues), set.nodesPerTree, set.NumberVibrMods})
    Append(out, v);
  auto at = [](const auto& table, int i) {
    using T = typename std::decay_t<decltype(table)>::value_type;
    return static_cast<size_t>(i) < table.size() ? table[static_cast<size_t>(i)] : T{};
  };
  for (int k = 0; k < set.NumberVibrMods; ++k) Append(out, at(set.pModes, k));
  for (int i = 0; i < set.nTensors; ++i) {
    Append(out, at(set.pTensors, i));
    if (set.type == kHyperfine) Append(out, at(set.pHyperfine, i));
  }
  if (withValues == 1) {
    for (int i = 0; i < set.nTensors; ++i) Append(out, at(set.pFreedom, i));
    for (int i = 0; i < set.nTensors; ++i) Append(out, at(set.pValues, i));
  }
  const size_t leafBytes = static_cast<size_t>(OperatorSetLeafSize(set.type, set.phase));
  for (int i = 0; i < set.nLeaves; ++i) Append(out, at(set.pLeaves, i), leafBytes);
  if (set.NumberVibrMods >= 2)
    for (int i = 0; i < set.nodesPerTree * set.nTrees; ++i) Append(out, at(set.pNodes, i));
  return out;
}

int WriteOperatorsBinary(std::FILE* stream, COperatorSet& set, int withValues) {
  // An oversize set returns 0 before any bytes are built; a null stream or a short fwrite also
  // returns 0.
  if (OperatorSetBinarySize(set, withValues) > INT32_MAX) return 0;
  const std::vector<std::uint8_t> bytes = OperatorSetBytes(set, withValues);
  return stream != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 1 : 0;
}

// Shown by ReaderMessages::Short for stream reads, with the file path filled in.
std::string DamagedOperatorSetText(const std::string& path) {
  return FormatString(
      "The file '%s' is damaged: the operator set stored in it is cut short or inconsistent "
      "(READ_OPERATORS_BINARY 7).\nDelete the file and run Calculus > Build (pelk --build), which calculates it "
      "again.",
      path.c_str());
}

// Returns 1 on success and 0 otherwise; on failure the caller's set keeps its previous contents.
int READ_OPERATORS_BINARY(std::FILE* stream, COperatorSet& set, const std::string& path) {
  StreamSource source(stream);
  return ReadRecord(source, set, ReaderMessages{true, path});
}

int WriteOperatorsArchive(Archive& archive, COperatorSet& set) {
  // The archive form always includes values. An oversize set throws instead of returning 0,
  // matching how the archive reports write failures.
  if (OperatorSetBinarySize(set, 1) > INT32_MAX)
    throw ArchiveException(ArchiveException::Cause::WriteFailed, "operator set too large for its binary form");
  const std::vector<std::uint8_t> bytes = OperatorSetBytes(set, 1);
  archive.Write(bytes.data(), bytes.size());
  return 1;
}

int ReadOperatorsArchive(Archive& archive, COperatorSet& set) {
  ArchiveSource source(archive);
  // The path is empty because archive failures report an error code rather than the damaged-file
  // text.
  return ReadRecord(source, set, ReaderMessages{false, std::string()});
}
