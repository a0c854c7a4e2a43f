// tarvel against numpy's eigenvalues (fixtures from tests/reference/tarvel_blocks.py)
// and on the malformed inputs it must refuse.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
using tooltest::RunProgramIn;
using tooltest::WriteFile;

// Header of two int32 values, both stored_order, then the lower triangle column by column as raw
// doubles. Order 2 with {1, 2, 3} means [[1 2] [2 3]]. Callers may pass fewer or more elements
// than the order needs to build malformed files.
std::string BlockMatrixBytes(int n, const std::vector<double>& lower_columns, int32_t stored_order) {
  std::string bytes(8, '\0');
  int32_t header[2] = {stored_order, stored_order};
  std::memcpy(bytes.data(), header, 8);
  bytes.append(reinterpret_cast<const char*>(lower_columns.data()), lower_columns.size() * sizeof(double));
  (void)n;
  return bytes;
}

// One eigenvalue line of the listing: its 1-based index, the value minus the zero energy, and the
// value itself.
struct EigenLine {
  int index = 0;
  double shifted = 0, value = 0;
};

// The parsed listing: the header's order, first and last triangle elements and IERR, then every
// eigenvalue line in file order.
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
  // EXPECT rather than ASSERT, so a malformed header is reported and parsing still goes on to the
  // eigenvalue lines.
  EXPECT_EQ(std::sscanf(line.c_str(), "MSize=%d Matr[0]=%lf Matr[MSize1*(MSize1+1)/2-1]=%lf IERR=%d", &listing.order,
                        &listing.first, &listing.last, &listing.info),
            4)
      << line;
  // Every line after the header must be an eigenvalue line; each is kept even when sscanf fails,
  // so counts still reflect the file.
  while (std::getline(in, line)) {
    EigenLine e;
    EXPECT_EQ(std::sscanf(line.c_str(), "#=%d %lf %lf", &e.index, &e.shifted, &e.value), 3) << line;
    listing.lines.push_back(e);
  }
  return listing;
}

// Each test gets its own fresh temporary folder, removed with everything in it after the test.
class TarvelTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tooltest::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

class TarvelReferenceTest : public TarvelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TarvelReferenceTest, EigenvaluesAgreeWithNumpy) {
  // Each fixture name selects a pair of files: name.bak holds the matrix and name.eig the
  // reference values.
  std::string base = tooltest::TestDataDir() + "/reference/tarvel/" + GetParam();
  std::istringstream reference(ReadFile(base + ".eig"));
  double zero_energy = 0;
  // The .eig file starts with the zero energy, followed by the expected eigenvalues in ascending
  // order.
  reference >> zero_energy;
  std::vector<double> expected;
  for (double v; reference >> v;) expected.push_back(v);
  ASSERT_FALSE(expected.empty());

  char zero_text[64];
  // %.17g prints enough digits for the double to read back exactly, so tarvel shifts by the same
  // value the reference used.
  std::snprintf(zero_text, sizeof zero_text, "%.17g", zero_energy);
  auto result = RunProgram(BuiltProgram("tarvel"), {base + ".bak", Path("out.txt"), zero_text});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "End of calculation\n");

  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  EXPECT_EQ(listing.order, int(expected.size()));
  EXPECT_EQ(listing.info, 0);
  ASSERT_EQ(listing.lines.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    // Absolute 1e-6 plus a relative part. For an eigenvalue of 1300 the tolerance is 1e-6 +
    // 1.3e-9.
    const double tolerance = 1e-6 + 1e-12 * std::abs(expected[k]);
    EXPECT_EQ(listing.lines[k].index, int(k + 1));
    EXPECT_NEAR(listing.lines[k].value, expected[k], tolerance) << "eigenvalue " << k + 1;
    EXPECT_NEAR(listing.lines[k].shifted, expected[k] - zero_energy, tolerance) << "eigenvalue " << k + 1;
  }
}

// The fixture names become the test names, so a failure names the matrix.
INSTANTIATE_TEST_SUITE_P(Fixtures, TarvelReferenceTest, ::testing::Values("block9", "dense17", "degenerate4"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(TarvelTest, FirstLineShowsFirstAndLastElementOfTheTriangle) {
  // [[1 2] [2 3]]: eigenvalues 2 -+ sqrt(5).
  WriteFile(Path("m.bak"), BlockMatrixBytes(2, {1.0, 2.0, 3.0}, 2));
  // Zero energy 1 shifts each eigenvalue down by 1, so the second shifted value is 2 + sqrt(5) -
  // 1.
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "1"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  // Matr[0] is the first stored element and Matr[2] the last of the order-2 triangle, here the
  // diagonal entries 1 and 3.
  EXPECT_EQ(listing.first, 1.0);
  EXPECT_EQ(listing.last, 3.0);
  ASSERT_EQ(listing.lines.size(), 2u);
  EXPECT_NEAR(listing.lines[0].value, 2 - std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(listing.lines[1].shifted, 1 + std::sqrt(5.0), 1e-6);
}

TEST_F(TarvelTest, SingleElementIsShiftedByTheZeroEnergy) {
  WriteFile(Path("m.bak"), BlockMatrixBytes(1, {5.0}, 1));
  // Only the leading number of "+2e0xyz" is used: 5 - 2 gives the shifted 3.
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "+2e0xyz"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // Checks the exact widths and six decimals of both line formats.
  EXPECT_EQ(ReadFile(Path("out.txt")),
            "MSize=     1 Matr[0]=   5.000000 Matr[MSize1*(MSize1+1)/2-1]=   5.000000 IERR=0\n"
            "#=  1    3.000000    5.000000\n");
}

TEST_F(TarvelTest, LargeDiagonalBlockListsThe250LowestInAscendingOrder) {
  const int n = 300;
  std::vector<double> columns;
  for (int i = 0; i < n; ++i) {
    // Each column starts with its diagonal element, followed by n - i - 1 zeros below it.
    columns.push_back(double((i * 7919) % n));  // a permutation of 0..299 on the diagonal
    columns.insert(columns.end(), n - i - 1, 0.0);
  }
  WriteFile(Path("m.bak"), BlockMatrixBytes(n, columns, n));
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("out.txt"), "0"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  // 300 eigenvalues exist but only the 250 lowest are listed, so entry k must be k.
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
  // Mode 0640 must survive the rewrite.
  fs::permissions(Path("levels.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("levels.txt", Path("link.txt"));
  // The output is named through the link, not the target.
  auto result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("link.txt"), "2"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link.txt"))));
  EXPECT_EQ(ReadFile(Path("levels.txt")), listing);
  EXPECT_EQ(fs::status(Path("levels.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  WriteFile(Path("kept.txt"), "older list\n");
  // Mode 0440: readable, not writable by the owner.
  fs::permissions(Path("kept.txt"), fs::perms::owner_read | fs::perms::group_read);
  result = RunProgram(BuiltProgram("tarvel"), {Path("m.bak"), Path("kept.txt"), "2"});
  EXPECT_NE(result.exit_code, 0);
  // Why, once: no "Can't open file" for a file that is there.
  EXPECT_EQ(result.output, "The file " + Path("kept.txt") +
                               " is not replaced: the file is read-only.\nMake the file writable if it may be "
                               "replaced, or work in a folder you can write to.\n");
  EXPECT_EQ(ReadFile(Path("kept.txt")), "older list\n");
}

TEST_F(TarvelTest, BadArgumentsAndInputsAreRefusedWithoutOutput) {
  const std::string usage = "USE three parameters: Input File(Matrix), Output File, ZeroEnergy\n";
  WriteFile(Path("empty.bak"), "");
  WriteFile(Path("order0.bak"), BlockMatrixBytes(0, {}, 0));
  // Order 3 needs 3 * 4 / 2 = 6 elements; only 5 are written.
  WriteFile(Path("truncated.bak"), BlockMatrixBytes(3, {1, 2, 3, 4, 5}, 3));  // 6 elements needed
  WriteFile(Path("good.bak"), BlockMatrixBytes(1, {5.0}, 1));
  // The largest order the solver takes, with one element: refused from the
  // file's length before 17 GB are asked for.
  WriteFile(Path("largest.bak"), BlockMatrixBytes(1, {5.0}, 46340));
  // Elements that are no finite numbers, and eigenvalues beyond the range.
  WriteFile(Path("nan.bak"), BlockMatrixBytes(3, {1, 2, 3, 4, std::nan(""), 6}, 3));
  WriteFile(Path("inf.bak"), BlockMatrixBytes(2, {-HUGE_VAL, 2, 3}, 2));
  // [[1e308 1e308] [1e308 1e308]] has the eigenvalues 0 and 2e308, which overflows.
  WriteFile(Path("huge.bak"), BlockMatrixBytes(2, {1e308, 1e308, 1e308}, 2));
  // 1e308 - (-1e308) = 2e308 overflows when shifted.
  WriteFile(Path("top.bak"), BlockMatrixBytes(1, {1e308}, 1));  // shifted by -1e308: beyond the range
  // No block matrix: its two orders differ, or values follow the matrix.
  std::string orders = BlockMatrixBytes(2, {1, 2, 3}, 2);
  // On a little-endian machine byte 4 is the low byte of the second order, so the header reads 2,
  // then 3.
  orders[4] = 3;
  WriteFile(Path("orders.bak"), orders);
  // Order 2 needs 3 elements; the fourth leaves 8 extra bytes.
  WriteFile(Path("longer.bak"), BlockMatrixBytes(2, {1, 2, 3, 4}, 2));
  // One stray byte after a complete order-1 matrix.
  WriteFile(Path("byte.bak"), BlockMatrixBytes(1, {5.0}, 1) + "x");
  std::filesystem::create_directory(Path("folder.bak"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{Path("good.bak"), Path("out.txt")}, usage},
      {{Path("good.bak"), Path("out.txt"), "abc"}, usage},
      {{Path("good.bak"), Path("out.txt"), "nan"}, "zero energy 'nan' is not a finite number"},
      {{Path("good.bak"), Path("out.txt"), "1e999"}, "zero energy '1e999' is not a finite number"},
      {{Path("good.bak"), Path("out.txt"), "-inf"}, "zero energy '-inf' is not a finite number"},
      {{Path("missing.bak"), Path("out.txt"), "0"},
       "Error: Can't open file " + Path("missing.bak") + ": the file does not exist\n"},
      {{Path("folder.bak"), Path("out.txt"), "0"},
       "Error: Can't open file " + Path("folder.bak") + ": it is a folder, not a file\n"},
      {{Path("orders.bak"), Path("out.txt"), "0"},
       "Error: file " + Path("orders.bak") + " is no block matrix: it gives the order 2, then 3\n"},
      {{Path("longer.bak"), Path("out.txt"), "0"},
       "Error: file " + Path("longer.bak") + " is no block matrix of order 2: 8 bytes follow its 3 matrix elements\n"},
      {{Path("byte.bak"), Path("out.txt"), "0"},
       "Error: file " + Path("byte.bak") + " is no block matrix of order 1: 1 bytes follow its 1 matrix elements\n"},
      {{Path("empty.bak"), Path("out.txt"), "0"}, "too short"},
      {{Path("order0.bak"), Path("out.txt"), "0"}, "wrong matrix order 0"},
      {{Path("truncated.bak"), Path("out.txt"), "0"}, "truncated: 5 of 6 matrix elements"},
      {{Path("largest.bak"), Path("out.txt"), "0"}, "truncated: 1 of 1073720970 matrix elements"},
      {{Path("nan.bak"), Path("out.txt"), "0"},
       "Error: file " + Path("nan.bak") +
           " holds a matrix element that is not a finite number (nan) in row 3, column 2"},
      {{Path("inf.bak"), Path("out.txt"), "0"}, "not a finite number (-inf) in row 1, column 1"},
      {{Path("huge.bak"), Path("out.txt"), "0"}, "are not all finite numbers"},
      {{Path("top.bak"), Path("out.txt"), "-1e308"}, "are not all finite numbers"},
  };
  // Each case must fail, print its message, and never create out.txt.
  for (const Case& c : cases) {
    auto result = RunProgram(BuiltProgram("tarvel"), c.args);
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    // out.txt is checked after every case, so one case leaving it behind would also fail the later
    // checks.
    EXPECT_FALSE(FileExists(Path("out.txt"))) << c.message;
  }
}

// A matrix file stored with holes (which read as zeros) is a whole matrix:
// a diagonal block of order 1000 with only its diagonal written.
TEST_F(TarvelTest, SparseFileReadsItsHolesAsZeros) {
  const int n = 1000;
  const std::string matrix = Path("sparse.bak");
  {
    // Writes only the header and the diagonal by seeking over the zero elements, leaving holes in
    // between.
    std::FILE* f = std::fopen(matrix.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const int32_t header[2] = {n, n};
    std::fwrite(header, sizeof header, 1, f);
    // The first column starts right after the 8-byte header.
    long column_start = 8;
    for (int i = 0; i < n; ++i) {
      const double diagonal = double((i * 7919) % n);  // a permutation of 0..999
      std::fseek(f, column_start, SEEK_SET);
      std::fwrite(&diagonal, sizeof diagonal, 1, f);
      // Column i holds n - i doubles, from its diagonal element down.
      column_start += 8L * (n - i);
    }
    std::fclose(f);
  }
  // 8 + 8 * n(n + 1)/2 bytes. For n = 1000 that is 4004008, so the last diagonal element ends the
  // file.
  ASSERT_EQ(std::filesystem::file_size(matrix), 8 + 4ull * n * (n + 1));
  {
    const int fd = open(matrix.c_str(), O_RDONLY);
    // SEEK_HOLE returns the end of the file when there is no hole, so a smaller offset proves a
    // hole exists.
    const off_t hole = lseek(fd, 8, SEEK_HOLE);
    close(fd);
    ASSERT_LT(hole, off_t(std::filesystem::file_size(matrix))) << "the file system made no hole";
  }
  // Relative names, resolved in dir_.
  auto result = RunProgramIn(dir_, BuiltProgram("tarvel"), {"sparse.bak", "out.txt", "1"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  TarvelListing listing = ParseListing(ReadFile(Path("out.txt")));
  EXPECT_EQ(listing.info, 0);
  ASSERT_EQ(listing.lines.size(), 250u);
  for (int k = 0; k < 250; ++k) {
    EXPECT_NEAR(listing.lines[k].value, k, 1e-9);
    // Zero energy 1 shifts eigenvalue k to k - 1.
    EXPECT_NEAR(listing.lines[k].shifted, k - 1, 1e-9);
  }
}

// An output path that names a stream already open (/dev/stdout and its
// kind) is written through that stream: what the shell's redirection holds
// stays, and the list comes before the closing line.
TEST_F(TarvelTest, AnOutputNamingAnOpenStreamIsWrittenThroughIt) {
  WriteFile(Path("m.bak"), BlockMatrixBytes(1, {5.0}, 1));
  const std::string listing =
      "MSize=     1 Matr[0]=   5.000000 Matr[MSize1*(MSize1+1)/2-1]=   5.000000 IERR=0\n"
      "#=  1    3.000000    5.000000\n";
  const std::string done = "End of calculation\n";
  struct Case {
    std::string command;  // run by the shell with the program as $0
    std::string log;      // log.txt afterwards
  } cases[] = {
      {"\"$0\" m.bak /dev/stdout 2 >> log.txt", "earlier\n" + listing + done},
      {"\"$0\" m.bak /dev/fd/1 2 > log.txt", listing + done},
      {"\"$0\" m.bak /proc/self/fd/3 2 3>> log.txt", "earlier\n" + listing},
      {"\"$0\" m.bak /dev/stderr 2 2>> log.txt", "earlier\n" + listing},
      {"\"$0\" m.bak /dev/stdout 2 | cat > log.txt", listing + done},
  };
  // The shell gets the program path as $0 after "-c" and the command, and runs in dir_.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WriteFile(Path("log.txt"), "earlier\n");
    // The same inode before and after shows the log was written in place, not replaced by a new
    // file.
    const auto inode = [&] {
      struct stat st;
      return stat(Path("log.txt").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    const auto result = RunProgramIn(dir_, "/bin/sh", {"-c", c.command, BuiltProgram("tarvel")});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // "End of calculation" goes to standard output. It reaches log.txt only when standard output
    // is the log; with descriptor 3 or stderr it goes to the captured output instead.
    EXPECT_EQ(ReadFile(Path("log.txt")), c.log);
    EXPECT_EQ(inode(), before);
    // No temporary or renamed file may be left beside m.bak and log.txt.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_TRUE(entry.path().filename() == "m.bak" || entry.path().filename() == "log.txt") << entry.path();
  }

  // A descriptor that is not open, or open for reading only, is refused.
  for (const std::string command : {"exec \"$0\" m.bak /dev/fd/9 2", "exec \"$0\" m.bak /dev/stdin 2 < log.txt"}) {
    WriteFile(Path("log.txt"), "earlier\n");
    const auto result = RunProgramIn(dir_, "/bin/sh", {"-c", command, BuiltProgram("tarvel")});
    // Exit code 1 exactly; the log keeps its earlier text.
    EXPECT_EQ(result.exit_code, 1) << command;
    EXPECT_NE(result.output.find("names descriptor"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("which is not open"), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(Path("log.txt")), "earlier\n");
  }
}

// The list never takes the place of its own matrix, under whatever name.
TEST_F(TarvelTest, TheInputFileIsNeverTheOutput) {
  const std::string matrix = BlockMatrixBytes(2, {1.0, 2.0, 3.0}, 2);
  WriteFile(Path("P1J0G1.bak"), matrix);
  std::filesystem::create_symlink("P1J0G1.bak", Path("symbolic.bak"));
  // Same name, a link to the input, a link against a hard link, and a descriptor opened on the
  // hard link: each names the input's file.
  std::filesystem::create_hard_link(Path("P1J0G1.bak"), Path("hard.bak"));
  for (const std::string command :
       {"exec \"$0\" P1J0G1.bak P1J0G1.bak 0", "exec \"$0\" P1J0G1.bak symbolic.bak 0",
        "exec \"$0\" symbolic.bak hard.bak 0", "exec \"$0\" P1J0G1.bak /dev/fd/3 0 3<> hard.bak"}) {
    const auto result = RunProgramIn(dir_, "/bin/sh", {"-c", command, BuiltProgram("tarvel")});
    EXPECT_EQ(result.exit_code, 1) << command;
    EXPECT_NE(result.output.find("is the input file"), std::string::npos) << result.output;
    // The matrix bytes stay unchanged in every case.
    EXPECT_EQ(ReadFile(Path("P1J0G1.bak")), matrix) << command;
  }
}

// The help page's example is what tarvel writes: the list of the matrix
// the page describes, run as its command line shows, from another folder.
TEST_F(TarvelTest, TheHelpPagesExampleListIsWhatItWrites) {
  // The help page lies outside the tests folder, one level up.
  const std::string page = ReadFile(tooltest::TestDataDir() + "/../help/html1/console_tools.htm");
  const std::size_t start = page.find("<pre>MSize=");
  ASSERT_NE(start, std::string::npos) << "no example list on the page";
  const std::size_t end = page.find("</pre>", start);
  ASSERT_NE(end, std::string::npos);
  // Skips the 5 characters of "<pre>", keeping the listing from "MSize=" up to "</pre>".
  const std::string documented = page.substr(start + 5, end - start - 5);
  // Ties the matrix and zero energy below to what the page says it lists.
  ASSERT_NE(page.find("diagonal elements 1300 and 1161 and the element 1.5"), std::string::npos);
  ASSERT_NE(page.find("with ZERO 4.404449"), std::string::npos);
  // Lower columns {1300, 1.5, 1161} make [[1300 1.5] [1.5 1161]].
  WriteFile(Path("P1J0G1.bak"), BlockMatrixBytes(2, {1300.0, 1.5, 1161.0}, 2));
  const auto result = RunProgramIn(dir_, BuiltProgram("tarvel"), {"P1J0G1.bak", "P1J0G1.txt", "4.404449"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "End of calculation\n");
  // The page's block omits the final newline that tarvel writes.
  EXPECT_EQ(ReadFile(Path("P1J0G1.txt")), documented + "\n");
}

}  // namespace
