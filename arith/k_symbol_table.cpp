#include "arith/k_symbol_table.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/k_symbol_library.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "arith/three_j.h"
#include "platform/address_space.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/captured_failure.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/regular_file.h"
#include "platform/removed_on_signal.h"
#include "platform/replaced_target.h"

CKSymbolTable g_KSymbolTable;

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorReallocation = 5;
constexpr int kErrorCantOpenFile = 7;
constexpr int kErrorNumberRange = 17;
constexpr int kErrorTdRational = 31;
constexpr int kErrorWrongGroupName = 40;
constexpr const char* kArrayName = "KSymbolArrayReallocation";
constexpr double kSmallestLibraryValue = 1e-12;
constexpr int kConvention = 1;

std::atomic<bool> g_lookupFailed{false};

std::string CurrentGroupName() { return TableGroupName(g_pCurrentGroup); }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file written under a temporary name of its own beside the target
// (CreateReplacementBeside) and renamed over the target once complete;
// removed when abandoned.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::string target) : target_(std::move(target)) {}
  ~TemporaryOutput() {
    if (file_) {
      file_.reset();
      std::remove(temporary_.c_str());
    }
    if (!temporary_.empty()) ForgetOnSignal(temporary_);
  }
  // Creates the temporary file; null when it cannot be made.
  std::FILE* Open() {
    file_.reset(CreateReplacementBeside(target_, temporary_));
    return file_.get();
  }
  std::FILE* get() const { return file_.get(); }
  bool Commit() {
    const bool ready = ReadyReplacement(fileno(file_.get()), target_);
    const bool closed = std::fclose(file_.release()) == 0 && ready;
    if (closed && PutReplacementInPlace(temporary_)) return true;
    std::remove(temporary_.c_str());
    return false;
  }

 private:
  std::string target_, temporary_;
  File file_;
};

// Rotational descriptor fields.
struct Descriptor {
  uint32_t word;
  int J() const { return static_cast<int>(static_cast<int32_t>(word << 22) >> 22); }
  int K() const { return static_cast<int>(static_cast<int32_t>(word << 12) >> 22); }
  int GR() const { return static_cast<int>((word >> 20) & 0xF); }
  int N() const { return static_cast<int>(word >> 24); }
};

// The packed key (see PackedKey) of nine fields; false when one lies outside
// its width.
inline bool PackFields(int J1, int J2, int J3, int G1, int G2, int G3, int N1, int N2, int N3, uint64_t& key) {
  const unsigned wide = unsigned(J1) | unsigned(J2) | unsigned(J3) | unsigned(N1) | unsigned(N2) | unsigned(N3);
  const unsigned narrow = unsigned(G1) | unsigned(G2) | unsigned(G3);
  if (wide >= 128 || narrow >= 16) return false;
  key = uint64_t(J1) << 47 | uint64_t(J2) << 40 | uint64_t(J3) << 33 | uint64_t(G1) << 29 | uint64_t(G2) << 25 |
        uint64_t(G3) << 21 | uint64_t(N1) << 14 | uint64_t(N2) << 7 | uint64_t(N3);
  return true;
}

// A bit of 0-127 for the N1 N2 N3 of a packed key (a hash).
inline unsigned FunctionBit(uint64_t key) { return static_cast<uint32_t>(key & 0x1FFFFF) * 0x9E3779B1u >> 25; }

// The first of [first, first + n) that is not below `value` (first + n
// when none), without branches on the comparisons: the searched ranges are
// short, and their outcomes unpredictable.
template <class T>
const T* LowerBound(const T* first, size_t n, T value) {
  if (n == 0) return first;
  while (n > 1) {
    const size_t half = n / 2;
    first = first[half] < value ? first + half : first;
    n -= half;
  }
  return first + (*first < value);
}

// The (J1, J2, J3) of a packed key, and the position of a triple with
// J1 >= J2 >= J3 among all such triples in ascending order.
struct KeyTriple {
  unsigned J1, J2, J3;
  explicit KeyTriple(uint64_t key)
      : J1(unsigned(key >> 47)), J2(unsigned(key >> 40) & 127), J3(unsigned(key >> 33) & 127) {}
  bool Descending() const { return J1 >= J2 && J2 >= J3; }
  size_t Position() const { return size_t(J1) * (J1 + 1) * (J1 + 2) / 6 + size_t(J2) * (J2 + 1) / 2 + J3; }
};

// The order of the stored symbols' functions: K, then GR, then N.
uint32_t DescendingRank(const Descriptor& d) {
  return uint32_t(d.K() + 512) << 12 | uint32_t(d.GR()) << 8 | uint32_t(d.N());
}

int ParityOf(int irrep) {
  const GROUP_TABLE* g = g_pCurrentGroup;
  return g && g->HasIrrep(irrep) ? (g->Irrep(irrep).Parity & 1) : 0;
}

bool Covered(const CKSymbolTable& t, int K1, int K2, int K3) {
  if (K1 <= t.J_Commut) return true;
  if (K3 > t.J_Ham) return false;
  return (K1 == K2 && K1 <= t.J_Matr) || (K1 == K2 + 1 && K1 <= t.J_Dip) || (K1 == K2 + 2 && K1 <= t.J_Raman);
}

// The index of the record of three words in g_KSymbolTable, with the
// permutation sign; -1 when absent or outside the limits.
ptrdiff_t Lookup(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, bool& negate) {
  Descriptor a{*w1}, b{*w2}, c{*w3};
  int exchanges = 0;
  if (DescendingRank(a) < DescendingRank(b)) std::swap(a, b), ++exchanges;
  if (DescendingRank(a) < DescendingRank(c)) std::swap(a, c), ++exchanges;
  if (DescendingRank(b) < DescendingRank(c)) std::swap(b, c), ++exchanges;
  const CKSymbolTable& table = g_KSymbolTable;
  if (!Covered(table, a.K(), b.K(), c.K())) {
    if (!g_lookupFailed.exchange(true))
      ReportError(kErrorFatal, FormatString("KSymbol J=(%d %d %d) L=(%d %d %d) not found", a.J(), b.J(), c.J(), a.K(),
                                            b.K(), c.K()));
    return -1;
  }
  uint64_t packed = 0;
  if (!PackFields(a.K(), b.K(), c.K(), a.GR(), b.GR(), c.GR(), a.N(), b.N(), c.N(), packed)) return -1;
  const ptrdiff_t found = table.Search(packed);
  // Each exchange of two functions multiplies by (-1)^L.
  if (found >= 0)
    negate =
        (exchanges & 1) && ((ParityOf(a.GR()) + ParityOf(b.GR()) + ParityOf(c.GR()) + a.K() + b.K() + c.K()) & 1) != 0;
  return found;
}

// The largest J1 + J2 + J3 among the candidates of the limits.
int LargestMomentumSum(const CKSymbolTable& t) {
  int largest = 3 * t.J_Commut;
  auto kind = [&](int first, int last, int drop) {
    if (last >= first && last - drop >= 0)
      largest = std::max(largest, 2 * last - drop + std::min(t.J_Ham, last - drop));
  };
  kind(t.J_Commut + 1, t.J_Matr, 0);
  kind(t.J_Commut + 1, t.J_Dip, 1);
  kind(std::max(t.J_Commut + 1, 2), t.J_Raman, 2);
  return largest;
}

// Multiplicity and value of the symbols of one group.
class SymbolSource {
 public:
  virtual ~SymbolSource() = default;
  virtual int Multiplicity(int J, int G) const = 0;
  // True when the candidate is stored, with its IM and value.
  virtual bool Value(const int J[3], const int N[3], const int G[3], CKSymbol& record) const = 0;
  // False when no symbol with function (J, G, N) can be stored, whatever
  // the other two functions.
  virtual bool MayCouple(int /*J*/, int /*G*/, int /*N*/) const { return true; }
  // True when a stored symbol has N3 = |N1 - N2| or N1 + N2.
  virtual bool ProjectionsAdd() const { return false; }
};

class LibrarySource : public SymbolSource {
 public:
  int Multiplicity(int J, int G) const override {
    const int32_t j = J, c = kConvention, g = G;
    return g_KSymbolLibrary.FC_NSYM1(&j, &c, &g);
  }
  bool Value(const int J[3], const int N[3], const int G[3], CKSymbol& record) const override {
    const int32_t c = kConvention, j1 = J[0], j2 = J[1], j3 = J[2], n1 = N[0], n2 = N[1], n3 = N[2], g1 = G[0],
                  g2 = G[1], g3 = G[2];
    double value = 0.0;
    int32_t im = 0;
    g_KSymbolLibrary.FC_KCUBU(&j1, &j2, &j3, &c, &c, &c, &n1, &n2, &n3, &g1, &g2, &g3, &value, &im);
    if (!(std::fabs(value) >= kSmallestLibraryValue)) return false;
    record.IM = static_cast<int16_t>(im & 1);
    record.value = value;
    return true;
  }
};

// The symmetric-top kernels: the function of index N holds the projections
// -N and +N only, so the projections of a non-zero symbol add up to zero
// only for N3 = |N1 - N2| or N1 + N2, and a function whose orientation
// coefficients all vanish gives no symbol.
class KernelSource : public SymbolSource {
 public:
  int Multiplicity(int J, int) const override { return J + 1; }
  bool Value(const int J[3], const int N[3], const int G[3], CKSymbol& record) const override {
    int im = 0;
    if (g_bRationalMode) {
      if (!ExactKSymbol(J[0], J[1], J[2], N[0], N[1], N[2], G[0], G[1], G[2], &record.exactValue, &im)) return false;
    } else {
      if (!KSymbolValue(J[0], J[1], J[2], N[0], N[1], N[2], G[0], G[1], G[2], &record.value, &im)) return false;
    }
    record.IM = static_cast<int16_t>(im & 1);
    return true;
  }
  bool MayCouple(int J, int G, int N) const override {
    const GROUP_TABLE* g = g_pCurrentGroup;
    double value = 0.0;
    CRepresentDouble exact;
    int imaginary = 0;
    for (int s = 0; s < g->Irrep(G).Space; ++s)
      for (int m : {-N, N}) {
        const int found = g_bRationalMode ? g->pExactOrientation(J, m, N, G - 1, s, &exact, &imaginary)
                                          : g->pOrientation(J, m, N, G - 1, s, &value, &imaginary);
        if (found) return true;
      }
    return false;
  }
  bool ProjectionsAdd() const override { return true; }
};

// Checks that the group can be built in the current mode; null after a
// message otherwise.
std::unique_ptr<SymbolSource> SourceForCurrentGroup(const CKSymbolTable& t) {
  const GROUP_TABLE* g = g_pCurrentGroup;
  const std::string name = CurrentGroupName();
  if (g == nullptr || g->Loaded <= 0) {
    ReportError(kErrorWrongGroupName, name);
    return nullptr;
  }
  const int top = std::max({t.J_Commut, t.J_Matr, t.J_Dip, t.J_Raman});
  switch (g->NumberOfGroup) {
    case 0: {
      if (g_bRationalMode) {
        ReportError(kErrorTdRational);
        return nullptr;
      }
      if (!KSymbolLibraryBound()) {
        ReportError(kErrorFatal, FormatString("K symbol library not loaded for group %s", name.c_str()));
        return nullptr;
      }
      auto source = std::make_unique<LibrarySource>();
      int dimensions = 0;
      for (int G = 1; G <= g->NumberRepr; ++G)
        dimensions += std::max(0, source->Multiplicity(top, G)) * g->Irrep(G).Space;
      if (dimensions != 2 * top + 1) {
        ReportError(kErrorFatal, FormatString("K symbol library has no rotational functions for J=%d", top));
        return nullptr;
      }
      return source;
    }
    case 2:
    case 5: {
      const bool exact = g_bRationalMode != 0;
      if (exact ? !(g->pExactThreeGamma && g->pExactOrientation) : !(g->pThreeGamma && g->pOrientation)) {
        ReportError(kErrorWrongGroupName, name);
        return nullptr;
      }
      if (exact && LargestMomentumSum(t) > kMaxExactMomentumSum) {
        ReportError(kErrorNumberRange, FormatString("J1+J2+J3=%d of rational K symbols, largest %d",
                                                    LargestMomentumSum(t), kMaxExactMomentumSum));
        return nullptr;
      }
      return std::make_unique<KernelSource>();
    }
    default:
      ReportError(kErrorWrongGroupName, name);
      return nullptr;
  }
}

}  // namespace

int CompareKSymbols(const CKSymbol& a, const CKSymbol& b) {
  const int16_t CKSymbol::*const fields[] = {&CKSymbol::J1, &CKSymbol::J2, &CKSymbol::J3, &CKSymbol::G1, &CKSymbol::G2,
                                             &CKSymbol::G3, &CKSymbol::N1, &CKSymbol::N2, &CKSymbol::N3};
  for (auto field : fields)
    if (a.*field != b.*field) return a.*field - b.*field;
  return 0;
}

std::string CKSymbolTable::TablePath(const std::string& group, const char* extension) {
  return g_TablesDir + "K_" + RationalInfix() + group + extension;
}

void CKSymbolTable::Free() {
  DropIndex();
  Array<uint64_t>().swap(keys);
  Array<int16_t>().swap(ims);
  Array<double>().swap(values);
  std::vector<CRepresentDouble>().swap(exactValues);
  count = 0;
  loadedPath_.clear();
}

bool CKSymbolTable::PackedKey(const int fields[9], uint64_t& key) {
  key = 0;
  return PackFields(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8],
                    key);
}

void CKSymbolTable::DropIndex() {
  std::vector<uint32_t>().swap(tripleGroups_);
  std::vector<uint16_t>().swap(groupCodes_);
  std::vector<IndexGroup>().swap(groups_);
}

bool CKSymbolTable::IndexKeys(int threads) {
  DropIndex();
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), keys.size());
  const uint64_t* const k = keys.data();
  const auto startsGroup = [k](size_t i) { return i == 0 || (k[i - 1] ^ k[i]) >> kGroupShift != 0; };
  // The keys are indexed in pieces side by side. Each piece starts a group,
  // so that no group is shared between threads.
  constexpr size_t kKeysPerPiece = size_t{1} << 16;  // below that a thread costs more than it saves
  const size_t pieceCount = std::clamp<size_t>(n / kKeysPerPiece, 1, static_cast<size_t>(std::max(threads, 1)));
  std::vector<size_t> pieceStart(pieceCount + 1, n);
  pieceStart[0] = 0;
  for (size_t c = 1; c < pieceCount; ++c) {
    size_t i = std::max(n / pieceCount * c, pieceStart[c - 1]);
    while (i < n && !startsGroup(i)) ++i;
    pieceStart[c] = i;
  }
  // 1. Order, shape and the groups of each piece.
  std::vector<size_t> pieceGroups(pieceCount + 1, 0);
  std::atomic<bool> ascending{true}, descending{true};
  const int pieceThreads = ThreadsWithinLimit(static_cast<int>(pieceCount));
#pragma omp parallel for num_threads(pieceThreads) if (pieceThreads > 1) schedule(static, 1)
  for (size_t c = 0; c < pieceCount; ++c) {
    bool ordered = true, shaped = true;
    size_t groups = 0;
    for (size_t i = pieceStart[c]; i < pieceStart[c + 1]; ++i) {
      ordered = ordered && (i == 0 || k[i - 1] < k[i]);
      shaped = shaped && KeyTriple(k[i]).Descending();
      groups += startsGroup(i);
    }
    if (!ordered) ascending = false;
    if (!shaped) descending = false;
    pieceGroups[c + 1] = groups;
  }
  if (!ascending) return false;
  if (!descending) return true;
  for (size_t c = 0; c < pieceCount; ++c) pieceGroups[c + 1] += pieceGroups[c];
  const size_t groups = pieceGroups[pieceCount];
  // 2. The index. Ascending keys have ascending triple positions: the
  // triples after the one of group g - 1, up to that of group g, start at
  // group g.
  const size_t triples = KeyTriple(uint64_t(n > 0 ? KeyTriple(k[n - 1]).J1 + 1 : 1) << 47).Position();
  tripleGroups_.resize(triples + 1);
  groupCodes_.resize(groups);
  groups_.resize(groups + 1);
#pragma omp parallel for num_threads(pieceThreads) if (pieceThreads > 1) schedule(static, 1)
  for (size_t c = 0; c < pieceCount; ++c) {
    size_t g = pieceGroups[c];
    for (size_t i = pieceStart[c]; i < pieceStart[c + 1]; ++i) {
      if (startsGroup(i)) {
        const size_t from = i == 0 ? 0 : KeyTriple(k[i - 1]).Position() + 1;
        for (size_t p = from, to = KeyTriple(k[i]).Position(); p <= to; ++p)
          tripleGroups_[p] = static_cast<uint32_t>(g);
        groupCodes_[g] = static_cast<uint16_t>((k[i] >> kGroupShift) & 0xFFF);
        groups_[g++].first = static_cast<uint32_t>(i);
      }
      const unsigned bit = FunctionBit(k[i]);
      groups_[g - 1].functions[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
  }
  for (size_t p = n > 0 ? KeyTriple(k[n - 1]).Position() + 1 : 0; p <= triples; ++p)
    tripleGroups_[p] = static_cast<uint32_t>(groups);
  groups_[groups].first = static_cast<uint32_t>(n);
  return true;
}

size_t CKSymbolTable::LoadFloatingRecords(Archive& archive, size_t total, int threads, int jLimit) {
  constexpr size_t kBytes = CKSymbol::kFloatingRecordBytes;
  // The records up to jLimit come first: the first with a larger J1 is
  // found by its J1 field (positional reads; a stream read in turn keeps
  // all).
  size_t n = total;
  if (jLimit < kEveryJ && archive.Remaining()) {
    size_t low = 0, high = total;
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      int16_t J1 = 0;
      if (!archive.ReadAt(middle * kBytes, &J1, sizeof J1))
        throw ArchiveException(ArchiveException::Cause::EndOfFile, "K symbol records beyond the end");
      if (J1 <= jLimit)
        low = middle + 1;
      else
        high = middle;
    }
    n = low;
  }
  constexpr size_t kBlockRecords = 4096;
  const auto interrupted = [] { return ArchiveException(ArchiveException::Cause::Generic, "interrupted"); };
  const auto outside = [] { return ArchiveException(ArchiveException::Cause::Generic, "K symbol field out of range"); };
  if (CalculationInterrupted()) throw interrupted();
  recordsLoading_ = n;
  keys.resize(n);
  ims.resize(n);
  values.resize(n);
  // Converts the m records of `bytes` into the arrays from record `first`;
  // false when a field lies outside the packed ranges.
  uint64_t* const keysOut = keys.data();
  int16_t* const imsOut = ims.data();
  double* const valuesOut = values.data();
  const auto convert = [keysOut, imsOut, valuesOut](const uint8_t* bytes, size_t first, size_t m) {
    bool inside = true;
    for (size_t j = 0; j < m; ++j) {
      const uint8_t* p = bytes + j * kBytes;
      int16_t f[10];  // J1 J2 J3 G1 G2 G3 N1 N2 N3 IM
      std::memcpy(f, p, sizeof f);
      std::memcpy(&valuesOut[first + j], p + sizeof f, sizeof(double));
      imsOut[first + j] = f[9];
      uint64_t key = 0;
      inside &= PackFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], key);
      keysOut[first + j] = key;
    }
    return inside;
  };
  const size_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
  if (!archive.Remaining()) {
    // A stream that can only be read in turn.
    std::vector<uint8_t> block(kBlockRecords * kBytes);
    for (size_t b = 0; b < blocks; ++b) {
      if (b > 0 && CalculationInterrupted()) throw interrupted();
      const size_t m = std::min(kBlockRecords, n - b * kBlockRecords);
      archive.Read(block.data(), m * kBytes);
      if (!convert(block.data(), b * kBlockRecords, m)) throw outside();
    }
    return n;
  }
  // Each thread takes the next block, reads it with a positional read and
  // converts it: no thread waits for another. The calling thread polls for
  // an interruption whenever it takes a block. Nothing thrown leaves the
  // parallel region: the first failure is rethrown after it.
  constexpr size_t kRecordsPerThread = size_t{1} << 17;  // below that a thread costs more than it saves
  threads = ThreadsWithinLimit(static_cast<int>(std::clamp<size_t>((n + kRecordsPerThread - 1) / kRecordsPerThread, 1,
                                                                   static_cast<size_t>(std::max(threads, 1)))));
  std::atomic<size_t> nextBlock{0};
  std::atomic<bool> stop{false}, stopped{false}, shortRead{false}, fieldOutside{false};
  CapturedFailure failure;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    try {
      std::vector<uint8_t> block(kBlockRecords * kBytes);
      const bool polls = omp_get_thread_num() == 0;
      while (!stop) {
        const size_t b = nextBlock++;
        if (b >= blocks) break;
        if (polls && b > 0 && CalculationInterrupted()) {
          stopped = stop = true;
          break;
        }
        const size_t first = b * kBlockRecords, m = std::min(kBlockRecords, n - first);
        if (!archive.ReadAt(first * kBytes, block.data(), m * kBytes))
          shortRead = stop = true;
        else if (!convert(block.data(), first, m))
          fieldOutside = stop = true;
      }
    } catch (...) {
      failure.Capture();
      stop = true;
    }
  }
  failure.Rethrow();
  if (stopped) throw interrupted();
  if (shortRead) throw ArchiveException(ArchiveException::Cause::EndOfFile, "K symbol records beyond the end");
  if (fieldOutside) throw outside();
  archive.Skip(static_cast<uint64_t>(total) * kBytes);
  return n;
}

ptrdiff_t CKSymbolTable::Search(uint64_t key) const {
  const uint64_t* first = keys.data();
  const uint64_t* last = first + std::min(static_cast<size_t>(std::max(count, 0)), keys.size());
  if (!groups_.empty() && groups_.back().first == static_cast<size_t>(last - first)) {
    const KeyTriple triple(key);
    if (!triple.Descending()) return -1;
    const size_t p = triple.Position();
    if (p + 1 >= tripleGroups_.size()) return -1;
    const uint16_t* const codes = groupCodes_.data();
    const uint16_t code = static_cast<uint16_t>((key >> kGroupShift) & 0xFFF);
    const uint16_t* const end = codes + tripleGroups_[p + 1];
    const uint16_t* const group = LowerBound(codes + tripleGroups_[p], size_t(end - (codes + tripleGroups_[p])), code);
    if (group == end || *group != code) return -1;
    const IndexGroup& found = groups_[static_cast<size_t>(group - codes)];
    const unsigned bit = FunctionBit(key);
    if ((found.functions[bit >> 6] >> (bit & 63) & 1) == 0) return -1;
    first = keys.data() + found.first;
    last = keys.data() + (&found)[1].first;
  }
  const uint64_t* found = LowerBound(first, size_t(last - first), key);
  if (found == last || *found != key) return -1;
  return found - keys.data();
}

CKSymbol CKSymbolTable::Record(int i) const {
  CKSymbol r;
  const size_t at = static_cast<size_t>(i);
  uint64_t key = keys[at];
  static constexpr int kBits[9] = {7, 7, 7, 4, 4, 4, 7, 7, 7};
  int16_t* const fields[9] = {&r.J1, &r.J2, &r.J3, &r.G1, &r.G2, &r.G3, &r.N1, &r.N2, &r.N3};
  for (int k = 8; k >= 0; --k) {
    *fields[k] = static_cast<int16_t>(key & ((uint64_t{1} << kBits[k]) - 1));
    key >>= kBits[k];
  }
  r.IM = ims[at];
  if (at < values.size()) r.value = values[at];
  if (at < exactValues.size()) r.exactValue = exactValues[at];
  return r;
}

bool CKSymbolTable::Append(const CKSymbol& r) {
  const int fields[9] = {r.J1, r.J2, r.J3, r.G1, r.G2, r.G3, r.N1, r.N2, r.N3};
  uint64_t key = 0;
  if (!PackedKey(fields, key)) return false;
  if (!groups_.empty()) DropIndex();
  keys.push_back(key);
  ims.push_back(r.IM);
  if (g_bRationalMode)
    exactValues.push_back(r.exactValue);
  else
    values.push_back(r.value);
  return true;
}

int CKSymbolTable::Reallocate(int currentCount, int* newCapacity) {
  DropIndex();
  const size_t size = static_cast<size_t>(std::max(currentCount, 0)) + kGrowth;
  try {
    keys.resize(size, 0);
    ims.resize(size, 0);
    if (g_bRationalMode)
      exactValues.resize(size);
    else
      values.resize(size, 0.0);
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorReallocation, kArrayName);
  }
  if (newCapacity) *newCapacity = static_cast<int>(size);
  return 1;
}

int CKSymbolTable::Build() {
  const std::string group = CurrentGroupName();
  const std::string path = TablePath(group);
  // The records of larger J would not read back.
  const int largest = std::max({J_Commut, J_Matr, J_Dip, J_Raman});
  const int smallest = std::min({J_Ham, J_Commut, J_Matr, J_Dip, J_Raman});
  if (largest > kLargestLimit || smallest < 0) {
    ShowText(JMaxOutsideLimitText("A J limit of the K table " + path, largest > kLargestLimit ? largest : smallest),
             MB_ICONHAND);
    return 0;
  }
  const std::unique_ptr<SymbolSource> source = SourceForCurrentGroup(*this);
  if (!source) return 0;
  const GROUP_TABLE& g = *g_pCurrentGroup;
  const int n = g.NumberRepr;

  Free();

  const int top = std::max({J_Commut, J_Matr, J_Dip, J_Raman});
  // The function indices of each (J, G) that may give a symbol, and a mark
  // per index; read by every thread of the build.
  std::vector<std::vector<int>> indices(static_cast<size_t>((top + 1) * (n + 1)));
  std::vector<std::vector<char>> admitted(indices.size());
  for (int J = 0; J <= top; ++J)
    for (int G = 1; G <= n; ++G) {
      const size_t at = static_cast<size_t>(J * (n + 1) + G);
      const int multiplicity = std::max(0, source->Multiplicity(J, G));
      admitted[at].assign(static_cast<size_t>(multiplicity), 0);
      for (int N = 0; N < multiplicity; ++N)
        if (source->MayCouple(J, G, N)) {
          indices[at].push_back(N);
          admitted[at][static_cast<size_t>(N)] = 1;
        }
    }
  const bool projectionsAdd = source->ProjectionsAdd();

  // Appends the stored symbols of one (J1, J2, J3), in CompareKSymbols
  // order (the loops run over G1 G2 G3 N1 N2 N3 ascending), serialized.
  struct Unit {
    int J1, J2, J3;
  };
  struct UnitOutput {
    std::vector<uint8_t> bytes;
    int32_t records = 0;
    std::vector<ScopedMessageCapture::Message> messages;  // shown when the unit is written
  };
  auto compute = [&](const Unit& u, UnitOutput& out) {
    const int J[3] = {u.J1, u.J2, u.J3};
    Archive archive = Archive::ForStoring(out.bytes);
    CKSymbol r;
    r.J1 = static_cast<int16_t>(u.J1);
    r.J2 = static_cast<int16_t>(u.J2);
    r.J3 = static_cast<int16_t>(u.J3);
    int G[3], N[3];
    for (G[0] = 1; G[0] <= n; ++G[0])
      for (G[1] = 1; G[1] <= n; ++G[1])
        for (G[2] = 1; G[2] <= n; ++G[2]) {
          if (!((g.ProductMask(G[0], G[1]) >> (G[2] - 1)) & 1)) continue;
          if ((u.J1 == u.J2 && G[0] < G[1]) || (u.J2 == u.J3 && G[1] < G[2])) continue;
          const std::vector<int>& first = indices[static_cast<size_t>(u.J1 * (n + 1) + G[0])];
          const std::vector<int>& second = indices[static_cast<size_t>(u.J2 * (n + 1) + G[1])];
          const std::vector<int>& third = indices[static_cast<size_t>(u.J3 * (n + 1) + G[2])];
          const std::vector<char>& thirdAdmitted = admitted[static_cast<size_t>(u.J3 * (n + 1) + G[2])];
          auto store = [&] {
            if (!source->Value(J, N, G, r)) return;
            r.N1 = static_cast<int16_t>(N[0]);
            r.N2 = static_cast<int16_t>(N[1]);
            r.N3 = static_cast<int16_t>(N[2]);
            r.G1 = static_cast<int16_t>(G[0]);
            r.G2 = static_cast<int16_t>(G[1]);
            r.G3 = static_cast<int16_t>(G[2]);
            r.Serialize(archive);
            ++out.records;
          };
          for (int N1 : first) {
            N[0] = N1;
            for (int N2 : second) {
              if (u.J1 == u.J2 && G[0] == G[1] && N1 < N2) continue;
              N[1] = N2;
              // N3 ascending, and N2 >= N3 when the last two functions agree.
              const int limit = u.J2 == u.J3 && G[1] == G[2] ? N2 : INT_MAX;
              if (projectionsAdd) {
                const int sums[2] = {std::abs(N1 - N2), N1 + N2};
                for (int k = 0; k < (sums[0] == sums[1] ? 1 : 2); ++k) {
                  const int N3 = sums[k];
                  if (N3 > limit || N3 >= static_cast<int>(thirdAdmitted.size()) ||
                      !thirdAdmitted[static_cast<size_t>(N3)])
                    continue;
                  N[2] = N3;
                  store();
                }
              } else {
                for (int N3 : third) {
                  if (N3 > limit) break;
                  N[2] = N3;
                  store();
                }
              }
            }
          }
        }
  };

  // The (J1, J2, J3) of the limits in file order.
  std::vector<Unit> units;
  for (int J1 = 0; J1 <= top; ++J1) {
    if (J1 <= J_Commut) {
      for (int J2 = 0; J2 <= J1; ++J2)
        for (int J3 = 0; J3 <= J2; ++J3) units.push_back({J1, J2, J3});
      continue;
    }
    auto range = [&](int J2) {
      for (int J3 = 0; J3 <= std::min(J_Ham, J2); ++J3) units.push_back({J1, J2, J3});
    };
    if (J1 > std::max(J_Commut, 1) && J1 <= J_Raman) range(J1 - 2);
    if (J1 <= J_Dip) range(J1 - 1);
    if (J1 <= J_Matr) range(J1);
  }
  // Runs of consecutive units of about equal work (the number of candidate
  // triples of functions), a few dozen per thread: each run is one item of
  // the ordered loop.
  const int threads = std::max(1, omp_get_max_threads());
  auto work = [](const Unit& u) { return double(u.J1 + 1) * double(u.J2 + 1) * double(u.J3 + 1); };
  double allWork = 0.0;
  for (const Unit& u : units) allWork += work(u);
  const double runWork = allWork / (32.0 * threads);
  std::vector<size_t> runStarts;  // the first unit of each run, then units.size()
  double sofar = runWork;
  for (size_t i = 0; i < units.size(); ++i) {
    if (sofar >= runWork) runStarts.push_back(i), sofar = 0.0;
    sofar += work(units[i]);
  }
  runStarts.push_back(units.size());

  TemporaryOutput output(path);
  if (!output.Open()) return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  int32_t total = 0;
  try {
    Archive archive(output.get(), Archive::Mode::Store);
    archive << int32_t{0} << J_Ham << J_Commut << J_Matr << J_Dip << J_Raman;
    archive.WriteString(group);

    // The runs are computed on every thread and written in file order by
    // this thread, so the file is the same whatever the thread count. The
    // kernels, the library and the exact arithmetic only read their
    // tables, built before; the messages of a run are shown when it is
    // written.
    CalculationProgress& progress = CurrentCalculationProgress();
    const size_t runs = runStarts.size() - 1;
    std::vector<UnitOutput> outputs(runs);
    bool interrupted = false, writeFailed = false;
    int shownJ = -1;
    const OrderedLoopEnd end = RunOrderedParallelLoop(
        runs, threads,
        [&](size_t run, int) {
          ScopedMessageCapture capture;
          for (size_t i = runStarts[run]; i < runStarts[run + 1]; ++i) compute(units[i], outputs[run]);
          outputs[run].messages = capture.Take();
          return true;
        },
        [&](size_t run) {
          UnitOutput& ready = outputs[run];
          ShowMessages(ready.messages);
          if (units[runStarts[run]].J1 != shownJ) {
            shownJ = units[runStarts[run]].J1;
            progress.ShowProgress(FormatString("J %d of %d", shownJ, top));
          }
          if (progress.CheckInterrupt()) {
            interrupted = true;
            return false;
          }
          try {
            archive.Write(ready.bytes.data(), ready.bytes.size());
          } catch (const ArchiveException&) {
            writeFailed = true;
            return false;
          }
          total += ready.records;
          ready = UnitOutput();
          return true;
        });
    if (interrupted) return 0;
    if (end == OrderedLoopEnd::kNoMemory) return ReportError(kErrorReallocation, kArrayName);
    // Stopped otherwise: a unit threw, and the loop has shown it.
    if (!writeFailed && end == OrderedLoopEnd::kStopped) return 0;
    if (writeFailed || end != OrderedLoopEnd::kComplete)
      return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
    archive.Close();
  } catch (const ArchiveException&) {
    return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorReallocation, kArrayName);
  }
  if (std::fseek(output.get(), 0, SEEK_SET) != 0 || std::fwrite(&total, sizeof total, 1, output.get()) != 1 ||
      !output.Commit())
    return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  return 1;
}

int CKSymbolTable::Serialize(Archive& archive, int threads, int jLimit) {
  if (archive.IsStoring()) {
    archive << count << J_Ham << J_Commut << J_Matr << J_Dip << J_Raman;
    archive.WriteString(groupName.empty() ? CurrentGroupName() : groupName);
    for (int i = 0; i < count; ++i) Record(i).Serialize(archive);
    return 1;
  }
  int32_t records = 0;
  archive >> records >> J_Ham >> J_Commut >> J_Matr >> J_Dip >> J_Raman;
  groupName = archive.ReadString();
  Free();
  if (groupName != CurrentGroupName()) return 0;
  if (records < 0) throw ArchiveException(ArchiveException::Cause::Generic, "negative K symbol count");
  if (const auto remaining = archive.Remaining())
    if (*remaining < uint64_t(records) * CKSymbol::kFloatingRecordBytes)
      throw ArchiveException(ArchiveException::Cause::EndOfFile, "K symbol records beyond the end");
  const size_t n = static_cast<size_t>(records);
  // Large tables take a while to read: an interrupted calculation stops
  // the load between blocks of records.
  if (g_bRationalMode) {
    constexpr size_t kRecordsBetweenPolls = 4096;
    recordsLoading_ = n;
    keys.reserve(n);
    ims.reserve(n);
    exactValues.reserve(n);
    CKSymbol r;
    for (size_t i = 0; i < n; ++i) {
      if (i % kRecordsBetweenPolls == 0 && CalculationInterrupted())
        throw ArchiveException(ArchiveException::Cause::Generic, "interrupted");
      r.Serialize(archive);
      if (!Append(r)) throw ArchiveException(ArchiveException::Cause::Generic, "K symbol field out of range");
    }
  } else {
    const size_t kept = LoadFloatingRecords(archive, n, threads, jLimit);
    records = static_cast<int32_t>(kept);
    if (jLimit < kEveryJ)
      for (int32_t* limit : {&J_Commut, &J_Matr, &J_Dip, &J_Raman}) *limit = std::min(*limit, jLimit);
  }
  count = records;
  if (!IndexKeys(threads)) {
    Free();
    throw ArchiveException(ArchiveException::Cause::Generic, "K symbol records out of order");
  }
  return 1;
}

std::string CKSymbolTable::LoadingNeed() const {
  // The records' arrays; the index of their groups adds a few percent.
  constexpr uint64_t kFloatingBytes = sizeof(uint64_t) + sizeof(int16_t) + sizeof(double);
  constexpr uint64_t kExactBytes = sizeof(uint64_t) + sizeof(int16_t) + sizeof(CRepresentDouble);
  const uint64_t records = recordsLoading_;
  if (g_bRationalMode) return "more than " + Megabytes(records * kExactBytes);
  return "about " + Megabytes(records * kFloatingBytes) + " for its " + std::to_string(records) + " records";
}

int CKSymbolTable::ReadFile(const std::string& path, int threads, int jLimit) {
  Free();
  g_lookupFailed = false;
  File file(OpenRegularFileStream(path));
  if (!file) return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  bool whole = false;
  recordsLoading_ = 0;
  try {
    Archive archive(file.get(), Archive::Mode::Load);
    if (Serialize(archive, threads, jLimit)) {
      const auto remaining = archive.Remaining();
      whole = remaining && *remaining == 0;
    }
  } catch (const std::bad_alloc&) {
    // An intact file may need more memory than there is: that is no damage.
    Free();
    return ReportTableOutOfMemory(path, LoadingNeed());
  } catch (const std::exception&) {  // a short or malformed archive, any other failure
    whole = false;
  }
  if (!whole) {
    Free();
    if (CalculationInterrupted()) return 0;
    return ReportCorruptedTable(path);
  }
  return 1;
}

namespace {

// The size and modification time of a file; false when it has none.
bool FileIdentity(const std::string& path, uint64_t& size, int64_t& time) {
  std::error_code error;
  size = std::filesystem::file_size(path, error);
  if (error) return false;
  time = static_cast<int64_t>(std::filesystem::last_write_time(path, error).time_since_epoch().count());
  return !error;
}

}  // namespace

int CKSymbolTable::Load(int threads, int jLimit) {
  const std::string path = TablePath(CurrentGroupName());
  uint64_t size = 0;
  int64_t time = 0;
  const bool known = FileIdentity(path, size, time);
  if (!ReadFile(path, threads, jLimit)) return 0;
  if (known) {
    loadedPath_ = path;
    loadedSize_ = size;
    loadedTime_ = time;
    loadedMode_ = g_bRationalMode;
    loadedLimit_ = g_bRationalMode ? kEveryJ : jLimit;
  }
  return 1;
}

int CKSymbolTable::LoadOnce(int threads, int jLimit) {
  const std::string path = TablePath(CurrentGroupName());
  uint64_t size = 0;
  int64_t time = 0;
  if (!loadedPath_.empty() && loadedPath_ == path && loadedMode_ == g_bRationalMode && loadedLimit_ >= jLimit &&
      count > 0 && FileIdentity(path, size, time) && size == loadedSize_ && time == loadedTime_) {
    g_lookupFailed = false;
    return 1;
  }
  return Load(threads, jLimit);
}

int CKSymbolTable::Dump(const std::string& path) {
  const std::string target =
      path.empty() ? TablePath(groupName.empty() ? CurrentGroupName() : groupName, ".dem") : path;
  TemporaryOutput output(target);
  if (!output.Open()) return ReportError(kErrorCantOpenFile, target);
  std::FILE* f = output.get();
  std::fputs(FormatString("Number=%8d, J_Ham=%5d, J_Commut=%5d J_Matr=%5d J_Dip=%5d J_Raman=%5d\n", count, J_Ham,
                          J_Commut, J_Matr, J_Dip, J_Raman)
                 .c_str(),
             f);
  std::string line;
  for (int i = 0; i < count; ++i) {
    const CKSymbol r = Record(i);
    const double value = g_bRationalMode ? r.exactValue.ToDouble() : r.value;
    line = FormatString("J=%2u %2u %2u G=%1u %1u %1u N=%2u %2u %2u IM=%1u %30.15lf ", unsigned(r.J1), unsigned(r.J2),
                        unsigned(r.J3), unsigned(r.G1), unsigned(r.G2), unsigned(r.G3), unsigned(r.N1), unsigned(r.N2),
                        unsigned(r.N3), unsigned(r.IM), value);
    if (g_bRationalMode) r.exactValue.Print(line);
    line += '\n';
    std::fputs(line.c_str(), f);
  }
  if (std::ferror(f) || !output.Commit()) return ReportError(kErrorCantOpenFile, target);
  return 1;
}

int CKSymbolTable::Find(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, double* value, int* im) {
  bool negate = false;
  const ptrdiff_t i = Lookup(w1, w2, w3, negate);
  if (i < 0) return 0;
  const CKSymbolTable& t = g_KSymbolTable;
  const double v = static_cast<size_t>(i) < t.values.size() ? t.values[static_cast<size_t>(i)] : 0.0;
  *value = negate ? -v : v;
  *im = t.ims[static_cast<size_t>(i)];
  return 1;
}

int CKSymbolTable::FindRational(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, CRepresentDouble* value,
                                int* im) {
  bool negate = false;
  const ptrdiff_t i = Lookup(w1, w2, w3, negate);
  if (i < 0) return 0;
  const CKSymbolTable& t = g_KSymbolTable;
  if (static_cast<size_t>(i) < t.exactValues.size()) {
    const CRepresentDouble& v = t.exactValues[static_cast<size_t>(i)];
    *value = negate ? -v : v;
  } else {
    *value = CRepresentDouble();
  }
  *im = t.ims[static_cast<size_t>(i)];
  return 1;
}

bool CKSymbolTable::LookupFailed() { return g_lookupFailed.load(); }

void CKSymbolTable::ClearLookupFailure() { g_lookupFailed = false; }
