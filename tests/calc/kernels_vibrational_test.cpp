// Vibrational kernels: one-dimensional integrals of a nondegenerate mode
// against the oscillator closed form, the quanta rule, and the phases of
// basis functions taken from the phase tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "arith/y_coeff_table.h"
#include "calc/vibrational_kernels.h"
#include "matr_elm_builder_support.h"
#include "operators/phase_file.h"
#include "platform/recording_sink.h"

namespace {

using namespace mte_test;

// A word of one mode: kind 1, the mode irrep, the word's irrep, its quanta.
VIB_WORD Word(int mode, int sym, int q1, int q2 = 0) {
  return PackVibWord({1, static_cast<unsigned>(mode), static_cast<unsigned>(sym), static_cast<unsigned>(q1),
                      static_cast<unsigned>(q2)});
}

double Binomial(int n, int k) {
  return std::round(std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1)));
}

class KernelsVibrational : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ws_.BuildTables("C3v", 0, 0, 6));
    ASSERT_EQ(g_YTable.Load(), 1);
  }
  void TearDown() override {
    g_YTable.Free();
    FreePhaseTables();
  }
  Workspace ws_;
};

// For an A1 mode the words are normalised powers, so the leaf with m
// creation and n annihilation quanta between |p+m> (f) and |p+n> (g) is
// sqrt(C(p+m, m) C(p+n, n)); the quanta must match, and the exchanged leaf
// needs the exchanged quanta.
TEST_F(KernelsVibrational, NondegenerateModeIntegrals) {
  for (int m = 0; m <= 2; ++m)
    for (int n = 0; n <= 2; ++n)
      for (int p = 0; p + std::max(m, n) <= 6; ++p) {
        const VibrationalLeaf leaf{Word(1, 1, m), Word(1, 1, n), 1};
        const VIB_WORD f = Word(1, 1, p + m), g = Word(1, 1, p + n);
        const double expected = std::sqrt(Binomial(p + m, m) * Binomial(p + n, n));
        EXPECT_NEAR(OneDimensionalIntegral(leaf, g, f, 1), expected, 1e-12) << m << n << p;
        EXPECT_EQ(CheckLeafQuanta(leaf, g, f), 1);
        if (m != n) {
          EXPECT_EQ(OneDimensionalIntegral(leaf, f, g, 1), 0.0);
          EXPECT_EQ(CheckLeafQuanta(leaf, f, g), 0);
          EXPECT_NEAR(OneDimensionalIntegral(TransposeVibLeaf(leaf), f, g, 1), expected, 1e-12);
        }
      }
}

// Phases: words of mode irrep 3 read the first table, 5 the second, others
// none; a word missing from a loaded table has phase 0 and, below 5 quanta,
// is reported once.
TEST_F(KernelsVibrational, PhasesFromTheTables) {
  // A table of the E words with "-" for (10)E and a missing (20)E.
  std::ifstream in(ws_.TablesDir() + "c3v_e.pha");
  std::string text, line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.find("V(20)E") != std::string::npos) continue;
    if (line.find("V(10)E") != std::string::npos) line.back() = '-';
    if (line[0] == '>' && line.find(" 1 1 ") != std::string::npos) line = ">0 1 1 29";
    text += line + "\n";
    ++count;
  }
  std::ofstream(ws_.TablesDir() + "c3v_e.pha") << text;
  ASSERT_EQ(LoadPhaseTables("C3v"), 1);

  ScopedRecordingSink sink;
  ResetKernelFaults();
  EXPECT_EQ(VibrationalPhase(Word(3, 3, 1), 1), 1);
  EXPECT_EQ(VibrationalPhase(Word(3, 1, 1, 1), 1), 0);
  EXPECT_EQ(VibrationalPhase(Word(1, 1, 1), 1), 0);
  EXPECT_EQ(VibrationalPhase(Word(5, 5, 1), 1), 0);  // no second table for C3v
  EXPECT_TRUE(sink->Texts().empty());
  EXPECT_EQ(VibrationalPhase(Word(3, 3, 2), 1), 0);
  EXPECT_EQ(VibrationalPhase(Word(3, 3, 2), 1), 0);
  ASSERT_EQ(sink->Texts().size(), 1u);
  EXPECT_NE(sink->Texts()[0].find("Incorrect Vibr Phase file"), std::string::npos);
  EXPECT_FALSE(KernelFaultsFatal());

  // The "-" of (10)E negates the integrals between it and the vacuum.
  const VibrationalLeaf raise{Word(3, 3, 1), Word(3, 1, 0), 3};
  const double signed1 = OneDimensionalIntegral(raise, Word(3, 1, 0), Word(3, 3, 1), 1);
  FreePhaseTables();
  const double plain = OneDimensionalIntegral(raise, Word(3, 1, 0), Word(3, 3, 1), 1);
  EXPECT_NE(plain, 0.0);
  EXPECT_DOUBLE_EQ(signed1, -plain);
  ResetKernelFaults();
}

}  // namespace
