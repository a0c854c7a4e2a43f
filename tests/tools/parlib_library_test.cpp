// The services of the tools' library that the tools' mains do not call:
// symbol tables, binary sets, block-file loaders, listings and the
// point-group algebra.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/parlib_test_support.h"
#include "tools/partools/parlib/block_loaders.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_algebra.h"
#include "tools/partools/parlib/listings.h"
#include "tools/partools/parlib/symbol_tables.h"
#include "tools/partools/parlib/tenzor_binary.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace {

using namespace parlib;
using tooltest::PrintedText;
using tooltest::ReadFile;
using tooltest::StandardOutputOf;

// Builds the path of a fixture in the tools data folder of the test data directory.
std::string Data(const std::string& name) { return tooltest::TestDataDir() + "/tools/data/" + name; }

// Compares two vectors by their raw bytes, so the record structs need no operator==. Two empty
// vectors compare equal without memcmp ever seeing their data pointers.
template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Each test starts with the Td group loaded and a scratch folder of its own. Dir() is that folder
// as a prefix, so file names such as "G6SymTd.dem" are appended to it directly.
class ParlibLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { tooltest::UseTestGroup("Td"); }
  std::string Dir() const { return scratch_.File(""); }
  tooltest::ScratchDir scratch_;
};

// ---------------------------------------------------------------- symbol tables

TEST_F(ParlibLibraryTest, SymbolTablesRoundTripAndDump) {
  const uint32_t f2 = MakeWord(5, 1, 0, 0, 5, 0), a1 = MakeWord(5, 2, 0, 0, 1, 0);

  // The name "Td" decides the file names, G6SymTd.tbl and G6SymTd.dem. kAllocateTable only sizes
  // the records to 2.
  G6SYM_TABLE g6;
  g6.name = "Td";
  LoadG6SymTable(g6, Dir(), kAllocateTable, 2);
  ASSERT_EQ(g6.records.size(), 2u);
  // The first word packs 1 to 6 into fields starting at bits 0, 5, 10, 16, 21 and 26, and the dump
  // below prints them back as "1 2 3 4 5 6". The second packs 31 and 63, printed as "31 0 0 0 0
  // 63".
  g6.records[0] = {1u | 2u << 5 | 3u << 10 | 4u << 16 | 5u << 21 | 6u << 26, 0, 0.25};
  g6.records[1] = {31u | 63u << 26, 7, -1.5};
  // With kDumpTable set as well as kWriteTable, one call writes both the binary table and its text
  // dump.
  LoadG6SymTable(g6, Dir(), kWriteTable | kDumpTable, 0);
  G6SYM_TABLE g6_read;
  g6_read.name = "Td";
  LoadG6SymTable(g6_read, Dir(), kReadTable, 0);
  EXPECT_TRUE(SameBytes(g6_read.records, g6.records));
  EXPECT_EQ(ReadFile(Dir() + "G6SymTd.dem"),
            "Number=    2\n 1  2  3  4  5  6    0.250000\n31  0  0  0  0 63    -1.500000\n");

  JOIN_TABLE join;
  join.name = "F2";
  join.PowerL = join.PowerR = 1;
  // These five flags are dumped as the line "10101".
  join.reprFlags = {1, 0, 1, 0, 1};
  join.count = 1;
  join.records = {{f2, f2, a1, 3, 0.5}};
  LoadJoinTable(join, Dir(), kWriteTable | kDumpTable, 0);
  JOIN_TABLE join_read;
  join_read.name = "F2";
  LoadJoinTable(join_read, Dir(), kReadTable, 0);
  EXPECT_TRUE(SameBytes(join_read.records, join.records));
  EXPECT_EQ(join_read.reprFlags, join.reprFlags);
  EXPECT_EQ(join_read.PowerR, 1);
  EXPECT_EQ(ReadFile(Dir() + "Join_F2.dem"),
            "Number=    1 PowerL=    1 PowerR=    1\n10101\nRepr=F2 (1000F2 1000F2)A1=  0.500 * (2000)A1\n");

  COMM_TABLE comm;
  comm.name = "F2";
  comm.NumberL = 1;
  comm.NumberR = 2;
  comm.PowerL = 1;
  comm.Max_k = 2;
  comm.reprFlags = {0, 0, 0, 0, 1};
  comm.heads = {{f2, f2, 1, 0, 0, 2}};
  // Two terms under one head, with one coefficient each. The dump prints the second term on a
  // continuation line indented by 27 spaces.
  comm.terms = {{f2, f2, 1}, {a1, a1, 1}};
  comm.coefficients = {0.5, -0.25};
  LoadCommTable(comm, Dir(), kWriteTable | kDumpTable, 0, 0);
  COMM_TABLE comm_read;
  comm_read.name = "F2";
  LoadCommTable(comm_read, Dir(), kReadTable, 0, 0);
  EXPECT_TRUE(SameBytes(comm_read.heads, comm.heads));
  EXPECT_TRUE(SameBytes(comm_read.terms, comm.terms));
  EXPECT_EQ(comm_read.coefficients, comm.coefficients);
  EXPECT_EQ(ReadFile(Dir() + "Comm_F2.dem"),
            "NumberL=       1 NumberR=       2 PowerL=       1 Max_k=       2\n00001\n"
            "Repr= F2 (1000F2 1000F2)A1=       0.500 * (1000F2 1000F2)A1\n" +
                std::string(27, ' ') + "      -0.250 * (2000A1 2000A1)A1\n");

  KSYM_TABLE k;
  k.name = "Td";
  k.Number = 1;
  k.J_Ham = 2;
  k.J_Matr = 4;
  k.J_Dip = 1;
  // The two packed words come back unpacked in the dump line checked below, as its J, G, N and IM
  // fields.
  k.records = {{1u | 2u << 8 | 3u << 16 | 1u << 24, 2u | 3u << 5 | 1u << 16 | 2u << 23 | 1u << 30, 0.5}};
  LoadKSymTable(k, Dir(), kWriteTable | kDumpTable, 0);
  KSYM_TABLE k_read;
  k_read.name = "Td";
  LoadKSymTable(k_read, Dir(), kReadTable, 0);
  EXPECT_TRUE(SameBytes(k_read.records, k.records));
  EXPECT_EQ(k_read.J_Matr, 4);
  EXPECT_EQ(ReadFile(Dir() + "KSymTd.dem"),
            "Number=       1, J_Ham=    2, J_Commut=    0 J_Matr=    4 J_Dip=    1 J_Raman=    0\n"
            "J= 1  2  3 G=1 2 3 N= 0  1  2 A=   0.500000 IM=1\n");

  // Allocating and freeing touch no file.
  KSYM_TABLE memory_only;
  memory_only.name = "none";
  // A directory that does not exist shows that allocating and freeing read and write no file.
  LoadKSymTable(memory_only, "/nonexistent/", kAllocateTable, 3);
  EXPECT_EQ(memory_only.records.size(), 3u);
  LoadKSymTable(memory_only, "/nonexistent/", kFreeTable, 0);
  EXPECT_TRUE(memory_only.records.empty());

  // A table file shorter than its header says is refused.
  std::string text = ReadFile(Dir() + "G6SymTd.tbl");
  // Dropping the last byte leaves fewer records than the header counts. The loader prints
  // "Corrupted table file" and throws ToolFailure.
  tooltest::WriteFile(Dir() + "G6SymTd.tbl", text.substr(0, text.size() - 1));
  std::string output =
      StandardOutputOf([&] { EXPECT_THROW(LoadG6SymTable(g6_read, Dir(), kReadTable, 0), ToolFailure); });
  EXPECT_NE(output.find("Corrupted table file"), std::string::npos);
}

// ---------------------------------------------------------------- binary sets

TEST_F(ParlibLibraryTest, BinarySetsRoundTripWithTheirSize) {
  // The expected sizes of the first two cases differ only by the 84 bytes written with values. The
  // single-mode fixture writes no node bytes.
  struct Case {
    const char* fixture;
    int values;
    long size;  // 36 + 4 modes + 16 ops (+ 12 ops) + leaf bytes + 12 nodes with more than one mode
  } cases[] = {
      {"td_tools.par", 1, 36 + 8 + 112 + 84 + 84 + 72},
      {"td_tools.par", 0, 36 + 8 + 112 + 84 + 72},
      {"generation.par", 1, 36 + 4 + 16 + 12 + 12},  // one mode: no nodes
      {"function.par", 0, 36 + 8 + 16 + 8 + 24},
  };
  for (const Case& c : cases) {
    TENZOR set;
    ASSERT_EQ(ReadTenzorText(set, Data(c.fixture)), 1);
    std::FILE* file = std::tmpfile();
    // Writing also stores the byte count in binarySize, which must equal the file position after
    // writing.
    WriteTenzorBinary(file, set, c.values);
    EXPECT_EQ(std::ftell(file), c.size) << c.fixture;
    EXPECT_EQ(set.binarySize, c.size) << c.fixture;
    std::rewind(file);
    TENZOR back;
    READ_TENZOR_BINARY(file, back);
    std::fclose(file);
    EXPECT_EQ(back.type, set.type);
    EXPECT_EQ(back.modes, set.modes);
    EXPECT_EQ(back.leafSize, set.leafSize);
    EXPECT_TRUE(SameBytes(back.operators, set.operators)) << c.fixture;
    EXPECT_EQ(back.leaves, set.leaves);
    EXPECT_TRUE(SameBytes(back.nodes, set.nodes));
    // Written without values, the set reads back with empty flags and values.
    EXPECT_EQ(back.flags, c.values ? set.flags : std::vector<int32_t>{});
    EXPECT_EQ(back.values, c.values ? set.values : std::vector<double>{});
  }
}

// ---------------------------------------------------------------- block files

std::string Header(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats a fixed-width text header into a 128-byte buffer. The format attribute lets the compiler
// check the arguments against the format string.
std::string Header(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Appends the raw bytes of `count` objects, as the loaders read them from disk.
template <class T>
void Append(std::string& bytes, const T* data, std::size_t count) {
  bytes.append(reinterpret_cast<const char*>(data), count * sizeof(T));
}

// Returns the exact binary image of a set. Its size is the file position after writing, and the
// whole image is read back from the start.
std::string BinaryImage(TENZOR& set, int values) {
  std::FILE* file = std::tmpfile();
  WriteTenzorBinary(file, set, values);
  std::string bytes(std::size_t(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

// The eigenvector file is built by hand in this order: text header, vector data, address table,
// then the operator set with its values and the basis set without them.
TEST_F(ParlibLibraryTest, EigenvectorLoaderFindsBlocksAndSets) {
  TENZOR operators, basis;
  ASSERT_EQ(ReadTenzorText(operators, Data("td_tools.par")), 1);
  ASSERT_EQ(ReadTenzorText(basis, Data("function.par")), 1);
  // The first block uses data 0 to 4, a 2x2 matrix. The second block ends at 5, so only the 1.0
  // belongs to it.
  const double data[] = {0.6, -0.8, 0.8, 0.6, 1.0, 0.0};
  // Sorted upper first, then lower: (P0 J1 F2) before (P0 J2 A1).
  EigenAddress addresses[] = {{0, 1, 5, 0, 0, 0, 0, 2, {0, 0}, 0, 4}, {0, 2, 1, 0, 0, 0, 0, 1, {0, 0}, 4, 5}};
  // The field widths add up to 4 + 4 * 8 + 4 = 40 bytes, which the next line checks.
  std::string bytes = Header("%4s%8d%8d%8d%8d%4d", "Td", 6, 2, 0, 0, 1);
  ASSERT_EQ(bytes.size(), 40u);
  Append(bytes, data, 6);
  Append(bytes, addresses, 2);
  bytes += BinaryImage(operators, 1) + BinaryImage(basis, 0);
  EIGEN_FILE eigen;
  eigen.path = scratch_.File("levels.egn");
  tooltest::WriteFile(eigen.path, bytes);

  const int32_t key[6] = {0, 1, 5, 0, 0, 0};
  // Opening and finding can be combined in one call. Without a buffer argument the found block
  // goes to eigen.block.
  const EigenAddress* found = LoadEigenVectors(eigen, kOpenBlockFile | kFindBlock, key);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->endData, 4);
  EXPECT_EQ(eigen.block, (std::vector<double>{0.6, -0.8, 0.8, 0.6}));
  std::vector<double> buffer;
  const int32_t second[6] = {0, 2, 1, 0, 0, 0};
  // Given a buffer, the loader puts the block there instead.
  ASSERT_NE(LoadEigenVectors(eigen, kFindBlock, second, &buffer), nullptr);
  EXPECT_EQ(buffer, (std::vector<double>{1.0}));

  const int32_t missing[6] = {0, 3, 1, 0, 0, 0};
  // A key with no address returns null and prints both halves of the key.
  std::string output = StandardOutputOf([&] { EXPECT_EQ(LoadEigenVectors(eigen, kFindBlock, missing), nullptr); });
  EXPECT_EQ(output, "LoadEigenVectors Down P= 0 J=  3 G= 1  Up P= 0 J=  0 G= 0\nAdress of EigenVector not found\n");

  LoadEigenVectors(eigen, kReadOperatorSet | kReadBasisSets, nullptr);
  EXPECT_TRUE(SameBytes(eigen.operators.operators, operators.operators));
  EXPECT_EQ(eigen.operators.values, operators.values);
  EXPECT_TRUE(SameBytes(eigen.lowerBasis.operators, basis.operators));

  // One observed line into (P0 J1 F2 N1): the largest weight of row 1 is
  // function 0 (0.8 against 0.6).
  LINE_DATA lines;
  lines.levels = {{1u << 4 | 1u << 16 | 1u << 20, {}, 0.0}, {1u << 4 | 5u << 16 | 1u << 20, {}, 100.0}};
  lines.lines = {{1, 0, 0, 1.0f, 2.0f, 1.5f, 100.25, 1, 0}};
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListLineAssignments(f, lines, eigen, 0.1); }),
            "  1   1  A1   1   1  F2   1 R 0(0A1) V(  1)     0.25000 I 0.250000 1.500000 100.250000 100.000000 "
            "0.000000 \n");
  // Closing clears the file handle.
  LoadEigenVectors(eigen, kCloseBlockFile, nullptr);
  EXPECT_EQ(eigen.file, nullptr);
}

// The matrix-element file keeps the same layout: a 36-byte header (4 + 3 * 8 + 4 + 4), the
// elements, one address, its references, then the two sets.
TEST_F(ParlibLibraryTest, MatrixElementLoaderReadsElementsAndReferences) {
  TENZOR operators, basis;
  ASSERT_EQ(ReadTenzorText(operators, Data("td_tools.par")), 1);
  ASSERT_EQ(ReadTenzorText(basis, Data("function.par")), 1);
  MatrixElement elements[3];
  // Each element is filled with its own byte value (1, 11, 21), so the elements read back can be
  // told apart.
  for (int i = 0; i < 3; ++i) elements[i].fill(uint8_t(10 * i + 1));
  MatrElmAddress address = {0, 1, 1, 0, 1, 1, {0, 0, 0, 0}, 0, 2, 1, 3};
  const int32_t references[] = {7, 9};
  std::string bytes = Header("%4s%8d%8d%8d%4d%4d", "Td", 3, 1, 2, 1, 0);
  ASSERT_EQ(bytes.size(), 36u);
  Append(bytes, elements, 3);
  Append(bytes, &address, 1);
  Append(bytes, references, 2);
  bytes += BinaryImage(operators, 1) + BinaryImage(basis, 0);
  MATRELM_FILE file;
  file.path = scratch_.File("block.mte");
  tooltest::WriteFile(file.path, bytes);

  const int32_t key[6] = {0, 1, 1, 0, 1, 1};
  // The address selects elements 1 and 2. The references 7 and 9 are read along with the operator
  // and basis sets.
  ASSERT_NE(LoadMatrElm(file, kOpenBlockFile | kFindBlock | kReadReferences | kReadOperatorSet | kReadBasisSets, key),
            nullptr);
  ASSERT_EQ(file.elements.size(), 2u);
  EXPECT_EQ(file.elements[0], elements[1]);
  EXPECT_EQ(file.elements[1], elements[2]);
  EXPECT_EQ(file.references, (std::vector<int32_t>{7, 9}));
  EXPECT_TRUE(SameBytes(file.operators.operators, operators.operators));
  EXPECT_TRUE(file.operators.values.empty());  // dropped after reading
  EXPECT_TRUE(SameBytes(file.lowerBasis.operators, basis.operators));

  const int32_t missing[6] = {0, 2, 1, 0, 2, 1};
  // The same missing key gives different results by flag: kFindBlock returns null with a message,
  // while kReadReferences throws ToolFailure.
  std::string output = StandardOutputOf([&] {
    EXPECT_EQ(LoadMatrElm(file, kFindBlock, missing), nullptr);
    EXPECT_THROW(LoadMatrElm(file, kReadReferences, missing), ToolFailure);
  });
  EXPECT_EQ(output,
            "Down P=0 J=2 G=1  Up P=0 J=2 G=1\nAdress of MatrElm not found\n"
            "Error: Matrix Element not found in file " +
                file.path + "\n");

  // A file cut inside its address table is refused.
  tooltest::WriteFile(file.path, bytes.substr(0, 36 + 48 + 20));
  MATRELM_FILE cut;
  cut.path = file.path;
  output = StandardOutputOf([&] { EXPECT_THROW(LoadMatrElm(cut, kOpenBlockFile, nullptr), ToolFailure); });
  EXPECT_NE(output.find("Corrupted file"), std::string::npos);
}

// ---------------------------------------------------------------- listings

TEST_F(ParlibLibraryTest, LineAndLevelListings) {
  LINE_DATA data;
  // Two levels: energy 0 and energy 100. The single line joins them.
  data.levels = {{0u | 0u << 4 | 1u << 16 | 1u << 20, {}, 0.0}, {1u | 1u << 4 | 5u << 16 | 1u << 20, {}, 100.0}};
  // Deviation 100.25 - (100 - 0) = 0.25; relative intensity deviation (2 - 1.5) / (1 * 2) = 0.25.
  data.lines = {{1, 0, 0, 1.0f, 2.0f, 1.5f, 100.25, 1, 0}};
  const std::string line =
      "  1   0  A1   1   1  F2   1      0.25000 I     0.25000     1.50000 100.250000 100.000000 0.000000\n";
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListLineDeviations(f, data, 0.1); }), line);
  // At threshold 0.1 the deviation of 0.25 is listed; at 0.3 nothing is printed.
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListLineDeviations(f, data, 0.3); }), "");
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListAllLineDeviations(f, data); }), line);
  // The intensity deviation of exactly 0.25 is still listed at threshold 0.25, so a value equal to
  // the threshold counts.
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListIntensityDeviations(f, data, 0.25); }), line);
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListIntensityDeviations(f, data, 0.3); }), "");
  EXPECT_EQ(PrintedText([&](std::FILE* f) { ListLevels(f, data); }),
            "0 P= 0 J=  0 G= 1 N=  1 E=        0.000000\n1 P= 1 J=  1 G= 5 N=  1 E=      100.000000\n");

  const double values[] = {1, 2, 3, 4, 5, 6, 7};
  // Seven values at five per line, each 23 characters wide, give a title line, one full line and a
  // line of two.
  std::string text = PrintedText([&](std::FILE* f) { ListDoubles(f, "Values", values, 7); });
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Values");
  EXPECT_EQ(lines[1].size(), 5u * 23);
  EXPECT_EQ(lines[2], "       6.000000000e+00        7.000000000e+00 ");
}

// ---------------------------------------------------------------- group algebra

std::string WordTexts(const std::vector<uint32_t>& words) {
  // Joins the printed forms of the words, each followed by a space.
  std::string text;
  for (uint32_t w : words) text += PrintedText([&](std::FILE* f) { PrintFunctionWord(f, w); }) + " ";
  return text;
}

TEST_F(ParlibLibraryTest, PartitionsOfQuanta) {
  // The vector is reused, so each call must replace its contents. Partitions come as triples in
  // descending order, including zero parts.
  std::vector<Partition> partitions;
  PartitionQuanta(0, partitions);
  EXPECT_EQ(partitions, (std::vector<Partition>{{0, 0, 0}}));
  PartitionQuanta(4, partitions);
  EXPECT_EQ(partitions, (std::vector<Partition>{{4, 0, 0}, {3, 1, 0}, {2, 2, 0}, {2, 1, 1}}));
  for (int n = 0; n <= 15; ++n) {
    PartitionQuanta(n, partitions);
    // The number of partitions of n into at most three parts is the integer nearest (n + 3)^2 /
    // 12. For n = 4: 49 / 12 is about 4.08, which rounds to 4, the four triples checked above.
    EXPECT_EQ(int(partitions.size()), int(std::lround((n + 3) * (n + 3) / 12.0))) << n;  // partitions into 3 parts
  }
}

TEST_F(ParlibLibraryTest, WordsOfAModeSpanItsSymmetricPowers) {
  // Words of the Td F2 and C3v E modes worked out from group theory.
  std::vector<uint32_t> words;
  // words is cleared between calls, so EnumerateVibrWords is treated as appending.
  EnumerateVibrWords(5, 2, words);
  EXPECT_EQ(WordTexts(words), "(2000)A1 (2000)E  (1100)F2 ");
  words.clear();
  EnumerateVibrWords(5, 3, words);
  EXPECT_EQ(WordTexts(words), "(3000)F2 (2101)F1 (2100)F2 (1110)A1 ");
  words.clear();
  EnumerateVibrWords(4, 3, words);
  EXPECT_EQ(WordTexts(words), "(3000)F1 (2100)F1 (2101)F2 (1110)A2 ");

  // The dimensions of the words of P quanta add up to that of the P-th
  // symmetric power of the mode: C(P + D - 1, D - 1).
  for (int32_t mode = 1; mode <= 5; ++mode) {
    int32_t d = LoadedGroup().Dimension(mode);
    for (int32_t p = 0; p <= 10; ++p) {
      words.clear();
      EnumerateVibrWords(mode, p, words);
      int32_t total = 0;
      for (uint32_t w : words) total += LoadedGroup().Dimension(int32_t(WordSym(w)));
      // A mode of dimension 1, 2 or 3 gives 1, p + 1 or (p + 1)(p + 2) / 2. For F2 with p = 2: A1
      // (1) + E (2) + F2 (3) = 6 = 3 * 4 / 2.
      int32_t expected = d == 1 ? 1 : (d == 2 ? p + 1 : (p + 1) * (p + 2) / 2);
      EXPECT_EQ(total, expected) << "mode " << mode << " P " << p;
    }
  }
  words.clear();
  EnumerateVibrWords(3, 5, words);
  // Each word of five quanta reports a total of 5.
  for (uint32_t w : words) EXPECT_EQ(WordTotal(w), 5u);

  // Under C3v the words of mode 3 with three quanta are A1 + A2 + E, dimension 4 = p + 1.
  tooltest::UseTestGroup("C3v");
  words.clear();
  EnumerateVibrWords(3, 3, words);
  EXPECT_EQ(WordTexts(words), "(30)A1 (30)A2 (21)E  ");
}

TEST_F(ParlibLibraryTest, CouplingWithTheSymmetricFlagTakesEachPairOnce) {
  // The first argument selects the symmetric variant. Its result must equal the full list filtered
  // to pairs whose first word comes no later than the second in enumeration order.
  std::vector<CoupledLeaf> all, symmetric;
  CoupleRepresentations(0, 5, 2, 2, all);
  CoupleRepresentations(1, 5, 2, 2, symmetric);
  std::vector<uint32_t> words;
  EnumerateVibrWords(5, 2, words);
  auto index = [&](uint32_t w) { return std::find(words.begin(), words.end(), w) - words.begin(); };
  std::vector<CoupledLeaf> ordered_pairs;
  for (const CoupledLeaf& leaf : all) {
    EXPECT_TRUE(IsInProduct(int32_t(WordSym(leaf[0])), int32_t(WordSym(leaf[1])), int32_t(leaf[2])));
    if (index(leaf[0]) <= index(leaf[1])) ordered_pairs.push_back(leaf);
  }
  EXPECT_EQ(symmetric, ordered_pairs);
  // A1 x A1, A1 x E, A1 x F2, E x E (A1 A2 E), E x F2 (F1 F2), F2 x F2 (A1 E F1 F2), and back.
  EXPECT_EQ(all.size(), 1u + 1 + 1 + 1 + 3 + 2 + 1 + 2 + 4);
}

// Multiplicity of each representation in the rotation-group representation
// of rank K, from the characters of the rotation subgroup (angle per class).
std::vector<int> MultiplicitiesFromCharacters(int k, const std::vector<double>& class_sizes,
                                              const std::vector<double>& angles,
                                              const std::vector<std::vector<double>>& characters) {
  double order = 0;
  for (double s : class_sizes) order += s;
  std::vector<int> m;
  for (const auto& chi : characters) {
    double sum = 0;
    for (std::size_t c = 0; c < angles.size(); ++c) {
      double a = angles[c];
      double chi_k = a == 0 ? 2 * k + 1 : std::sin((2 * k + 1) * a / 2) / std::sin(a / 2);
      sum += class_sizes[c] * chi_k * chi[c];
    }
    m.push_back(int(std::lround(sum / order)));
  }
  return m;
}

// The representation is read from bits 20 to 23 of each word and counts from 1.
std::vector<int> CountByRepresentation(const std::vector<uint32_t>& words, int representations) {
  std::vector<int> m(std::size_t(representations), 0);
  for (uint32_t w : words) ++m[((w >> 20) & 0xFu) - 1];
  return m;
}

TEST_F(ParlibLibraryTest, RotationalOperatorsMatchTheRotationGroupCharacters) {
  const double pi = std::numbers::pi;
  // O: E, 8C3, 3C2, 6C4, 6C2' with the Td labels A1, A2, E, F1, F2.
  const std::vector<double> cubic_sizes = {1, 8, 3, 6, 6}, cubic_angles = {0, 2 * pi / 3, pi, pi / 2, pi};
  const std::vector<std::vector<double>> cubic = {
      {1, 1, 1, 1, 1}, {1, 1, 1, -1, -1}, {2, -1, 2, 0, 0}, {3, 0, -1, 1, -1}, {3, 0, -1, -1, 1}};
  for (int k = 0; k <= 40; ++k) {
    std::vector<uint32_t> words;
    // With a negative limit argument the call returns the degree, here k.
    EXPECT_EQ(ListRotationalOperators(kFunction, -k, words, 1000), k);
    EXPECT_EQ(CountByRepresentation(words, 5), MultiplicitiesFromCharacters(k, cubic_sizes, cubic_angles, cubic))
        << "K " << k;
  }

  // D3 (the rotations of C3v): E, 2C3, 3C2 with the labels A1, A2, E.
  tooltest::UseTestGroup("C3v");
  const std::vector<std::vector<double>> trigonal = {{1, 1, 1}, {1, 1, -1}, {2, -1, 0}};
  for (int k = 0; k <= 30; ++k) {
    std::vector<uint32_t> words;
    ListRotationalOperators(kFunction, -k, words, 1000);
    EXPECT_EQ(CountByRepresentation(words, 3),
              MultiplicitiesFromCharacters(k, {1, 2, 3}, {0, 2 * pi / 3, pi}, trigonal))
        << "K " << k;
  }

  // A negative limit lists one degree; type 3 takes K = degree only.
  std::vector<uint32_t> words;
  // For kHamiltonian at degree 2, every word carries 2 in its low 10 bits, and the ranks in bits
  // 10 to 19 are 0 and 2.
  EXPECT_EQ(ListRotationalOperators(kHamiltonian, -2, words, 100), 2);
  std::set<int> ranks;
  for (uint32_t w : words) {
    EXPECT_EQ(int(w & 0x3FFu), 2);
    ranks.insert(int((w >> 10) & 0x3FFu));
  }
  EXPECT_EQ(ranks, (std::set<int>{0, 2}));
  words.clear();
  ListRotationalOperators(kFunction, -2, words, 100);
  EXPECT_EQ(words.size(), 3u);  // K = 2: E (n = 1, 2), A1 (n = 0)
  for (uint32_t w : words) EXPECT_EQ(int((w >> 10) & 0x3FFu), 2);

  words.clear();
  // A positive degree with room for only 3 words overflows the limit. The call prints the sizes
  // and throws ToolFailure.
  std::string output =
      StandardOutputOf([&] { EXPECT_THROW(ListRotationalOperators(kHamiltonian, 2, words, 3), ToolFailure); });
  EXPECT_EQ(output, "MaxJ=2 MAX_NumberRotat=3\nNot enough memory. Increase MAX_ROTAT\n");
}

TEST_F(ParlibLibraryTest, ExcitedLeafSymmetryOfTrees) {
  TENZOR set;
  ASSERT_EQ(ReadTenzorText(set, Data("td_tools.par")), 1);
  struct Case {
    int tree;
    int32_t type;
    int32_t expected;
  } cases[] = {
      {2, kHamiltonian, 5},   // (1000F2 1000F2): one quantum of F2 on both sides
      {1, kHamiltonian, -1},  // no quanta at all
      {5, kHamiltonian, 1},   // (0A1 1A1) is no single excitation
      {2, kTransitionIr, 5}, {2, kFunction, -1},
  };
  for (const Case& c : cases) {
    int32_t result = -1;
    // A tree starts at its index times nodesPerTree. result keeps -1 when the tree has no single
    // excitation of the given type.
    FindExcitedLeafSymmetry(set.TreeAt(c.tree * set.nodesPerTree), 0, c.type, set.leaves.data(), result);
    EXPECT_EQ(result, c.expected) << "tree " << c.tree << " type " << c.type;
  }
}

}  // namespace

namespace {

using namespace parlib;

// ---------------------------------------------------------------- services

TEST(ParlibServicesTest, TablesDirectoryBesideTheProgramFolder) {
  struct Case {
    std::string program, expected;
  } cases[] = {
      {"/opt/pelk/bin/parcut", "/opt/pelk/bin/../tables/"},
      {"parcut", "../tables/"},   // no folder: unchanged
      {"/parcut", "../tables/"},  // a "/" in first place is not taken
  };
  for (const Case& c : cases) {
    std::string directory = "../tables/";
    // Without the verbose flag nothing is printed. The directory changes only when the program
    // path holds a "/" after its first character.
    EXPECT_EQ(StandardOutputOf([&] { MakeTablesDir(directory, c.program, false); }), "");
    EXPECT_EQ(directory, c.expected) << c.program;
  }
  std::string directory = "../tables/";
  // The verbose flag prints the program path, the old directory and the new one followed by a
  // number.
  EXPECT_EQ(StandardOutputOf([&] { MakeTablesDir(directory, "/a/b/parcut", true); }),
            "/a/b/parcut\n../tables/\n/a/b/../tables/ 4\n");
  std::string table, dump;
  // The file names are directory, kind, group and then ".tbl" or ".dem".
  MakeTableFileNames("/t/", "Td", "KSym", table, dump);
  EXPECT_EQ(table, "/t/KSymTd.tbl");
  EXPECT_EQ(dump, "/t/KSymTd.dem");
}

TEST(ParlibServicesTest, GroupTableListingAndReloading) {
  // This suite has no fixture, so it loads the Td group itself.
  tooltest::UseTestGroup("Td");
  const GROUP_DATA& group = LoadedGroup();
  EXPECT_EQ(group.nameWidth, 2);
  EXPECT_EQ(PrintedText([&](std::FILE* f) { PrintGroup(f, group); }),
            "Group='Td' NumberOfGroup=0 NumberRepr=    5\n"
            "NumberOperatDipMom=    1 ReprOperatDipMomLaborat=A2\n\n"
            "    1  A1     1    1.00000     0\n"
            "    2  A2     1    1.00000     1\n"
            "    3  E      2    1.41421     0\n"
            "    4  F1     3    1.73205     1\n"
            "    5  F2     3    1.73205     0\n\n"
            "    1    2    4    8   16\n"
            "    2    1    4   16    8\n"
            "    4    4    7   24   24\n"
            "    8   16   24   29   30\n"
            "   16    8   24   30   29\n\n"
            "OperatorRevolvDipolMom: R1(1,0F1) ReprOperDipolMom=F2\n\n");
  // Loading another group while one is loaded fails and returns 0.
  std::string output = StandardOutputOf([&] { EXPECT_EQ(ReadGroupFile(LoadedGroup(), TablesDir(), "C3v"), 0); });
  EXPECT_EQ(output, "Reloading impossible\n");

  const char* text = "E F2";
  int32_t index = 0;
  // The text pointer advances past each name it reads: "E" gives 3, "F2" gives 5, and the end of
  // the text gives 0.
  ASSERT_EQ(ParseSymmetryName(text, group.nameWidth, index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ParseSymmetryName(text, group.nameWidth, index), 1);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(ParseSymmetryName(text, group.nameWidth, index), 0);  // end of text

  // A corrupted table is refused.
  tooltest::ScratchDir scratch;
  std::string bytes = ReadFile(tooltest::TablesDir() + "/GroupTd.tbl");
  tooltest::WriteFile(scratch.File("GroupTd.tbl"), bytes.substr(0, bytes.size() - 4));
  // The group is freed first, so loading again is not refused as a reload. The lower-case "td"
  // still resolves to GroupTd.tbl, as the message shows.
  FreeGroup(LoadedGroup());
  output = StandardOutputOf([&] { EXPECT_EQ(ReadGroupFile(LoadedGroup(), scratch.File(""), "td"), 0); });
  EXPECT_EQ(output, "Corrupted group file " + scratch.File("GroupTd.tbl") + "\n");
}

TEST(ParlibServicesTest, NumberedErrorMessages) {
  EXPECT_EQ(FatalErrorText(3, "LEAF_LENG_MAX"), "Can't allocate memory for LEAF_LENG_MAX\n");
  EXPECT_EQ(FatalErrorText(14, "Td"), "Attempting reload other group Td\n");
  // A number with no message of its own gives "Undescribed error".
  EXPECT_EQ(FatalErrorText(99, "x"), "Undescribed error\n");
  std::string output = StandardOutputOf([] {
    try {
      // FatalError prints "Error: " followed by the numbered text, then throws a ToolFailure that
      // reports numbered().
      FatalError(7, "a.par");
    } catch (const ToolFailure& failure) {
      EXPECT_TRUE(failure.numbered());
    }
  });
  EXPECT_EQ(output, "Error: Can't open file a.par\n");
}

}  // namespace
