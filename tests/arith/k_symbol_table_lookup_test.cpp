// The lookups of the K table through its packed keys, and the load that a
// calculation makes once for all its steps.
#include <gtest/gtest.h>

#include <array>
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

}  // namespace
