// Leaf couplings against explicit boson algebra: every coefficient of
// tests/reference/leaf_products.py (products of one-mode leaves expanded on
// the leaves of their normal-ordered product, computed with truncated boson
// matrices), in floating point and exactly, with the tables built here.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arith/g6_table.h"
#include "arith/prime_tables.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/leaf_coupling.h"
#include "operators/table_commands.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

struct Product {
  VibrationalLeaf X, Y;
  std::vector<std::pair<VibrationalLeaf, double>> terms;  // every candidate Z with its coefficient
};

// Products by (group, mode).
using Fixture = std::map<std::pair<std::string, int>, std::vector<Product>>;

const Fixture& ReadFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    std::ifstream in(ReferenceFixture("leaf_products.txt"));
    EXPECT_TRUE(in.good());
    std::string line;
    std::vector<Product>* products = nullptr;
    int g = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string tag;
      s >> tag;
      if (tag == "PRODUCT") {
        std::string group;
        int mode = 0;
        Product p;
        s >> group >> mode >> std::hex >> p.X.first >> p.X.second >> std::dec >> p.X.sym >> std::hex >> p.Y.first >>
            p.Y.second >> std::dec >> p.Y.sym >> g;
        products = &f[{group, mode}];
        products->push_back(p);
      } else if (tag == "Z" && products != nullptr) {
        VibrationalLeaf z;
        double value = 0.0;
        s >> std::hex >> z.first >> z.second >> std::dec >> value;
        z.sym = g;
        products->back().terms.push_back({z, value});
      }
    }
    return f;
  }();
  return fixture;
}

// The 6G, X and Y tables of one mode of the current group, in the current
// mode of arithmetic, as the products read them.
void BuildTables(int mode) {
  ASSERT_EQ(g_G6Table.Build(), 1);
  g_XTable.PowerL = g_XTable.PowerR = 2;
  g_XTable.Max_k = 2;
  g_XTable.m_Repr = {};
  g_XTable.m_Repr[static_cast<size_t>(mode - 1)] = 1;
  ASSERT_EQ(g_XTable.Build(BuilderWordSource()), 1);
  g_YTable.PowerL = 2;
  g_YTable.PowerR = 4;
  g_YTable.m_Repr = g_XTable.m_Repr;
  ASSERT_EQ(g_YTable.Build(BuilderWordSource()), 1);
}

class LeafCouplingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildFactorialTable(FACTORIAL_TABLE, 200);
    BuildPrimeList(2000);
    BuildExactFactorials(100);
  }
  void TearDown() override {
    g_G6Table.Free();
    g_XTable.Free();
    g_YTable.Free();
    FreeExactFactorials();
    FreePrimeList();
    FreeFactorialTable(FACTORIAL_TABLE);
  }
  ScratchTablesDir dir_;
  ScopedRecordingSink sink_;
};

TEST_F(LeafCouplingTest, ProductsOfOneModeLeavesMatchBosonAlgebra) {
  ASSERT_EQ(ReadFixture().size(), 5u);
  for (const auto& [key, products] : ReadFixture()) {
    const auto& [group, mode] = key;
    CurrentGroup current(group.c_str());
    for (int exact : {0, 1}) {
      g_bRationalMode = exact;
      BuildTables(mode);
      int nonZero = 0;
      for (const Product& p : products) {
        for (const auto& [Z, expected] : p.terms) {
          double value = 0.0;
          CRepresentDouble exactValue;
          const int result =
              exact ? VibrationalCouplingExact(p.X, p.Y, Z, exactValue) : VibrationalCoupling(p.X, p.Y, Z, value);
          if (exact) value = exactValue.ToDouble();
          ASSERT_EQ(result, 1);
          EXPECT_NEAR(value, expected, 1e-10)
              << group << " mode " << mode << (exact ? " exact " : " ") << std::hex << p.X.first << " " << p.X.second
              << std::dec << " " << p.X.sym << " x " << std::hex << p.Y.first << " " << p.Y.second << std::dec << " "
              << p.Y.sym << " -> " << std::hex << Z.first << " " << Z.second << std::dec << " " << Z.sym;
          nonZero += expected != 0.0;
        }
      }
      EXPECT_GT(nonZero, 40) << group << " mode " << mode;
    }
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

// Contraction counts decide first; a consistent triple without an X entry
// is a zero; a lookup beyond the X table is reported and marked failed.
TEST_F(LeafCouplingTest, ContractionCountsAndMissingEntries) {
  CurrentGroup group("C3v");
  auto leaf = [](unsigned p, unsigned q) {
    return VibrationalLeaf{PackVibWord({1, 1, 1, p, 0, 0, 0, 0}), PackVibWord({1, 1, 1, q, 0, 0, 0, 0}), 1};
  };
  struct Case {
    VibrationalLeaf X, Y, Z;
    int result;
    double value;
  } cases[] = {
      {leaf(1, 0), leaf(0, 1), leaf(1, 1), 1, 1.0},  // a+ a
      {leaf(0, 1), leaf(1, 0), leaf(0, 0), 1, 1.0},  // a a+ = a+ a + 1
      {leaf(1, 0), leaf(0, 1), leaf(0, 0), 1, 0.0},  // a+ a holds no constant
      {leaf(1, 0), leaf(1, 0), leaf(1, 0), 0, 0.0},  // counts 1 and 0 disagree
      {leaf(0, 0), leaf(0, 0), leaf(1, 1), 0, 0.0},  // count -1
  };
  for (int exact : {0, 1}) {
    g_bRationalMode = exact;
    BuildTables(1);
    for (const Case& c : cases) {
      double value = -1.0;
      CRepresentDouble exactValue;
      exactValue.Set(7, 1, 1);
      const int result =
          exact ? VibrationalCouplingExact(c.X, c.Y, c.Z, exactValue) : VibrationalCoupling(c.X, c.Y, c.Z, value);
      if (exact) value = exactValue.ToDouble();
      EXPECT_EQ(result, c.result);
      EXPECT_NEAR(value, c.value, 1e-12);
    }
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
  EXPECT_FALSE(g_XTable.LookupFailed());
  CRepresentDouble value;
  value.Set(7, 1, 1);
  EXPECT_EQ(VibrationalCouplingExact(leaf(0, 3), leaf(3, 0), leaf(0, 0), value), 1);
  EXPECT_TRUE(value.IsZero());
  EXPECT_TRUE(g_XTable.LookupFailed());
  EXPECT_EQ(sink_->Count(), 1u);
}

}  // namespace
