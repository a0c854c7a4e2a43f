// The table-building commands run headless: their parameter texts, the
// files they write in both modes, the messages of what they refuse, and the
// current group they leave behind.
#include "operators/table_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "arith/g6_table.h"
#include "arith/k_symbol_table.h"
#include "arith/y_coeff_table.h"
#include "operators/table_coverage.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

using Repr = std::array<int32_t, kMaxSelectedIrreps>;

// Each case gives a text, the group's irrep count, the expected numbers (nullopt when the text
// must be refused) and the selected-irrep flags. For example, "7 7 1|3" with 5 irreps gives flags
// {1,0,1}: irreps 1 and 3 are set at positions 0 and 2.
TEST(TableParametersTest, YAndXTexts) {
  struct Case {
    const char* text;
    int irreps;
    // The third number is kMax for X texts. Y cases leave it 0, and it is not checked for them.
    std::optional<std::array<int, 3>> numbers;  // PowerLeft, PowerRight (, kMax); none: refused
    Repr repr;
  };
  // Accepted cases show that tabs and repeated spaces separate fields, and that "3|3x" selects
  // irrep 3 once. Refused cases cover an irrep above the count, missing or empty irrep fields,
  // irrep 0, a negative or non-numeric power, and a number too large for int.
  const Case yCases[] = {
      {"7 7 1|3", 5, std::array<int, 3>{7, 7, 0}, {1, 0, 1}},
      {" 2\t6   3", 3, std::array<int, 3>{2, 6, 0}, {0, 0, 1}},
      {"7 7 3|3x", 3, std::array<int, 3>{7, 7, 0}, {0, 0, 1}},
      {"7 7 1|9", 5, std::nullopt, {}},
      {"7 7", 5, std::nullopt, {}},
      {"7 7 1||3", 5, std::nullopt, {}},
      {"7 7 |", 5, std::nullopt, {}},
      {"7 7 0", 5, std::nullopt, {}},
      {"-1 7 1", 5, std::nullopt, {}},
      {"7 x 1", 5, std::nullopt, {}},
      {"99999999999 7 1", 5, std::nullopt, {}},
  };
  for (const Case& c : yCases) {
    ScopedRecordingSink sink;
    YTableRequest y;
    EXPECT_EQ(ParseYTableParameters(c.text, c.irreps, y), c.numbers.has_value()) << c.text;
    if (c.numbers) {
      EXPECT_EQ(y.powerLeft, (*c.numbers)[0]) << c.text;
      EXPECT_EQ(y.powerRight, (*c.numbers)[1]) << c.text;
      EXPECT_EQ(y.repr, c.repr) << c.text;
      EXPECT_EQ(sink->Count(), 0u);
    } else {
      ASSERT_EQ(sink->Count(), 1u) << c.text;
      // Each refusal sends exactly one message, and it begins with "Input error '" followed by the
      // whole text.
      EXPECT_EQ(sink->Last().rfind(std::string("Input error '") + c.text + "'", 0), 0u) << sink->Last();
    }
  }
  // X texts need four numeric fields. "6 2 0 2|1|2" with 3 irreps gives flags {1,1,0}, so order
  // and repeats do not matter. kMax 0 is accepted and -1 is refused.
  const Case xCases[] = {
      {"3 3 3 1|3", 5, std::array<int, 3>{3, 3, 3}, {1, 0, 1}},
      {"6 2 0 2|1|2", 3, std::array<int, 3>{6, 2, 0}, {1, 1, 0}},
      {"3 3 1|3", 5, std::nullopt, {}},
      {"3 3 3", 5, std::nullopt, {}},
      {"3 3 -1 1", 5, std::nullopt, {}},
  };
  for (const Case& c : xCases) {
    ScopedRecordingSink sink;
    XTableRequest x;
    EXPECT_EQ(ParseXTableParameters(c.text, c.irreps, x), c.numbers.has_value()) << c.text;
    if (c.numbers) {
      EXPECT_EQ((std::array<int, 3>{x.powerLeft, x.powerRight, x.maxK}), *c.numbers) << c.text;
      EXPECT_EQ(x.repr, c.repr) << c.text;
    } else {
      EXPECT_EQ(sink->Count(), 1u) << c.text;
    }
  }
}

// Up to five "|"-separated limits, with missing trailing ones set to 0. 99 is accepted, while 100
// is refused both alone and in the fifth field. Empty fields, empty text, a sixth field, negatives
// and letters are refused.
TEST(TableParametersTest, KTexts) {
  struct Case {
    const char* text;
    std::optional<std::array<int, 5>> limits;
  } cases[] = {
      {"4|4|20|21|0", std::array<int, 5>{4, 4, 20, 21, 0}},
      {"4|4", std::array<int, 5>{4, 4, 0, 0, 0}},
      {" 4| 4|7", std::array<int, 5>{4, 4, 7, 0, 0}},
      {"99|99|99|99|99", std::array<int, 5>{99, 99, 99, 99, 99}},
      {"4||20", std::nullopt},
      {"", std::nullopt},
      {"4|4|20|21|0|1", std::nullopt},
      {"100", std::nullopt},
      {"-1|2", std::nullopt},
      {"0|0|0|0|100", std::nullopt},
      {"4|a", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedRecordingSink sink;
    KTableRequest k;
    EXPECT_EQ(ParseKTableParameters(c.text, k), c.limits.has_value()) << c.text;
    if (c.limits)
      EXPECT_EQ((std::array<int, 5>{k.J_Ham, k.J_Commut, k.J_Matr, k.J_Dip, k.J_Raman}), *c.limits) << c.text;
    // Success sends no message, and every refusal sends exactly one.
    EXPECT_EQ(sink->Count(), c.limits ? 0u : 1u) << c.text;
  }
}

TEST(TableCommandsTest, RationalTogglesTheExactMode) {
  const int previous = g_bRationalMode;
  g_bRationalMode = 0;
  // OnRational flips the mode and returns the new value. The test puts back the previous mode
  // because the flag is global.
  EXPECT_EQ(OnRational(), 1);
  EXPECT_EQ(g_bRationalMode, 1);
  EXPECT_EQ(OnRational(), 0);
  EXPECT_EQ(g_bRationalMode, 0);
  g_bRationalMode = previous;
}

// Points the K-symbol library binding at the built library and the
// committed data.
void UseBuiltKSymbolLibrary() {
  const char* bin = std::getenv("PELK_BIN");
  // Without PELK_BIN the library is looked for in the working directory. g_ProgramDir is set to
  // the parent of the source tables directory.
  g_QrvDllPath = std::string(bin ? bin : ".") + "/libqrv_dll.so";
  g_ProgramDir = SourceTablesDir() + "../";
}

// Member order matters. dir is built before SetUp, so the Oh table is read from the scratch copy.
// It is destroyed last, after TearDown and the frees, and restores the tables directory, group
// pointer and mode.
class TableCommandsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuiltKSymbolLibrary();
    g_bRationalMode = 0;
    // A document's group: the commands must leave it current and loaded.
    ASSERT_EQ(LoadGroupTable(documentGroup, g_TablesDir, "Oh"), 1);
    g_pCurrentGroup = &documentGroup;
  }
  void TearDown() override {
    EXPECT_EQ(g_pCurrentGroup, &documentGroup);
    EXPECT_EQ(documentGroup.Loaded, 1);
    FreeGroupTable(documentGroup);
  }
  std::string Text(const std::string& name) const {
    std::ifstream in(dir.File(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every table of both groups in the current mode reloads and dumps.
  void ExpectTablesReload(const std::vector<std::string>& groups, bool withTdK) {
    for (const std::string& name : groups) {
      CurrentGroup group(name.c_str());
      CG6SymbolTable sixG;
      EXPECT_EQ(sixG.Load(), 1) << name;
      EXPECT_GT(sixG.m_nCount, 0);
      EXPECT_EQ(sixG.Dump(dir.File("g6.dem")), 1);
      EXPECT_EQ(g_YTable.Load(), 1) << name;
      EXPECT_EQ(g_YTable.PowerL, 8);
      EXPECT_EQ(g_YTable.WriteDump(dir.File("y.dem")), 1);
      g_YTable.Free();
      EXPECT_EQ(g_XTable.Load(), 1) << name;
      EXPECT_EQ(std::tie(g_XTable.PowerL, g_XTable.Max_k), std::make_tuple(6, 6));
      EXPECT_EQ(g_XTable.WriteDump(dir.File("x.dem")), 1);
      g_XTable.Free();
      // Exact mode writes no K table for Td, so there is nothing to reload.
      if (name == "Td" && !withTdK) continue;
      CKSymbolTable k;
      EXPECT_EQ(k.Load(), 1) << name;
      EXPECT_EQ(k.Dump(dir.File("k.dem")), 1);
      k.Free();
    }
  }
  ScratchTablesDir dir;
  ScopedRecordingSink sink;
  GROUP_TABLE documentGroup;
};

TEST_F(TableCommandsFilesTest, DialogProposesTheCurrentGroup) {
  EXPECT_EQ(TablesDialogGroup(), "Oh");
  GROUP_TABLE empty;
  // With a default-built table current, the dialog falls back to proposing C3v.
  g_pCurrentGroup = &empty;
  EXPECT_EQ(TablesDialogGroup(), "C3v");
  g_pCurrentGroup = &documentGroup;
}

TEST_F(TableCommandsFilesTest, BuildDefaultWritesEveryTableOfBothGroups) {
  // The default build writes four tables for each of C3v and Td, sends no message, and every table
  // reloads.
  EXPECT_EQ(BuildDefaultTables(4, 2), 1);
  EXPECT_EQ(dir.WrittenFiles(), (std::vector<std::string>{"G6_C3v.tbl", "G6_Td.tbl", "K_C3v.tbl", "K_Td.tbl",
                                                          "X_C3v.tbl", "X_Td.tbl", "Y_C3v.tbl", "Y_Td.tbl"}));
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  ExpectTablesReload({"C3v", "Td"}, true);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
}

TEST_F(TableCommandsFilesTest, BuildDefaultInExactModeHasNoCubicKTable) {
  g_bRationalMode = 1;
  EXPECT_EQ(BuildDefaultTables(4, 2), 1);
  // Exact-mode files carry "_r_" in their names, and K_r_Td.tbl is missing: Td has no exact K
  // symbols (see the refusal message below).
  EXPECT_EQ(dir.WrittenFiles(), (std::vector<std::string>{"G6_r_C3v.tbl", "G6_r_Td.tbl", "K_r_C3v.tbl", "X_r_C3v.tbl",
                                                          "X_r_Td.tbl", "Y_r_C3v.tbl", "Y_r_Td.tbl"}));
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  ExpectTablesReload({"C3v", "Td"}, false);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();

  // The exact X and Y tables hold the records of the floating ones, with
  // the same values.
  g_bRationalMode = 0;
  // Writes the floating tables next to the exact ones. Each pair is then loaded by switching
  // g_bRationalMode before each Load.
  ASSERT_EQ(BuildDefaultTables(0, 0), 1);
  for (const char* name : {"C3v", "Td"}) {
    CurrentGroup group(name);
    CXCoeffTable x[2];
    CYCoeffTable y[2];
    for (int exact : {0, 1}) {
      g_bRationalMode = exact;
      ASSERT_EQ(x[exact].Load(), 1);
      ASSERT_EQ(y[exact].Load(), 1);
    }
    ASSERT_EQ(x[0].NumberL, x[1].NumberL);
    ASSERT_EQ(x[0].NumberR, x[1].NumberR);
    for (int i = 0; i < x[0].NumberL; ++i) {
      const X_COEFF &a = x[0].m_pCoupleL[i], &b = x[1].m_pCoupleL[i];
      ASSERT_EQ(std::tie(a.wordL, a.wordR, a.irrep, a.k, a.begin, a.end),
                std::tie(b.wordL, b.wordR, b.irrep, b.k, b.begin, b.end));
    }
    for (int i = 0; i < x[0].NumberR; ++i) {
      const X_COEFF_RIGHT &a = x[0].m_pCoupleR[i], &b = x[1].m_pCoupleR[i];
      ASSERT_EQ(CompareVibLeaves(a.leaf, b.leaf), 0);
      // The tolerance is relative for values above 1 and 1e-12 absolute below, so values near zero
      // are not held to a vanishing bound.
      EXPECT_NEAR(b.exactValue.ToDouble(), a.value, 1e-12 * std::max(1.0, std::fabs(a.value)));
    }
    ASSERT_EQ(y[0].Number, y[1].Number);
    for (int i = 0; i < y[0].Number; ++i) {
      const Y_COEFF &a = y[0].m_pJoin[i], &b = y[1].m_pJoin[i];
      ASSERT_EQ(CompareYCoeff(a, b), 0);
      EXPECT_NEAR(b.exactValue.ToDouble(), a.value, 1e-12 * std::max(1.0, std::fabs(a.value)));
    }
  }
}

TEST_F(TableCommandsFilesTest, BuildDefaultCommandsAndTheirEnd) {
  const std::vector<std::array<int, 3>> expected = {{32805, 25, 8}, {32806, 50, 8}, {32807, 80, 8}, {32811, 80, 10}};
  std::vector<std::array<int, 3>> commands;
  // Pins the menu command table: for each command, its id, J and order.
  for (const DefaultTablesCommand& c : kDefaultTablesCommands) commands.push_back({c.commandId, c.J, c.order});
  EXPECT_EQ(commands, expected);

  // A successful build ends with exactly one message and writes all 8 tables.
  EXPECT_EQ(OnBuildDefault(ID_BUILD_DEFAULT_J25), 1);
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"End of calculation"});
  EXPECT_EQ(dir.WrittenFiles().size(), 8u);

  // Without the K-symbol library the build ends after Td's X table, and
  // says which tables it did not write.
  for (const std::string& name : dir.WrittenFiles()) std::filesystem::remove(dir.File(name));
  // Points the K-symbol library at a missing file. K_C3v.tbl is still written and only K_Td.tbl is
  // missing, so only the Td K table needs the library.
  g_QrvDllPath = dir.File("no-such-library.so");
  sink->Clear();
  EXPECT_EQ(OnBuildDefault(ID_BUILD_DEFAULT_J25), 0);
  EXPECT_EQ(dir.WrittenFiles(), (std::vector<std::string>{"G6_C3v.tbl", "G6_Td.tbl", "K_C3v.tbl", "X_C3v.tbl",
                                                          "X_Td.tbl", "Y_C3v.tbl", "Y_Td.tbl"}));
  ASSERT_EQ(sink->Count(), 2u);
  EXPECT_EQ(sink->Texts()[0], "Not able to open the file '" + g_QrvDllPath + "': the file does not exist.");
  EXPECT_EQ(sink->Texts()[1], "Tables not built: K_Td.tbl");
  // ID_TABLES_K is not one of the default-build commands and returns 0.
  EXPECT_EQ(OnBuildDefault(ID_TABLES_K), 0);
}

TEST_F(TableCommandsFilesTest, BuildParticularWritesTablesDumpsAndListing) {
  // Each command names the files it wrote, for its final message.
  ParticularTableFiles files;
  const std::vector<std::string>& written = files.written;
  // Group names are matched without regard to case ("c3v", "C3V", "td").
  EXPECT_EQ(BuildParticularTable(kTable6G, "c3v", "", LargerTablePolicy::kReplace, &files), 1);
  EXPECT_EQ(written, (std::vector<std::string>{g_TablesDir + "G6_C3v.tbl", g_TablesDir + "G6_C3v.dem"}));
  EXPECT_EQ(ParticularTableWrittenText(files),
            "End of calculation\nWritten:\n  " + g_TablesDir + "G6_C3v.tbl\n  " + g_TablesDir + "G6_C3v.dem");
  EXPECT_EQ(BuildParticularTable(kTableY, "c3v", "2 4 3", LargerTablePolicy::kReplace, &files), 1);
  EXPECT_EQ(BuildParticularTable(kTableX, "C3V", "2 2 2 1|3", LargerTablePolicy::kReplace, &files), 1);
  EXPECT_EQ(BuildParticularTable(kTableK, "c3v", "2|2|3|3|0", LargerTablePolicy::kReplace, &files), 1);
  // The 9G build writes only a G9 listing, with no .tbl. It reads G6_C3v.tbl, which is why it
  // follows the 6G build; Td's 9G build is refused for want of that file.
  EXPECT_EQ(BuildParticularTable(kTable9G, "c3v", "", LargerTablePolicy::kReplace, &files), 1);
  EXPECT_EQ(BuildParticularTable(kTableK, "td", "2|2|3|3|1", LargerTablePolicy::kReplace, &files), 1);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  // K builds write no dump, so no K .dem files appear here.
  EXPECT_EQ(dir.WrittenFiles(),
            (std::vector<std::string>{"G6_C3v.dem", "G6_C3v.tbl", "G9_C3v.dem", "K_C3v.tbl", "K_Td.tbl", "X_C3v.dem",
                                      "X_C3v.tbl", "Y_C3v.dem", "Y_C3v.tbl"}));
  std::vector<std::string> named;
  for (const std::string& path : written) {
    EXPECT_EQ(path.rfind(g_TablesDir, 0), 0u) << path;
    named.push_back(path.substr(g_TablesDir.size()));
  }
  std::sort(named.begin(), named.end());
  // Every path recorded lies in the tables directory, and the recorded names equal the files on
  // disk, with none missing or extra.
  EXPECT_EQ(named, dir.WrittenFiles());
  EXPECT_EQ(Text("Y_C3v.dem").substr(0, 43), "Number=   14 PowerL=    2 PowerR=    4\n001\n");
  EXPECT_EQ(Text("X_C3v.dem").substr(0, 57), "NumberL=   35 NumberR=   35 PowerL=    2 Max_k=    2\n101\n");

  // The 9G listing: one line per non-zero symbol of the 3^9 index sets, then
  // their number.
  std::istringstream listing(Text("G9_C3v.dem"));
  std::string line, last;
  int lines = 0;
  while (std::getline(listing, line)) {
    if (line.rfind("Number=", 0) == 0) {
      last = line;
      break;
    }
    ++lines;
  }
  EXPECT_GT(lines, 0);
  EXPECT_EQ(last, "Number=" + std::to_string(lines));
  EXPECT_FALSE(std::getline(listing, line));
}

// Build Particular over a table that covers more (a larger power, an irrep
// it does not select) asks first when told to; a table it covers is
// replaced without a question.
TEST_F(TableCommandsFilesTest, BuildParticularAsksBeforeReplacingATableThatCoversMore) {
  // Written with the default policy, this table covers PowerLeft 3, PowerRight 3 and irreps 1|3.
  // yTable reads the coverage back from the file in parameter-text form.
  ASSERT_EQ(BuildParticularTable(kTableY, "C3v", "3 3 1|3"), 1);
  auto yTable = [this] {
    YTableRequest y;
    EXPECT_TRUE(ReadYTableCoverage(dir.File("Y_C3v.tbl"), y));
    return ParticularParameters(y);
  };
  sink->Clear();
  // A queued IDNO answers the single yes/no question, so the larger table is kept. The call still
  // returns 1, and files records nothing written.
  sink->Answer({IDNO});
  ParticularTableFiles files;
  EXPECT_EQ(BuildParticularTable(kTableY, "C3v", "2 4 1", LargerTablePolicy::kAsk, &files), 1);
  EXPECT_TRUE(files.written.empty());
  EXPECT_EQ(ParticularTableWrittenText(files),
            "End of calculation\nNothing written; kept " + g_TablesDir +
                "Y_C3v.tbl (PowerLeft 3, PowerRight 3, irreps 1|3), which covers more than the one asked for "
                "(PowerLeft 2, PowerRight 4, irreps 1)");
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Entries()[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_NE(sink->Last().find("  in the folder: PowerLeft 3, PowerRight 3, irreps 1|3\n"
                              "  asked for: PowerLeft 2, PowerRight 4, irreps 1\n"),
            std::string::npos)
      << sink->Last();
  EXPECT_EQ(yTable(), "3 3 1|3");

  sink->Clear();
  // With IDYES the smaller table replaces the larger one after one question.
  sink->Answer({IDYES});
  EXPECT_EQ(BuildParticularTable(kTableY, "C3v", "2 4 1", LargerTablePolicy::kAsk), 1);
  EXPECT_EQ(sink->Count(), 1u);
  EXPECT_EQ(yTable(), "2 4 1");

  sink->Clear();
  // The stored table (2 4 1) covers less than irreps 1|2, so it is replaced without a question.
  EXPECT_EQ(BuildParticularTable(kTableY, "C3v", "2 4 1|2", LargerTablePolicy::kAsk), 1);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  EXPECT_EQ(yTable(), "2 4 1|2");
}

// For each case: the mode, table kind, group, parameters and the first message. Every refusal
// returns 0 and leaves the scratch directory without any new file.
TEST_F(TableCommandsFilesTest, BuildParticularRefusalsWriteNothing) {
  struct Case {
    int exact;
    int kind;
    const char* group;
    const char* parameters;
    std::string message;
  } cases[] = {
      {0, kTableY, "C3v", "7 7 1|9", "Input error '7 7 1|9': the representation '9' is not one of 1 to 3\n"},
      {0, kTableX, "Td", "3 3 3", "Input error '3 3 3': expected PowerLeft PowerRight kMax Repr1|Repr2...\n"},
      {0, kTableK, "C3v", "4||20", "Input error '4||20': field 2 '' is not an integer\n"},
      {0, kTable6G, "d3", "", "Wrong group name 'd3'"},
      {1, kTableK, "Td", "2|2|3|3|0",
       "Can't represent KSymbol for Td group in rational form\nThe point group Td has no exact K symbols: switch off "
       "Tools > Rational (Expert User) and build its K table in floating-point mode."},
      {0, kTable9G, "Td", "", "Not able to open the file '" + g_TablesDir + "G6_Td.tbl': the file does not exist."},
  };
  for (const Case& c : cases) {
    g_bRationalMode = c.exact;
    sink->Clear();
    EXPECT_EQ(BuildParticularTable(c.kind, c.group, c.parameters), 0) << c.parameters;
    ASSERT_GE(sink->Count(), 1u);
    EXPECT_EQ(sink->Texts()[0], c.message);
    EXPECT_TRUE(dir.WrittenFiles().empty());
  }
  // An exact K table beyond the exact factorials is refused with a message.
  g_bRationalMode = 1;
  sink->Clear();
  EXPECT_EQ(BuildParticularTable(kTableK, "C3v", "8|8|50|50|0"), 0);
  EXPECT_EQ(sink->Count(), 1u);
  EXPECT_TRUE(dir.WrittenFiles().empty());
}

}  // namespace
