// Block-matrix files: the layout the console eigen-solver reads, written by
// the eigenvector builder's on-disk mode, and the console eigen-solver's
// eigenvalues of them against numpy.
#include "calc/block_matrix_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "tests/calc/eigen_vector_builder_model.h"

namespace eigvec_model {
namespace {

// The fixture class adds nothing of its own. Temp, Files, BuildPolyad and model_ come from
// ModelTest, which gives each test a fresh temporary directory.
class BlockMatrixFiles : public ModelTest {};

// Reads the bytes from offset `from` onward as native doubles, 8 bytes each, and drops any
// trailing bytes short of a full double. Callers skip files shorter than `from`, such as the empty
// file of an order-zero block.
std::vector<double> Doubles(const std::vector<uint8_t>& bytes, size_t from) {
  std::vector<double> values((bytes.size() - from) / 8);
  std::memcpy(values.data(), bytes.data() + from, values.size() * 8);
  return values;
}

TEST_F(BlockMatrixFiles, RowsFromTheDiagonalRightwards) {
  ScopedRecordingSink sink;
  // [[1 2 4] [2 3 5] [4 5 6]] packed lower by rows: 1, 2 3, 4 5 6.
  const std::vector<double> packed = {1, 2, 3, 4, 5, 6};
  // The input is the lower triangle by rows. The file stores each column of it from the diagonal
  // down, so for n = 3 the values 1,2,3,4,5,6 become 1,2,4,3,5,6.
  ASSERT_TRUE(WriteBlockMatrixFile(Temp("P1J2G3.bak"), 3, packed));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(Temp("P1J2G3.bak"), bytes));
  ASSERT_EQ(static_cast<long long>(bytes.size()), BlockMatrixFileSize(3));
  // The 8-byte header holds the order n twice as little-endian 32-bit integers, here 3 and 3.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), (std::vector<uint8_t>{3, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(Doubles(bytes, 8), (std::vector<double>{1, 2, 4, 3, 5, 6}));

  // An order-zero matrix gives a completely empty file, without even the header.
  ASSERT_TRUE(WriteBlockMatrixFile(Temp("P0J0G2.bak"), 0, {}));
  EXPECT_EQ(fs::file_size(Temp("P0J0G2.bak")), 0u);
  // The name is P<polyad>J<J>G<species>.bak, the pattern the on-disk build uses for each block.
  EXPECT_EQ(BlockMatrixFileName(12, 40, 5), "P12J40G5.bak");

  // A directory that does not exist: the message, and nothing written.
  EXPECT_FALSE(WriteBlockMatrixFile(Temp("none/P0J0G1.bak"), 3, packed));
  EXPECT_EQ(sink->Last(), "Not able to write the file '" + Temp("none/P0J0G1.bak") + "' in the folder '" +
                              Temp("none") +
                              "': the folder does not exist.\nSave the project in a folder you can write to (File > "
                              "Save As) and work there.");
  // The failure is shown through the sink as a message box with only an OK button and the hand
  // icon.
  EXPECT_EQ(sink->Entries().back().type, static_cast<unsigned>(MB_OK | MB_ICONHAND));
}

TEST_F(BlockMatrixFiles, OnDiskModeWritesEveryBlockForTheConsoleSolver) {
  ScopedRecordingSink sink;
  const std::string egn = Temp("lower.egn");
  // Seeds the eigenvector file with 8 bytes, so its size afterwards shows whether the build wrote
  // to it.
  std::ofstream(egn) << "previous";
  EigenVectorBuildOptions options;
  options.diagProgram = kDiagOnDisk;
  options.projectPath = Temp("model.plk");
  // In on-disk mode the build stops once the block files are written and returns
  // kEigenBuildIncomplete, leaving diagonalisation to the console solver. It shows no message.
  EXPECT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), egn, options), kEigenBuildIncomplete);
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(fs::file_size(egn), 8u);  // the eigenvector file is not touched
  // J from 0 to 2 times G from 1 to 5 gives 15 block files, written even for empty blocks.
  EXPECT_EQ(Files().size(), 16u);     // 15 blocks and the eigenvector file

  for (int J = 0; J <= 2; ++J)
    for (int G = 1; G <= 5; ++G) {
      SCOPED_TRACE(BlockMatrixFileName(0, J, G));
      const auto values = model_.eigenvalues.find({0, J, G});
      // A block with no numpy eigenvalues has order zero, so its file must be empty.
      const long long n = values == model_.eigenvalues.end() ? 0 : static_cast<long long>(values->second.size());
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(ReadWholeFile(Temp(BlockMatrixFileName(0, J, G)), bytes));
      ASSERT_EQ(static_cast<long long>(bytes.size()), BlockMatrixFileSize(n));
      if (n == 0) continue;
      // Column i of the lower triangle from the diagonal down.
      const std::vector<double> stored = Doubles(bytes, 8);
      // H is keyed (row, column) with row >= column, so H.at({j, i}) with j >= i walks column i
      // downward, the same order as the file.
      const auto& H = model_.blocks.at({0, J, G});
      size_t at = 0;
      // The tolerance is 1e-12 relative for entries larger than 1 in magnitude and absolute for
      // smaller ones.
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
          EXPECT_NEAR(stored[at++], H.at({j, i}), 1e-12 * std::max(1.0, std::abs(H.at({j, i}))));
    }

  // The console solver's eigenvalues of the largest block, shifted by a zero
  // energy, against numpy's.
  const std::string bin = std::getenv("PELK_BIN");
  const std::string bak = Temp(BlockMatrixFileName(0, 2, 5)), out = Temp("P0J2G5.out");
  // Runs tarvel on the block file with 10.5 as its third argument and discards stdout, leaving the
  // listing in out. The single quotes keep paths with spaces intact.
  const std::string command = "'" + bin + "/tarvel' '" + bak + "' '" + out + "' 10.5 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream listing(out);
  std::string text;
  std::vector<double> shifted, values;
  while (std::getline(listing, text)) {
    int k = 0;
    double s = 0, v = 0;
    // Only listing lines of the form "#=k shifted value" are collected; every other line fails the
    // scan and is skipped.
    if (std::sscanf(text.c_str(), "#=%d %lf %lf", &k, &s, &v) == 3) {
      shifted.push_back(s);
      values.push_back(v);
    }
  }
  const std::vector<double>& expected = model_.eigenvalues.at({0, 2, 5});
  ASSERT_EQ(values.size(), expected.size());
  for (size_t k = 0; k < values.size(); ++k) {
    EXPECT_NEAR(values[k], expected[k], 1e-6);
    // The second column is the eigenvalue less 10.5, so an eigenvalue of 12.0 should read 1.5.
    EXPECT_NEAR(shifted[k], expected[k] - 10.5, 1e-6);
  }
}

TEST_F(BlockMatrixFiles, OnDiskModeWithoutProjectPathIsCancelled) {
  ScopedRecordingSink sink;
  EigenVectorBuildOptions options;
  options.diagProgram = kDiagOnDisk;
  // With no project path there is nowhere to put block files, so the build is cancelled silently
  // and writes nothing, not even the eigenvector file.
  EXPECT_EQ(BuildPolyad(0, Fixture("eigvec_lower.mte"), Temp("lower.egn"), options), kEigenBuildCancelled);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(sink->Count(), 0u);
}

}  // namespace
}  // namespace eigvec_model
