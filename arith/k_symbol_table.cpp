#include "arith/k_symbol_table.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/k_symbol_library.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "arith/three_j.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"

CKSymbolTable g_KSymbolTable;

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorReallocation = 5;
constexpr int kErrorCantOpenFile = 7;
constexpr int kErrorNumberRange = 17;
constexpr int kErrorCorruptedTables = 25;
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

// A file written under a temporary name and renamed over the target once
// complete; removed when abandoned.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::string target) : target_(std::move(target)), temporary_(target_ + ".tmp") {}
  ~TemporaryOutput() {
    if (file_) {
      file_.reset();
      std::remove(temporary_.c_str());
    }
  }
  std::FILE* Open(const char* mode) {
    file_.reset(std::fopen(temporary_.c_str(), mode));
    return file_.get();
  }
  std::FILE* get() const { return file_.get(); }
  bool Commit() {
    const bool closed = std::fclose(file_.release()) == 0;
    if (closed && std::rename(temporary_.c_str(), target_.c_str()) == 0) return true;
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

bool DescendingLess(const Descriptor& a, const Descriptor& b) {
  if (a.K() != b.K()) return a.K() < b.K();
  if (a.GR() != b.GR()) return a.GR() < b.GR();
  return a.N() < b.N();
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

// The record of three words in g_KSymbolTable, with the permutation sign;
// null when absent or outside the limits.
const CKSymbol* Lookup(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, bool& negate) {
  Descriptor a{*w1}, b{*w2}, c{*w3};
  const int L = ParityOf(a.GR()) + ParityOf(b.GR()) + ParityOf(c.GR()) + a.K() + b.K() + c.K();
  int q = 0;
  if (DescendingLess(a, b)) std::swap(a, b), q += L;
  if (DescendingLess(a, c)) std::swap(a, c), q += L;
  if (DescendingLess(b, c)) std::swap(b, c), q += L;
  const CKSymbolTable& table = g_KSymbolTable;
  if (!Covered(table, a.K(), b.K(), c.K())) {
    if (!g_lookupFailed.exchange(true))
      ReportError(kErrorFatal, FormatString("KSymbol J=(%d %d %d) L=(%d %d %d) not found", a.J(), b.J(), c.J(), a.K(),
                                            b.K(), c.K()));
    return nullptr;
  }
  CKSymbol key;
  key.J1 = static_cast<int16_t>(a.K());
  key.J2 = static_cast<int16_t>(b.K());
  key.J3 = static_cast<int16_t>(c.K());
  key.G1 = static_cast<int16_t>(a.GR());
  key.G2 = static_cast<int16_t>(b.GR());
  key.G3 = static_cast<int16_t>(c.GR());
  key.N1 = static_cast<int16_t>(a.N());
  key.N2 = static_cast<int16_t>(b.N());
  key.N3 = static_cast<int16_t>(c.N());
  if (table.keys.size() == static_cast<size_t>(table.count) && table.count > 0) {
    const int fields[9] = {a.K(), b.K(), c.K(), a.GR(), b.GR(), c.GR(), a.N(), b.N(), c.N()};
    uint64_t packed = 0;
    if (!CKSymbolTable::PackedKey(fields, packed)) return nullptr;
    const auto found = std::lower_bound(table.keys.begin(), table.keys.end(), packed);
    if (found == table.keys.end() || *found != packed) return nullptr;
    negate = (q & 1) != 0;
    return &table.items[static_cast<size_t>(found - table.keys.begin())];
  }
  const auto begin = table.items.begin(), end = begin + table.count;
  const auto found =
      std::lower_bound(begin, end, key, [](const CKSymbol& x, const CKSymbol& y) { return CompareKSymbols(x, y) < 0; });
  if (found == end || CompareKSymbols(*found, key) != 0) return nullptr;
  negate = (q & 1) != 0;
  return &*found;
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
  std::vector<CKSymbol>().swap(items);
  std::vector<uint64_t>().swap(keys);
  count = 0;
  loadedPath_.clear();
}

bool CKSymbolTable::PackedKey(const int fields[9], uint64_t& key) {
  static constexpr int kBits[9] = {7, 7, 7, 4, 4, 4, 7, 7, 7};
  key = 0;
  for (int i = 0; i < 9; ++i) {
    if (fields[i] < 0 || fields[i] >= (1 << kBits[i])) return false;
    key = key << kBits[i] | static_cast<uint64_t>(fields[i]);
  }
  return true;
}

void CKSymbolTable::BuildKeys() {
  std::vector<uint64_t>().swap(keys);
  try {
    keys.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    std::vector<uint64_t>().swap(keys);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const CKSymbol& r = items[static_cast<size_t>(i)];
    const int fields[9] = {r.J1, r.J2, r.J3, r.G1, r.G2, r.G3, r.N1, r.N2, r.N3};
    if (!PackedKey(fields, keys[static_cast<size_t>(i)])) {
      std::vector<uint64_t>().swap(keys);
      return;
    }
  }
}

int CKSymbolTable::Reallocate(int currentCount, int* newCapacity) {
  try {
    std::vector<CKSymbol> grown(static_cast<size_t>(currentCount) + kGrowth);
    std::copy_n(items.begin(), std::min<size_t>(static_cast<size_t>(currentCount), items.size()), grown.begin());
    items.swap(grown);
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorReallocation, kArrayName);
  }
  if (newCapacity) *newCapacity = static_cast<int>(items.size());
  return 1;
}

int CKSymbolTable::Build() {
  const std::string group = CurrentGroupName();
  const std::string path = TablePath(group);
  const std::unique_ptr<SymbolSource> source = SourceForCurrentGroup(*this);
  if (!source) return 0;
  const GROUP_TABLE& g = *g_pCurrentGroup;
  const int n = g.NumberRepr;

  std::vector<uint64_t>().swap(keys);
  loadedPath_.clear();
  std::vector<CKSymbol>().swap(items);
  count = 0;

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

  // The stored symbols of one (J1, J2, J3), in CompareKSymbols order (the
  // loops run over G1 G2 G3 N1 N2 N3 ascending), serialized.
  struct Unit {
    int J1, J2, J3;
  };
  struct UnitOutput {
    std::vector<uint8_t> bytes;
    int32_t records = 0;
    std::vector<ScopedMessageCapture::Message> messages;  // shown when the unit is written
    bool done = false;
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

  TemporaryOutput output(path);
  if (!output.Open("wb")) return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  int32_t total = 0;
  try {
    Archive archive(output.get(), Archive::Mode::Store);
    archive << int32_t{0} << J_Ham << J_Commut << J_Matr << J_Dip << J_Raman;
    archive.WriteString(group);

    // The units go to the threads in file order, one at a time. A finished
    // unit waits in its slot until every unit before it is written; one
    // thread at a time writes the ready ones while the others go on
    // computing, so the file is the same whatever the thread count. The
    // kernels, the library and the exact arithmetic only read their
    // tables, built before.
    CalculationProgress& progress = CurrentCalculationProgress();
    std::vector<UnitOutput> outputs(units.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false}, interrupted{false}, noMemory{false}, writeFailed{false}, writerBusy{false};
    std::mutex slots;    // outputs and written
    size_t written = 0;  // units written
    int shownJ = -1;
    // Writes the units that are ready; false when the file refuses them.
    auto writeReady = [&]() -> bool {
      for (;;) {
        UnitOutput ready;
        size_t index = 0;
        {
          const std::lock_guard<std::mutex> lock(slots);
          if (written == units.size() || !outputs[written].done) return true;
          index = written++;
          ready = std::move(outputs[index]);
        }
        try {
          archive.Write(ready.bytes.data(), ready.bytes.size());
        } catch (const ArchiveException&) {
          return false;
        }
        total += ready.records;
        ShowMessages(ready.messages);
        if (units[index].J1 != shownJ) {
          shownJ = units[index].J1;
          progress.ShowProgress(FormatString("J %d of %d", shownJ, top));
        }
      }
    };
    progress.ShowProgress(FormatString("J %d of %d", 0, top));
#pragma omp parallel num_threads(std::max(1, omp_get_max_threads()))
    for (;;) {
      if (stop.load()) break;
      const size_t i = next.fetch_add(1);
      if (i >= units.size()) break;
      if (progress.CheckInterrupt()) {
        interrupted = true, stop = true;
        break;
      }
      UnitOutput out;
      try {
        ScopedMessageCapture capture;
        compute(units[i], out);
        out.messages = capture.Take();
      } catch (const std::bad_alloc&) {
        noMemory = true, stop = true;
        break;
      }
      out.done = true;
      {
        const std::lock_guard<std::mutex> lock(slots);
        outputs[i] = std::move(out);
      }
      // The writer re-checks after it steps down: a unit that became
      // ready while it was busy is never left behind.
      bool more = true;
      while (more && !writerBusy.exchange(true)) {
        if (!writeReady()) writeFailed = true, stop = true;
        writerBusy = false;
        const std::lock_guard<std::mutex> lock(slots);
        more = !stop.load() && written < units.size() && outputs[written].done;
      }
    }
    if (interrupted.load()) return 0;
    if (noMemory.load()) return ReportError(kErrorReallocation, kArrayName);
    if (writeFailed.load() || written != units.size())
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

int CKSymbolTable::Serialize(Archive& archive) {
  if (archive.IsStoring()) {
    archive << count << J_Ham << J_Commut << J_Matr << J_Dip << J_Raman;
    archive.WriteString(groupName.empty() ? CurrentGroupName() : groupName);
    for (int i = 0; i < count; ++i) items[static_cast<size_t>(i)].Serialize(archive);
    return 1;
  }
  int32_t records = 0;
  archive >> records >> J_Ham >> J_Commut >> J_Matr >> J_Dip >> J_Raman;
  groupName = archive.ReadString();
  count = 0;
  std::vector<uint64_t>().swap(keys);
  loadedPath_.clear();
  if (groupName != CurrentGroupName()) return 0;
  if (records < 0) throw ArchiveException(ArchiveException::Cause::Generic, "negative K symbol count");
  if (const auto remaining = archive.Remaining())
    if (*remaining < uint64_t(records) * CKSymbol::kFloatingRecordBytes)
      throw ArchiveException(ArchiveException::Cause::EndOfFile, "K symbol records beyond the end");
  items.assign(static_cast<size_t>(records), CKSymbol{});
  // Large tables take a while to read: an interrupted calculation stops
  // the load.
  constexpr size_t kRecordsBetweenPolls = 4096;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % kRecordsBetweenPolls == 0 && CalculationInterrupted())
      throw ArchiveException(ArchiveException::Cause::Generic, "interrupted");
    items[i].Serialize(archive);
  }
  count = records;
  return 1;
}

int CKSymbolTable::ReadFile(const std::string& path) {
  Free();
  g_lookupFailed = false;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str()), 0;
  bool whole = false;
  try {
    Archive archive(file.get(), Archive::Mode::Load);
    if (Serialize(archive)) {
      const auto remaining = archive.Remaining();
      whole = remaining && *remaining == 0;
      for (int i = 1; whole && i < count; ++i)
        whole = CompareKSymbols(items[static_cast<size_t>(i - 1)], items[static_cast<size_t>(i)]) < 0;
    }
  } catch (const ArchiveException&) {
    whole = false;
  } catch (const std::bad_alloc&) {
    whole = false;
  }
  if (!whole) {
    Free();
    if (CalculationInterrupted()) return 0;
    return ReportError(kErrorCorruptedTables, path);
  }
  BuildKeys();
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

int CKSymbolTable::Load() {
  const std::string path = TablePath(CurrentGroupName());
  uint64_t size = 0;
  int64_t time = 0;
  const bool known = FileIdentity(path, size, time);
  if (!ReadFile(path)) return 0;
  if (known) {
    loadedPath_ = path;
    loadedSize_ = size;
    loadedTime_ = time;
    loadedMode_ = g_bRationalMode;
  }
  return 1;
}

int CKSymbolTable::LoadOnce() {
  const std::string path = TablePath(CurrentGroupName());
  uint64_t size = 0;
  int64_t time = 0;
  if (!loadedPath_.empty() && loadedPath_ == path && loadedMode_ == g_bRationalMode && count > 0 &&
      FileIdentity(path, size, time) && size == loadedSize_ && time == loadedTime_) {
    g_lookupFailed = false;
    return 1;
  }
  return Load();
}

int CKSymbolTable::Dump(const std::string& path) {
  const std::string target =
      path.empty() ? TablePath(groupName.empty() ? CurrentGroupName() : groupName, ".dem") : path;
  TemporaryOutput output(target);
  if (!output.Open("w")) return ReportError(kErrorCantOpenFile, target);
  std::FILE* f = output.get();
  std::fputs(FormatString("Number=%8d, J_Ham=%5d, J_Commut=%5d J_Matr=%5d J_Dip=%5d J_Raman=%5d\n", count, J_Ham,
                          J_Commut, J_Matr, J_Dip, J_Raman)
                 .c_str(),
             f);
  std::string line;
  for (int i = 0; i < count; ++i) {
    const CKSymbol& r = items[static_cast<size_t>(i)];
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
  const CKSymbol* r = Lookup(w1, w2, w3, negate);
  if (!r) return 0;
  *value = negate ? -r->value : r->value;
  *im = r->IM;
  return 1;
}

int CKSymbolTable::FindRational(const uint32_t* w1, const uint32_t* w2, const uint32_t* w3, CRepresentDouble* value,
                                int* im) {
  bool negate = false;
  const CKSymbol* r = Lookup(w1, w2, w3, negate);
  if (!r) return 0;
  *value = negate ? -r->exactValue : r->exactValue;
  *im = r->IM;
  return 1;
}

bool CKSymbolTable::LookupFailed() { return g_lookupFailed.load(); }

void CKSymbolTable::ClearLookupFailure() { g_lookupFailed = false; }
