// The lookups of the K table through its packed keys, and the load that a
// calculation makes once for all its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <utility>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "group_tables_dir.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/recording_sink.h"

namespace {

uint32_t Word(int J, int K, int GR, int N) {
  return (uint32_t(J) & 0x3FF) | ((uint32_t(K) & 0x3FF) << 10) | (uint32_t(GR) << 20) | (uint32_t(N) << 24);
}

class KSymbolLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bRationalMode = 0;
    ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
    directory_ = testing::TempDir() + "k_lookup_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    UseGroup("C3v");
    g_TablesDir = directory_;
  }
  void TearDown() override {
    g_KSymbolTable.Free();
    CKSymbolTable::ClearLookupFailure();
  }
  int Build(int ham, int matr, int dip) {
    CKSymbolTable t;
    t.J_Ham = ham, t.J_Commut = 2, t.J_Matr = matr, t.J_Dip = dip;
    return t.Build();
  }
  std::string directory_;
  ScopedRecordingSink sink_;
};

TEST(KSymbolPackedKey, OrdersAsTheRecordComparison) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> J(0, 99), G(1, 15), N(0, 100);
  auto record = [&] {
    CKSymbol r;
    r.J1 = int16_t(J(random)), r.J2 = int16_t(J(random) % 3), r.J3 = int16_t(J(random) % 2);
    r.G1 = int16_t(G(random) % 3 + 1), r.G2 = int16_t(G(random)), r.G3 = int16_t(G(random) % 2 + 1);
    r.N1 = int16_t(N(random) % 3), r.N2 = int16_t(N(random)), r.N3 = int16_t(N(random) % 2);
    return r;
  };
  auto key = [](const CKSymbol& r) {
    const int fields[9] = {r.J1, r.J2, r.J3, r.G1, r.G2, r.G3, r.N1, r.N2, r.N3};
    uint64_t k = 0;
    EXPECT_TRUE(CKSymbolTable::PackedKey(fields, k));
    return k;
  };
  for (int i = 0; i < 20000; ++i) {
    const CKSymbol a = record(), b = record();
    const int compared = CompareKSymbols(a, b);
    EXPECT_EQ(compared < 0, key(a) < key(b));
    EXPECT_EQ(compared == 0, key(a) == key(b));
  }
  const int outside[][9] = {{128, 0, 0, 1, 1, 1, 0, 0, 0}, {1, 0, 0, 16, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 1, -1, 0, 0}};
  for (const auto& fields : outside) {
    uint64_t k = 0;
    EXPECT_FALSE(CKSymbolTable::PackedKey(fields, k));
  }
}

// Every lookup of three words (present, absent, in any order) gives what a
// search of the records gives, with the sign of the permutation.
TEST_F(KSymbolLookupTest, LookupsFindWhatTheRecordsHold) {
  ASSERT_EQ(Build(4, 8, 9), 1) << sink_->Last();
  ASSERT_EQ(g_KSymbolTable.Load(), 1) << sink_->Last();
  ASSERT_EQ(g_KSymbolTable.keys.size(), static_cast<size_t>(g_KSymbolTable.count));
  EXPECT_TRUE(g_KSymbolTable.exactValues.empty());
  std::map<std::array<int, 9>, CKSymbol> records;
  for (int i = 0; i < g_KSymbolTable.count; ++i) {
    const CKSymbol r = g_KSymbolTable.Record(i);
    records[{r.J1, r.J2, r.J3, r.G1, r.G2, r.G3, r.N1, r.N2, r.N3}] = r;
  }
  // The stored order of three (J, G, N): descending, with the parity of the
  // exchanges that sort them.
  auto canonical = [](std::array<std::array<int, 3>, 3> w, int& odd) {
    odd = 0;
    for (auto [x, y] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}})
      if (w[size_t(x)] < w[size_t(y)]) std::swap(w[size_t(x)], w[size_t(y)]), odd ^= 1;
    return std::array<int, 9>{w[0][0], w[1][0], w[2][0], w[0][1], w[1][1], w[2][1], w[0][2], w[1][2], w[2][2]};
  };
  auto parity = [](int G) { return g_pCurrentGroup->Irrep(G).Parity & 1; };
  int present = 0, compared = 0;
  for (int J1 = 0; J1 <= 8; ++J1)
    for (int J2 = std::max(0, J1 - 1); J2 <= J1; ++J2)
      for (int J3 = 0; J3 <= std::min(J2, 4); ++J3)
        for (int G1 = 1; G1 <= 3; ++G1)
          for (int G3 = 1; G3 <= 3; ++G3)
            for (int N1 = 0; N1 <= J1 / 3 + 1; ++N1) {
              const std::array<int, 3> A{J1, G1, N1}, B{J2, 1, 0}, C{J3, G3, 0};
              const int L = J1 + J2 + J3 + parity(G1) + parity(1) + parity(G3);
              for (const auto& order : {std::array{A, B, C}, std::array{C, A, B}, std::array{B, A, C}}) {
                uint32_t words[3];
                for (int k = 0; k < 3; ++k) {
                  const auto& f = order[size_t(k)];
                  words[k] = Word(f[0], f[0], f[1], f[2]);
                }
                int odd = 0;
                const auto held = records.find(canonical(order, odd));
                double value = 0.0;
                int im = -1;
                const int found = CKSymbolTable::Find(&words[0], &words[1], &words[2], &value, &im);
                ASSERT_EQ(found, held != records.end() ? 1 : 0) << J1 << ' ' << J2 << ' ' << J3;
                if (found) {
                  EXPECT_EQ(value, (odd & L) ? -held->second.value : held->second.value);
                  EXPECT_EQ(im, held->second.IM);
                }
                present += found;
                ++compared;
              }
            }
  EXPECT_GT(present, 20);
  EXPECT_GT(compared - present, 100);
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
}

// LoadOnce keeps a table whose file is unchanged, and reads it again when
// the file changed or the table was freed.
TEST_F(KSymbolLookupTest, LoadOnceReadsTheFileOnlyWhenItChanged) {
  ASSERT_EQ(Build(4, 8, 9), 1);
  ASSERT_EQ(g_KSymbolTable.LoadOnce(), 1);
  const int count = g_KSymbolTable.count;
  g_KSymbolTable.values[0] = 1234.5;  // a mark that a new read would clear
  ASSERT_EQ(g_KSymbolTable.LoadOnce(), 1);
  EXPECT_EQ(g_KSymbolTable.values[0], 1234.5);

  ASSERT_EQ(Build(4, 10, 11), 1);
  ASSERT_EQ(g_KSymbolTable.LoadOnce(), 1);
  EXPECT_EQ(g_KSymbolTable.J_Matr, 10);
  EXPECT_GT(g_KSymbolTable.count, count);
  EXPECT_NE(g_KSymbolTable.values[0], 1234.5);

  g_KSymbolTable.Free();
  ASSERT_EQ(g_KSymbolTable.LoadOnce(), 1);
  EXPECT_EQ(g_KSymbolTable.J_Matr, 10);

  std::filesystem::remove(CKSymbolTable::TablePath("C3v"));
  EXPECT_EQ(g_KSymbolTable.LoadOnce(), 0);
  EXPECT_EQ(g_KSymbolTable.count, 0);
}

// A load up to a J keeps the records of J1 up to it (the prefix of the
// file) on any thread count, and a lookup beyond it fails with its message
// instead of finding no symbol; LoadOnce reads again only for a larger J.
TEST_F(KSymbolLookupTest, LoadUpToAJKeepsItsRecordsAndRefusesBeyond) {
  ASSERT_EQ(Build(4, 10, 11), 1) << sink_->Last();
  ASSERT_EQ(g_KSymbolTable.Load(), 1);
  std::vector<uint64_t> upToSix;
  for (int i = 0; i < g_KSymbolTable.count; ++i)
    if (g_KSymbolTable.Record(i).J1 <= 6) upToSix.push_back(g_KSymbolTable.keys[static_cast<size_t>(i)]);
  ASSERT_GT(upToSix.size(), 0u);
  ASSERT_LT(upToSix.size(), static_cast<size_t>(g_KSymbolTable.count));
  const CKSymbol beyond = g_KSymbolTable.Record(g_KSymbolTable.count - 1);
  ASSERT_GT(beyond.J1, 6);
  for (int threads : {1, 4}) {
    g_KSymbolTable.Free();
    ASSERT_EQ(g_KSymbolTable.LoadOnce(threads, 6), 1);
    EXPECT_EQ(std::vector<uint64_t>(g_KSymbolTable.keys.begin(), g_KSymbolTable.keys.begin() + g_KSymbolTable.count),
              upToSix);
    EXPECT_EQ(g_KSymbolTable.J_Matr, 6);
  }
  const uint32_t words[3] = {Word(beyond.J1, beyond.J1, beyond.G1, beyond.N1),
                             Word(beyond.J2, beyond.J2, beyond.G2, beyond.N2),
                             Word(beyond.J3, beyond.J3, beyond.G3, beyond.N3)};
  double value = 0.0;
  int im = 0;
  sink_->Clear();
  EXPECT_EQ(CKSymbolTable::Find(&words[0], &words[1], &words[2], &value, &im), 0);
  EXPECT_TRUE(CKSymbolTable::LookupFailed());
  EXPECT_NE(sink_->Last().find("not found"), std::string::npos) << sink_->Last();

  g_KSymbolTable.values[0] = 1234.5;  // a mark that a new read would clear
  ASSERT_EQ(g_KSymbolTable.LoadOnce(1, 5), 1);
  EXPECT_EQ(g_KSymbolTable.values[0], 1234.5);
  ASSERT_EQ(g_KSymbolTable.LoadOnce(1, 20), 1);
  EXPECT_NE(g_KSymbolTable.values[0], 1234.5);
  EXPECT_EQ(g_KSymbolTable.J_Matr, 10);
  ASSERT_EQ(CKSymbolTable::Find(&words[0], &words[1], &words[2], &value, &im), 1);
  EXPECT_EQ(value, beyond.value);
}

// A table of several load blocks, read on one thread and on four: the same
// records, and every search through the index (keys present, their
// neighbours, other irreps and functions, triples beyond the table or out
// of order) gives what a binary search over every key gives.
TEST_F(KSymbolLookupTest, IndexedSearchesAgreeWithASearchOfEveryKey) {
  ASSERT_EQ(Build(8, 36, 36), 1) << sink_->Last();
  ASSERT_EQ(g_KSymbolTable.Load(1), 1) << sink_->Last();
  ASSERT_GT(g_KSymbolTable.count, 2 << 16);
  const auto keys = g_KSymbolTable.keys;
  const auto ims = g_KSymbolTable.ims;
  const auto values = g_KSymbolTable.values;
  ASSERT_EQ(g_KSymbolTable.Load(4), 1);
  EXPECT_TRUE(g_KSymbolTable.keys == keys);
  EXPECT_TRUE(g_KSymbolTable.ims == ims);
  EXPECT_TRUE(g_KSymbolTable.values == values);

  auto plain = [&](uint64_t key) -> ptrdiff_t {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? at - keys.begin() : -1;
  };
  auto withField = [](uint64_t key, int shift, int bits, uint64_t value) {
    const uint64_t mask = ((uint64_t{1} << bits) - 1) << shift;
    return (key & ~mask) | (value << shift & mask);
  };
  int absent = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t key = keys[i];
    ASSERT_EQ(g_KSymbolTable.Search(key), ptrdiff_t(i));
    const uint64_t probes[] = {key - 1,
                               key + 1,
                               withField(key, 0, 7, 127),                     // N3
                               withField(key, 14, 7, (key >> 14 & 127) + 1),  // N1
                               withField(key, 21, 4, 15),                     // G3
                               withField(key, 29, 4, (key >> 29 & 15) ^ 1),   // G1
                               withField(key, 33, 7, 9),                      // J3 beyond J_Ham
                               withField(key, 47, 7, 60),                     // J1 beyond the table
                               withField(key, 40, 7, 127),                    // J2 > J1
                               withField(key, 47, 7, 0)};
    for (const uint64_t probe : probes) {
      ASSERT_EQ(g_KSymbolTable.Search(probe), plain(probe)) << i << ' ' << probe;
      absent += plain(probe) < 0;
    }
  }
  EXPECT_GT(absent, 1000);
  EXPECT_EQ(g_KSymbolTable.Search(0), plain(0));
  EXPECT_EQ(g_KSymbolTable.Search(~uint64_t{0}), -1);
}

// Records whose triples are not descending (J2 > J1) are loaded and found
// without the index.
TEST_F(KSymbolLookupTest, RecordsOutsideTheIndexAreSearchedInFull) {
  CKSymbolTable made;
  made.groupName = "C3v";
  for (const auto& f : std::vector<std::array<int, 9>>{{0, 0, 0, 1, 1, 1, 0, 0, 0},
                                                       {1, 2, 0, 1, 1, 1, 0, 0, 0},
                                                       {2, 2, 1, 2, 1, 2, 1, 0, 0},
                                                       {3, 1, 2, 1, 1, 1, 0, 0, 0}}) {
    uint64_t key = 0;
    ASSERT_TRUE(CKSymbolTable::PackedKey(f.data(), key));
    made.keys.push_back(key);
    made.ims.push_back(int16_t(made.count & 1));
    made.values.push_back(0.5 + made.count++);
  }
  std::vector<uint8_t> bytes;
  Archive archive = Archive::ForStoring(bytes);
  made.Serialize(archive);
  const std::string path = directory_ + "made.tbl";
  ASSERT_TRUE(WriteFileAtomically(path, bytes));
  for (int threads : {1, 3}) {
    ASSERT_EQ(g_KSymbolTable.ReadFile(path, threads), 1) << sink_->Last();
    for (int i = 0; i < made.count; ++i) {
      EXPECT_EQ(g_KSymbolTable.Search(made.keys[size_t(i)]), i);
      EXPECT_EQ(g_KSymbolTable.Search(made.keys[size_t(i)] + 1), -1);
    }
    EXPECT_EQ(g_KSymbolTable.values[3], 3.5);
  }
}

class InterruptAlways : public CalculationProgress {
 public:
  int CheckInterrupt() override { return 1; }
};

// Interrupts at the first poll after the load has begun to read records,
// and at every later one.
class InterruptWhileReading : public CalculationProgress {
 public:
  int CheckInterrupt() override {
    interrupted_ = interrupted_ || !g_KSymbolTable.keys.empty();
    return interrupted_ ? 1 : 0;
  }

 private:
  bool interrupted_ = false;
};

// A damaged table of several load blocks is refused whatever the thread
// count, with "Corrupted tables file" and an empty table; a load
// interrupted before its first record or between two blocks of records
// fails without a message.
TEST_F(KSymbolLookupTest, DamagedTablesAreRefusedAtAnyThreadCount) {
  ASSERT_EQ(Build(8, 36, 36), 1) << sink_->Last();
  const std::string path = CKSymbolTable::TablePath("C3v");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  constexpr size_t kHeader = 24 + 1 + 3, kRecord = 28;
  const size_t records = (bytes.size() - kHeader) / kRecord;
  ASSERT_GT(records, 2 << 16);
  auto record = [&](std::vector<uint8_t>& b, size_t i) { return b.data() + kHeader + i * kRecord; };

  std::map<std::string, std::vector<uint8_t>> damaged;
  damaged["short"].assign(bytes.begin(), bytes.end() - 30);
  damaged["trailing"] = bytes;
  damaged["trailing"].push_back(0);
  damaged["outside"] = bytes;
  const int16_t N2 = 128;
  std::memcpy(record(damaged["outside"], 2 * 4096 + 17) + 14, &N2, sizeof N2);
  damaged["unsorted"] = bytes;  // two records swapped across a block boundary
  std::swap_ranges(record(damaged["unsorted"], 4095), record(damaged["unsorted"], 4096),
                   record(damaged["unsorted"], 4096));
  damaged["repeated"] = bytes;
  std::memcpy(record(damaged["repeated"], records - 1), record(damaged["repeated"], records - 2), kRecord);
  // The first record again where a group of one (J1 J2 J3 G1 G2 G3) starts
  // at or after the middle, which is where two threads split the keys to
  // index them: only the keys on either side of the split are out of order.
  size_t middle = records / 2;
  while (std::memcmp(record(bytes, middle - 1), record(bytes, middle), 12) == 0) ++middle;
  damaged["unsorted-middle"] = bytes;
  std::memcpy(record(damaged["unsorted-middle"], middle), record(damaged["unsorted-middle"], 0), kRecord);
  for (int threads : {1, 2, 4})
    for (const auto& [name, content] : damaged) {
      const std::string file = directory_ + name + ".tbl";
      ASSERT_TRUE(WriteFileAtomically(file, content));
      sink_->Clear();
      EXPECT_EQ(g_KSymbolTable.ReadFile(file, threads), 0) << name;
      EXPECT_EQ(g_KSymbolTable.count, 0) << name;
      EXPECT_TRUE(g_KSymbolTable.keys.empty()) << name;
      EXPECT_EQ(sink_->Last(), "Corrupted tables file '" + file + "'\n") << name;
    }

  InterruptAlways interrupt;
  for (int threads : {1, 4}) {
    ScopedCalculationProgress scoped(&interrupt);
    sink_->Clear();
    EXPECT_EQ(g_KSymbolTable.Load(threads), 0);
    EXPECT_EQ(g_KSymbolTable.count, 0);
    EXPECT_TRUE(sink_->Texts().empty());
  }
  {
    // One thread: every block after the first is taken by the polling one.
    InterruptWhileReading between;
    ScopedCalculationProgress scoped(&between);
    sink_->Clear();
    EXPECT_EQ(g_KSymbolTable.Load(1), 0);
    EXPECT_EQ(g_KSymbolTable.count, 0);
    EXPECT_TRUE(g_KSymbolTable.keys.empty());
    EXPECT_TRUE(sink_->Texts().empty());
  }
  EXPECT_EQ(g_KSymbolTable.Load(4), 1);
  EXPECT_EQ(size_t(g_KSymbolTable.count), records);
}

}  // namespace
