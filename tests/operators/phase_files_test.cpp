// Phase files: the committed files regenerated from the builder's own word
// lists, loaded into the phase tables, and refused when they are not phase
// tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder_test_support.h"
#include "operators/one_mode_words.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/phase_file.h"
#include "platform/messages.h"
#include "platform/recording_sink.h"

namespace {

// Describes one committed phase file: its name, the point group made current for it, the mode
// index given to Group.Irrep and MakeVibrationalLeaves, and how many words the file must hold.
struct PhaseFile {
  const char* name;
  const char* group;
  int mode;
  // Total word count over every power from 0 to kMaxPower. The first test checks it against the
  // generated count, and the load test checks it against nLeaves.
  int words;  // powers 0..8
};
// The mode-5 file loads into g_SecondPhaseTable and the others into g_FirstPhaseTable (see the
// load test).
const PhaseFile kPhaseFiles[] = {{"c3v_e.pha", "C3v", 3, 30}, {"qrv_e.pha", "Td", 3, 30}, {"qrv_f2.pha", "Td", 5, 71}};
constexpr int kMaxPower = 8;

// Reads in binary so that line endings are compared byte for byte. An unreadable file yields an
// empty string, so the comparison fails instead of the test stopping.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PhaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the process id keeps parallel runs of the suite out of each other's scratch files.
    directory_ = std::filesystem::temp_directory_path() / ("pelk_phase_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    // Some tests point g_TablesDir at the scratch directory and load tables from it, so both are
    // undone before the next test.
    FreePhaseTables();
    std::filesystem::remove_all(directory_);
    g_TablesDir = CommittedTablesDir();
    g_pCurrentGroup = &Group;
  }
  std::string Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // read back.
    std::ofstream((directory_ / name).string(), std::ios::binary) << text;
    return (directory_ / name).string();
  }
  std::filesystem::path directory_;
};

// Rebuilds each file's expected text from the builder. A header names the group, the mode and a
// label cut from the irrep name at its first space. A ">0 1 1 count" line follows, then one
// numbered "+" line per word, in builder order, for powers 0..8.
TEST_F(PhaseFiles, CommittedFilesListEveryWordOfTheBuilder) {
  for (const PhaseFile& file : kPhaseFiles) {
    ASSERT_TRUE(UseGroup(file.group));
    const std::string modeName = FormatString("%s", Group.Irrep(file.mode).Name);
    std::string text = FormatString(">FUNCTION_PHASE\n>%s\n>phase_table\n>%d\n>%s_words_P0-%d_all_plus\n", file.group,
                                    file.mode, modeName.substr(0, modeName.find(' ')).c_str(), kMaxPower);
    std::string lines;
    int count = 0;
    for (int power = 0; power <= kMaxPower; ++power) {
      std::vector<VIB_WORD> words;
      ASSERT_TRUE(MakeVibrationalLeaves(file.mode, power, words));
      for (VIB_WORD w : words) lines += FormatString("%6d V", ++count) + FormatVibWord(w, 2) + " +\n";
    }
    // The count line comes before the word lines but is known only after the loop, which is why
    // the word lines were gathered apart.
    text += FormatString(">0 1 1 %d\n", count) + lines;
    EXPECT_EQ(count, file.words) << file.name;
    EXPECT_EQ(ReadFile(CommittedTablesDir() + file.name), text) << file.name;
  }
}

// The generator of tools/tablegen writes the committed files again.
TEST_F(PhaseFiles, GeneratorRewritesTheCommittedFiles) {
  const std::string generator = TestDataDir() + "../tools/tablegen/make_phase_files.py";
  const std::string command =
      "python3 '" + generator + "' '" + CommittedTablesDir() + "' '" + directory_.string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A shell exit status of 127 means the command was not found, so a missing interpreter skips the
  // test instead of failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "python3 not found";
  ASSERT_EQ(status, 0) << command;
  for (const PhaseFile& file : kPhaseFiles)
    EXPECT_EQ(ReadFile((directory_ / file.name).string()), ReadFile(CommittedTablesDir() + file.name)) << file.name;
}

TEST_F(PhaseFiles, LoadedTablesHoldEveryWordSorted) {
  ScopedRecordingSink sink;
  for (const PhaseFile& file : kPhaseFiles) {
    ASSERT_TRUE(UseGroup(file.group));
    ASSERT_EQ(LoadPhaseTables(file.group), 1);
    const COperatorSet& table = file.mode == 5 ? g_SecondPhaseTable : g_FirstPhaseTable;
    EXPECT_EQ(table.type, kFunction);
    EXPECT_EQ(table.phase, 1);
    EXPECT_EQ(table.leafSize, 8);
    EXPECT_EQ(table.NumberVibrMods, 1);
    EXPECT_EQ(table.pModes, std::vector<std::int32_t>{file.mode});
    ASSERT_EQ(table.nLeaves, file.words) << file.name;
    // Strictly increasing order means the leaves are sorted and hold no duplicates, which the
    // lower_bound search below depends on.
    for (int i = 1; i < table.nLeaves; ++i)
      EXPECT_LT(
          CompareVibWords(table.pLeaves[static_cast<size_t>(i - 1)].first, table.pLeaves[static_cast<size_t>(i)].first),
          0);
    for (int power = 0; power <= kMaxPower; ++power) {
      std::vector<VIB_WORD> words;
      ASSERT_TRUE(MakeVibrationalLeaves(file.mode, power, words));
      for (VIB_WORD w : words) {
        const auto found = std::lower_bound(
            table.pLeaves.begin(), table.pLeaves.end(), w,
            [](const VibrationalLeaf& leaf, VIB_WORD word) { return CompareVibWords(leaf.first, word) < 0; });
        ASSERT_NE(found, table.pLeaves.end());
        EXPECT_EQ(CompareVibWords(found->first, w), 0) << FormatVibWord(w, 2);
        // Phase 0 is the "+" sign of every line in the committed files.
        EXPECT_EQ(VibLeafPhase(*found), 0);
      }
    }
  }
  // No phase file is listed for Oh. Loading still succeeds, leaves both tables empty and sends no
  // message.
  ASSERT_TRUE(UseGroup("Oh"));
  EXPECT_EQ(LoadPhaseTables("Oh"), 1);
  EXPECT_EQ(g_FirstPhaseTable.nLeaves + g_SecondPhaseTable.nLeaves, 0);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(PhaseFiles, SignsAndRepeatedWords) {
  ASSERT_TRUE(UseGroup("C3v"));
  g_TablesDir = directory_.string() + "/";
  // Four word lines, with (20)E given twice with opposite signs, plus one line that is not a word
  // line and adds neither a leaf nor a tensor.
  Write("signs.pha",
        ">FUNCTION_PHASE\n>C3v\n>phase_table\n>3\n>signs\n>0 1 1 4\n"
        "     1  0 R 0( 0A1) V(     1) A1 0\n"
        "     1 V(20)E  -\n     2 V(00)A1 +\n     3 V(20)E  +\n     4 V(11)A1 -\n");
  COperatorSet set;
  ASSERT_EQ(LoadPhaseFile(set, "ignored", "signs.pha"), 1);
  ASSERT_EQ(set.nLeaves, 3);
  EXPECT_EQ(set.nTensors, 0);
  std::string text;
  for (const VibrationalLeaf& leaf : set.pLeaves)
    text += FormatVibWord(leaf.first, 2) + (VibLeafPhase(leaf) ? "-" : "+");
  // Leaves come out sorted and the repeated word appears once, carrying "-", so 4 word lines give
  // 3 leaves.
  EXPECT_EQ(text, "(00)A1+(11)A1-(20)E -");
}

// Writes real Hamiltonian and function parameter files under a .pha name. LoadPhaseFile must
// refuse each with its message and leave the set with no leaves and no tensors.
TEST_F(PhaseFiles, FilesThatAreNoPhaseTablesAreRefused) {
  ASSERT_TRUE(UseGroup("C3v"));
  g_TablesDir = directory_.string() + "/";
  const CVibrationalPattern pattern = MakePattern({1000.0}, {3}, 2100.0, 100.0);
  for (int type : {kHamiltonian, kFunction}) {
    COperatorSet built;
    ASSERT_EQ(BuildOperatorSet(-1, type, pattern, 2, -1, built, 2, 1), 1);
    for (TensorOperator& op : built.pTensors) ++op.tree;
    FormatPolyadStructureLabel(built, OperatorSetKeyword(type, 0), Group, "", pattern);
    built.path = directory_.string() + "/other.pha";
    ASSERT_EQ(WriteParameterFile(built, 6), 1);
    ScopedRecordingSink sink;
    COperatorSet set;
    EXPECT_EQ(LoadPhaseFile(set, "", "other.pha"), 0) << type;
    EXPECT_EQ(sink->Last(), "Incorrect Vibr Phase file " + built.path + "\n");
    EXPECT_TRUE(set.pLeaves.empty());
    EXPECT_TRUE(set.pTensors.empty());
  }
  ScopedRecordingSink sink;
  COperatorSet set;
  // The scratch directory has no phase files, so loading C3v fails on the first file it tries to
  // open.
  EXPECT_EQ(LoadPhaseTables("C3v"), 0);  // no c3v_e.pha in this directory
  EXPECT_EQ(sink->Last(), "Can't open file " + g_TablesDir + "c3v_e.pha\n");
  EXPECT_TRUE(g_FirstPhaseTable.pLeaves.empty());
}

}  // namespace
