// tarvel against numpy's eigenvalues (fixtures from tests/reference/tarvel_blocks.py)
// and on the malformed inputs it must refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

namespace {

using tooltest::BuiltProgram;
using tooltest::FileExists;
using tooltest::ReadFile;
using tooltest::RunProgram;
using tooltest::WriteFile;

std::string BlockMatrixBytes(int n, const std::vector<double>& lower_columns, int32_t stored_order) {
  std::string bytes(8, '\0');
  int32_t header[2] = {stored_order, stored_order};
  std::memcpy(bytes.data(), header, 8);
  bytes.append(reinterpret_cast<const char*>(lower_columns.data()), lower_columns.size() * sizeof(double));
  (void)n;
  return bytes;
}

struct EigenLine {
  int index = 0;
  double shifted = 0, value = 0;
};

struct TarvelListing {
  int order = 0, info = -1;
  double first = 0, last = 0;
  std::vector<EigenLine> lines;
};

TarvelListing ParseListing(const std::string& text) {
  TarvelListing listing;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(std::sscanf(line.c_str(), "MSize=%d Matr[0]=%lf Matr[MSize1*(MSize1+1)/2-1]=%lf IERR=%d", &listing.order,
                        &listing.first, &listing.last, &listing.info),
            4)
      << line;
  while (std::getline(in, line)) {
    EigenLine e;
    EXPECT_EQ(std::sscanf(line.c_str(), "#=%d %lf %lf", &e.index, &e.shifted, &e.value), 3) << line;
    listing.lines.push_back(e);
  }
  return listing;
}

class TarvelTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tooltest::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

class TarvelReferenceTest : public TarvelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TarvelReferenceTest, EigenvaluesAgreeWithNumpy) {
  std::string base = tooltest::TestDataDir() + "/reference/tarvel/" + GetParam();
  std::istringstream reference(ReadFile(base + ".eig"));
  double zero_energy = 0;
  reference >> zero_energy;
  std::vector<double> expected;
  for (double v; reference >> v;) expected.push_back(v);
  ASSERT_FALSE(expected.empty());

  char zero_text[64];
  std::snprintf(zero_text, sizeof zero_text, "%.17g", zero_energy);
  auto result = RunProgram(BuiltProgram("tarvel"), {base + ".bak", Path("out.txt"), zero_text});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "End of calculation\n");

  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  EXPECT_EQ(listing.order, int(expected.size()));
  EXPECT_EQ(listing.info, 0);
  ASSERT_EQ(listing.lines.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const double tolerance = 1e-6 + 1e-12 * std::abs(expected[k]);
    EXPECT_EQ(listing.lines[k].index, int(k + 1));
    EXPECT_NEAR(listing.lines[k].value, expected[k], tolerance) << "eigenvalue " << k + 1;
    EXPECT_NEAR(listing.lines[k].shifted, expected[k] - zero_energy, tolerance) << "eigenvalue " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TarvelReferenceTest, ::testing::Values("block9", "dense17", "degenerate4"));

TEST_F(TarvelTest, FirstLineShowsFirstAndLastElementOfTheTriangle) {
  // [[1 2] [2 3]]: eigenvalues 2 -+ sqrt(5).
  WriteFile(Path("m.bak"), BlockMatrixBytes(2, {1.0, 2.0, 3.0}, 2));
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "1"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  EXPECT_EQ(listing.first, 1.0);
  EXPECT_EQ(listing.last, 3.0);
  ASSERT_EQ(listing.lines.size(), 2u);
  EXPECT_NEAR(listing.lines[0].value, 2 - std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(listing.lines[1].shifted, 1 + std::sqrt(5.0), 1e-6);
}

TEST_F(TarvelTest, SingleElementIsShiftedByTheZeroEnergy) {
  WriteFile(Path("m.bak"), BlockMatrixBytes(1, {5.0}, 1));
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "+2e0xyz"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFile(Path("out.txt")),
            "MSize=     1 Matr[0]=   5.000000 Matr[MSize1*(MSize1+1)/2-1]=   5.000000 IERR=0\n"
            "#=  1    3.000000    5.000000\n");
}

TEST_F(TarvelTest, LargeDiagonalBlockListsThe250LowestInAscendingOrder) {
  const int n = 300;
  std::vector<double> columns;
  for (int i = 0; i < n; ++i) {
    columns.push_back(double((i * 7919) % n));  // a permutation of 0..299 on the diagonal
    columns.insert(columns.end(), n - i - 1, 0.0);
  }
  WriteFile(Path("m.bak"), BlockMatrixBytes(n, columns, n));
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "0"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  ASSERT_EQ(listing.lines.size(), 250u);
  for (int k = 0; k < 250; ++k) EXPECT_NEAR(listing.lines[k].value, k, 1e-9);
}

// An output reached through a symbolic link is written to its target (the
// link stays), its mode stays, and a read-only output is not written.
TEST_F(TarvelTest, TheOutputKeepsItsLinkAndModeAndAReadOnlyOutputIsLeftAlone) {
  namespace fs = std::filesystem;
  WriteFile(Path("m.bak"), BlockMatrixBytes(1, {5.0}, 1));
  const std::string listing =
      "MSize=     1 Matr[0]=   5.000000 Matr[MSize1*(MSize1+1)/2-1]=   5.000000 IERR=0\n"
      "#=  1    3.000000    5.000000\n";
  WriteFile(Path("levels.txt"), "older list\n");
  fs::permissions(Path("levels.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("levels.txt", Path("link.txt"));
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("link.txt"), "2"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link.txt"))));
  EXPECT_EQ(ReadFile(Path("levels.txt")), listing);
  EXPECT_EQ(fs::status(Path("levels.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  WriteFile(Path("kept.txt"), "older list\n");
  fs::permissions(Path("kept.txt"), fs::perms::owner_read | fs::perms::group_read);
  result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("kept.txt"), "2"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("is read-only: it is not replaced."), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(Path("kept.txt")), "older list\n");
}

TEST_F(TarvelTest, BadArgumentsAndInputsAreRefusedWithoutOutput) {
  const std::string usage = "USE three parameters: Input File(Matrix), Output File, ZeroEnergy\n";
  WriteFile(Path("empty.bak"), "");
  WriteFile(Path("order0.bak"), BlockMatrixBytes(0, {}, 0));
  WriteFile(Path("truncated.bak"), BlockMatrixBytes(3, {1, 2, 3, 4, 5}, 3));  // 6 elements needed
  WriteFile(Path("good.bak"), BlockMatrixBytes(1, {5.0}, 1));
  // The largest order the solver takes, with one element: refused from the
  // file's length before 17 GB are asked for.
  WriteFile(Path("largest.bak"), BlockMatrixBytes(1, {5.0}, 46340));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{Path("good.bak"), Path("out.txt")}, usage},
      {{Path("good.bak"), Path("out.txt"), "abc"}, usage},
      {{Path("good.bak"), Path("out.txt"), "nan"}, "zero energy 'nan' is not a finite number"},
      {{Path("good.bak"), Path("out.txt"), "1e999"}, "zero energy '1e999' is not a finite number"},
      {{Path("good.bak"), Path("out.txt"), "-inf"}, "zero energy '-inf' is not a finite number"},
      {{Path("missing.bak"), Path("out.txt"), "0"}, "Error: Can't open file"},
      {{Path("empty.bak"), Path("out.txt"), "0"}, "too short"},
      {{Path("order0.bak"), Path("out.txt"), "0"}, "wrong matrix order 0"},
      {{Path("truncated.bak"), Path("out.txt"), "0"}, "truncated: 5 of 6 matrix elements"},
      {{Path("largest.bak"), Path("out.txt"), "0"}, "truncated: 1 of 1073720970 matrix elements"},
  };
  for (const Case& c : cases) {
    auto result = RunProgram(BuiltProgram("tarvel"), c.args);
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(FileExists(Path("out.txt"))) << c.message;
  }
}

// Whether this build runs under AddressSanitizer, whose shadow memory
// cannot live within a limited address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(TarvelTest, SparseFileIsRefusedBeforeMemoryIsTaken) {
  // The largest order with one element, then a hole as long as the whole
  // triangle: the file's length covers the matrix, its data does not. Run
  // with 2 GB of address space (but under AddressSanitizer), so that a
  // matrix taken from the length (17 GB, or the 8.6 GB of zeros the hole
  // reads as) fails on memory instead.
  const std::string matrix = Path("sparse.bak");
  WriteFile(matrix, BlockMatrixBytes(1, {5.0}, 46340));
  std::filesystem::resize_file(matrix, 8 + 8ull * 1073720970);
  const std::string limit = kAddressSanitizer ? "" : "ulimit -v 2000000; ";
  const auto result =
      RunProgram("/bin/sh", {"-c", limit + "exec \"$0\" \"$@\"", BuiltProgram("tarvel"), matrix, Path("out.txt"), "0"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("truncated"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("of 1073720970 matrix elements"), std::string::npos) << result.output;
  EXPECT_FALSE(FileExists(Path("out.txt")));
}

}  // namespace
