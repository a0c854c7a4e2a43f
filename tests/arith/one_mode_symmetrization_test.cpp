#include "arith/one_mode_symmetrization.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "arith/prime_tables.h"
#include "group_tables_dir.h"

namespace {

using Complex = std::complex<double>;
using Monomial = std::array<int, 3>;  // quanta of the mode's components
using Poly = std::map<Monomial, Complex>;
using Matrix = std::vector<Complex>;  // row-major

VIB_WORD Word(unsigned mode, unsigned sym, unsigned q1, unsigned q2 = 0, unsigned q3 = 0, unsigned l = 0,
              unsigned shift = 0) {
  return PackVibWord({1, mode, sym, q1, q2, q3, l, shift});
}

double Factorial(int n) { return std::tgamma(n + 1.0); }

// Matrices of every irrep of a group, D[b][a] the coefficient of component b
// in the image of component a, one set per group element.
struct GroupMatrices {
  std::vector<int> dims;
  std::vector<std::vector<Matrix>> elements;  // [element][irrep - 1]
};

std::map<std::string, GroupMatrices> ReadIrrepMatrices() {
  const char* data = std::getenv("PELK_TEST_DATA");
  std::ifstream in(std::string(data != nullptr ? data : "tests") + "/reference/fixtures/irrep_matrices.txt");
  std::map<std::string, GroupMatrices> groups;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    std::string tag, name;
    int order = 0, count = 0;
    head >> tag >> name >> order >> count;
    if (tag != "group") continue;
    GroupMatrices& g = groups[name];
    g.dims.resize(count);
    for (int& d : g.dims) head >> d;
    for (int e = 0; e < order && std::getline(in, line); ++e) {
      std::istringstream values(line);
      std::vector<Matrix>& element = g.elements.emplace_back();
      for (int d : g.dims) {
        Matrix& m = element.emplace_back(d * d);
        for (Complex& x : m) {
          double v = 0;
          values >> v;
          x = v;
        }
      }
    }
  }
  return groups;
}

// Class and cyclic shift of a sorted partition x >= y >= z of a mode of
// dimension `space`, as the operator-set builder gives them to its words.
bool PartitionClass(int space, int x, int y, int z, int& d, int& shift) {
  shift = 0;
  if (space == 1) {
    if (y != 0 || z != 0) return false;
    d = x % 2;
    return true;
  }
  if (space == 2) {
    if (z != 0) return false;
    d = x == y ? 0 : (x - y) % 6 + 1;
    return true;
  }
  const int equal = (x == y) + (y == z) + (z == x);
  const int odd = x % 2 + y % 2 + z % 2;
  const std::map<int, int> classes = {{0, 6},  {1, 7},  {2, 8},  {3, 9},  {10, 2},
                                      {11, 3}, {12, 4}, {13, 5}, {30, 0}, {33, 1}};
  d = classes.at(10 * equal + odd);
  if (z == x)
    shift = 2;
  else if (y == z)
    shift = 0;
  else if (x == y)
    shift = 1;
  else if (odd != 0 && odd != 3)
    shift = z % 2 == x % 2 ? 2 : (y % 2 == z % 2 ? 0 : 1);
  return true;
}

// Components of a word's state as polynomials in the creation operators of
// the mode's components, from the direct coefficients.
std::vector<Poly> StateComponents(VIB_WORD word, int space) {
  QuantaPermutations records;
  const int distinct = EnumerateQuantaPermutations(word, records);
  std::vector<Poly> components(space);
  for (int a = 1; a <= space; ++a) {
    for (int m = 0; m < distinct; ++m) {
      int imaginary = 0;
      double value = 0;
      if (!SymmetrizationCoefficient(word, a, records[m], imaginary, value)) continue;
      const Monomial mono = {records[m].quanta[0], records[m].quanta[1], records[m].quanta[2]};
      components[a - 1][mono] += imaginary ? Complex(0, value) : Complex(value, 0);
    }
  }
  return components;
}

// Fock inner product: sum over quanta of conj(p) q n1! n2! n3!.
Complex Inner(const Poly& p, const Poly& q) {
  Complex sum = 0;
  for (const auto& [mono, c] : p) {
    const auto it = q.find(mono);
    if (it != q.end()) sum += std::conj(c) * it->second * Factorial(mono[0]) * Factorial(mono[1]) * Factorial(mono[2]);
  }
  return sum;
}

double Distance(const Poly& p, const Poly& q) {
  double worst = 0;
  for (const auto& [mono, c] : p) worst = std::max(worst, std::abs(c - (q.count(mono) ? q.at(mono) : Complex(0))));
  for (const auto& [mono, c] : q) worst = std::max(worst, std::abs(c - (p.count(mono) ? p.at(mono) : Complex(0))));
  return worst;
}

// The action of one group element on polynomials in the mode's creation
// operators, each operator v_j going to sum_k M[k][j] v_k.
class PolynomialAction {
 public:
  PolynomialAction(const Matrix& m, int space) : m_(m), space_(space) {}

  Poly Apply(const Poly& p) {
    Poly result;
    for (const auto& [mono, c] : p)
      for (const auto& [image, d] : Image(mono)) result[image] += c * d;
    return result;
  }

 private:
  const Poly& Image(const Monomial& mono) {
    const auto cached = images_.find(mono);
    if (cached != images_.end()) return cached->second;
    Poly image;
    int j = 0;
    while (j < 3 && mono[j] == 0) ++j;
    if (j == 3) {
      image[{0, 0, 0}] = 1;
    } else {
      Monomial lower = mono;
      --lower[j];
      for (const auto& [low, c] : Image(lower)) {
        for (int k = 0; k < space_; ++k) {
          Monomial up = low;
          ++up[k];
          image[up] += c * m_[k * space_ + j];
        }
      }
    }
    return images_[mono] = image;
  }

  Matrix m_;
  int space_;
  std::map<Monomial, Poly> images_;
};

Matrix Multiply(const Matrix& a, const Matrix& b, int n) {
  Matrix c(n * n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) c[i * n + j] += a[i * n + k] * b[k * n + j];
  return c;
}

Matrix Adjoint(const Matrix& a, int n) {
  Matrix c(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) c[i * n + j] = std::conj(a[j * n + i]);
  return c;
}

class OneModeSymmetrizationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildFactorialTable(FACTORIAL_TABLE, 1000);
    BuildExactFactorials(100);
    matrices_ = new std::map<std::string, GroupMatrices>(ReadIrrepMatrices());
  }
  static void TearDownTestSuite() {
    FreeFactorialTable(FACTORIAL_TABLE);
    FreeExactFactorials();
    FreeGroupTable(Group);
    g_pCurrentGroup = &Group;
    delete matrices_;
  }

  static std::map<std::string, GroupMatrices>* matrices_;
};
std::map<std::string, GroupMatrices>* OneModeSymmetrizationTest::matrices_ = nullptr;

TEST_F(OneModeSymmetrizationTest, PermutationRecords) {
  UseGroup("Td");
  QuantaPermutations r;
  EXPECT_EQ(EnumerateQuantaPermutations(Word(1, 1, 4), r), 1);
  EXPECT_EQ(r[0].number, 1);
  EXPECT_EQ(r[0].quanta[0], 4);
  EXPECT_EQ(EnumerateQuantaPermutations(Word(3, 3, 3, 1), r), 2);
  EXPECT_EQ((std::array{r[1].quanta[0], r[1].quanta[1], r[1].number}), (std::array{1, 3, 2}));
  EXPECT_EQ(EnumerateQuantaPermutations(Word(3, 1, 2, 2), r), 1);
  // Dimension 3: quantum i goes to place (shift + i) mod 3 of (f, h, g).
  EXPECT_EQ(EnumerateQuantaPermutations(Word(5, 5, 3, 2, 1, 0, 1), r), 6);
  const int expected[6][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}, {1, 2, 3}, {3, 1, 2}, {2, 3, 1}};
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(r[m].number, m + 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[m].quanta[i], expected[m][i]) << m;
  }
  EXPECT_EQ(EnumerateQuantaPermutations(Word(5, 1, 2, 2, 2), r), 1);
  EXPECT_EQ(EnumerateQuantaPermutations(Word(5, 1, 2, 2, 1, 0, 1), r), 3);
  EXPECT_EQ(EnumerateQuantaPermutations(Word(9, 1, 1), r), 0);  // no such mode irrep
}

// The cases the coefficients single out, with values worked out by hand.
TEST_F(OneModeSymmetrizationTest, CoefficientsOfSpecialWords) {
  UseGroup("Td");
  struct Case {
    VIB_WORD word;
    int component, record;
    int enters, imaginary;
    double value;
  };
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r6 = std::sqrt(6.0);
  const Case cases[] = {
      // Non-degenerate mode: record 1, component 1 only, 1/sqrt(q1!).
      {Word(1, 1, 3), 1, 1, 1, 0, 1 / r6},
      {Word(1, 1, 3), 2, 1, 0, 0, 0},
      // Doubly degenerate, q1 = q2: only the A1 state, component 1.
      {Word(3, 1, 2, 2), 1, 1, 1, 0, 0.5},
      {Word(3, 3, 2, 2), 1, 1, 0, 0, 0},
      {Word(3, 1, 2, 2), 2, 1, 0, 0, 0},
      // q1 < q2: the difference wraps as an unsigned 32-bit number, giving
      // the residues 0 (mod 3) and 3 (mod 6).
      {Word(3, 1, 0, 1), 1, 1, 1, 0, -1 / r2},
      {Word(3, 3, 0, 1), 1, 1, 0, 0, 0},
      // Doubly degenerate, E state: component 2 is imaginary, record 1
      // negated; (2,1): residues 1 and 1.
      {Word(3, 3, 2, 1), 1, 2, 1, 0, 1 / r2 / r2},
      {Word(3, 3, 2, 1), 2, 1, 1, 1, -1 / r2 / r2},
      {Word(3, 3, 2, 1), 2, 2, 1, 1, 1 / r2 / r2},
      // A2 state (L = 1) of (3,0): imaginary, residue 3.
      {Word(3, 2, 3, 0, 0, 1), 1, 1, 1, 1, -1 / r2 / r6},
      // Triply degenerate, q1 = q2 = q3, one-dimensional state: +-1 without c3.
      {Word(5, 1, 1, 1, 1), 1, 1, 1, 0, 1},
      {Word(5, 2, 1, 1, 1, 1), 1, 4, 1, 0, -1},
      // Three different quanta: c3 c2 = 1/sqrt(6), before the root of 2! 1! 0!.
      {Word(5, 1, 2, 1, 0), 1, 5, 1, 0, 1 / r6 / r2},
      {Word(5, 2, 2, 1, 0, 1), 1, 5, 1, 0, -1 / r6 / r2},
      // Two equal quanta: c3 alone.
      {Word(5, 1, 2, 0, 0), 1, 2, 1, 0, 1 / r3 / r2},
      // Three-dimensional state: component a takes records a and a + 3 only.
      {Word(5, 5, 1, 0, 0), 2, 2, 1, 0, -1},
      {Word(5, 4, 2, 1, 0, 1), 2, 5, 1, 0, 1 / r2 / r2},
      {Word(5, 4, 2, 1, 0, 1), 2, 3, 0, 0, 0},
      // Two-dimensional state: the E-state table.
      {Word(5, 3, 2, 0, 0), 1, 3, 1, 0, -std::sqrt(2.0 / 3.0) / r2},
      {Word(5, 3, 2, 0, 0, 3), 2, 4, 1, 0, 1 / r2 / r2},
  };
  for (const Case& c : cases) {
    QuantaPermutation record;
    record.number = c.record;
    int imaginary = -1;
    double value = -9;
    EXPECT_EQ(SymmetrizationCoefficient(c.word, c.component, record, imaginary, value), c.enters)
        << FormatVibWord(c.word, 2) << " a=" << c.component << " m=" << c.record;
    EXPECT_EQ(imaginary, c.imaginary) << FormatVibWord(c.word, 2);
    EXPECT_NEAR(value, c.value, 1e-12) << FormatVibWord(c.word, 2) << " a=" << c.component << " m=" << c.record;
    CRepresentDouble exact;
    EXPECT_EQ(ExactSymmetrizationCoefficient(c.word, c.component, record, imaginary, exact), c.enters);
    EXPECT_NEAR(exact.ToDouble(), c.value, 1e-15);
  }
}

TEST_F(OneModeSymmetrizationTest, FactorialRoots) {
  const std::array<std::array<int, 3>, 5> cases = {{{0, 0, 0}, {1, 2, 3}, {5, 0, 7}, {63, 63, 63}, {20, 40, 60}}};
  for (const auto& [a, b, c] : cases) {
    const double expected = std::sqrt(Factorial(a) * Factorial(b) * Factorial(c));
    EXPECT_NEAR(SqrtFactorialProduct(a, b, c) / expected, 1.0, 1e-13);
    const CRepresentDouble exact = ExactSqrtFactorialProduct(a, b, c);
    EXPECT_NEAR(exact.ToDouble() / expected, 1.0, 1e-13);
    EXPECT_EQ(exact * exact, ExactFactorials[a] * ExactFactorials[b] * ExactFactorials[c]);
  }
  // Without the tables the values are computed directly.
  FreeFactorialTable(FACTORIAL_TABLE);
  FreeExactFactorials();
  EXPECT_NEAR(SqrtFactorialProduct(4, 3, 2), std::sqrt(24.0 * 6 * 2), 1e-12);
  EXPECT_NEAR(ExactSqrtFactorialProduct(4, 3, 2).ToDouble(), std::sqrt(24.0 * 6 * 2), 1e-12);
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  BuildExactFactorials(100);
}

// For every degenerate mode of every group, every word of powers up to 9
// (dimension 3) or 10 (dimension 2) that the group table lists:
// - the components transform by the irrep's matrices, which in turn leave
//   the group's coupling coefficients invariant;
// - the states of one partition are orthonormal and span it;
// - floating and exact coefficients agree, and the conjugate coefficients
//   are the complex conjugates times q1! q2! q3!.
TEST_F(OneModeSymmetrizationTest, StatesTransformAsTheirIrrepAndAreOrthonormal) {
  ASSERT_FALSE(matrices_->empty());
  for (const char* name : {"C3v", "Td", "Oh", "D3h"}) {
    SCOPED_TRACE(name);
    UseGroup(name);
    const GROUP_TABLE& group = *g_pCurrentGroup;
    const GroupMatrices& g = matrices_->at(name);
    ASSERT_EQ(static_cast<int>(g.dims.size()), group.NumberRepr);

    // The matrices leave every coupling coefficient invariant.
    for (const std::vector<Matrix>& element : g.elements) {
      for (int g1 = 1; g1 <= group.NumberRepr; ++g1)
        for (int g2 = 1; g2 <= group.NumberRepr; ++g2)
          for (int g3 = 1; g3 <= group.NumberRepr; ++g3) {
            const int G[3] = {g1, g2, g3};
            const int d1 = g.dims[g1 - 1], d2 = g.dims[g2 - 1], d3 = g.dims[g3 - 1];
            for (int s1 = 1; s1 <= d1; ++s1)
              for (int s2 = 1; s2 <= d2; ++s2)
                for (int s3 = 1; s3 <= d3; ++s3) {
                  const int s[3] = {s1, s2, s3};
                  Complex image = 0;
                  for (int t1 = 1; t1 <= d1; ++t1)
                    for (int t2 = 1; t2 <= d2; ++t2)
                      for (int t3 = 1; t3 <= d3; ++t3) {
                        const int t[3] = {t1, t2, t3};
                        image += element[g1 - 1][(t1 - 1) * d1 + s1 - 1] * element[g2 - 1][(t2 - 1) * d2 + s2 - 1] *
                                 element[g3 - 1][(t3 - 1) * d3 + s3 - 1] * group.pThreeGamma(G, t);
                      }
                  ASSERT_NEAR(std::abs(image - group.pThreeGamma(G, s)), 0.0, 1e-12);
                }
          }
    }

    for (int mode = 1; mode <= group.NumberRepr; ++mode) {
      const int space = group.Irrep(mode).Space;
      if (space < 2) continue;
      SCOPED_TRACE(group.Irrep(mode).Name);
      // The single quanta: the components of the one-quantum state give the
      // mode's creation operators in terms of the product-function variables.
      const std::vector<Poly> single = StateComponents(Word(mode, mode, 1), space);
      Matrix t(space * space);
      for (int a = 0; a < space; ++a)
        for (const auto& [mono, c] : single[a]) t[(mono[0] == 1 ? 0 : mono[1] == 1 ? 1 : 2) * space + a] = c;
      std::vector<PolynomialAction> actions;
      for (const std::vector<Matrix>& element : g.elements)
        actions.emplace_back(Multiply(Multiply(t, element[mode - 1], space), Adjoint(t, space), space), space);

      const int maxPower = space == 3 ? 9 : 10;
      for (int power = 0; power <= maxPower; ++power) {
        for (int x = power; 3 * x >= power; --x) {
          for (int y = std::min(power - x, x); 2 * y >= power - x; --y) {
            const int z = power - x - y;
            int d = 0, shift = 0;
            if (!PartitionClass(space, x, y, z, d, shift)) continue;
            const std::uint32_t code = group.Irrep(mode).PowerCodes[d];
            std::vector<Poly> states;
            QuantaPermutations records;
            int distinct = 0;
            for (int i = 0; i < 4; ++i) {
              const unsigned irrep = (code >> (8 * i + 4)) & 0xF, l = (code >> (8 * i)) & 3;
              if (i > 0 && irrep == 0) break;
              const VIB_WORD word = Word(mode, irrep, x, y, z, l, shift);
              SCOPED_TRACE(FormatVibWord(word, 2));
              distinct = EnumerateQuantaPermutations(word, records);
              const int stateSpace = g.dims[irrep - 1];
              const std::vector<Poly> components = StateComponents(word, stateSpace);

              // Transformation by the irrep's matrices.
              for (size_t e = 0; e < actions.size(); ++e) {
                const Matrix& dState = g.elements[e][irrep - 1];
                for (int a = 0; a < stateSpace; ++a) {
                  Poly expected;
                  for (int b = 0; b < stateSpace; ++b)
                    for (const auto& [mono, c] : components[b]) expected[mono] += dState[b * stateSpace + a] * c;
                  ASSERT_LT(Distance(actions[e].Apply(components[a]), expected), 1e-9)
                      << "component " << a + 1 << ", element " << e;
                }
              }
              states.insert(states.end(), components.begin(), components.end());

              // Floating against exact, direct against conjugate.
              const double factorials = Factorial(x) * Factorial(y) * Factorial(z);
              for (int a = 1; a <= stateSpace; ++a) {
                for (int m = 0; m < (space == 3 ? 6 : space); ++m) {
                  const QuantaPermutation& record = records[m];
                  int im = 0, imConj = 0, imExact = 0, imExactConj = 0;
                  double value = 0, conj = 0;
                  CRepresentDouble exact, exactConj;
                  const int enters = SymmetrizationCoefficient(word, a, record, im, value);
                  ASSERT_EQ(SymmetrizationCoefficientConj(word, a, record, imConj, conj), enters);
                  ASSERT_EQ(ExactSymmetrizationCoefficient(word, a, record, imExact, exact), enters);
                  ASSERT_EQ(ExactSymmetrizationCoefficientConj(word, a, record, imExactConj, exactConj), enters);
                  ASSERT_EQ(imConj, im);
                  ASSERT_EQ(imExact, im);
                  ASSERT_EQ(imExactConj, im);
                  const double sign = im ? -1.0 : 1.0;
                  ASSERT_NEAR(value, exact.ToDouble(), 1e-12 * std::abs(exact.ToDouble()));
                  ASSERT_NEAR(conj, sign * value * factorials, 1e-12 * std::abs(conj));
                  ASSERT_NEAR(conj, exactConj.ToDouble(), 1e-12 * std::abs(conj));
                  CRepresentDouble product = exact;
                  product.MultiplyInt(static_cast<int64_t>(sign));
                  for (int n : {x, y, z}) product *= ExactFactorials[n];
                  ASSERT_EQ(exactConj, product);
                }
              }
            }
            // The states of the partition are orthonormal and span it.
            ASSERT_EQ(static_cast<int>(states.size()), distinct) << x << y << z;
            for (size_t i = 0; i < states.size(); ++i)
              for (size_t j = 0; j < states.size(); ++j)
                ASSERT_LT(std::abs(Inner(states[i], states[j]) - (i == j ? 1.0 : 0.0)), 1e-12)
                    << x << y << z << " states " << i << ", " << j;
          }
        }
      }
    }
  }
}

}  // namespace
