// parcut and parconv run as programs on hand-written parameter files of both
// dialects. The built programs find the committed group tables in ../tables
// beside their folder.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReadFile;
using tooltest::RunProgram;
using tooltest::WriteFile;

// Splits text at each newline with getline, so a final newline adds no empty element while an
// inner blank line does: "a\n\nb\n" gives {"a", "", "b"}. A carriage return stays at the end of
// its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Fixtures are read from the committed data folder; a tool that may rewrite its file is always
// given a copy made by Fixture, so the committed files stay as they are.
std::string Data(const std::string& name) { return tooltest::TestDataDir() + "/tools/data/" + name; }

class PartoolsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, and TearDown removes it with all it holds, including
  // the links and read-only files some tests leave there.
  void SetUp() override { work_ = tooltest::MakeTempDir(); }
  void TearDown() override { fs::remove_all(work_); }

  // Copies a fixture into the scratch folder and returns its new path.
  std::string Fixture(const std::string& name) {
    std::string path = work_ + "/" + name;
    // copy_file with default options fails when the target already exists, so a test that copies
    // the same fixture twice must first remove the earlier copy or recreate the folder, as the
    // loops below do.
    fs::copy_file(Data(name), path);
    return path;
  }

  static tooltest::RunResult Run(const std::string& tool, const std::vector<std::string>& args,
                                 const std::string& input = "") {
    // The input string becomes the program's standard input; parcut reads its answer to the cut
    // question from it.
    return RunProgram(tooltest::BuiltProgram(tool), args, input);
  }

  // The file parcut writes for the tools-dialect fixture when the operators
  // come out in `order` (1-based lines of the fixture): header first words,
  // sizes, the fixture's own operator lines renumbered, its tree lines.
  static std::string ExpectedSorted(const std::vector<int>& order) {
    std::vector<std::string> operators, trees;
    // An operator line is told apart by " R" and tested first, because operator lines also hold "
    // V" (as in "V+("). Lines starting with '>' are header or sizes lines and are skipped.
    for (const std::string& line : Lines(ReadFile(Data("td_tools.par")))) {
      if (line.find(" R") != std::string::npos && line[0] != '>')
        operators.push_back(line.substr(3));
      else if (line.find(" V") != std::string::npos && line[0] != '>')
        trees.push_back(line);
    }
    // The sizes line keeps the fixture's 6 trees, 1 node per tree and 7 leaves whatever operators
    // remain; only the operator count follows `order`, so a four-operator cut gives ">4 6 1 7".
    std::string text = ">HAMILTONIAN\n>Td\n>0.0_5000.0_100.0_2917_1534\n>1|5\n>P0_P1\n";
    text += ">" + std::to_string(order.size()) + " 6 1 7\n";
    char number[8];
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::snprintf(number, sizeof number, "%3d", int(i + 1));
      // `order` is 1-based: with {2, 7, ...} the first written line is "  1" followed by the rest
      // of the fixture's second operator line.
      text += number + operators[order[i] - 1] + "\n";
    }
    // Tree lines are written unchanged and in the fixture's order, whatever the sort key.
    for (const std::string& tree : trees) text += tree + "\n";
    return text;
  }

  // Scratch folder of the running test, made in SetUp and removed in TearDown.
  std::string work_;
};

// Orders worked out by hand from the ordering rules. Trees of the fixture:
// VPOWER puts T4 < T5 < T2 = T3 < T1 (more quanta first), VFULL
// T4 < T5 < T2 < T3 < T1, VREPR T1 = T2 = T4 = T5 < T3 (leaf symmetry F1).
struct SortCase {
  // parcut's second argument: sort fields joined by commas, optionally followed by the flag digits
  // of a cut.
  const char* key;
  // Empty when no cut is made; "Y\n" confirms a cut.
  const char* answer;  // standard input
  // Expected position of each fixture operator line, 1-based, in the written file.
  std::vector<int> order;
};

// Lets gtest show a failing parameter by its key instead of by its raw bytes.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.key; }

class ParcutSortTest : public PartoolsTest, public ::testing::WithParamInterface<SortCase> {};

// Both dialects must give the same file, and sorting that result again with the same key must
// leave it unchanged.
TEST_P(ParcutSortTest, SortsBothDialectsIntoTheSameFile) {
  const SortCase& c = GetParam();
  const std::string expected = ExpectedSorted(c.order);
  for (const char* fixture : {"td_tools.par", "td_main.par"}) {
    std::string path = Fixture(fixture);
    auto result = Run("parcut", {path, c.key}, c.answer);
    ASSERT_EQ(result.exit_code, 0) << fixture << "\n" << result.output;
    EXPECT_NE(result.output.find("End of calculation\n"), std::string::npos);
    EXPECT_EQ(ReadFile(path), expected) << fixture << " key " << c.key;
    // The written file sorts into itself.
    result = Run("parcut", {path, c.key}, c.answer);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(ReadFile(path), expected) << fixture << " key " << c.key << ", second run";
  }
}

// In the last case the fixture's flags are {1, 2, 1, 3, 5, 2, 4}, so keeping flags 1 and 2 leaves
// operators 1, 2, 3 and 6, which QRV orders as {2, 1, 3, 6}.
INSTANTIATE_TEST_SUITE_P(Keys, ParcutSortTest,
                         ::testing::Values(SortCase{"QRV", "", {2, 7, 5, 1, 4, 3, 6}},
                                           SortCase{"K88", "", {2, 7, 3, 5, 1, 4, 6}},
                                           SortCase{"G,VREPR", "", {2, 7, 3, 1, 5, 4, 6}},
                                           SortCase{"GR,N", "", {2, 7, 3, 1, 4, 5, 6}},
                                           SortCase{"VPOWER,VFULL,VREPR,J,K,N,GR,G", "", {2, 7, 1, 5, 4, 3, 6}},
                                           // Cutting keeps flags 1 and 2 only.
                                           SortCase{"QRV12", "Y\n", {2, 1, 3, 6}}),
                         [](const ::testing::TestParamInfo<SortCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so
                           // "G,VREPR" becomes "G_VREPR".
                           for (const char* c = info.param.key; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

TEST_F(PartoolsTest, ParcutPrintsItsTablesDirectory) {
  std::string path = Fixture("td_tools.par");
  auto result = Run("parcut", {path, "QRV"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::string program = fs::canonical(tooltest::BuiltProgram("parcut")).string();
  // Folder of the program, keeping its trailing slash; the printed number is its length without
  // that slash, so "/b/bin/" gives 6.
  std::string folder = program.substr(0, program.rfind('/') + 1);
  // rfind at position 0 checks that the output begins with these three lines.
  EXPECT_EQ(result.output.rfind(
                program + "\n../tables/\n" + folder + "../tables/ " + std::to_string(folder.size() - 1) + "\n", 0),
            0u)
      << result.output;
}

TEST_F(PartoolsTest, ParcutRefusalsLeaveTheFileUntouched) {
  // Every refusal prints usage as well; function.par appears twice so that both usage and the
  // set-type message are checked.
  const std::string usage = "Function used 2 parameters: FilePARM and \n";
  struct Case {
    std::string fixture;
    std::vector<std::string> extra_args;
    std::string answer;
    std::string message;
  } cases[] = {
      {"td_tools.par", {}, "", usage},
      {"td_tools.par", {"QRV", "more"}, "", usage},
      {"td_tools.par", {"j,K"}, "", "Bad Match Field number=0\n"},
      {"td_tools.par", {"J,,K"}, "", "Bad Match Field number=1\n"},
      {"td_tools.par", {"QRV_12"}, "", "Bad Match Field number=0\n"},
      {"td_tools.par", {"J,K,N,GR,G,J,K,N,GR"}, "", "Too many fields"},
      {"td_tools.par", {"QRV12"}, "y\n", usage},
      {"td_tools.par", {"QRV12"}, "", usage},
      {"function.par", {"QRV"}, "", usage},
      {"function.par",
       {"QRV"},
       "",
       " holds a FUNCTION set; parcut sorts HAMILTONIAN, GENERATION, TRANSITION_IR and TRANSITION_RAMAN parameter "
       "files\n"},
  };
  // Each case makes a new copy and removes it at the end, since Fixture cannot copy over an
  // existing file.
  for (const Case& c : cases) {
    std::string path = Fixture(c.fixture);
    std::string before = ReadFile(path);
    std::vector<std::string> args = {path};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    // The lowercase answer "y" and an empty answer to the QRV12 cut are refused like bad
    // arguments.
    auto result = Run("parcut", args, c.answer);
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(path), before) << c.message;
    fs::remove(path);
  }
}

TEST_F(PartoolsTest, ParcutReportsMalformedAndMissingFiles) {
  std::string path = work_ + "/bad.par";
  std::string text = ReadFile(Data("td_tools.par"));
  text.replace(text.find("R1(1,0F1)"), 9, "R1(1,0X1)");  // no such representation
  WriteFile(path, text);
  auto result = Run("parcut", {path, "QRV"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("Error of reading file " + path + " line 12\n"), std::string::npos) << result.output;
  // The failed read must leave the malformed file byte for byte as written.
  EXPECT_EQ(ReadFile(path), text);

  result = Run("parcut", {work_ + "/missing.par", "QRV"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("Error: Can't open file " + work_ +
                               "/missing.par: the file does not exist\nType ENTER to continue\n"),
            std::string::npos)
      << result.output;
  // Reporting the missing file must not create it.
  EXPECT_FALSE(tooltest::FileExists(work_ + "/missing.par"));
}

// Sizes that would take gigabytes, and files cut short, are refused before
// anything is rewritten: quickly, and with the file as it was.
TEST_F(PartoolsTest, BadSizesAndCutFilesAreRefusedAndKept) {
  const std::string whole = ReadFile(Data("td_tools.par"));
  const std::size_t sizes = whole.find(">7 6 1 7\n");
  ASSERT_NE(sizes, std::string::npos);
  // The sizes line ">7 6 1 7\n" is 9 characters long, so afterSizes is where the first operator
  // line begins.
  const std::size_t afterSizes = sizes + 9;
  // The operator line numbered 4 starts here, so cutting at this point keeps exactly three
  // operator lines.
  const std::size_t thirdOperator = whole.find("  4 0 R");
  auto withSizes = [&](const std::string& line) { return whole.substr(0, sizes) + line + whole.substr(afterSizes); };
  struct Case {
    std::string name, text, message;
  } cases[] = {
      {"nodes per tree of a gigabyte table", withSizes(">7 6 1000000000 10\n"), "Wrong number of nodes per tree"},
      {"every size at its largest", withSizes(">2000000000 2000000000 2000000000 2000000000\n"),
       "Wrong number of nodes per tree"},
      {"cut after the sizes line", whole.substr(0, afterSizes), "The file ends before"},
      {"cut after three operators", whole.substr(0, thirdOperator), "The file ends before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* tool : {"parcut", "parconv"}) {
      const std::string path = work_ + "/bad.par";
      WriteFile(path, c.text);
      // parcut rewrites the bad file itself; parconv gets it as the new file and a good copy as
      // the old one.
      auto result =
          std::string(tool) == "parcut" ? Run(tool, {path, "QRV"}) : Run(tool, {Fixture("td_tools.par"), path});
      EXPECT_NE(result.exit_code, 0) << tool;
      EXPECT_NE(result.output.find(c.message), std::string::npos) << tool << ": " << result.output;
      EXPECT_EQ(ReadFile(path), c.text) << tool;
      // The folder is emptied and made again so the next Fixture copy of td_tools.par does not
      // collide with the last one.
      fs::remove_all(work_);
      fs::create_directories(work_);
    }
  }
}

// A file the tools rewrite keeps what it is: written through a symbolic
// link to its target (the link stays a link), every hard link shows the new
// text, and the mode stays. A read-only file is not written at all.
TEST_F(PartoolsTest, RewrittenFilesKeepTheirLinksAndModeAndReadOnlyFilesAreLeftAlone) {
  // Same order as the QRV case of the sort suite.
  const std::string sorted = ExpectedSorted({2, 7, 5, 1, 4, 3, 6});
  struct Case {
    std::string name;
    // Returns the path given to the tool; `file` is still the copy whose text and mode are
    // checked.
    std::function<std::string(const std::string& file)> prepare;  // the argument the tool gets
  };
  const Case cases[] = {
      {"symbolic link",
       [&](const std::string& file) {
         // The link target is a bare file name, resolved against the link's own folder, so the
         // tool must follow it to the copy in work_.
         fs::create_symlink(fs::path(file).filename(), work_ + "/link.par");
         return work_ + "/link.par";
       }},
      {"hard link",
       [&](const std::string& file) {
         fs::create_hard_link(file, work_ + "/other.par");
         return work_ + "/other.par";
       }},
      {"mode 640",
       [&](const std::string& file) {
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         return file;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* tool : {"parcut", "parconv"}) {
      const std::string file = Fixture("td_tools.par");
      const std::string argument = c.prepare(file);
      // Read after `prepare`, so the mode case compares against 640 rather than the copy's first
      // mode.
      const fs::perms before = fs::status(file).permissions();
      const auto result =
          std::string(tool) == "parcut" ? Run(tool, {argument, "QRV"}) : Run(tool, {Fixture("td_main.par"), argument});
      ASSERT_EQ(result.exit_code, 0) << tool << "\n" << result.output;
      // parconv carries td_main's values into td_tools in fixture order, so its result matches the
      // identity order.
      EXPECT_EQ(ReadFile(file), std::string(tool) == "parcut" ? sorted : ExpectedSorted({1, 2, 3, 4, 5, 6, 7})) << tool;
      EXPECT_EQ(ReadFile(argument), ReadFile(file)) << tool;
      // Only the symbolic-link case hands the tool a link; in the others the argument must still
      // be a regular file.
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(argument)), c.name == "symbolic link") << tool;
      EXPECT_EQ(fs::status(file).permissions(), before) << tool;
      fs::remove_all(work_);
      fs::create_directories(work_);
    }
  }

  // Read-only: refused before any work (the cut is not even asked for),
  // untouched, and the message says why without a "Can't open file" for
  // the file that did open.
  for (const char* tool : {"parcut", "parconv"}) {
    const std::string file = Fixture("td_tools.par");
    const std::string before = ReadFile(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto result =
        std::string(tool) == "parcut" ? Run(tool, {file, "QRV12"}, "Y\n") : Run(tool, {Fixture("td_main.par"), file});
    EXPECT_EQ(result.exit_code, 1) << tool;
    EXPECT_NE(result.output.find("The file " + file +
                                 " is not replaced: the file is read-only.\nMake the file writable if it may be "
                                 "replaced, or work in a folder you can write to.\n"),
              std::string::npos)
        << tool << ": " << result.output;
    for (const char* misleading : {"Can't open file", "Type ENTER", "really want to cut"})
      EXPECT_EQ(result.output.find(misleading), std::string::npos) << tool << ": " << result.output;
    EXPECT_EQ(ReadFile(file), before) << tool;
    // Masking with perms::all keeps only the nine permission bits, so other status bits do not
    // affect the comparison.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
}

// A bad line of 16 MiB is quoted by its first 200 characters.
TEST_F(PartoolsTest, ParcutQuotesALongBadLineByItsStart) {
  std::string text = ReadFile(Data("td_tools.par"));
  const std::size_t at = text.find("R1(1,0F1)");
  ASSERT_NE(at, std::string::npos);
  // Inserts 16 << 20 = 16,777,216 'x' characters before the end of the R1(1,0F1) line; since all
  // output must stay under 2000 characters, the line can be quoted only in part.
  text.insert(text.find('\n', at), std::string(16 << 20, 'x'));
  const std::string path = work_ + "/long.par";
  WriteFile(path, text);
  const auto result = Run("parcut", {path, "QRV"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("Error of reading file " + path), std::string::npos) << result.output.substr(0, 2000);
  EXPECT_LT(result.output.size(), 2000u);
}

TEST_F(PartoolsTest, ParconvCarriesFlagsAndValuesOfEqualOperators) {
  std::string old_path = Fixture("carry_old.par");
  std::string new_path = Fixture("carry_new.par");
  auto result = Run("parconv", {old_path, new_path});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "End of calculation\n");
  EXPECT_EQ(ReadFile(new_path), ReadFile(Data("carry_expected.par")));
  // parconv must only read the old file.
  EXPECT_EQ(ReadFile(old_path), ReadFile(Data("carry_old.par")));
}

TEST_F(PartoolsTest, ParconvOfAFileWithItselfKeepsEveryValue) {
  std::string old_path = Fixture("td_main.par");
  std::string new_path = Fixture("td_tools.par");
  // The same set in the two dialects: every value is carried, and the tools file comes out with
  // its operators in their own order.
  auto result = Run("parconv", {old_path, new_path});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFile(new_path), ExpectedSorted({1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(PartoolsTest, ParconvRefusalsWriteNothing) {
  const std::string usage = "Function used 2 parameters: FilePARM(Old) and FilePARM(New)\n";
  struct Case {
    std::string old_file, new_file;
    std::string message;
  } cases[] = {
      {"generation.par", "td_tools.par", usage},
      {"td_tools.par", "generation.par", usage},
      {"td_tools.par", "function.par", usage},
      {"generation.par", "td_tools.par", "holds a GENERATION set; parconv converts HAMILTONIAN and TRANSITION_IR"},
      {"td_tools.par", "function.par", "holds a FUNCTION set; parconv converts HAMILTONIAN and TRANSITION_IR"},
      {"td_tools.par", "c3v.par", "Attempting reload other group Td\nType ENTER to continue\n"},
      {"td_one_mode.par", "td_tools.par", "have different vibrational modes (1 and 2 modes)\nType ENTER to continue\n"},
      {"td_tools.par", "td_one_mode.par", "have different vibrational modes (2 and 1 modes)\nType ENTER to continue\n"},
  };
  for (const Case& c : cases) {
    std::string old_path = Fixture(c.old_file), new_path = Fixture(c.new_file);
    std::string before = ReadFile(new_path);
    auto result = Run("parconv", {old_path, new_path});
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    // A refusal must never report the new file as "Corrupted".
    EXPECT_EQ(result.output.find("Corrupted"), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(new_path), before);
    fs::remove(old_path);
    fs::remove(new_path);
  }
  // With a single argument, usage is the only output.
  auto result = Run("parconv", {Fixture("td_tools.par")});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_EQ(result.output, usage);
}

// The optional third number of an operator line (the scan fit's target)
// stays with its line, written as the main program writes numbers.
TEST_F(PartoolsTest, ScanTargetsStayWithTheirLines) {
  // Fixture lines 3 and 5 carry targets; "QRV" puts them 6th and 3rd.
  const auto withTargets = [](std::string text, const std::string& line3, const std::string& line5) {
    std::vector<std::string> lines = Lines(text);
    int operators = 0;
    text.clear();
    for (std::string& line : lines) {
      // A trailing carriage return is removed before the target is appended, so the target stays
      // on the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();  // a lone CR would end the line
      // Operator lines are counted the same way ExpectedSorted finds them; the third and fifth get
      // the targets.
      if (line[0] != '>' && line.find(" R") != std::string::npos) {
        ++operators;
        if (operators == 3) line += line3;
        if (operators == 5) line += line5;
      }
      text += line + "\n";
    }
    return text;
  };
  // The form the targets take when written: " 3.3" is read and written back as "
  // 3.3000000000E+00".
  const std::string written3 = "   3.3000000000E+00", written5 = "  -1.2500000000E-03";
  for (const char* fixture : {"td_tools.par", "td_main.par"}) {
    SCOPED_TRACE(fixture);
    const std::string path = work_ + "/scan.par";
    WriteFile(path, withTargets(ReadFile(Data(fixture)), " 3.3", "  -1.25E-03"));
    auto result = Run("parcut", {path, "QRV"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> expected = Lines(ExpectedSorted({2, 7, 5, 1, 4, 3, 6}));
    expected[6 + 2] += written5;
    expected[6 + 5] += written3;
    EXPECT_EQ(Lines(ReadFile(path)), expected);

    // parconv keeps the targets of the new file's lines, whose values it replaces.
    WriteFile(path, withTargets(ReadFile(Data(fixture)), written3, written5));
    // carry_old is only read; the targets in `path` belong to the new file.
    result = Run("parconv", {Data("carry_old.par"), path});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const std::string& line : Lines(ReadFile(path))) {
      const bool carries = line.rfind("  3 0 ", 0) == 0 || line.rfind("  5 0 ", 0) == 0;
      // Only lines numbered 3 and 5 may end with a target; other lines are checked against
      // written5 just to prove they do not end with it.
      const std::string target = line.rfind("  3 0 ", 0) == 0 ? written3 : written5;
      EXPECT_EQ(carries,
                line.size() > target.size() && line.compare(line.size() - target.size(), target.size(), target) == 0)
          << line;
    }
  }
}

// A parameter file named by an open stream is no file to rewrite: refused
// before anything is read or written, whatever the shell opened.
TEST_F(PartoolsTest, ParameterFilesNamedByOpenStreamsAreRefused) {
  const std::string text = ReadFile(Data("td_tools.par"));
  const std::string parcut = tooltest::BuiltProgram("parcut"), parconv = tooltest::BuiltProgram("parconv");
  struct Case {
    std::string program, command, descriptor;
  } cases[] = {
      {parcut, "exec \"$0\" /dev/stdin QRV < file.par", "0"},
      {parcut, "exec \"$0\" /dev/fd/3 QRV 3<> file.par", "3"},
      {parcut, "exec \"$0\" /proc/self/fd/1 QRV >> file.par", "1"},
      {parconv, "exec \"$0\" " + Data("td_main.par") + " /dev/stdout >> file.par", "1"},
      {parconv, "exec \"$0\" " + Data("td_main.par") + " /dev/stdin < file.par", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The file is rewritten for each case, since an append redirection may have added output to
    // it.
    WriteFile(work_ + "/file.par", text);
    // The shell passes the program path as $0 and opens file.par on the named descriptor before
    // exec, so the tool sees only a /dev or /proc path to an open stream.
    const auto result = tooltest::RunProgramIn(work_, "/bin/sh", {"-c", c.command, c.program});
    EXPECT_EQ(result.exit_code, 1);
    // The message goes to the standard output, which the shell may have sent into the file.
    const std::string after = ReadFile(work_ + "/file.par");
    const std::string output = result.output + after;
    EXPECT_NE(output.find("names an open stream (descriptor " + c.descriptor + "), not a file"), std::string::npos)
        << output;
    // The original text must still open the file; anything after it can only be output appended by
    // the shell redirection.
    EXPECT_EQ(after.substr(0, text.size()), text);
    EXPECT_EQ(after.find("End of calculation"), std::string::npos);
  }
}

}  // namespace
