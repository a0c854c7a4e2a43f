// Level labels, levels and their orderings, and the energy-level files,
// against the label and file models of tests/reference/level_labels.py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "levels/level.h"
#include "levels/level_label.h"
#include "levels/passed_over_lines.h"
#include "platform/recording_sink.h"
#include "project/level_files.h"
#include "tests/arith/group_tables_dir.h"

namespace {

// Paths are built under the directory named by the PELK_TEST_DATA environment variable, so every
// test that reads a reference fixture needs that variable set.
std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name;
}

// One fixture row: the four label fields and the packed word the reference model gives for them,
// compared bit for bit with LevelLabel::Make.
struct LabelRow {
  int P, J, C, N;
  std::uint32_t word;
};

// Blank lines and lines starting with '#' are skipped. A line starting with "sorted" holds row
// indices in their expected sorted order, appended to `sorted`. Every other line is a row. Rows
// come back in file order, so the indices in `sorted` are positions in the returned vector.
std::vector<LabelRow> ReadLabelFixture(std::vector<int>& sorted) {
  std::ifstream in(Fixture("level_labels.txt"));
  std::vector<LabelRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (line.rfind("sorted", 0) == 0) {
      std::string word;
      fields >> word;
      // Integers are read until extraction fails, so the list may have any length.
      for (int i; fields >> i;) sorted.push_back(i);
      continue;
    }
    // Value-initialized, so a short row leaves zeros rather than indeterminate fields.
    LabelRow row{};
    fields >> row.P >> row.J >> row.C >> row.N >> row.word;
    rows.push_back(row);
  }
  return rows;
}

TEST(LevelLabel, PacksAndUnpacksOverTheWholeRange) {
  std::vector<int> sorted;
  const auto rows = ReadLabelFixture(sorted);
  // A floor on the row count makes a missing or emptied fixture fail instead of passing with no
  // checks.
  ASSERT_GE(rows.size(), 50u);
  for (const auto& row : rows) {
    const LevelLabel label = LevelLabel::Make(row.P, row.J, row.C, row.N);
    EXPECT_EQ(label.word, row.word) << row.P << " " << row.J << " " << row.C << " " << row.N;
    EXPECT_EQ(label.P(), row.P);
    EXPECT_EQ(label.J(), row.J);
    EXPECT_EQ(static_cast<int>(label.C()), row.C);
    EXPECT_EQ(static_cast<int>(label.N()), row.N);
    // The copy starts with every bit set, so CopyLevelLabel must overwrite the whole word for the
    // comparison to hold.
    LevelLabel copy;
    copy.word = 0xFFFFFFFFu;
    CopyLevelLabel(copy, label);
    EXPECT_EQ(copy.word, label.word);
    EXPECT_TRUE(LevelLabelFits(row.P, row.J, row.C, row.N));
  }
  // With the other fields small, P 16, J 1024, C 16 or N 4096 alone makes the label refused.
  EXPECT_FALSE(LevelLabelFits(16, 0, 1, 1));
  EXPECT_FALSE(LevelLabelFits(0, 1024, 1, 1));
  EXPECT_FALSE(LevelLabelFits(0, 0, 16, 1));
  EXPECT_FALSE(LevelLabelFits(0, 0, 1, 4096));
}

TEST(LevelLabel, OrderingsFollowTheFieldOrder) {
  std::vector<int> expected;
  const auto rows = ReadLabelFixture(expected);
  std::vector<LevelLabel> labels;
  for (const auto& row : rows) labels.push_back(LevelLabel::Make(row.P, row.J, row.C, row.N));
  std::vector<LevelLabel> byQsort = labels;
  // After qsort with CompareLevelLabels, position i must hold the row whose index the fixture
  // lists at i. Only as many positions as the "sorted" line names are checked.
  std::qsort(byQsort.data(), byQsort.size(), sizeof(LevelLabel), CompareLevelLabels);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(byQsort[i].word, labels[expected[i]].word) << i;

  // Levels: N decides CompareLevels but not the block comparators.
  LEVEL a, b;
  // The two labels differ only in N (9 against 1): CompareLevels puts a after b, while both PJC
  // comparators call them equal.
  a.m_label = LevelLabel::Make(2, 10, 3, 9);
  b.m_label = LevelLabel::Make(2, 10, 3, 1);
  EXPECT_GT(CompareLevels(a, b), 0);
  EXPECT_EQ(CompareLevelsPJC(a, b), 0);
  EXPECT_EQ(CompareLabelsPJC(&a.m_label, &b.m_label), 0);
  a.m_dEnergy = 10.0;
  b.m_dEnergy = 20.0;
  // CompareLevelsByEnergy is checked for exactly -1, 0 and 1, not just the sign.
  EXPECT_EQ(CompareLevelsByEnergy(a, b), -1);
  EXPECT_EQ(CompareLevelsByEnergy(b, a), 1);
  b.m_dEnergy = 10.0;
  EXPECT_EQ(CompareLevelsByEnergy(a, b), 0);
  // b now sits in block C 4 with energy 0 against a's C 3 and energy 10. a still comes first, so
  // the block is compared before the energy.
  b.m_label = LevelLabel::Make(2, 10, 4, 1);  // the block decides before the energy
  b.m_dEnergy = 0.0;
  EXPECT_LT(CompareLevelsByEnergy(a, b), 0);

  // Only the first int of each record decides: -5 against 3 is negative, whatever the second ints
  // hold.
  const std::int32_t records[2][2] = {{-5, 1}, {3, 0}};
  EXPECT_LT(CompareFirstInt(records[0], records[1]), 0);
  EXPECT_EQ(CompareFirstInt(records[1], records[1]), 0);
}

// Copy takes label, energy and partner. It leaves the destination's text alone and shares the
// components object rather than duplicating it, so both levels point at the same vector.
TEST(Level, CopySharesComponentsAndKeepsText) {
  LEVEL source;
  source.m_label = LevelLabel::Make(1, 4, 2, 3);
  source.m_dEnergy = 1234.5;
  source.m_nPartnerN = 7;
  source.m_strText = "source text";
  source.m_pComponents = std::make_shared<EigenComponents>(2);
  LEVEL destination;
  destination.m_strText = "kept";
  destination.Copy(source);
  EXPECT_EQ(destination.m_label, source.m_label);
  EXPECT_EQ(destination.m_dEnergy, 1234.5);
  EXPECT_EQ(destination.m_nPartnerN, 7);
  EXPECT_EQ(destination.m_strText, "kept");
  EXPECT_EQ(destination.m_pComponents.get(), source.m_pComponents.get());
}

// Eighteen J 4 levels, C 1 to 3 and N 1 to 6. The partner of a C 1 level is the C 2 level numbered
// by its m_nPartnerN, and the other way round. C 3 has no partner, and a label whose J is absent
// from the list finds none.
TEST(Level, FindsThePartnerOfTheOtherOneDimensionalSymmetry) {
  LevelList list;
  for (int C = 1; C <= 3; ++C)
    for (int N = 1; N <= 6; ++N) {
      list.push_back(std::make_unique<LEVEL>());
      list.back()->m_label = LevelLabel::Make(0, 4, C, N);
    }
  LEVEL level;
  level.m_label = LevelLabel::Make(0, 4, 1, 2);
  level.m_nPartnerN = 5;
  LEVEL* partner = level.FindPartnerLevel(list);
  ASSERT_NE(partner, nullptr);
  EXPECT_EQ(partner->m_label, LevelLabel::Make(0, 4, 2, 5));
  level.m_label = LevelLabel::Make(0, 4, 2, 2);
  EXPECT_EQ(level.FindPartnerLevel(list)->m_label, LevelLabel::Make(0, 4, 1, 5));
  level.m_label = LevelLabel::Make(0, 4, 3, 2);
  EXPECT_EQ(level.FindPartnerLevel(list), nullptr);
  level.m_label = LevelLabel::Make(0, 5, 1, 2);
  EXPECT_EQ(level.FindPartnerLevel(list), nullptr);
}

// Symmetry names and their parsing depend on the point group, so every test here loads the Td
// tables first.
class TdLevels : public ::testing::Test {
 protected:
  void SetUp() override { UseGroup("Td"); }
};

// The printer writes into a temporary file, which is read back from its start. Only the first 255
// bytes are returned, enough for the single lines printed here.
std::string Captured(void (*print)(std::FILE*)) {
  std::FILE* f = std::tmpfile();
  print(f);
  std::rewind(f);
  char buffer[256] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  return std::string(buffer, n);
}

TEST_F(TdLevels, TextFormsHaveFixedWidths) {
  // The fields keep fixed widths: C 5 prints as "F2", and the energy has five decimals in a
  // twelve-wide column.
  EXPECT_EQ(Captured([](std::FILE* f) { PrintLevelLine(f, 12, 1, 25, 5, 1023, 1234.5); }),
            "   12  1 25  F2 1023  1234.50000");
  EXPECT_EQ(Captured([](std::FILE* f) { PrintLevelLabel(f, 0, 3, 3, 12); }), " 0  3  E   12");
  std::string text;
  EXPECT_EQ(FormatLevelLabel(LevelLabel::Make(3, 25, 2, 7), text), " 3 25  A2   7");
  LEVEL level;
  level.m_label = LevelLabel::Make(1, 2, 1, 3);
  level.m_dObsEnergy = 10.0;
  level.m_dEnergy = 10.00125;
  level.m_nIndex = -1;
  // The index passed in leads the text, then the label, EObs and E with five decimals, and last
  // the level's own m_nIndex (-1 here).
  EXPECT_EQ(FormatLevelObsCalc(level, text, 4), "   4  1  2  A1   3 EObs=   10.00000 E=   10.00125 -1");
}

// LC_NUMERIC is saved and switched to a comma-decimal locale. If the system has none, the test is
// skipped.
TEST_F(TdLevels, NumbersIgnoreACommaDecimalLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) GTEST_SKIP() << "no comma-decimal locale";
  LEVEL level;
  // Parsing and printing both happen while the comma locale is active. The locale is restored
  // before the checks, so no failed check can leave it changed.
  const int parsed = ParseLevelLine(level, "    1  0  3  F2    1    57.12345   0.00  1  1.500  0.987 R 3( 2F2)");
  const std::string printed = Captured([](std::FILE* f) { PrintLevelLine(f, 1, 0, 3, 5, 1, 57.12345); });
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(parsed, 1);
  EXPECT_DOUBLE_EQ(level.m_dObsEnergy, 57.12345);
  EXPECT_DOUBLE_EQ(level.m_dObsWeight, 1.5);
  EXPECT_EQ(printed, "    1  0  3  F2    1    57.12345");
}

TEST_F(TdLevels, ParsesLevelLinesAndRefusesMalformedOnes) {
  struct Case {
    const char* line;
    bool ok;
    int P = 0, J = 0, C = 0, N = 0, quantumA = 0;
  };
  // Columns: label from 6, energy from 21, weight from 43, first "R" from 21.
  const Case cases[] = {
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2)", true, 0, 3, 5, 1, 2},
      {"    1  0  3   a    1    57.12345   0.00  1  1.000  0.987 R 3(12A2)", true, 0, 3, 2, 1, 12},
      {"    1  0  3   E    1    57.12345   0.00  1  1.000  0.987 R 3()", true, 0, 3, 3, 1, 0},
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R123( 7F2)", true, 0, 3, 5, 1, 7},
      {"    1  0  3  B1    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2)", false},    // no such irrep
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 V 3( 2F2)", false},    // no "R"
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R1234( 2F2)", false},  // four digits
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R-1( 2F2)", false},    // negative
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3(2 F2)", false},    // trailing blank
      {"    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3(1 2)", false},     // blank inside
      {"    1  0  3  F2    1    57.12345   0.00  1", false},                            // no weight
      {"    1  0  3  F2", false},                                                       // no N
      {"    1 16  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2)", false},    // P beyond the label
      {"    1  0  3  F2 4096    57.12345   0.00  1  1.000  0.987 R 3( 2F2)", false},    // N beyond the label
  };
  // Each case gets its own sink. A malformed line must produce exactly one message, which quotes
  // the whole line.
  for (const auto& c : cases) {
    ScopedRecordingSink sink;
    LEVEL level;
    EXPECT_EQ(ParseLevelLine(level, c.line), c.ok ? 1 : 0) << c.line;
    if (c.ok) {
      EXPECT_EQ(level.m_label, LevelLabel::Make(c.P, c.J, c.C, c.N)) << c.line;
      EXPECT_EQ(level.m_nQuantumA, c.quantumA) << c.line;
      EXPECT_DOUBLE_EQ(level.m_dObsEnergy, 57.12345);
      EXPECT_DOUBLE_EQ(level.m_dObsWeight, 1.0);
      EXPECT_EQ(sink->Count(), 0u);
    } else {
      ASSERT_EQ(sink->Count(), 1u) << c.line;
      EXPECT_EQ(sink->Last(), "Wrong format of energy levels file. Line: " + std::string(c.line) + "\n");
    }
  }
}

// Between tabs an empty cell is an empty field, which holds its place; a
// level of weight 0 with an empty energy is a level not observed; a value
// of another kind in the O-C or count column tells a column missing; an
// energy wider than its columns is named, not the weight it moves.
TEST_F(TdLevels, EmptyCellsHoldTheirPlaceAndFieldsAreNamed) {
  // An empty reason means the line reads, with the energy and weight given (57.12345 and 1.0
  // unless set).
  struct Case {
    std::string line;
    std::string reason;  // empty: read
    double energy = 57.12345, weight = 1.0;
  };
  // The label prefix holds running number 1, then P 0, J 3, F2 and N 1. components carries the
  // principal component whose "( 2F2)" gives quantum 2.
  const std::string label = "1\t0\t3\tF2\t1\t", components = "\t0.987 R 3( 2F2)";
  const std::vector<Case> cases = {
      {label + "57.12345\t0.00\t1\t1.000" + components, ""},
      {"0\t3\tF2\t1\t57.12345\t0.00\t1\t1.000" + components, ""},
      {label + "57.12345\t\t\t1.000" + components, ""},
      {label + "57.12345\t******\t**\t1.000" + components, ""},
      {label + "\t0.00\t1\t0.000" + components, "", -1.0, 0.0},
      {label + "\t0.00\t1\t1.000" + components, "the energy cell is empty"},
      {label + "57.12345\t0.00\t1\t" + components, "the weight cell is empty"},
      {label + "57.12345\t0.00\t1.000" + components, "the count '1.000' is not a whole number"},
      {label + "57.12345\t1.000" + components, "the count '0.987' is not a whole number"},
      {label + "57.12345\tx\t1\t1.000" + components, "the O-C 'x' is not a number"},
      {label + "57.12345\t0.00\t1\t1.000", "the line ends before its components"},
      {label + "57.12345\t0.00\t1\t1.000\t\t", "the components cell is empty"},
      {label + "57.12345\t0.00\t1\t1.000\t", "the components cell is empty"},
      // Each cell of the label is named when it is empty, also P on a line
      // without a running number, whose first cell is empty.
      {"1\t\t3\tF2\t1\t57.12345\t0.00\t1\t1.000" + components, "the P cell is empty"},
      {"\t3\tF2\t1\t57.12345\t0.00\t1\t1.000" + components, "the P cell is empty"},
      {"1\t0\t\tF2\t1\t57.12345\t0.00\t1\t1.000" + components, "the J cell is empty"},
      {"1\t0\t3\t\t1\t57.12345\t0.00\t1\t1.000" + components, "the symmetry cell is empty"},
      {"1\t0\t3\tF2\t\t57.12345\t0.00\t1\t1.000" + components, "the N cell is empty"},
      {"\t0\t3\tF2\t1\t57.12345\t0.00\t1\t1.000" + components, ""},  // no running number
      // A line cut short in its label, and components without a label.
      {"1\t0\t3\tF2", "the line ends before its N"},
      {label + "57.12345\t0.00\t1\t1.000\t0.987", "the components cell has no basis-function label 'R J(K'"},
      // Quoted cells are not read.
      {"1\t0\t3\t\"F2\"\t1\t57.12345\t0.00\t1\t1.000" + components,
       "the symmetry cell '\"F2\"' is quoted: save the file without quotes (quoted cells are not read)"},
      {"1\t\"0\"\t3\tF2\t1\t57.12345\t0.00\t1\t1.000" + components,
       "the P cell '\"0\"' is quoted: save the file without quotes (quoted cells are not read)"},
      {label + "57.12345\t0.00\t1\t1.000\t\"0.987 R 3( 2F2)\"",
       "the components cell '\"0.987 R 3( 2F2)\"' is quoted: save the file without quotes (quoted cells are not read)"},
      {"    1  0  3 \"F2\"   1     57.12345  0.00  1  1.000  0.987 R 3( 2F2)",
       "the symmetry '\"F2\"' is quoted: save the file without quotes (quoted cells are not read)"},
      {"    1  0  3  F2    1               0.00  1  0.000  0.987 R 3( 2F2)", "", -1.0, 0.0},
      {"    1  0  3  F2    1               0.00  1  1.000  0.987 R 3( 2F2)",
       "the energy (columns 21 to 32) is missing"},
      {"    1  0  3  F2    1    57.1234567890123   0.00  1  1.000  0.987 R 3( 2F2)",
       "the energy '57.1234567890123' is wider than its columns (21 to 32)"},
  };
  // ReadLevelLine returns the reason as text, empty on success. Every case that reads gives the
  // same label and quantum, so only energy and weight vary.
  for (const Case& c : cases) {
    LEVEL level;
    EXPECT_EQ(ReadLevelLine(c.line, level), c.reason) << c.line;
    if (!c.reason.empty()) continue;
    EXPECT_EQ(level.m_label, LevelLabel::Make(0, 3, 5, 1)) << c.line;
    EXPECT_EQ(level.m_dObsEnergy, c.energy) << c.line;
    EXPECT_EQ(level.m_dObsWeight, c.weight) << c.line;
    EXPECT_EQ(level.m_nQuantumA, 2) << c.line;
  }
}

TEST_F(TdLevels, ArrayFormKeepsSortsAndNumbersLevels) {
  ScopedRecordingSink sink;
  LevelArray array;
  // The array form with J limit 20 and no list loads the reference file. The capacity ends at
  // 1000.
  ASSERT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, array, nullptr), 1);
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(array.capacity(), 1000);

  std::ifstream expected(Fixture("levels_td_kept.txt"));
  std::string line;
  int k = 0;
  // Each non-'#' line of the kept fixture gives P J C N, energy, weight, quantum and index for the
  // next record, in order. The final count check makes the array hold nothing beyond them.
  while (std::getline(expected, line)) {
    if (line[0] == '#') continue;
    std::istringstream f(line);
    int P, J, C, N, qa, index;
    double energy, weight;
    f >> P >> J >> C >> N >> energy >> weight >> qa >> index;
    ASSERT_LT(k, array.count);
    const LEVEL& level = array.records[k++];
    EXPECT_EQ(level.m_label, LevelLabel::Make(P, J, C, N)) << line;
    EXPECT_DOUBLE_EQ(level.m_dObsEnergy, energy);
    EXPECT_DOUBLE_EQ(level.m_dObsWeight, weight);
    EXPECT_EQ(level.m_nQuantumA, qa);
    EXPECT_EQ(level.m_nIndex, index);
  }
  EXPECT_EQ(k, array.count);

  // A second file appends, numbering on.
  const int before = array.count;
  // The second load appends. The largest index equals the new count, so numbering carries on from
  // the first load rather than starting over.
  ASSERT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, array, nullptr), 1);
  EXPECT_EQ(array.count, 2 * before);
  int highest = 0;
  for (const LEVEL& level : array) highest = std::max(highest, level.m_nIndex);
  EXPECT_EQ(highest, 2 * before);
}

TEST_F(TdLevels, CommentsOnlyMissingFileAndBadLine) {
  const auto dir = std::filesystem::temp_directory_path() / "pelk_levels_test";
  std::filesystem::create_directories(dir);
  const std::string comments = (dir / "comments.elv").string();
  // Lines starting with '#' or '*' and blank lines are comments. Loading such a file succeeds with
  // no levels and no message.
  std::ofstream(comments) << "# only\n* comments\n\n";
  ScopedRecordingSink sink;
  LevelArray array;
  EXPECT_EQ(LoadLevelsFile(comments, 20, array, nullptr), 1);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(sink->Count(), 0u);

  // A missing path and a folder each return 0, with a message that tells which of the two it was.
  EXPECT_EQ(LoadLevelsFile((dir / "absent.elv").string(), 20, array, nullptr), 0);
  EXPECT_EQ(sink->Last(), "Can't open file " + (dir / "absent.elv").string() + ": the file does not exist.\n");
  EXPECT_EQ(LoadLevelsFile(dir.string(), 20, array, nullptr), 0);
  EXPECT_EQ(sink->Last(), "Can't open file " + dir.string() + ": it is a folder, not a file.\n");

  // A line that does not read is passed over and named; the others are
  // read.
  const std::string bad = (dir / "bad.elv").string();
  // The second line names G2, which Td lacks. It is passed over with a message naming its line and
  // the group's irreps. The two good lines are read, and the count of 2 shows the failed opens
  // added nothing.
  std::ofstream(bad) << "    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2)\r\n"
                     << "    2  0  3  G2    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2)\r\n"
                     << "    3  0  4  F2    1    58.12345   0.00  1  1.000  0.987 R 4( 2F2)\r\n";
  EXPECT_EQ(LoadLevelsFile(bad, 20, array, nullptr), 1);
  EXPECT_EQ(array.count, 2);
  EXPECT_EQ(sink->Last(), "Observed level passed over, line 2 of '" + bad +
                              "': a symmetry label the point group does not have: 'G2' (Td has A1, A2, E, F1, F2).");
  std::filesystem::remove_all(dir);
}

// Written on Windows or an old Mac, the file gives the same levels: CR LF
// or CR line ends, a byte-order mark before the first line.
TEST_F(TdLevels, EveryLineEndAndAByteOrderMarkGiveTheSameLevels) {
  ScopedRecordingSink sink;
  LevelArray expected;
  // The reference file is loaded once as it stands. Its bytes are then rewritten with each
  // combination of line end and head, and each rewrite must give the same labels, energies and
  // indices.
  ASSERT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, expected, nullptr), 1);
  std::ifstream in(Fixture("levels_td.elv"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto path = std::filesystem::temp_directory_path() / ("pelk_levels_ends_" + std::to_string(getpid()) + ".elv");
  for (const auto& [end, head] : std::vector<std::pair<std::string, std::string>>{
           {"\r\n", ""}, {"\r", ""}, {"\r\n", "\xEF\xBB\xBF"}, {"\r", "\xEF\xBB\xBF"}}) {
    std::string written = head + text.str();
    // The search resumes after the inserted end. For "\r\n" the inserted text itself contains
    // '\n', so stepping by one would find it again without end.
    for (std::size_t at = head.size(); (at = written.find('\n', at)) != std::string::npos; at += end.size())
      written.replace(at, 1, end);
    // Written in binary mode, so the stream adds no line-end translation of its own.
    std::ofstream(path, std::ios::binary) << written;
    LevelArray array;
    ASSERT_EQ(LoadLevelsFile(path.string(), 20, array, nullptr), 1) << sink->Last();
    ASSERT_EQ(array.count, expected.count);
    for (int i = 0; i < array.count; ++i) {
      EXPECT_EQ(array.records[i].m_label, expected.records[i].m_label);
      EXPECT_EQ(array.records[i].m_dObsEnergy, expected.records[i].m_dObsEnergy);
      EXPECT_EQ(array.records[i].m_nIndex, expected.records[i].m_nIndex);
    }
  }
  std::filesystem::remove(path);
  // None of the four rewritten files may produce any message.
  EXPECT_EQ(sink->Count(), 0u);
}

// An observed level whose energy or weight is not a finite number, or whose
// energy divided by its weight overflows when squared, is passed over and
// named, in both forms; a level that is no observation (weight 0, J beyond
// the limit) is not looked at.
TEST_F(TdLevels, LevelsThatAreNotNumbersArePassedOver) {
  const auto path = std::filesystem::temp_directory_path() / ("pelk_levels_nan_" + std::to_string(getpid()) + ".elv");
  std::ofstream(path) << "    1  0  3  F2    1    57.12345   0.00  1  1.000  0.987 R 3( 2F2) V(     1) A1\n"
                      << "    2  0  0  A1    1         nan   0.00  1  2.000  0.987 R 0( 0A1) V(     1) A1\n"
                      << "    3  0  5   a    2   104.87500   0.00  1    inf  0.987 R 5(12A2) V(     3) A2\n"
                      << "    4  0  4  f1    3        -inf   0.00  1  0.000  0.987 R 4( 1F1) V(     1) A1\n"
                      << "    5  0 21   E    1         nan   0.00  1  1.000  0.987 R21( 7E ) V(     1) A1\n"
                      << "    6  1 12   E    4      1e+300   0.00  1 1e-10  0.987 R12(100E ) V(     5) E\n"
                      << "    7  1 20  F1   12        -nan   0.00  1    nan  0.987 R101( 9F1) V(     5) E\n";
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "the energy 'nan' is not a finite number"},
      {3, "the weight 'inf' is not a finite number"},
      {6, "the energy 1e+300 is too large for its weight 1e-10: divided by it and squared, it overflows"},
      {7, "the weight 'nan' is not a finite number"}};
  // Only each passed-over line's number and reason are compared.
  const auto reasons = [](const PassedOverLines& passed) {
    std::vector<std::pair<int, std::string>> read;
    for (const PassedOverLine& line : passed.FirstLines()) read.emplace_back(line.number, line.reason);
    return read;
  };
  ScopedRecordingSink sink;
  LevelArray array;
  PassedOverLines passed;
  // With a PassedOverLines given, the reasons go there together with the path and the levels flag,
  // and nothing reaches the sink.
  ASSERT_EQ(LoadLevelsFile(path.string(), 20, array, nullptr, &passed), 1);
  EXPECT_EQ(array.count, 1);
  EXPECT_EQ(passed.path, path.string());
  EXPECT_TRUE(passed.levels);
  EXPECT_EQ(reasons(passed), expected);

  LevelList list;
  list.push_back(std::make_unique<LEVEL>());
  list.back()->m_label = LevelLabel::Make(0, 3, 5, 1);  // the level of line 1
  ASSERT_EQ(LoadLevelsFile(path.string(), 20, array, &list, &passed), 1);
  EXPECT_EQ(reasons(passed), expected);
  EXPECT_DOUBLE_EQ(list[0]->m_dObsEnergy, 57.12345);
  EXPECT_EQ(sink->Count(), 0u);

  // Without a place to put them, one message tells of them.
  ASSERT_EQ(LoadLevelsFile(path.string(), 20, array, &list), 1);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last().rfind("Observed levels passed over in '" + path.string() +
                                   "': 4 lines:\n  line 2: the "
                                   "energy 'nan' is not a finite number\n",
                               0),
            0u)
      << sink->Last();
  std::filesystem::remove(path);
}

TEST_F(TdLevels, AttachFormSetsObservedEnergiesOfListedLevels) {
  LevelList list;
  // In the attach form only list entries whose labels match an observed line get an observed
  // energy and weight. The array is not touched, so its capacity stays 0.
  for (auto [P, J, C, N] : {std::tuple{0, 0, 1, 1},
                            {0, 3, 5, 1},
                            {0, 5, 2, 2},
                            {1, 2, 1, 1},
                            {1, 12, 3, 4},
                            {1, 20, 4, 12},
                            {0, 4, 4, 3}}) {
    list.push_back(std::make_unique<LEVEL>());
    list.back()->m_label = LevelLabel::Make(P, J, C, N);
  }
  ScopedRecordingSink sink;
  LevelArray unused;
  ASSERT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, unused, &list), 1);
  EXPECT_EQ(unused.capacity(), 0);
  EXPECT_DOUBLE_EQ(list[1]->m_dObsEnergy, 57.12345);
  EXPECT_DOUBLE_EQ(list[4]->m_dObsWeight, 3.0);
  EXPECT_DOUBLE_EQ(list[6]->m_dObsEnergy, -1.0);  // its line has weight 0

  // An observed level the list lacks is passed over and named; the others
  // are attached.
  list.erase(list.begin() + 2);  // (0, 5, A2, 2) is observed but no longer calculated
  list[1]->m_dObsEnergy = -1.0;
  PassedOverLines passed;
  EXPECT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, unused, &list, &passed), 1);
  EXPECT_DOUBLE_EQ(list[1]->m_dObsEnergy, 57.12345);
  ASSERT_EQ(passed.Count(), 1);
  // One missing level out of six gives its reason, naming the polyad, J and symmetry, but no note.
  EXPECT_EQ(passed.FirstLines()[0].reason, "polyad 0 has no levels J 5 A2");
  EXPECT_TRUE(passed.note.empty());
  // A file most of whose levels the list lacks may belong to another project.
  list.resize(1);
  EXPECT_EQ(LoadLevelsFile(Fixture("levels_td.elv"), 20, unused, &list, &passed), 1);
  EXPECT_EQ(passed.note.rfind("5 of its 6 observed levels name levels the calculation does not have: the file may "
                              "belong to another project",
                              0),
            0u)
      << passed.note;
}

TEST(LevelArrayGrowth, GrowsBy500KeepingLevels) {
  LevelArray array;
  array.records.resize(1000);
  array.count = 999;
  // A count of 999 below a capacity of 1000 leaves room, so the array does not grow.
  EXPECT_EQ(GrowLevelsArray(array), 1);
  EXPECT_EQ(array.capacity(), 1000);
  array.count = 1000;
  for (int i = 0; i < 1000; ++i) {
    array.records[i].m_label = LevelLabel::Make(0, i % 1000, 1, 1);
    array.records[i].m_pComponents = std::make_shared<EigenComponents>(1);
    (*array.records[i].m_pComponents)[0].coefficient = i;
    array.records[i].m_strText = "line";
  }
  // The raw pointer is kept to show that growth moves the shared components object rather than
  // duplicating it.
  const EigenComponents* first = array.records[0].m_pComponents.get();
  // At count equal to capacity the array grows by 500 to 1500. The count, components and text of
  // existing records are kept, and the new records start with index 0.
  EXPECT_EQ(GrowLevelsArray(array), 1);
  EXPECT_EQ(array.capacity(), 1500);
  EXPECT_EQ(array.count, 1000);
  EXPECT_EQ(array.records[0].m_pComponents.get(), first);
  EXPECT_EQ((*array.records[999].m_pComponents)[0].coefficient, 999.0);
  EXPECT_EQ(array.records[999].m_strText, "line");
  EXPECT_EQ(array.records[1000].m_nIndex, 0);
}

}  // namespace
