// Matrix-element, eigenvector and transition-moment files against the
// fixtures of tests/reference/block_files.py, written from the layouts
// alone: reading them, writing the same content back byte for byte, and
// refusing damaged or foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "operators/binary_operator_set.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "tests/arith/group_tables_dir.h"

namespace {

namespace fs = std::filesystem;

// Fixture paths are taken under the directory named by PELK_TEST_DATA, which must be set when the
// tests run.
std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name;
}

// A failed read is reported through EXPECT and returns an empty vector, so the byte comparisons
// that follow fail rather than abort the test.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode with the default truncation, so a damaged copy fully replaces any earlier file of
  // the same name.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The contents of the fixtures (see block_files.py).
double EigenValue(int J, int G, int k) { return 100 * J + 10 * G + k + 0.5; }
// A component depends on the distance between k and m and flips sign for odd m: for k 0 and m 1 it
// is 1 / (1 + 3) · -1 = -0.25.
double EigenComponentValue(int k, int m) { return (1.0 / (1 + 3 * std::abs(m - k))) * (m % 2 ? -1 : 1); }
double Intensity(int lowerJ, int n, int m) { return 1e-3 * (n + 1) + 1e-5 * (m + 1) + lowerJ; }
// For upper J 0, n 0 and m 1 the value is -1 - 0.5 - 0 = -1.5.
double Moment(int upperJ, int n, int m) { return -(n + 1) - 0.25 * (m + 1) - upperJ; }

// Reads the operator set that begins at `offset` of a file.
COperatorSet SetAt(const std::string& path, std::int64_t offset) {
  COperatorSet set;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  // fseeko takes its offset as off_t rather than long, which the large-file test below depends on.
  EXPECT_EQ(fseeko(f, offset, SEEK_SET), 0);
  EXPECT_EQ(READ_OPERATORS_BINARY(f, set), 1);
  std::fclose(f);
  return set;
}

// Each test starts with the Td group current and its own temporary directory. The directory is
// named after the process id and removed with everything in it afterwards.
class BlockFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    dir_ = fs::temp_directory_path() / ("pelk_block_files_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }
  // Files left in the directory besides the given ones.
  size_t FileCount() const {
    // Every entry of the directory is counted, so tests can show that no temporary file of a
    // writer remains.
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(BlockFiles, EigenvectorFileReadsBlocksLabelsAndTable) {
  ScopedRecordingSink sink;
  CEigenVectorFile file;
  file.m_strFileName = Fixture("blocks_td.egn");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  EXPECT_STREQ(file.m_szGroupName, "Td");
  EXPECT_EQ(file.m_nTotalDoubles, 10);
  EXPECT_EQ(file.m_nBlocks, 4);
  EXPECT_EQ(file.m_nFirstJ, 0);
  EXPECT_EQ(file.m_nLastJ, 2);
  EXPECT_FALSE(file.IsTransitionMomentFile());

  int n = -1;
  // The lookup for P 1, J 1, G 5 returns the block's address and sets n to its number of
  // functions, 2.
  const EigenBlockAddress* a = file.LookupEigenVectorBlock(1, 1, 5, n);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(n, 2);
  // Loading the same key returns that same address and fills m_blockBuffer.
  ASSERT_EQ(file.LoadEigenVector(BlockKey{1, 1, 5, 0, 0, 0}), a);
  // Six doubles for two functions: the two eigenvalues come first, then two components per
  // eigenvector, with eigenvector k starting at 2 + 2k.
  ASSERT_EQ(file.m_blockBuffer.size(), 6u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_DOUBLE_EQ(file.m_blockBuffer[k], EigenValue(1, 5, k));
    for (int m = 0; m < 2; ++m) EXPECT_DOUBLE_EQ(file.m_blockBuffer[2 + 2 * k + m], EigenComponentValue(k, m));
  }
  std::vector<double> own;
  // A block with no functions is still found; its range is empty, and the caller's own array stays
  // empty.
  const EigenBlockAddress* empty = file.LoadEigenVector(BlockKey{1, 2, 1, 0, 0, 0}, &own);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->begin, empty->end);
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(file.m_blockBuffer.size(), 6u);  // untouched by a load into an own array
  EXPECT_EQ(sink->Count(), 0u);

  // J 3 lies beyond the file's last J of 2, so the block is missing. The message spells the key as
  // P, J and the irrep name.
  EXPECT_EQ(file.LoadEigenVector(BlockKey{1, 3, 1, 0, 0, 0}), nullptr);
  EXPECT_EQ(sink->Last(), "EigenVectors Block 'PJG 1 3 A1' not found in file '" + file.m_strFileName + "'\n\n");

  ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
  EXPECT_EQ(file.m_functions.type, kFunction);
  EXPECT_EQ(file.m_functions.nTensors, 4);
  int quantumA = 0, quantumB = 0;
  // BasisFunctionLabels reads the two quantum labels of one function from the loaded set; for this
  // block's first function they are 0 and 2.
  BasisFunctionLabels(file.m_functions, a->firstFunction + 1, quantumA, quantumB);
  EXPECT_EQ(quantumA, 0);
  EXPECT_EQ(quantumB, 2);
  file.CloseEigenVectorFile();
  EXPECT_FALSE(file.IsOpen());
}

// In a transition-moment file each key joins a lower block with an upper block. The addresses are
// ordered by the upper block first and, within one upper block, by lower J.
TEST_F(BlockFiles, TransitionMomentFileKeysSortUpperFirst) {
  ScopedRecordingSink sink;
  CEigenVectorFile file;
  file.m_strFileName = Fixture("blocks_td.tir");
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  EXPECT_TRUE(file.IsTransitionMomentFile());
  // All pairs of one upper block are adjacent.
  std::vector<std::tuple<int, int, int>> uppers;
  for (const auto& a : file.m_addresses) uppers.emplace_back(a.key.upperP, a.key.upperJ, a.key.upperG);
  EXPECT_TRUE(std::is_sorted(uppers.begin(), uppers.end()));
  EXPECT_EQ(file.m_addresses[0].key.J, 0);
  EXPECT_EQ(file.m_addresses[1].key.J, 1);

  // The fields are lower P, J, G followed by upper P, J, G. The block holds the 2 × 1 intensities
  // and then the 2 × 1 moments, four doubles in all.
  const BlockKey key{0, 1, 5, 1, 0, 1};  // 2 lower functions, 1 upper
  ASSERT_NE(file.LoadEigenVector(key), nullptr);
  ASSERT_EQ(file.m_blockBuffer.size(), 4u);
  for (int m = 0; m < 2; ++m) {
    EXPECT_DOUBLE_EQ(file.m_blockBuffer[m], Intensity(1, 0, m));
    EXPECT_DOUBLE_EQ(file.m_blockBuffer[2 + m], Moment(0, 0, m));
  }
  // A polyad key never matches a pair.
  int n = -7;
  // A lookup without upper fields never matches a pair, and n keeps the value the caller gave it.
  EXPECT_EQ(file.LookupEigenVectorBlock(0, 1, 5, n), nullptr);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(file.LoadEigenVector(BlockKey{0, 2, 4, 1, 2, 4}), nullptr);
  EXPECT_EQ(sink->Last(),
            "EigenVectors Block 'Down PJG 0 2 F1 Up PJG 1 2 F1' not found in file '" + file.m_strFileName + "'\n\n");
  ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
  // Lower and upper function sets are stored separately: here three lower and four upper tensors.
  EXPECT_EQ(file.m_functions.nTensors, 3);
  EXPECT_EQ(file.m_upperFunctions.nTensors, 4);
}

TEST_F(BlockFiles, EigenvectorWriterReproducesTheFixtures) {
  for (const char* name : {"blocks_td.egn", "blocks_td.tir"}) {
    SCOPED_TRACE(name);
    CEigenVectorFile file;
    file.m_strFileName = Fixture(name);
    ASSERT_EQ(file.OpenEigenVectorFile(), 1);
    ASSERT_EQ(file.LoadEigenVectorOperators(), 1);
    // The parameter set starts right after the address table: the header, eight bytes per double,
    // then 56 bytes per address.
    COperatorSet parameters =
        SetAt(file.m_strFileName, kEigenHeaderLength + 8 * file.m_nTotalDoubles + 56 * file.m_nBlocks);
    EXPECT_EQ(parameters.withValues, 1);

    // The blocks again, in the order in which they were written.
    std::vector<EigenBlockAddress> written = file.m_addresses;
    // Sorting by data offset recovers the order in which the blocks were written, which the
    // byte-for-byte comparison needs. Ties on begin, as between empty blocks, are broken by end.
    std::sort(written.begin(), written.end(),
              [](auto& a, auto& b) { return a.begin < b.begin || (a.begin == b.begin && a.end < b.end); });
    const std::string out = Temp(name);
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create(out, "Td", file.m_nFirstJ, file.m_nLastJ, file.m_nKind));
    for (const auto& a : written) {
      std::vector<double> data;
      ASSERT_NE(file.LoadEigenVector(a.key, &data), nullptr);
      ASSERT_TRUE(
          writer.WriteBlock(a.key, a.firstFunction, a.endFunction, a.firstUpperFunction, a.endUpperFunction, data));
    }
    EXPECT_FALSE(fs::exists(out));  // nothing under the target's name before the end
    ASSERT_TRUE(
        writer.Finish(parameters, file.m_functions, file.IsTransitionMomentFile() ? &file.m_upperFunctions : nullptr));
    EXPECT_EQ(Bytes(out), Bytes(file.m_strFileName));
    EXPECT_EQ(FileCount(), 1u);  // no temporary file left
    // Removing the copy lets the next iteration's FileCount see a single file again.
    fs::remove(out);
  }
}

TEST_F(BlockFiles, MatrixElementFileReadsAndIsReproduced) {
  ScopedRecordingSink sink;
  CMatrElmFile file;
  file.m_strFileName = Fixture("blocks_td.mte");
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  // The header reads back as kind 17 with 6 body records, 3 addresses and 9 references. These
  // counts fix the lengths used by the damage test below.
  EXPECT_EQ(file.m_nKind, 17);
  EXPECT_EQ(file.m_nSixthValue, 1);
  EXPECT_EQ(file.m_nBody, 6);
  EXPECT_EQ(file.m_nAddresses, 3);
  EXPECT_EQ(file.m_nRefer, 9);
  ASSERT_EQ(file.LoadMatrElmParameters(), 1);
  EXPECT_EQ(file.m_parameters.nTensors, 3);
  // The stored parameter set carries no values.
  EXPECT_TRUE(file.m_parameters.pValues.empty());
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  EXPECT_EQ(file.m_functions.nTensors, 4);
  EXPECT_EQ(file.m_upperFunctions.nTensors, 0);

  const BlockKey block{1, 1, 5, 0, 0, 0};
  const MatrElmBlockAddress* a = file.LoadMatrElm(block);
  ASSERT_NE(a, nullptr);
  // The block holds four body records, each with a value, a row and an operator index.
  ASSERT_EQ(file.m_body.size(), 4u);
  EXPECT_EQ(file.m_body[2].value, 0.75);
  EXPECT_EQ(file.m_body[2].row, 1);
  EXPECT_EQ(file.m_body[3].operatorIndex, 1);
  ASSERT_EQ(file.LoadMatrElmRefer(block), a);
  ASSERT_EQ(file.m_refer.size(), 3u);  // one per operator of the stored set
  EXPECT_EQ(file.m_refer[0].first, 0);
  EXPECT_EQ(file.m_refer[1].first, 3);
  // The third operator has an empty reference range, with first equal to end.
  EXPECT_EQ(file.m_refer[2].first, file.m_refer[2].end);
  std::vector<MatrElmRecord> own;
  ASSERT_NE(file.LoadMatrElm(BlockKey{1, 2, 1, 0, 0, 0}, &own), nullptr);
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(sink->Count(), 0u);
  // A key with an upper side does not match any block of this polyad file.
  EXPECT_EQ(file.LoadMatrElm(BlockKey{1, 1, 5, 1, 1, 5}), nullptr);
  EXPECT_EQ(sink->Last(), "Matrix Element Block 'PJG 1 1 F2' not found in file '" + file.m_strFileName + "'\n\n");

  // Written again in the fixture's order, the file is the same byte for byte.
  const std::string out = Temp("copy.mte");
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(out, "Td", 1));
  // The fixture wrote its blocks in this J, G order, which the copy must follow to match byte for
  // byte.
  for (auto [J, G] : {std::pair{1, 5}, {0, 1}, {2, 1}}) {
    const BlockKey key{1, J, G, 0, 0, 0};
    std::vector<MatrElmRecord> body;
    std::vector<MatrElmRefer> refer;
    const MatrElmBlockAddress* b = file.LoadMatrElm(key, &body);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(file.LoadMatrElmRefer(key, &refer), nullptr);
    // Zero for both upper bounds marks a block without an upper side.
    ASSERT_TRUE(writer.WriteBlock(key, b->firstFunction, b->endFunction, 0, 0, body, refer));
  }
  ASSERT_TRUE(writer.Finish(file.m_parameters, file.m_functions, nullptr));
  EXPECT_EQ(Bytes(out), Bytes(file.m_strFileName));
}

TEST_F(BlockFiles, TransitionMatrixElementFileCarriesTwoFunctionSets) {
  CEigenVectorFile source;
  source.m_strFileName = Fixture("blocks_td.tir");
  ASSERT_EQ(source.OpenEigenVectorFile(), 1);
  ASSERT_EQ(source.LoadEigenVectorOperators(), 1);
  // The fixture's counts, 10 doubles and 4 addresses, locate the dipole set after the address
  // table.
  COperatorSet dipole = SetAt(source.m_strFileName, kEigenHeaderLength + 8 * 10 + 56 * 4);
  const std::string out = Temp("t.mte");
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(out, "Td", kTransitionIR));
  // The two references, [0, 1) and [1, 2), each cover one of the two records.
  const MatrElmRecord records[2] = {{0.5, 0, 0, 1}, {-0.25, 1, 1, 0}};
  const MatrElmRefer refer[2] = {{0, 1}, {1, 2}};
  // The lower block P 0, J 1, G 5 takes functions 1 to 3 and the upper block P 1, J 0, G 1 takes 0
  // to 1. That is the two lower functions and one upper function the source file has for this
  // pair.
  ASSERT_TRUE(writer.WriteBlock(BlockKey{0, 1, 5, 1, 0, 1}, 1, 3, 0, 1, records, refer));
  ASSERT_TRUE(writer.Finish(dipole, source.m_functions, &source.m_upperFunctions));

  ScopedRecordingSink sink;
  CMatrElmFile file;
  file.m_strFileName = out;
  ASSERT_EQ(file.OpenMatrElmFile(), 1);
  EXPECT_EQ(file.m_nKind, 20);
  ASSERT_EQ(file.LoadMatrElmFunctions(), 1);
  EXPECT_EQ(file.m_functions.nTensors, 3);
  EXPECT_EQ(file.m_upperFunctions.nTensors, 4);
  ASSERT_EQ(file.LoadMatrElmParameters(), 1);
  EXPECT_EQ(file.m_parameters.type, kTransitionIR);
  ASSERT_NE(file.LoadMatrElm(BlockKey{0, 1, 5, 1, 0, 1}), nullptr);
  EXPECT_EQ(file.m_body[1].value, -0.25);
  // A key whose upper side is all zero does not find the pair, and the message shows a G of 0 as
  // "?".
  EXPECT_EQ(file.LoadMatrElm(BlockKey{0, 1, 5, 0, 0, 0}), nullptr);
  EXPECT_EQ(sink->Last(), "Matrix Element Block 'Down PJG 0 1 F2 Up PJG 0 0 ?' not found in file '" + out + "'\n\n");
}

// A damaged copy of a fixture, and the message its reader must give.
struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
  bool accepted;
};

// Copies the text without its terminating zero, overwriting exactly strlen(text) bytes.
void PutText(std::vector<uint8_t>& bytes, size_t offset, const char* text) {
  std::memcpy(bytes.data() + offset, text, std::strlen(text));
}
// Writes the eight bytes in host byte order.
void PutInt64(std::vector<uint8_t>& bytes, size_t offset, std::int64_t value) {
  std::memcpy(bytes.data() + offset, &value, 8);
}

TEST_F(BlockFiles, EigenvectorReaderRefusesDamagedFiles) {
  const std::vector<uint8_t> original = Bytes(Fixture("blocks_td.egn"));
  // The address table begins after the 54-byte header and the fixture's ten doubles of eight bytes
  // each.
  const size_t table = 54 + 8 * 10;
  // The completion field at offset 50 opens with 2 but is refused with 0. The count at offset 19
  // is replaced by letters, or by 40, more blocks than the file holds. The 64-bit value at table +
  // 48 is set to 11, past the ten stored doubles, or to 3, a size that does not fit the block. The
  // last case swaps the first two 56-byte addresses.
  const Damage cases[] = {
      {"as written", [](auto&) {}, true},
      {"completion 0", [](auto& b) { PutText(b, 50, "   0"); }, false},
      {"completion 2", [](auto& b) { PutText(b, 50, "   2"); }, true},
      {"blank field", [](auto& b) { PutText(b, 34, "    "); }, false},
      {"letters in a count", [](auto& b) { PutText(b, 19, "            x4"); }, false},
      {"more blocks than the file holds", [](auto& b) { PutText(b, 19, "             40"); }, false},
      {"short header", [](auto& b) { b.resize(40); }, false},
      {"cut inside the table", [table](auto& b) { b.resize(table + 100); }, false},
      {"block beyond the data", [table](auto& b) { PutInt64(b, table + 48, 11); }, false},
      {"block of the wrong size", [table](auto& b) { PutInt64(b, table + 48, 3); }, false},
      {"function count that wraps",
       [table](auto& b) {
         // end minus first is 1 - (-2147483647) = 2^31, one past the largest int32, so the count
         // cannot be formed in 32 bits, and the file must be refused.
         const int32_t first = -2147483647, end = 1;
         std::memcpy(b.data() + table + 24, &first, 4);
         std::memcpy(b.data() + table + 28, &end, 4);
       },
       false},
      {"table out of order",
       [table](auto& b) { std::swap_ranges(b.begin() + table, b.begin() + table + 56, b.begin() + table + 56); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    c.apply(bytes);
    const std::string path = Temp("damaged.egn");
    Write(path, bytes);
    ScopedRecordingSink sink;
    CEigenVectorFile file;
    file.m_strFileName = path;
    EXPECT_EQ(file.OpenEigenVectorFile(), c.accepted ? 1 : 0);
    // Every refused case gives the same message and leaves the file closed.
    if (!c.accepted) {
      EXPECT_EQ(sink->Last(), "Wrong format of EigenVector file " + path + "\n");
      EXPECT_FALSE(file.IsOpen());
    }
  }
  // Operator sets cut short: the table opens, the sets are refused.
  std::vector<uint8_t> bytes = original;
  // Dropping the last ten bytes cuts only the operator sets at the end, so the header and address
  // table still open.
  bytes.resize(bytes.size() - 10);
  const std::string path = Temp("cut.egn");
  Write(path, bytes);
  ScopedRecordingSink sink;
  CEigenVectorFile file;
  file.m_strFileName = path;
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  EXPECT_EQ(file.LoadEigenVectorOperators(), 0);
  EXPECT_EQ(sink->Last(), "The file '" + path +
                              "' is damaged: the operator set stored in it is cut short or inconsistent "
                              "(READ_OPERATORS_BINARY 7).\nDelete the file and run Calculus > Build (pelk --build), "
                              "which calculates it again.");
}

TEST_F(BlockFiles, MatrixElementReaderRefusesDamagedFiles) {
  const std::vector<uint8_t> original = Bytes(Fixture("blocks_td.mte"));
  // table is a 60-byte header plus 16 × 6 bytes. needed adds 72 bytes for each of the 3 addresses
  // and 16 bytes for each of the 9 references, the smallest length the counts allow.
  const size_t table = 60 + 16 * 6;
  const size_t needed = table + 72 * 3 + 16 * 9;
  // The operator sets are not required for opening: a file cut to exactly needed bytes opens, and
  // so does one with a spare byte, while one byte fewer is refused.
  const Damage cases[] = {
      {"as written", [](auto&) {}, true},
      {"complete flag 0", [](auto& b) { PutText(b, 56, "   0"); }, false},
      {"six fields", [](auto& b) { PutText(b, 56, "    "); }, false},
      {"shorter than the counts", [needed](auto& b) { b.resize(needed - 1); }, false},
      {"no operator sets", [needed](auto& b) { b.resize(needed); }, true},
      {"longer than needed", [](auto& b) { b.push_back(0); }, true},
      {"eigenvector kind", [](auto& b) { PutText(b, 48, "   1"); }, false},
      {"body beyond the file", [table](auto& b) { PutInt64(b, table + 64, 7); }, false},
      {"references beyond the file", [table](auto& b) { PutInt64(b, table + 48, 10); }, false},
      {"function count that wraps",
       [table](auto& b) {
         // As in the eigenvector case, 1 - (-2147483647) = 2^31 does not fit an int32, so the file
         // is refused.
         const int32_t first = -2147483647, end = 1;
         std::memcpy(b.data() + table + 24, &first, 4);
         std::memcpy(b.data() + table + 28, &end, 4);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    c.apply(bytes);
    const std::string path = Temp("damaged.mte");
    Write(path, bytes);
    ScopedRecordingSink sink;
    CMatrElmFile file;
    file.m_strFileName = path;
    EXPECT_EQ(file.OpenMatrElmFile(), c.accepted ? 1 : 0);
    if (!c.accepted) {
      // Every refusal reports the same corrupted-file message.
      EXPECT_EQ(sink->Last(), "Corrupted matrix elements file '" + path + "'\n");
    }
  }
  // An eigenvector file is not a matrix-element file, nor the reverse.
  ScopedRecordingSink sink;
  CMatrElmFile mte;
  mte.m_strFileName = Fixture("blocks_td.egn");
  // Each reader refuses the other's format, with one message each.
  EXPECT_EQ(mte.OpenMatrElmFile(), 0);
  CEigenVectorFile egn;
  egn.m_strFileName = Fixture("blocks_td.mte");
  EXPECT_EQ(egn.OpenEigenVectorFile(), 0);
  EXPECT_EQ(sink->Count(), 2u);
}

TEST_F(BlockFiles, ForeignGroupIsRefusedAndAMissingGroupLoaded) {
  // With C3v current, both readers refuse a Td file.
  UseGroup("C3v");
  ScopedRecordingSink sink;
  CEigenVectorFile egn;
  egn.m_strFileName = Fixture("blocks_td.egn");
  EXPECT_EQ(egn.OpenEigenVectorFile(), 0);
  EXPECT_EQ(sink->Last(), "Can't load group Td other than project group\n");
  CMatrElmFile mte;
  mte.m_strFileName = Fixture("blocks_td.mte");
  EXPECT_EQ(mte.OpenMatrElmFile(), 0);
  EXPECT_EQ(sink->Count(), 2u);

  // Freeing the current group and pointing g_pCurrentGroup at it leaves no group loaded. Opening
  // then loads Td, the group named in the file, instead of refusing.
  FreeGroupTable(Group);
  g_pCurrentGroup = &Group;
  ASSERT_EQ(egn.OpenEigenVectorFile(), 1);
  EXPECT_EQ(Group.Loaded, 1);
  EXPECT_STREQ(Group.Name, "Td");
}

TEST_F(BlockFiles, BlocksBeyondFourGigabytesAreReached) {
  // A sparse file whose only block lies past 2^32 bytes.
  const std::vector<uint8_t> fixture = Bytes(Fixture("blocks_td.egn"));
  const std::vector<uint8_t> sets(fixture.begin() + 54 + 8 * 10 + 56 * 4, fixture.end());
  // 600000006 doubles put the block at 54 + 8 × 600000000 = 4800000054 bytes, past 2^32 =
  // 4294967296.
  const std::int64_t total = 600000006;
  const std::string path = Temp("large.egn");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string header =
      "  Td" + std::string(6, ' ') + "600000006" + std::string(14, ' ') + "1   0   2   1   1   1";
  ASSERT_EQ(header.size(), 54u);
  std::fwrite(header.data(), 1, header.size(), f);
  const double block[6] = {1.5, 2.5, 0.6, 0.8, -0.8, 0.6};
  // Seeking far past the header before writing leaves a hole, so on file systems that allow it the
  // file is sparse and takes little disk space.
  ASSERT_EQ(fseeko(f, 54 + 8 * (total - 6), SEEK_SET), 0);
  std::fwrite(block, sizeof(double), 6, f);
  EigenBlockAddress address;
  address.key = BlockKey{1, 1, 5, 0, 0, 0};
  address.firstFunction = 1;
  address.endFunction = 3;
  address.begin = total - 6;
  address.end = total;
  // The address is written as its in-memory bytes, the layout that the reader then accepts in the
  // table.
  std::fwrite(&address, sizeof address, 1, f);
  // The operator sets are copied from the fixture's tail, behind its four-entry address table.
  std::fwrite(sets.data(), 1, sets.size(), f);
  std::fclose(f);

  CEigenVectorFile file;
  file.m_strFileName = path;
  ASSERT_EQ(file.OpenEigenVectorFile(), 1);
  // Loading through the large offset returns the six doubles exactly.
  ASSERT_NE(file.LoadEigenVector(address.key), nullptr);
  EXPECT_EQ(file.m_blockBuffer, std::vector<double>(block, block + 6));
  EXPECT_EQ(file.LoadEigenVectorOperators(), 1);
  EXPECT_EQ(file.m_functions.nTensors, 4);
}

TEST_F(BlockFiles, WritersNeverLeaveAPartialFile) {
  const std::string target = Temp("kept.egn");
  Write(target, {'o', 'l', 'd'});
  {
    ScopedRecordingSink sink;
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create(target, "Td", 0, 1, 1));
    const double block[2] = {1.0, 1.0};
    ASSERT_TRUE(writer.WriteEigenBlock(1, 0, 1, 0, 1, block));
    // Two functions need two eigenvalues plus 2 × 2 components, so a two-double block is rejected
    // as an internal error.
    EXPECT_FALSE(writer.WriteEigenBlock(1, 1, 1, 0, 2, block));  // two functions need six doubles
    EXPECT_NE(sink->Last().find("Internal error"), std::string::npos);
    // After the failure the writer has dropped its temporary file and holds no path.
    EXPECT_TRUE(writer.TemporaryPath().empty());
  }
  // The failed writer never touched the existing target.
  EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  {
    MatrElmFileWriter writer;
    ASSERT_TRUE(writer.Create(Temp("never.mte"), "Td", 1));
  }  // abandoned unfinished
  // The abandoned matrix-element writer leaves no file, so the directory still holds only
  // kept.egn.
  EXPECT_EQ(FileCount(), 1u);

  // A file holds at most MAX_ADRESS - 1 blocks.
  ScopedRecordingSink sink;
  EigenVectorFileWriter writer;
  ASSERT_TRUE(writer.Create(Temp("full.egn"), "Td", 0, 1, 1));
  // MAX_ADRESS - 1 empty blocks with distinct keys fit; the next one is refused with the memory
  // message.
  for (int i = 0; i < MAX_ADRESS - 1; ++i) ASSERT_TRUE(writer.WriteEigenBlock(1, i, 1, -1, -1, {}));
  EXPECT_FALSE(writer.WriteEigenBlock(1, MAX_ADRESS, 1, -1, -1, {}));
  EXPECT_EQ(sink->Last(), "Not enough allocated memory. Increase parameter MAX_ADRESS\n");
  // The refused writer has discarded its temporary file, and only kept.egn remains.
  EXPECT_EQ(FileCount(), 1u);

  // A repeated key is refused at the end.
  EigenVectorFileWriter twice;
  ASSERT_TRUE(twice.Create(Temp("twice.egn"), "Td", 0, 1, 1));
  ASSERT_TRUE(twice.WriteEigenBlock(1, 0, 1, -1, -1, {}));
  // The same key written twice is accepted block by block; only Finish detects the duplicate, and
  // it creates no file.
  ASSERT_TRUE(twice.WriteEigenBlock(1, 0, 1, -1, -1, {}));
  COperatorSet parameters, functions;
  EXPECT_FALSE(twice.Finish(parameters, functions, nullptr));
  EXPECT_FALSE(fs::exists(Temp("twice.egn")));
}

// A read-only target (mode 444) is never replaced, whoever runs the test
// (root too): refused when the writer starts, before any block is written,
// and when the file is committed, should it have become read-only since.
TEST_F(BlockFiles, AReadOnlyTargetIsRefusedAtTheStartAndAtTheEnd) {
  const std::string target = Temp("kept.egn");
  Write(target, {'o', 'l', 'd'});
  // Root can open a 0444 file for writing, so the refusal shown here must come from the writer's
  // own check of the mode.
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  ScopedRecordingSink sink;
  {
    EigenVectorFileWriter writer;
    EXPECT_FALSE(writer.Create(target, "Td", 0, 1, 1));
    EXPECT_NE(sink->Last().find("Not able to write the file '" + target + "'"), std::string::npos) << sink->Last();
    EXPECT_NE(sink->Last().find("the file is read-only"), std::string::npos) << sink->Last();
    EXPECT_EQ(FileCount(), 1u);  // no temporary file was started
  }
  // The target is made writable again so the writer can start; it turns read-only again only after
  // a block has been written.
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  sink->Clear();
  {
    EigenVectorFileWriter writer;
    ASSERT_TRUE(writer.Create(target, "Td", 0, 1, 1));
    ASSERT_TRUE(writer.WriteEigenBlock(1, 0, 1, -1, -1, {}));
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    COperatorSet parameters, functions;
    // Finish checks the target again, refuses, and drops its finished temporary file.
    EXPECT_FALSE(writer.Finish(parameters, functions, nullptr));
    EXPECT_NE(sink->Last().find("the file is read-only"), std::string::npos) << sink->Last();
  }
  // The old content survives both refusals, and no other file remains.
  EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(FileCount(), 1u);
}

}  // namespace
