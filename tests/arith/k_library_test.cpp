// The cubic K-symbol library (libqrv_dll.so) through the program's binding,
// with its committed data: multiplicities against the characters of the
// rotation group O, the symbols against the program's own 3j symbols and
// cubic coupling coefficients (Wigner-Eckart), orthogonality, the column
// exchange phase, closed values and exact references up to J = 99.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "arith/k_symbol_library.h"
#include "arith/point_group_coupling.h"
#include "arith/prime_tables.h"
#include "arith/three_j.h"
#include "group_tables_dir.h"
#include "k_library_support.h"
#include "platform/recording_sink.h"

namespace {

using Complex = std::complex<double>;

constexpr int kDim[6] = {0, 1, 1, 2, 3, 3};
constexpr int kParity[6] = {0, 0, 1, 0, 1, 0};
constexpr int kJmax = 99;

// The functions as the data files describe them, read here independently
// of the library: c(m) = i^p r(m), index m + J.
struct DataFunction {
  int p = 0;
  std::vector<double> r;
};
struct Data {
  std::vector<int> integers;
  std::vector<int32_t> keys;
  std::vector<double> values;
  std::map<std::tuple<int, int, int, int>, DataFunction> functions;  // (J, C, n, s)
};

const Data& CommittedData() {
  static const Data data = [] {
    Data d;
    std::ifstream text(g_ProgramDir + kKSymbolIntegersFile);
    for (int v; text >> v;) d.integers.push_back(v);
    std::ifstream binary(g_ProgramDir + kKSymbolRecordsFile, std::ios::binary);
    char record[12];
    while (binary.read(record, sizeof record)) {
      int32_t key;
      double value;
      std::memcpy(&key, record, 4);
      std::memcpy(&value, record + 4, 8);
      d.keys.push_back(key);
      d.values.push_back(value);
    }
    const int jmax = d.integers.at(1);
    const int* offsets = d.integers.data() + 3 + 5 * (jmax + 1);
    const int start[6] = {0, 0, 1, 2, 4, 7};
    for (size_t i = 0; i < d.keys.size(); ++i) {
      const int key = d.keys[i], J = key >> 20, C = (key >> 17) & 7, n = (key >> 11) & 63, s = (key >> 9) & 3,
                m = key & 511;
      DataFunction& f = d.functions[{J, C, n, s}];
      if (f.r.empty()) {
        f.r.assign(static_cast<size_t>(2 * J + 1), 0.0);
        f.p = (J + offsets[start[C] + s - 1]) & 1;
      }
      f.r[static_cast<size_t>(J + m)] = d.values[i];
      f.r[static_cast<size_t>(J - m)] = ((m + f.p) & 1) ? -d.values[i] : d.values[i];
    }
    return d;
  }();
  return data;
}

// S of one component triple from the data and the program's ThreeJ.
Complex ProjectionSum(const int J[3], const int C[3], const int n[3], const int s[3]) {
  const Data& d = CommittedData();
  const DataFunction* f[3];
  for (int k = 0; k < 3; ++k) f[k] = &d.functions.at({J[k], C[k], n[k], s[k]});
  double sum = 0.0;
  for (int m1 = -J[0]; m1 <= J[0]; ++m1)
    for (int m3 = -J[2]; m3 <= J[2]; ++m3) {
      const int m2 = -m1 - m3;
      if (m2 < -J[1] || m2 > J[1]) continue;
      const double product = f[0]->r[size_t(m1 + J[0])] * f[1]->r[size_t(m2 + J[1])] * f[2]->r[size_t(m3 + J[2])];
      if (product != 0.0) sum += product * ThreeJ(J[0], J[1], J[2], m1, m2, m3);
    }
  return std::pow(Complex(0, 1), f[0]->p + f[1]->p + f[2]->p) * sum;
}

// Characters of O on the classes E, 8 C3, 3 C2 (= C4^2), 6 C4, 6 C2', by
// the irreps of Td (an element t acts as the rotation det(t) t).
constexpr int kClassSize[5] = {1, 8, 3, 6, 6};
constexpr double kClassAngle[5] = {0.0, 2 * M_PI / 3, M_PI, M_PI / 2, M_PI};
constexpr int kCharacter[6][5] = {
    {}, {1, 1, 1, 1, 1}, {1, 1, 1, -1, -1}, {2, -1, 2, 0, 0}, {3, 0, -1, 1, -1}, {3, 0, -1, -1, 1}};

int CharacterMultiplicity(int J, int C) {
  double sum = 0.0;
  for (int k = 0; k < 5; ++k) {
    const double theta = kClassAngle[k];
    const double chi = theta == 0.0 ? 2 * J + 1 : std::sin((J + 0.5) * theta) / std::sin(theta / 2);
    sum += kClassSize[k] * chi * kCharacter[C][k];
  }
  return static_cast<int>(std::lround(sum / 24));
}

bool Triad(int G1, int G2, int G3) { return (g_pCurrentGroup->ProductMask(G1, G2) >> (G3 - 1)) & 1; }

class KLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseBuiltKSymbolLibrary();
    ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
  }
  void SetUp() override {
    UseBuiltKSymbolLibrary();
    UseGroup("Td");
    ASSERT_EQ(BindKSymbolLibrary(), 1) << sink_->Last();
  }
  void TearDown() override { ReleaseKSymbolLibrary(); }
  ScopedRecordingSink sink_;
};

TEST_F(KLibraryTest, MultiplicitiesFollowTheCharacters) {
  for (int J = 0; J <= kJmax; ++J) {
    int dimensions = 0;
    for (int C = 1; C <= 5; ++C) {
      EXPECT_EQ(Multiplicity(J, C), CharacterMultiplicity(J, C)) << J << " " << C;
      dimensions += Multiplicity(J, C) * kDim[C];
    }
    EXPECT_EQ(dimensions, 2 * J + 1);
  }
  EXPECT_EQ(Multiplicity(kJmax + 1, 1), 0);
  EXPECT_EQ(Multiplicity(4, 1, 2), 0);  // the convention argument must be 1
  EXPECT_EQ(Multiplicity(4, 6), 0);     // u irreps of Oh have no functions
  EXPECT_EQ(Multiplicity(-1, 1), 0);
}

// The defining test of the conventions: for every symbol with J <= 6, the
// projection sum S(s) of each component triple equals K F(s), with the
// program's 3j symbols and cubic coupling coefficients; a symbol that does
// not vanish is imaginary exactly when J1 + J2 + J3 is odd.
TEST_F(KLibraryTest, ComponentTriplesAgreeWithTheCouplingCoefficients) {
  int nonzero = 0;
  for (int J1 = 0; J1 <= 6; ++J1)
    for (int J2 = 0; J2 <= 6; ++J2)
      for (int J3 = std::abs(J1 - J2); J3 <= std::min(J1 + J2, 6); ++J3)
        for (int G1 = 1; G1 <= 5; ++G1)
          for (int G2 = 1; G2 <= 5; ++G2)
            for (int G3 = 1; G3 <= 5; ++G3)
              for (int N1 = 0; N1 < Multiplicity(J1, G1); ++N1)
                for (int N2 = 0; N2 < Multiplicity(J2, G2); ++N2)
                  for (int N3 = 0; N3 < Multiplicity(J3, G3); ++N3) {
                    const LibrarySymbol k = CubicK(J1, J2, J3, N1, N2, N3, G1, G2, G3);
                    SCOPED_TRACE(testing::Message()
                                 << J1 << J2 << J3 << " G " << G1 << G2 << G3 << " N " << N1 << N2 << N3);
                    ASSERT_EQ(k.status, 1);
                    if (k.value != 0.0) {
                      ++nonzero;
                      EXPECT_EQ(k.im, (J1 + J2 + J3) & 1);
                      EXPECT_TRUE(Triad(G1, G2, G3));
                    }
                    const Complex K = std::pow(Complex(0, 1), k.im) * k.value;
                    const int J[3] = {J1, J2, J3}, C[3] = {G1, G2, G3}, n[3] = {N1, N2, N3};
                    int s[3];
                    for (s[0] = 1; s[0] <= kDim[G1]; ++s[0])
                      for (s[1] = 1; s[1] <= kDim[G2]; ++s[1])
                        for (s[2] = 1; s[2] <= kDim[G3]; ++s[2]) {
                          const Complex S = ProjectionSum(J, C, n, s);
                          EXPECT_LT(std::abs(S - K * ThreeGammaCubic(C, s)), 1e-13);
                        }
                  }
  EXPECT_GT(nonzero, 1000);
}

// Orthogonality of 3j symbols in the symmetrised basis: the sum of K^2 over
// every function (G1 N1) of J1 and (G2 N2) of J2 is dim(G3)/(2 J3 + 1).
TEST_F(KLibraryTest, SumRule) {
  std::vector<std::tuple<int, int, int>> momenta;
  for (int J1 = 0; J1 <= 6; ++J1)
    for (int J2 = 0; J2 <= J1; ++J2)
      for (int J3 = J1 - J2; J3 <= J1 + J2; ++J3) momenta.emplace_back(J1, J2, J3);
  for (int J3 = 0; J3 <= 6; ++J3) momenta.emplace_back(99, 99 - (J3 % 2), J3);
  momenta.emplace_back(60, 50, 99);
  for (const auto& [J1, J2, J3] : momenta)
    for (int G3 = 1; G3 <= 5; ++G3)
      for (int N3 = 0; N3 < Multiplicity(J3, G3); ++N3) {
        double sum = 0.0;
        for (int G1 = 1; G1 <= 5; ++G1)
          for (int G2 = 1; G2 <= 5; ++G2)
            for (int N1 = 0; N1 < Multiplicity(J1, G1); ++N1)
              for (int N2 = 0; N2 < Multiplicity(J2, G2); ++N2)
                sum += std::pow(CubicK(J1, J2, J3, N1, N2, N3, G1, G2, G3).value, 2);
        EXPECT_NEAR(sum, double(kDim[G3]) / (2 * J3 + 1), 1e-12) << J1 << " " << J2 << " " << J3 << " " << G3;
      }
}

// Exchanging two columns multiplies by (-1)^(J1 + J2 + J3 + parities): the
// phase of the K table's lookups.
TEST_F(KLibraryTest, ColumnExchangePhase) {
  for (int J1 = 0; J1 <= 5; ++J1)
    for (int J2 = 0; J2 <= 5; ++J2)
      for (int J3 = std::abs(J1 - J2); J3 <= std::min(J1 + J2, 5); ++J3)
        for (int G1 = 1; G1 <= 5; ++G1)
          for (int G2 = 1; G2 <= 5; ++G2)
            for (int G3 = 1; G3 <= 5; ++G3)
              for (int N1 = 0; N1 < Multiplicity(J1, G1); ++N1)
                for (int N2 = 0; N2 < Multiplicity(J2, G2); ++N2)
                  for (int N3 = 0; N3 < Multiplicity(J3, G3); ++N3) {
                    const double sign = ((J1 + J2 + J3 + kParity[G1] + kParity[G2] + kParity[G3]) & 1) ? -1.0 : 1.0;
                    const LibrarySymbol k = CubicK(J1, J2, J3, N1, N2, N3, G1, G2, G3);
                    const LibrarySymbol x = CubicK(J2, J1, J3, N2, N1, N3, G2, G1, G3);
                    const LibrarySymbol y = CubicK(J3, J2, J1, N3, N2, N1, G3, G2, G1);
                    EXPECT_NEAR(x.value, sign * k.value, 1e-14);
                    EXPECT_NEAR(y.value, sign * k.value, 1e-14);
                    EXPECT_EQ(x.im, k.im);
                  }
}

// K(J J 0; C C A1; n n' 0) = delta(n, n') (-1)^J sqrt(dim C / (2J + 1)),
// the same closed form as the symmetric tops'. And the documented order of
// repeated irreps: K(J J 4; C C A1; n n' 0), proportional to the cubic
// rank-4 tensor, is diagonal and (-1)^J K ascends with n.
TEST_F(KLibraryTest, ClosedValuesAndMultiplicityOrder) {
  for (int J = 0; J <= kJmax; ++J)
    for (int C = 1; C <= 5; ++C)
      for (int n = 0; n < Multiplicity(J, C); ++n)
        for (int n2 = 0; n2 < Multiplicity(J, C); ++n2) {
          const LibrarySymbol k = CubicK(J, J, 0, n, n2, 0, C, C, 1);
          const double expected = n == n2 ? (J % 2 ? -1 : 1) * std::sqrt(kDim[C] / (2.0 * J + 1)) : 0.0;
          EXPECT_NEAR(k.value, expected, 1e-13) << J << " " << C << " " << n << " " << n2;
          EXPECT_EQ(k.im, 0);
        }
  for (int J = 2; J <= 30; ++J)
    for (int C = 1; C <= 5; ++C) {
      double previous = -HUGE_VAL;
      for (int n = 0; n < Multiplicity(J, C); ++n) {
        for (int n2 = 0; n2 < n; ++n2) EXPECT_NEAR(CubicK(J, J, 4, n, n2, 0, C, C, 1).value, 0.0, 1e-13);
        const double diagonal = (J % 2 ? -1 : 1) * CubicK(J, J, 4, n, n, 0, C, C, 1).value;
        EXPECT_GT(diagonal, previous + 1e-6) << J << " " << C << " " << n;
        previous = diagonal;
      }
    }
}

// Symbols up to J = 99, with the third momentum up to 99, against exact 3j
// sums of the committed data (tests/reference/k_symbols_td.py).
TEST_F(KLibraryTest, AgreesWithExactReference) {
  const char* data = std::getenv("PELK_TEST_DATA");
  std::ifstream in(std::string(data ? data : "tests") + "/reference/fixtures/k_symbols_td.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0, largeJ3 = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    int J1, J2, J3, G1, G2, G3, N1, N2, N3, im;
    double value;
    f >> J1 >> J2 >> J3 >> G1 >> G2 >> G3 >> N1 >> N2 >> N3 >> value >> im;
    ASSERT_TRUE(f) << line;
    const LibrarySymbol k = CubicK(J1, J2, J3, N1, N2, N3, G1, G2, G3);
    EXPECT_NEAR(k.value, value, 1e-12) << line;
    if (std::fabs(value) > 1e-9) EXPECT_EQ(k.im, im) << line;
    ++cases;
    largeJ3 += J3 > 40;
  }
  EXPECT_GE(cases, 40);
  EXPECT_GE(largeJ3, 5);
}

TEST_F(KLibraryTest, RefusesIndicesOutsideTheData) {
  EXPECT_EQ(CubicK(100, 100, 0, 0, 0, 0, 1, 1, 1).status, 0);
  EXPECT_EQ(CubicK(4, 4, 0, 0, 0, 0, 1, 1, 1, 2).status, 0);  // convention
  EXPECT_EQ(CubicK(4, 4, 0, 1, 0, 0, 1, 1, 1).status, 0);     // A1 of J = 4 once only
  EXPECT_EQ(CubicK(4, 1, 1, 0, 0, 0, 1, 4, 4).status, 0);     // no triangle
  EXPECT_EQ(CubicK(4, 4, 0, 0, 0, 0, 6, 6, 1).status, 0);     // irreps 1..5 only
  const LibrarySymbol k = CubicK(3, 3, 0, 0, 0, 0, 2, 2, 1);
  EXPECT_EQ(k.status, 1);
  EXPECT_NEAR(k.value, -std::sqrt(1.0 / 7), 1e-15);
}

// Data that do not hang together are refused; so are a missing library or
// data file and a text line that is not a number, with the file named and
// nothing left bound.
TEST_F(KLibraryTest, RefusesBadData) {
  const Data& d = CommittedData();
  const auto load = [](std::vector<int32_t> integers, std::vector<double> values, std::vector<int32_t> keys) {
    const int32_t lines = static_cast<int32_t>(integers.size()), records = static_cast<int32_t>(keys.size());
    return g_KSymbolLibrary.FC_LECTG1(integers.data(), &lines, values.data(), keys.data(), &records);
  };
  const std::vector<int32_t> integers(d.integers.begin(), d.integers.end());
  EXPECT_EQ(load(integers, d.values, d.keys), 1);
  auto wrongVersion = integers;
  wrongVersion[0] = 2;
  EXPECT_EQ(load(wrongVersion, d.values, d.keys), 0);
  auto wrongMultiplicity = integers;
  wrongMultiplicity[3 + 5 * 4] += 1;  // A1 of J = 4
  EXPECT_EQ(load(wrongMultiplicity, d.values, d.keys), 0);
  auto scaled = d.values;
  scaled[0] *= 1.01;  // |0 0> of A1 no longer normalised
  EXPECT_EQ(load(integers, scaled, d.keys), 0);
  auto swapped = d.keys;
  std::swap(swapped[5], swapped[6]);
  EXPECT_EQ(load(integers, d.values, swapped), 0);
  std::vector<int32_t> shortKeys(d.keys.begin(), d.keys.end() - 1);
  std::vector<double> shortValues(d.values.begin(), d.values.end() - 1);
  EXPECT_EQ(load(integers, shortValues, shortKeys), 0);  // record count differs from line 3
  EXPECT_EQ(Multiplicity(0, 1), 0);                      // nothing loaded after a refusal
  ASSERT_EQ(load(integers, d.values, d.keys), 1);
  ReleaseKSymbolLibrary();

  sink_->Clear();
  const std::string library = g_QrvDllPath;
  g_QrvDllPath = library + ".missing";
  EXPECT_EQ(BindKSymbolLibrary(), 0);
  EXPECT_NE(sink_->Last().find(".missing"), std::string::npos) << sink_->Last();
  EXPECT_FALSE(KSymbolLibraryBound());
  g_QrvDllPath = library;

  const std::string directory = testing::TempDir() + "k_library_bad_data/";
  std::filesystem::create_directories(directory + "tables/GTD");
  const std::string programDir = g_ProgramDir;
  g_ProgramDir = directory;
  std::filesystem::remove(directory + kKSymbolRecordsFile);
  { std::ofstream(directory + kKSymbolIntegersFile) << "1\n99\nx\n"; }
  sink_->Clear();
  EXPECT_EQ(BindKSymbolLibrary(), 0);
  EXPECT_NE(sink_->Last().find("Wrong format"), std::string::npos) << sink_->Last();
  { std::ofstream(directory + kKSymbolIntegersFile) << "1\n"; }
  sink_->Clear();
  EXPECT_EQ(BindKSymbolLibrary(), 0);  // the record file is missing
  EXPECT_NE(sink_->Last().find("gjc199.bd"), std::string::npos) << sink_->Last();
  EXPECT_FALSE(KSymbolLibraryBound());
  g_ProgramDir = programDir;
}

// A record file is read as length / 12 records; a partial last record is
// ignored.
TEST_F(KLibraryTest, RecordFileLength) {
  const std::string path = testing::TempDir() + "k_library_records.bd";
  {
    std::ofstream out(path, std::ios::binary);
    const int32_t keys[2] = {5, 7};
    const double values[2] = {0.5, -2.0};
    for (int i = 0; i < 2; ++i) {
      out.write(reinterpret_cast<const char*>(&keys[i]), 4);
      out.write(reinterpret_cast<const char*>(&values[i]), 8);
    }
    out.write("x", 1);  // 25 bytes
  }
  std::vector<int32_t> keys;
  std::vector<double> values;
  ASSERT_TRUE(ReadKSymbolRecords(path, keys, values));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], 7);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_FALSE(ReadKSymbolRecords(path + ".missing", keys, values));
}

}  // namespace
