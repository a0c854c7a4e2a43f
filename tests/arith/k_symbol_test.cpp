#include "arith/k_symbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "arith/group_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "group_tables_dir.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"

namespace {

constexpr int kLargestJ = 6;

int Space(int G) { return g_pCurrentGroup->Irrep(G).Space; }
int ParityOf(int G) { return g_pCurrentGroup->Irrep(G).Parity & 1; }
bool Allowed(int G1, int G2, int G3) { return (g_pCurrentGroup->ProductMask(G1, G2) >> (G3 - 1)) & 1; }
// True when |J, N> has a function of irrep G.
bool HasFunction(int J, int N, int G) {
  double c;
  int p;
  return g_pCurrentGroup->pOrientation(J, N, N, G - 1, 0, &c, &p) != 0;
}

struct Symbol {
  double value = 0.0;
  int im = 0;
  int found = 0;
};

Symbol K(int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3) {
  Symbol k;
  k.found = KSymbolValue(J1, J2, J3, N1, N2, N3, G1, G2, G3, &k.value, &k.im);
  return k;
}

// Calls f(J1, J2, J3, N1, N2, N3, G1, G2, G3) for every index set of
// momenta up to kLargestJ (any order) that closes the triangle.
template <class F>
void ForEachIndexSet(int largest, F f) {
  const int n = g_pCurrentGroup->NumberRepr;
  for (int J1 = 0; J1 <= largest; ++J1)
    for (int J2 = 0; J2 <= largest; ++J2)
      for (int J3 = std::abs(J1 - J2); J3 <= std::min(J1 + J2, largest); ++J3)
        for (int G1 = 1; G1 <= n; ++G1)
          for (int G2 = 1; G2 <= n; ++G2)
            for (int G3 = 1; G3 <= n; ++G3)
              for (int N1 = 0; N1 <= J1; ++N1)
                for (int N2 = 0; N2 <= J2; ++N2)
                  for (int N3 = 0; N3 <= J3; ++N3) f(J1, J2, J3, N1, N2, N3, G1, G2, G3);
}

class KSymbolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
    BuildExactFactorials(100);
  }
  void SetUp() override {
    UseGroup("C3v");
    g_bRationalMode = 0;
  }
  void TearDown() override { g_bRationalMode = 0; }
  ScopedRecordingSink sink_;
};

// Wigner-Eckart: S(s)/F(s) is the same for every component triple with a
// coupling coefficient, and S vanishes where F does; the exact form gives
// the same symbol; a non-zero symbol is imaginary exactly when J1 + J2 + J3
// is odd.
TEST_F(KSymbolTest, ComponentTriplesAgreeAndExactMatchesFloating) {
  int nonzero = 0;
  ForEachIndexSet(kLargestJ, [&](int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3) {
    const Symbol k = K(J1, J2, J3, N1, N2, N3, G1, G2, G3);
    CRepresentDouble exact;
    int exactIm = 0;
    const int exactFound = ExactKSymbol(J1, J2, J3, N1, N2, N3, G1, G2, G3, &exact, &exactIm);
    SCOPED_TRACE(testing::Message() << J1 << J2 << J3 << " N " << N1 << N2 << N3 << " G " << G1 << G2 << G3);
    ASSERT_EQ(exactFound, k.found);
    if (!k.found) {
      EXPECT_EQ(k.value, 0.0);
      return;
    }
    ++nonzero;
    EXPECT_NEAR(exact.ToDouble(), k.value, 1e-14);
    EXPECT_EQ(exactIm, k.im);
    EXPECT_EQ(k.im, (J1 + J2 + J3) & 1);
    const int G[3] = {G1, G2, G3};
    int s[3];
    for (s[0] = 1; s[0] <= Space(G1); ++s[0])
      for (s[1] = 1; s[1] <= Space(G2); ++s[1])
        for (s[2] = 1; s[2] <= Space(G3); ++s[2]) {
          double S;
          int im;
          KSymbolInnerSum(J1, J2, J3, N1, N2, N3, G1, G2, G3, s[0], s[1], s[2], &S, &im);
          const double F = g_pCurrentGroup->pThreeGamma(G, s);
          EXPECT_NEAR(S, k.value * F, 1e-14);
          if (F != 0.0) EXPECT_EQ(im, k.im);
        }
  });
  EXPECT_GT(nonzero, 1000);
  EXPECT_EQ(sink_->Count(), 0u);
}

// Orthogonality of the symmetrised 3j symbols: the sum of K^2 over the
// functions (G1 N1) and (G2 N2) is dim(G3)/(2 J3 + 1) for every function of
// J3, and 0 for a (J3, N3, G3) without a function.
TEST_F(KSymbolTest, SumRule) {
  const int n = g_pCurrentGroup->NumberRepr;
  for (int J1 = 0; J1 <= kLargestJ; ++J1)
    for (int J2 = 0; J2 <= kLargestJ; ++J2)
      for (int J3 = std::abs(J1 - J2); J3 <= J1 + J2; ++J3)
        for (int G3 = 1; G3 <= n; ++G3)
          for (int N3 = 0; N3 <= J3; ++N3) {
            double sum = 0.0;
            for (int G1 = 1; G1 <= n; ++G1)
              for (int G2 = 1; G2 <= n; ++G2)
                for (int N1 = 0; N1 <= J1; ++N1)
                  for (int N2 = 0; N2 <= J2; ++N2) sum += std::pow(K(J1, J2, J3, N1, N2, N3, G1, G2, G3).value, 2);
            const double expected = HasFunction(J3, N3, G3) ? double(Space(G3)) / (2 * J3 + 1) : 0.0;
            EXPECT_NEAR(sum, expected, 1e-13) << J1 << J2 << J3 << " G3 " << G3 << " N3 " << N3;
          }
}

// Exchanging two columns multiplies by (-1)^(J1+J2+J3 + parities), the
// phase that the K table's lookups apply.
TEST_F(KSymbolTest, ColumnExchangePhase) {
  int checked = 0;
  ForEachIndexSet(4, [&](int J1, int J2, int J3, int N1, int N2, int N3, int G1, int G2, int G3) {
    const Symbol k = K(J1, J2, J3, N1, N2, N3, G1, G2, G3);
    const double sign = ((J1 + J2 + J3 + ParityOf(G1) + ParityOf(G2) + ParityOf(G3)) & 1) ? -1.0 : 1.0;
    const Symbol swapped12 = K(J2, J1, J3, N2, N1, N3, G2, G1, G3);
    const Symbol swapped23 = K(J1, J3, J2, N1, N3, N2, G1, G3, G2);
    EXPECT_NEAR(swapped12.value, sign * k.value, 1e-14);
    EXPECT_NEAR(swapped23.value, sign * k.value, 1e-14);
    if (k.found) EXPECT_EQ(swapped12.im, k.im);
    checked += k.found;
  });
  EXPECT_GT(checked, 100);
}

// K(J J 0; G G A1; N N 0) = (-1)^J sqrt(dim G / (2J + 1)) for every function,
// and K(0 0 0; A1 A1 A1; 0 0 0) = 1.
TEST_F(KSymbolTest, ClosedValues) {
  for (int J = 0; J <= 40; ++J)
    for (int G = 1; G <= 3; ++G)
      for (int N = 0; N <= J; ++N) {
        const Symbol k = K(J, J, 0, N, N, 0, G, G, 1);
        const double expected = HasFunction(J, N, G) ? (J % 2 ? -1 : 1) * std::sqrt(Space(G) / (2.0 * J + 1)) : 0.0;
        EXPECT_NEAR(k.value, expected, 1e-14) << J << " " << G << " " << N;
        EXPECT_EQ(k.im, 0);
        EXPECT_EQ(K(J, J, 0, N, N == J ? J - 1 : N + 1, 0, G, G, 1).value, 0.0);
      }
  EXPECT_EQ(K(0, 0, 0, 0, 0, 0, 1, 1, 1).value, 1.0);
}

TEST_F(KSymbolTest, VanishingSymbols) {
  // J1 + J2 + J3 odd with all N = 0: (J1 J2 J3; 0 0 0) = 0.
  EXPECT_EQ(K(2, 1, 0, 0, 0, 0, 1, 1, 1).found, 0);
  EXPECT_EQ(K(3, 2, 2, 0, 0, 0, 2, 1, 2).found, 0);
  // A triad outside the product table (A2 x A2 = A1): no coupling at all.
  ASSERT_FALSE(Allowed(2, 2, 2));
  EXPECT_EQ(K(1, 1, 1, 0, 0, 0, 2, 2, 2).found, 0);
  // Phase bits 0 + 1 + 1 (A1 of J = 2, E of J = 1 twice): real, IM 0.
  const Symbol real = K(2, 1, 1, 0, 1, 1, 1, 3, 3);
  EXPECT_EQ(real.found, 1);
  EXPECT_EQ(real.im, 0);
}

// In floating-point mode a record is ten int16 (J, G, N, IM) and a double;
// in exact mode the exact value replaces the double.
TEST_F(KSymbolTest, RecordArchiveForms) {
  CKSymbol r;
  r.J1 = 5, r.J2 = 4, r.J3 = 1, r.N1 = 1, r.N2 = 2, r.N3 = 0, r.G1 = 3, r.G2 = 2, r.G3 = 3, r.IM = 1;
  r.value = -0.125;
  std::vector<uint8_t> bytes;
  {
    Archive store = Archive::ForStoring(bytes);
    r.Serialize(store);
  }
  ASSERT_EQ(bytes.size(), CKSymbol::kFloatingRecordBytes);
  int16_t fields[10];
  std::memcpy(fields, bytes.data(), sizeof fields);
  const int16_t expected[10] = {5, 4, 1, 3, 2, 3, 1, 2, 0, 1};  // J, G, N, IM
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fields[i], expected[i]) << i;
  CKSymbol back;
  Archive load = Archive::ForLoading(bytes);
  back.Serialize(load);
  EXPECT_EQ(back.value, -0.125);
  EXPECT_EQ(back.N2, 2);

  g_bRationalMode = 1;
  r.exactValue.Set(-3, 7, 2);
  bytes.clear();
  {
    Archive store = Archive::ForStoring(bytes);
    r.Serialize(store);
  }
  EXPECT_GT(bytes.size(), 20u + 8u);
  CKSymbol exactBack;
  Archive exactLoad = Archive::ForLoading(bytes);
  exactBack.Serialize(exactLoad);
  EXPECT_EQ(exactBack.exactValue, r.exactValue);
  EXPECT_EQ(exactBack.IM, 1);
}

}  // namespace
