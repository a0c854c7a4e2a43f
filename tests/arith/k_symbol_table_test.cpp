#include "arith/k_symbol_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "arith/group_table.h"
#include "arith/k_symbol_library.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "group_tables_dir.h"
#include "k_library_support.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/recording_sink.h"

namespace {

struct Limits {
  int ham, commut, matr, dip, raman;
};

uint32_t Word(int J, int K, int GR, int N) {
  return (uint32_t(J) & 0x3FF) | ((uint32_t(K) & 0x3FF) << 10) | (uint32_t(GR) << 20) | (uint32_t(N) << 24);
}

int ParityOf(int G) { return g_pCurrentGroup->Irrep(G).Parity & 1; }

class KSymbolTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
    BuildExactFactorials(100);
  }
  void SetUp() override {
    g_bRationalMode = 0;
    directory_ = testing::TempDir() + "k_table_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    g_bRationalMode = 0;
    ReleaseKSymbolLibrary();
    g_KSymbolTable.Free();
    CKSymbolTable::ClearLookupFailure();
  }
  // Loads the group and points the tables directory at the test's own.
  void Use(const char* group) {
    UseGroup(group);
    g_TablesDir = directory_;
  }
  void BindLibrary() {
    UseBuiltKSymbolLibrary();
    g_TablesDir = directory_;
    ASSERT_EQ(BindKSymbolLibrary(), 1) << sink_->Last();
  }
  int Build(const Limits& l) {
    CKSymbolTable t;
    t.J_Ham = l.ham, t.J_Commut = l.commut, t.J_Matr = l.matr, t.J_Dip = l.dip, t.J_Raman = l.raman;
    const int ok = t.Build();
    EXPECT_EQ(t.count, 0);
    return ok;
  }
  // Builds and loads into g_KSymbolTable.
  void BuildAndLoad(const Limits& l) {
    ASSERT_EQ(Build(l), 1) << sink_->Last();
    ASSERT_EQ(g_KSymbolTable.Load(), 1) << sink_->Last();
  }
  std::string directory_;
  ScopedRecordingSink sink_;
};

// The records of g_KSymbolTable.
std::vector<CKSymbol> Records() {
  std::vector<CKSymbol> records;
  for (int i = 0; i < g_KSymbolTable.count; ++i) records.push_back(g_KSymbolTable.Record(i));
  return records;
}

// The loaded table is sorted without repeats, its header count is the number
// of records in the file, every candidate of the limits with a non-zero
// symbol is present, and nothing outside the limits is.
void CheckTableShape(const Limits& l, const std::string& path) {
  const CKSymbolTable& t = g_KSymbolTable;
  EXPECT_EQ(t.J_Ham, l.ham);
  EXPECT_EQ(t.J_Raman, l.raman);
  for (int i = 1; i < t.count; ++i)
    EXPECT_LT(CompareKSymbols(t.Record(int(size_t(i - 1))), t.Record(int(size_t(i)))), 0);
  for (int i = 0; i < t.count; ++i) {
    const CKSymbol& r = t.Record(int(size_t(i)));
    const bool inRange = r.J1 <= l.commut ||
                         (r.J3 <= l.ham && ((r.J1 == r.J2 && r.J1 <= l.matr) || (r.J1 == r.J2 + 1 && r.J1 <= l.dip) ||
                                            (r.J1 == r.J2 + 2 && r.J1 <= l.raman && r.J1 >= 2)));
    EXPECT_TRUE(inRange && r.J1 >= r.J2 && r.J2 >= r.J3) << r.J1 << " " << r.J2 << " " << r.J3;
    EXPECT_EQ(r.IM, (r.J1 + r.J2 + r.J3) & 1);
  }
  if (!g_bRationalMode) EXPECT_EQ(std::filesystem::file_size(path), 24 + 1 + t.groupName.size() + 28 * size_t(t.count));
  std::ifstream in(path, std::ios::binary);
  int32_t header;
  in.read(reinterpret_cast<char*>(&header), 4);
  EXPECT_EQ(header, t.count);
}

// The number of stored symbols of the limits, every candidate (all N up to
// J) tried through the symmetric-top kernel of the current mode.
int CountKernelSymbols(const Limits& l) {
  const GROUP_TABLE& g = *g_pCurrentGroup;
  const int n = g.NumberRepr, top = std::max({l.commut, l.matr, l.dip, l.raman});
  int count = 0;
  for (int J1 = 0; J1 <= top; ++J1)
    for (int J2 = 0; J2 <= J1; ++J2)
      for (int J3 = 0; J3 <= J2; ++J3) {
        const bool inRange =
            J1 <= l.commut || (J3 <= l.ham && ((J1 == J2 && J1 <= l.matr) || (J1 == J2 + 1 && J1 <= l.dip) ||
                                               (J1 == J2 + 2 && J1 <= l.raman && J1 >= 2)));
        if (!inRange) continue;
        for (int G1 = 1; G1 <= n; ++G1)
          for (int G2 = 1; G2 <= n; ++G2)
            for (int G3 = 1; G3 <= n; ++G3) {
              if (!((g.ProductMask(G1, G2) >> (G3 - 1)) & 1)) continue;
              if ((J1 == J2 && G1 < G2) || (J2 == J3 && G2 < G3)) continue;
              for (int N1 = 0; N1 <= J1; ++N1)
                for (int N2 = 0; N2 <= J2; ++N2)
                  for (int N3 = 0; N3 <= J3; ++N3) {
                    if ((J1 == J2 && G1 == G2 && N1 < N2) || (J2 == J3 && G2 == G3 && N2 < N3)) continue;
                    int im = 0;
                    double value = 0.0;
                    CRepresentDouble exact;
                    count += g_bRationalMode ? ExactKSymbol(J1, J2, J3, N1, N2, N3, G1, G2, G3, &exact, &im)
                                             : KSymbolValue(J1, J2, J3, N1, N2, N3, G1, G2, G3, &value, &im);
                  }
            }
      }
  return count;
}

// Every order of the three words finds the symbol, negated for an odd
// permutation when K1 + K2 + K3 + parities is odd.
void CheckLookups(int stride) {
  const CKSymbolTable& t = g_KSymbolTable;
  for (int i = 0; i < t.count; i += stride) {
    const CKSymbol& r = t.Record(int(size_t(i)));
    const uint32_t w[3] = {Word(90 + r.J1, r.J1, r.G1, r.N1), Word(r.J2, r.J2, r.G2, r.N2),
                           Word(r.J3, r.J3, r.G3, r.N3)};
    const int L = r.J1 + r.J2 + r.J3 + ParityOf(r.G1) + ParityOf(r.G2) + ParityOf(r.G3);
    int order[3] = {0, 1, 2};
    do {
      const int inversions = (order[0] > order[1]) + (order[0] > order[2]) + (order[1] > order[2]);
      double value = 0.0;
      int im = -1;
      ASSERT_EQ(CKSymbolTable::Find(&w[order[0]], &w[order[1]], &w[order[2]], &value, &im), 1);
      EXPECT_EQ(value, ((inversions & L) & 1) ? -r.value : r.value);
      EXPECT_EQ(im, r.IM);
    } while (std::next_permutation(order, order + 3));
  }
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
}

TEST_F(KSymbolTableTest, C3vBuildsLoadsAndFinds) {
  Use("C3v");
  const Limits limits{4, 4, 10, 11, 0};
  BuildAndLoad(limits);
  CheckTableShape(limits, directory_ + "K_C3v.tbl");
  EXPECT_EQ(g_KSymbolTable.groupName, "C3v");
  EXPECT_GT(g_KSymbolTable.count, 1000);
  // Every record is the kernel's symbol, and J1 runs to 11 with only
  // J2 = 10 there.
  int top = 0;
  for (int i = 0; i < g_KSymbolTable.count; ++i) {
    const CKSymbol& r = g_KSymbolTable.Record(int(size_t(i)));
    double value;
    int im;
    ASSERT_EQ(KSymbolValue(r.J1, r.J2, r.J3, r.N1, r.N2, r.N3, r.G1, r.G2, r.G3, &value, &im), 1);
    EXPECT_EQ(value, r.value);
    if (r.J1 == 11) {
      EXPECT_EQ(r.J2, 10);
      ++top;
    }
  }
  EXPECT_GT(top, 0);
  EXPECT_EQ(g_KSymbolTable.count, CountKernelSymbols(limits));
  CheckLookups(7);
  EXPECT_EQ(sink_->Count(), 0u);
}

// A C2v table (one-dimensional irreps) holds every non-zero symbol of its
// limits, in both modes, Raman range included.
TEST_F(KSymbolTableTest, C2vTableIsComplete) {
  Use("C2v");
  const Limits limits{3, 3, 9, 8, 7};
  for (int exact : {0, 1}) {
    g_bRationalMode = exact;
    BuildAndLoad(limits);
    CheckTableShape(limits, CKSymbolTable::TablePath("C2v"));
    EXPECT_GT(g_KSymbolTable.count, 100);
    EXPECT_EQ(g_KSymbolTable.count, CountKernelSymbols(limits));
  }
  EXPECT_EQ(sink_->Count(), 0u);
}

// The same table in exact mode ("K_r_") holds the same symbols.
TEST_F(KSymbolTableTest, C3vExactTableMatchesFloating) {
  Use("C3v");
  const Limits limits{3, 3, 8, 9, 6};
  BuildAndLoad(limits);
  const std::vector<CKSymbol> floating = Records();
  g_bRationalMode = 1;
  BuildAndLoad(limits);
  EXPECT_TRUE(std::filesystem::exists(directory_ + "K_r_C3v.tbl"));
  CheckTableShape(limits, directory_ + "K_r_C3v.tbl");
  EXPECT_EQ(g_KSymbolTable.count, CountKernelSymbols(limits));
  ASSERT_EQ(size_t(g_KSymbolTable.count), floating.size());
  for (size_t i = 0; i < floating.size(); ++i) {
    const CKSymbol& r = g_KSymbolTable.Record(int(i));
    ASSERT_EQ(CompareKSymbols(r, floating[i]), 0);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_NEAR(r.exactValue.ToDouble(), floating[i].value, 1e-14);
    EXPECT_EQ(r.IM, floating[i].IM);
  }
  // Exact lookups, Raman range included (K1 = K2 + 2 up to J_Raman).
  const CKSymbol& last = g_KSymbolTable.Record(int(size_t(g_KSymbolTable.count - 1)));
  EXPECT_EQ(last.J1, 9);
  bool raman = false;
  for (int i = 0; i < g_KSymbolTable.count && !raman; ++i) {
    const CKSymbol& r = g_KSymbolTable.Record(int(size_t(i)));
    if (r.J1 != r.J2 + 2 || r.J1 <= 3) continue;
    raman = true;
    const uint32_t w1 = Word(r.J1, r.J1, r.G1, r.N1), w2 = Word(r.J2, r.J2, r.G2, r.N2),
                   w3 = Word(r.J3, r.J3, r.G3, r.N3);
    CRepresentDouble value;
    int im;
    ASSERT_EQ(CKSymbolTable::FindRational(&w3, &w1, &w2, &value, &im), 1);  // an even permutation
    EXPECT_EQ(value, r.exactValue);
    const int L = r.J1 + r.J2 + r.J3 + ParityOf(r.G1) + ParityOf(r.G2) + ParityOf(r.G3);
    ASSERT_EQ(CKSymbolTable::FindRational(&w2, &w1, &w3, &value, &im), 1);
    EXPECT_EQ(value, (L & 1) ? -r.exactValue : r.exactValue);
  }
  EXPECT_TRUE(raman);
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
  // A floating table read in exact mode is not taken for an exact one.
  ASSERT_TRUE(std::filesystem::exists(directory_ + "K_C3v.tbl"));
  EXPECT_EQ(g_KSymbolTable.ReadFile(directory_ + "K_C3v.tbl"), 0);
  EXPECT_EQ(g_KSymbolTable.count, 0);
  EXPECT_NE(sink_->Last().find("Corrupted tables file"), std::string::npos);
}

TEST_F(KSymbolTableTest, LimitEdgeCases) {
  Use("C3v");
  // All limits 0: only (0 0 0; A1 A1 A1).
  BuildAndLoad({0, 0, 0, 0, 0});
  ASSERT_EQ(g_KSymbolTable.count, 1);
  EXPECT_EQ(g_KSymbolTable.Record(int(0)).value, 1.0);
  // J_Raman = 1 with J_Commut = 0: the J2 = J1 - 2 range starts at J1 = 2.
  BuildAndLoad({0, 0, 0, 0, 1});
  EXPECT_EQ(g_KSymbolTable.count, 1);
  // J2 = J1 - 2 needs J3 >= 2 to close the triangle.
  BuildAndLoad({1, 0, 0, 0, 4});
  EXPECT_EQ(g_KSymbolTable.count, 1);
  BuildAndLoad({2, 0, 0, 0, 4});
  CheckTableShape({2, 0, 0, 0, 4}, directory_ + "K_C3v.tbl");
  EXPECT_EQ(g_KSymbolTable.Record(int(size_t(g_KSymbolTable.count - 1))).J1, 4);
}

// Lookups outside the limits report once and mark the lookup failed; a zero
// symbol inside the limits is absent without a message.
TEST_F(KSymbolTableTest, LookupsOutsideTheLimits) {
  Use("C3v");
  BuildAndLoad({2, 2, 5, 6, 0});
  double value = 7.0;
  int im = 7;
  const uint32_t a = Word(3, 3, 1, 0), b = Word(3, 3, 1, 0), c = Word(1, 1, 1, 0);
  EXPECT_EQ(CKSymbolTable::Find(&a, &b, &c, &value, &im), 0);  // (3 3 1; A1 A1 A1): zero
  EXPECT_EQ(value, 7.0);
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
  const uint32_t big = Word(3, 3, 1, 0), k7 = Word(7, 7, 1, 0), k4 = Word(4, 4, 1, 0);
  EXPECT_EQ(CKSymbolTable::Find(&k7, &k7, &big, &value, &im), 0);  // J1 = 7 > J_Matr
  EXPECT_EQ(CKSymbolTable::Find(&k4, &k4, &k4, &value, &im), 0);   // J3 = 4 > J_Ham
  EXPECT_TRUE(CKSymbolTable::LookupFailed());
  ASSERT_EQ(sink_->Count(), 1u);
  EXPECT_EQ(sink_->Last(), "Fatal Error KSymbol J=(7 7 3) L=(7 7 3) not found\n");
  EXPECT_EQ(CKSymbolTable::Find(&a, &b, &c, &value, &im), 0);
  ASSERT_EQ(g_KSymbolTable.Load(), 1);  // a new load clears the mark
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
}

TEST_F(KSymbolTableTest, DumpText) {
  Use("C3v");
  BuildAndLoad({1, 1, 2, 2, 0});
  ASSERT_EQ(g_KSymbolTable.Dump(), 1);
  std::ifstream in(directory_ + "K_C3v.dem");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, FormatString("Number=%8d, J_Ham=%5d, J_Commut=%5d J_Matr=%5d J_Dip=%5d J_Raman=%5d",
                               g_KSymbolTable.count, 1, 1, 2, 2, 0));
  int records = 0;
  while (std::getline(in, line)) {
    const CKSymbol& r = g_KSymbolTable.Record(int(size_t(records++)));
    unsigned j1, j2, j3, g1, g2, g3, n1, n2, n3, im;
    double value;
    ASSERT_EQ(std::sscanf(line.c_str(), "J=%u %u %u G=%u %u %u N=%u %u %u IM=%u %lf", &j1, &j2, &j3, &g1, &g2, &g3, &n1,
                          &n2, &n3, &im, &value),
              11)
        << line;
    EXPECT_EQ(std::make_tuple(j1, g2, n3, im),
              std::make_tuple(unsigned(r.J1), unsigned(r.G2), unsigned(r.N3), unsigned(r.IM)));
    EXPECT_NEAR(value, r.value, 1e-15);
    EXPECT_EQ(line.substr(0, 2), "J=");
    EXPECT_EQ(line.back(), ' ');
  }
  EXPECT_EQ(records, g_KSymbolTable.count);
  // Exact dumps carry the factor text.
  g_bRationalMode = 1;
  BuildAndLoad({1, 1, 1, 1, 0});
  const std::string path = directory_ + "exact.dem";
  ASSERT_EQ(g_KSymbolTable.Dump(path), 1);
  std::ifstream exact(path);
  std::getline(exact, line);
  std::getline(exact, line);
  EXPECT_EQ(line, FormatString("J=%2u %2u %2u G=%1u %1u %1u N=%2u %2u %2u IM=%1u %30.15lf ", 0, 0, 0, 1, 1, 1, 0, 0, 0,
                               0, 1.0) +
                      " + 1");
  EXPECT_EQ(g_KSymbolTable.Dump(directory_ + "missing/x.dem"), 0);
  EXPECT_NE(sink_->Last().find("Can't open file"), std::string::npos);
}

// Loading refuses a table of another group, a truncated file and a file in
// the wrong order, each with "Corrupted tables file" and an empty table.
TEST_F(KSymbolTableTest, LoadRefusesBadFiles) {
  Use("C3v");
  BuildAndLoad({2, 2, 4, 4, 0});
  const std::string path = directory_ + "K_C3v.tbl";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));

  UseGroup("Td");
  g_TablesDir = directory_;
  sink_->Clear();
  EXPECT_EQ(g_KSymbolTable.ReadFile(path), 0);
  EXPECT_EQ(g_KSymbolTable.count, 0);
  EXPECT_EQ(sink_->Last(), "Corrupted tables file '" + path + "'\n");

  UseGroup("C3v");
  g_TablesDir = directory_;
  const std::string truncated = directory_ + "truncated.tbl";
  ASSERT_TRUE(WriteFileAtomically(truncated, std::vector<uint8_t>(bytes.begin(), bytes.end() - 5)));
  sink_->Clear();
  EXPECT_EQ(g_KSymbolTable.ReadFile(truncated), 0);
  EXPECT_EQ(g_KSymbolTable.count, 0);
  EXPECT_NE(sink_->Last().find("Corrupted"), std::string::npos);

  std::vector<uint8_t> swapped = bytes;
  const size_t first = 24 + 1 + 3;  // records after the header and "C3v"
  std::swap_ranges(swapped.begin() + first, swapped.begin() + first + 28, swapped.begin() + first + 28);
  const std::string unsorted = directory_ + "unsorted.tbl";
  ASSERT_TRUE(WriteFileAtomically(unsorted, swapped));
  EXPECT_EQ(g_KSymbolTable.ReadFile(unsorted), 0);

  // The last record with N1 = 200, beyond any multiplicity: still sorted,
  // but no record of a table.
  std::vector<uint8_t> outside = bytes;
  const int16_t N1 = 200;
  std::memcpy(outside.data() + outside.size() - 28 + 12, &N1, sizeof N1);
  const std::string beyond = directory_ + "beyond.tbl";
  ASSERT_TRUE(WriteFileAtomically(beyond, outside));
  sink_->Clear();
  EXPECT_EQ(g_KSymbolTable.ReadFile(beyond), 0);
  EXPECT_EQ(g_KSymbolTable.count, 0);
  EXPECT_EQ(sink_->Last(), "Corrupted tables file '" + beyond + "'\n");

  sink_->Clear();
  EXPECT_EQ(g_KSymbolTable.ReadFile(directory_ + "none.tbl"), 0);
  EXPECT_NE(sink_->Last().find("Not able to open the file"), std::string::npos);
}

// A build that cannot be made leaves no table file.
TEST_F(KSymbolTableTest, RefusedBuildsLeaveNoFile) {
  Use("Td");
  EXPECT_EQ(Build({1, 1, 1, 1, 0}), 0);  // the library is not bound
  EXPECT_FALSE(std::filesystem::exists(directory_ + "K_Td.tbl"));
  g_bRationalMode = 1;
  sink_->Clear();
  EXPECT_EQ(Build({1, 1, 1, 1, 0}), 0);
  EXPECT_EQ(sink_->Last(), "Can't represent KSymbol for Td group in rational form");
  EXPECT_FALSE(std::filesystem::exists(directory_ + "K_r_Td.tbl"));

  Use("D3h");  // no kernel for this group
  g_bRationalMode = 0;
  sink_->Clear();
  EXPECT_EQ(Build({1, 1, 1, 1, 0}), 0);
  EXPECT_EQ(sink_->Last(), "Wrong group name 'D3h'");
  EXPECT_TRUE(std::filesystem::is_empty(directory_));

  Use("C3v");  // exact symbols stop at J1 + J2 + J3 = 98
  g_bRationalMode = 1;
  sink_->Clear();
  EXPECT_EQ(Build({1, 0, 49, 0, 0}), 0);  // 49 + 49 + 1
  EXPECT_NE(sink_->Last().find("J1+J2+J3=99"), std::string::npos) << sink_->Last();
  EXPECT_EQ(Build({0, 0, 49, 0, 0}), 1);

  g_bRationalMode = 0;
  g_TablesDir = directory_ + "missing/";
  sink_->Clear();
  EXPECT_EQ(Build({0, 0, 0, 0, 0}), 0);
  EXPECT_NE(sink_->Last().find("Not able to open the file"), std::string::npos);
}

// The cubic table from the K-symbol library: the values are the library's,
// the symbols follow the IM rule, and lookups in any order agree.
TEST_F(KSymbolTableTest, TdFromTheLibrary) {
  Use("Td");
  BindLibrary();
  BuildAndLoad({0, 0, 0, 0, 0});
  EXPECT_EQ(g_KSymbolTable.count, 1);
  const Limits limits{4, 4, 10, 11, 0};
  BuildAndLoad(limits);
  CheckTableShape(limits, directory_ + "K_Td.tbl");
  EXPECT_EQ(g_KSymbolTable.count, 2897);
  const std::vector<CKSymbol> records = Records();
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const CKSymbol& r) { return r.IM == 1; }), 1474);
  for (int i = 0; i < g_KSymbolTable.count; i += 3) {
    const CKSymbol& r = g_KSymbolTable.Record(int(size_t(i)));
    const LibrarySymbol k = CubicK(r.J1, r.J2, r.J3, r.N1, r.N2, r.N3, r.G1, r.G2, r.G3);
    EXPECT_EQ(k.value, r.value);
    EXPECT_GE(std::fabs(r.value), 1e-12);
  }
  CheckLookups(5);
  // A limit beyond the library's data, the largest J max the calculation
  // carries, is refused.
  EXPECT_EQ(Build({4, 4, 100, 0, 0}), 0);
  EXPECT_NE(sink_->Last().find("is 100, outside 0 to 99"), std::string::npos) << sink_->Last();
}

// Every table whose limits reach the largest J max the calculation carries
// reads back whole, records of the largest J and function index included:
// C3v from the kernels, Td from the library. A limit beyond it is refused
// before any work: no file is written.
TEST_F(KSymbolTableTest, TablesUpToTheLargestJMaxReadBack) {
  const int top = CKSymbolTable::kLargestLimit;
  for (const char* group : {"C3v", "Td"}) {
    Use(group);
    if (std::string(group) == "Td") BindLibrary();
    const std::string path = directory_ + "K_" + group + ".tbl";
    const Limits limits{2, 2, top, top, top};
    BuildAndLoad(limits);
    CheckTableShape(limits, path);
    const std::vector<CKSymbol> records = Records();
    for (int J2 : {top, top - 1, top - 2})
      EXPECT_TRUE(
          std::any_of(records.begin(), records.end(), [&](const CKSymbol& r) { return r.J1 == top && r.J2 == J2; }))
          << group << " " << J2;
    if (std::string(group) == "C3v")
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const CKSymbol& r) { return r.N1 == top; }));

    for (Limits beyond : {Limits{2, 2, top + 1, 0, 0}, Limits{2, 2, 0, top + 1, 0}, Limits{2, 2, 0, 0, top + 1},
                          Limits{2, top + 1, 0, 0, 0}}) {
      std::filesystem::remove(path);
      sink_->Clear();
      EXPECT_EQ(Build(beyond), 0) << group;
      EXPECT_NE(sink_->Last().find(FormatString("is %d, outside 0 to %d", top + 1, top)), std::string::npos)
          << sink_->Last();
      EXPECT_FALSE(std::filesystem::exists(path)) << group;
    }
    ReleaseKSymbolLibrary();
  }
}

// Oh takes the same library for its g irreps; its u irreps have no
// rotational functions.
TEST_F(KSymbolTableTest, OhUsesTheLibraryForGIrreps) {
  Use("Td");
  BindLibrary();
  BuildAndLoad({2, 2, 3, 3, 0});
  const std::vector<CKSymbol> td = Records();
  Use("Oh");
  ASSERT_EQ(g_pCurrentGroup->NumberOfGroup, 0);
  BuildAndLoad({2, 2, 3, 3, 0});
  ASSERT_EQ(size_t(g_KSymbolTable.count), td.size());
  for (size_t i = 0; i < td.size(); ++i) {
    EXPECT_EQ(CompareKSymbols(g_KSymbolTable.Record(int(i)), td[i]), 0);
    EXPECT_EQ(g_KSymbolTable.Record(int(i)).value, td[i].value);
  }
}

}  // namespace
