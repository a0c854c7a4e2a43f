// Exact mode: the matrix elements built from the exact coefficient tables
// equal those built from the floating-point ones.
#include <gtest/gtest.h>

#include <cmath>

#include "matr_elm_builder_support.h"

namespace {

using namespace mte_test;

// Every block of two files, record by record.
void ExpectSameElements(const std::string& a, const std::string& b) {
  // Both files must have the same number of block addresses; each block of the first file is
  // looked up by key in the second.
  CMatrElmFile fa, fb;
  fa.m_strFileName = a;
  fb.m_strFileName = b;
  ASSERT_EQ(fa.OpenMatrElmFile(), 1);
  ASSERT_EQ(fb.OpenMatrElmFile(), 1);
  ASSERT_EQ(fa.m_nAddresses, fb.m_nAddresses);
  int records = 0;
  for (const MatrElmBlockAddress& address : fa.m_addresses) {
    std::vector<MatrElmRecord> ra, rb;
    ASSERT_NE(fa.LoadMatrElm(address.key, &ra), nullptr);
    ASSERT_NE(fb.LoadMatrElm(address.key, &rb), nullptr);
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); ++i) {
      EXPECT_EQ(ra[i].operatorIndex, rb[i].operatorIndex);
      EXPECT_EQ(ra[i].row, rb[i].row);
      EXPECT_EQ(ra[i].column, rb[i].column);
      // Indices must match exactly; values must agree within 1e-13 relative to their magnitude, or
      // 1e-13 absolute below 1.
      EXPECT_NEAR(ra[i].value, rb[i].value, 1e-13 * std::max(1.0, std::fabs(ra[i].value)));
    }
    records += static_cast<int>(ra.size());
  }
  // At least one record is required overall, so two empty files do not pass.
  EXPECT_GT(records, 0);
  fa.CloseMatrElmFile();
  fb.CloseMatrElmFile();
}

TEST(MatrElmBuilderExact, SameElementsAsFloatingPoint) {
  Workspace ws;
  const auto build = [&ws](bool exact) {
    // g_bRationalMode is a global that selects the exact tables when 1; the tag keeps the files of
    // the two runs apart in one workspace.
    g_bRationalMode = exact ? 1 : 0;
    const std::string tag = exact ? "r" : "f";
    EXPECT_TRUE(ws.BuildTables("C3v", 4, 3, 4));
    const auto pattern = Pattern({1000.0, 1050.0}, {1, 3}, 2200.0, 300.0);
    EXPECT_TRUE(WriteFunctionFile(ws.File("p0.fun"), pattern, 0, 3));
    EXPECT_TRUE(WriteFunctionFile(ws.File("p2.fun"), pattern, 2, 3));
    EXPECT_TRUE(WriteHamiltonianFile(ws.File("p2.par"), pattern, {{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(WriteTransitionFile(ws.File("t.par"), pattern, 0, 2, 2));
    EXPECT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("p2.par"), ws.File("p2.fun"), ws.File("p2.fun"), 1,
                               ws.File("p2" + tag + ".mte")),
              1);
    EXPECT_EQ(BuildMatrElmFile(2, 0, 1, ws.File("t.par"), ws.File("p0.fun"), ws.File("p2.fun"), 4,
                               ws.File("t" + tag + ".mte")),
              1);
  };
  build(false);
  build(true);
  // The exact run must have written its own K table to the tables directory.
  EXPECT_TRUE(std::filesystem::exists(ws.TablesDir() + "K_r_C3v.tbl"));
  // Reset to 0, so the global no longer selects the exact tables.
  g_bRationalMode = 0;
  ExpectSameElements(ws.File("p2f.mte"), ws.File("p2r.mte"));
  ExpectSameElements(ws.File("tf.mte"), ws.File("tr.mte"));
}

}  // namespace
