// Every reduction depth and every back-transformation width must give the
// same bits, including partial ranges of vectors and degenerate clusters.
#include <gtest/gtest.h>

#include "eigen/zelto_stages.h"
#include "tests/eigen/eigen_test_support.h"

namespace {

// The depth 1, width 1 solve is the reference; all 8 depths by 16 widths must give bit-equal
// eigenvalues and vectors for the same NV1 and NVX.
void ExpectSameBitsForAllDepthsAndWidths(const SymmetricMatrix& m, int32_t nv1, int32_t nvx) {
  SolveOptions o;
  o.nv1 = nv1;
  o.nvx = nvx;
  o.nb1 = 1;
  o.nb2 = 1;
  const SolveResult reference = Solve(m, o);
  ASSERT_EQ(reference.ier, 0);
  for (int32_t depth = 1; depth <= 8; ++depth)
    for (int32_t width = 1; width <= 16; ++width) {
      o.nb1 = depth;
      o.nb2 = width;
      const SolveResult r = Solve(m, o);
      ASSERT_EQ(r.e, reference.e) << "depth " << depth << " width " << width;
      ASSERT_EQ(r.a, reference.a) << "depth " << depth << " width " << width;
    }
}

TEST(ZeltoIdentity, RandomMatrixAllVectors) { ExpectSameBitsForAllDepthsAndWidths(RandomSymmetric(47, 31), 1, 47); }

// Vectors 5 to 37 of 40 only.
TEST(ZeltoIdentity, RandomMatrixPartialRange) { ExpectSameBitsForAllDepthsAndWidths(RandomSymmetric(40, 32), 5, 37); }

TEST(ZeltoIdentity, DegenerateClustersAcrossBlocks) {
  // Clusters of 4, 3 and 5 equal eigenvalues straddle the block boundaries.
  std::vector<double> spectrum;
  // Spectrum: 1 four times (0 to 3), 1.4 to 1.8, 2 three times (9 to 11), 2.4 to 4.8 in steps of
  // 0.2, and 7 five times (25 to 29).
  for (int i = 0; i < 30; ++i) spectrum.push_back(i < 4 ? 1 : i < 9 ? 1 + 0.1 * i : i < 12 ? 2 : i < 25 ? 0.2 * i : 7);
  ExpectSameBitsForAllDepthsAndWidths(WithSpectrum(spectrum, 33), 1, 30);
}

TEST(ZeltoIdentity, EveryInstructionSetGivesTheSameBits) {
  // Kept so the kernel set in use at the start is put back at the end.
  const ZeltoKernelSet fastest = ZeltoActiveKernels();
  const SymmetricMatrix m = RandomSymmetric(53, 34);
  ASSERT_TRUE(ZeltoUseKernels(ZeltoKernelSet::kGeneric));
  const SolveResult reference = Solve(m);
  for (ZeltoKernelSet set : {ZeltoKernelSet::kAvx2, ZeltoKernelSet::kAvx512}) {
    // A set ZeltoUseKernels refuses is skipped.
    if (!ZeltoUseKernels(set)) continue;
    // A width of 0 goes through the default, 4 and 16 through the given widths.
    for (int32_t width : {0, 4, 16}) {
      SolveOptions o;
      o.nb1 = 8;
      o.nb2 = width;
      const SolveResult r = Solve(m, o);
      EXPECT_EQ(r.e, reference.e) << static_cast<int>(set) << " width " << width;
      EXPECT_EQ(r.a, reference.a) << static_cast<int>(set) << " width " << width;
    }
  }
  // Later tests run with the kernel set that was active before this one.
  ZeltoUseKernels(fastest);
}

}  // namespace
