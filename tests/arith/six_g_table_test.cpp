// The 6G table: build, save, load, find and dump round trips in both number
// modes, the file layout, and the refusal of missing, truncated and foreign
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "six_g_test_groups.h"

using six_g_test::UseGroup;

namespace {

namespace fs = std::filesystem;

class SixGTable : public ::testing::Test {
 protected:
  // Each test works in its own temporary folder, named by process id and test name. g_TablesDir
  // points there with a trailing slash, because file paths are formed by appending the file name
  // to it.
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("pelk_g6_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
    savedTablesDir_ = g_TablesDir;
    g_TablesDir = directory_.string() + "/";
  }
  // Restores the tables folder, floating mode and an empty g_G6Table before removing the folder,
  // so no test inherits another's mode, table or files.
  void TearDown() override {
    g_TablesDir = savedTablesDir_;
    g_bRationalMode = 0;
    g_G6Table.Free();
    fs::remove_all(directory_);
  }
  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::vector<uint8_t> bytes;
    // A failed read is recorded only as a non-fatal failure, and the caller then receives an empty
    // vector.
    EXPECT_TRUE(ReadWholeFile(PathOf(name), bytes));
    return bytes;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // ASSERT_TRUE inside this void helper ends only the helper, not the calling test.
    ASSERT_TRUE(WriteFileAtomically(PathOf(name), bytes));
  }
  // Loads the current group's table in a fresh holder and expects it to be
  // refused as corrupted.
  void ExpectCorrupted(const std::string& file) {
    ScopedRecordingSink sink;
    CG6SymbolTable table;
    // A refused load must leave the table fully reset, with no count, no records and group code
    // -1, and the last message must name the file's full path.
    EXPECT_EQ(table.Load(), 0);
    EXPECT_EQ(table.m_nCount, 0);
    EXPECT_TRUE(table.m_pSymbols.empty());
    EXPECT_EQ(table.m_nGroupCode, -1);
    EXPECT_EQ(sink->Last(), "Corrupted tables file '" + PathOf(file) + "'\n");
  }

  fs::path directory_;
  std::string savedTablesDir_;
};

struct Case {
  const char* group;
  bool exact;
  int count;  // non-zero symbols
};

// Oh and D3h hold 8 sign patterns of the second half for every symbol of Td
// and C3v: each of the four triads must hold an even number of them.
const Case kCases[] = {
    {"C3v", false, 48}, {"Td", false, 656}, {"Oh", false, 8 * 656}, {"D3h", false, 8 * 48},
    {"C2v", false, 64}, {"C3v", true, 48},  {"Td", true, 656},      {"C2v", true, 64},
};

TEST_F(SixGTable, BuildSaveLoadFindDumpRoundTrip) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.group) + (c.exact ? " exact" : " floating"));
    const GROUP_TABLE& group = UseGroup(c.group);
    g_bRationalMode = c.exact;
    ScopedRecordingSink sink;

    CG6SymbolTable built;
    ASSERT_EQ(built.Build(), 1);
    ASSERT_EQ(built.m_nCount, c.count);
    ASSERT_EQ(built.m_pSymbols.size(), static_cast<size_t>(c.count));
    // Built records must be strictly ascending under CompareG6Symbols, so no sextet appears twice;
    // the check on unsorted records further down requires the same order on load.
    for (size_t i = 1; i < built.m_pSymbols.size(); ++i)
      ASSERT_LT(CompareG6Symbols(built.m_pSymbols[i - 1], built.m_pSymbols[i]), 0);
    for (const G6Symbols& r : built.m_pSymbols) {
      double v = 0.0;
      SixGSymbol(r.irrep1, r.irrep2, r.irrep3, r.irrep4, r.irrep5, r.irrep6, &v);
      // In each mode only the matching field holds the value: exact builds leave value at 0.0, and
      // floating builds leave exactValue zero.
      ASSERT_NEAR(c.exact ? r.exactValue.ToDouble() : r.value, v, 1e-14);
      ASSERT_EQ(c.exact ? r.value == 0.0 : r.exactValue.IsZero(), true);
    }

    // Exact tables get an r_ infix, so Td gives G6_r_Td instead of G6_Td.
    const std::string name = std::string("G6_") + (c.exact ? "r_" : "") + c.group;
    ASSERT_EQ(built.Save(), 1);
    const std::vector<uint8_t> bytes = Bytes(name + ".tbl");
    const std::string groupName(group.Name);
    // The header is a 4-byte count in host byte order, one length byte, then the group name
    // without a terminator.
    ASSERT_GT(bytes.size(), 5 + groupName.size());
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(bytes[4], groupName.size());
    EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 5 + static_cast<long>(groupName.size())), groupName);
    // Floating records are 32 bytes each, so a Td table is 5 + 2 + 32 * 656 = 20999 bytes; the
    // size of exact records is not checked here.
    if (!c.exact) {
      EXPECT_EQ(bytes.size(), 5 + groupName.size() + 32u * static_cast<size_t>(c.count));
    }

    CG6SymbolTable loaded;
    ASSERT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.m_nGroupCode, GetGroupCode(group));
    ASSERT_EQ(loaded.m_nCount, c.count);
    for (const G6Symbols& r : built.m_pSymbols) {
      // Find must locate every built symbol with identical irreps, and both value fields must be
      // unchanged by the round trip.
      const G6Symbols* found = loaded.Find(r.irrep1, r.irrep2, r.irrep3, r.irrep4, r.irrep5, r.irrep6);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Irreps(), r.Irreps());
      EXPECT_EQ(found->value, r.value);
      EXPECT_EQ(found->exactValue, r.exactValue);
    }
    const int n = group.NumberRepr;
    // Index 0 and n + 1 lie outside the 1-based irrep range, and 2 2 2 1 1 1 has a forbidden
    // triad, so none of these is stored.
    EXPECT_EQ(loaded.Find(0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(loaded.Find(n, n, n, n, n, n + 1), nullptr);
    EXPECT_EQ(loaded.Find(2, 2, 2, 1, 1, 1), nullptr);  // a forbidden triad

    ASSERT_EQ(loaded.Dump(), 1);
    std::ifstream dump(PathOf(name + ".dem"));
    std::string line;
    std::getline(dump, line);
    // The dump starts with Number= and the count, then one line per record in stored order: six
    // irreps, two spaces, the value as %15.9lf and a space, followed in exact mode by the text of
    // the exact value.
    EXPECT_EQ(line, "Number=" + std::to_string(c.count));
    size_t lines = 0;
    for (; std::getline(dump, line); ++lines) {
      const G6Symbols& r = loaded.m_pSymbols.at(lines);
      const double expected = c.exact ? r.exactValue.ToDouble() : r.value;
      std::string exactText;
      if (c.exact) r.exactValue.Print(exactText);
      EXPECT_EQ(line, FormatString("%d %d %d %d %d %d  %15.9lf ", r.irrep1, r.irrep2, r.irrep3, r.irrep4, r.irrep5,
                                   r.irrep6, expected) +
                          exactText);
    }
    EXPECT_EQ(lines, static_cast<size_t>(c.count));
    EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  }
}

TEST_F(SixGTable, GroupOfOneIrrepHoldsOneSymbol) {
  // A1g has a single irrep, so its only sextet is all ones and its symbol is 1.
  UseGroup("A1g");
  CG6SymbolTable table;
  ASSERT_EQ(table.Build(), 1);
  ASSERT_EQ(table.m_nCount, 1);
  EXPECT_EQ(table.m_pSymbols[0].Irreps(), (std::array<int32_t, 6>{1, 1, 1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(table.m_pSymbols[0].value, 1.0);
}

TEST_F(SixGTable, DumpAfterFreeWritesTheCountOnly) {
  UseGroup("Td");
  CG6SymbolTable table;
  ASSERT_EQ(table.Build(), 1);
  // Free resets the group code to -1, and Dump to an explicit path still writes the header, with a
  // count of 0.
  table.Free();
  EXPECT_EQ(table.m_nGroupCode, -1);
  ASSERT_EQ(table.Dump(PathOf("free.dem")), 1);
  std::ifstream in(PathOf("free.dem"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Number=0\n");
}

TEST_F(SixGTable, UnreadableAndUnwritableFilesAreReported) {
  UseGroup("Td");
  ScopedRecordingSink sink;
  CG6SymbolTable table;
  // Without a table file, Load fails, leaves the group code at -1 and reports with the hand icon
  // bits in the message type.
  EXPECT_EQ(table.Load(), 0);
  EXPECT_EQ(table.m_nGroupCode, -1);
  EXPECT_EQ(sink->Last(), "Not able to open the file '" + PathOf("G6_Td.tbl") + "': the file does not exist.");
  EXPECT_EQ(sink->Entries().back().type & MB_ICONMASK, MB_ICONHAND);

  ASSERT_EQ(table.Build(), 1);
  // Pointing the folder at a missing subfolder makes both Save and Dump fail without creating it;
  // the last message, which comes from Dump, names both the file and the folder.
  g_TablesDir = PathOf("missing/");
  EXPECT_EQ(table.Save(), 0);
  EXPECT_EQ(table.Dump(), 0);
  EXPECT_FALSE(fs::exists(PathOf("missing")));
  EXPECT_EQ(sink->Last(), "Not able to open the file '" + PathOf("missing/G6_Td.dem") + "': the folder '" +
                              PathOf("missing") + "' does not exist.");
}

TEST_F(SixGTable, TruncatedAndForeignFilesLeaveAnEmptyTable) {
  UseGroup("C3v");
  CG6SymbolTable c3v;
  ASSERT_EQ(c3v.Build(), 1);
  ASSERT_EQ(c3v.Save(), 1);
  const std::vector<uint8_t> c3vBytes = Bytes("G6_C3v.tbl");

  UseGroup("Td");
  CG6SymbolTable td;
  ASSERT_EQ(td.Build(), 1);
  ASSERT_EQ(td.Save(), 1);
  const std::vector<uint8_t> good = Bytes("G6_Td.tbl");
  ASSERT_EQ(g_G6Table.Load(), 1);  // a loaded table is emptied by a failed load

  // Another group's table under this group's name.
  Write("G6_Td.tbl", c3vBytes);
  ExpectCorrupted("G6_Td.tbl");
  {
    ScopedRecordingSink sink;
    // The global table, loaded above, loses its count and group code when the same foreign file is
    // refused.
    EXPECT_EQ(g_G6Table.Load(), 0);
    EXPECT_EQ(g_G6Table.m_nCount, 0);
    EXPECT_EQ(g_G6Table.m_nGroupCode, -1);
  }

  // The cuts land inside the count, inside the first record after Td's 7-byte header, and 6 and 2
  // bytes short of the end, inside the last record.
  for (size_t cut : {size_t{1}, size_t{20}, good.size() - 6, good.size() - 2}) {
    SCOPED_TRACE(cut);
    Write("G6_Td.tbl", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    ExpectCorrupted("G6_Td.tbl");
  }

  std::vector<uint8_t> hugeCount = good;
  // A count of 0x7fffffff claims far more records than the file holds.
  const int32_t huge = 0x7fffffff;
  std::memcpy(hugeCount.data(), &huge, 4);
  Write("G6_Td.tbl", hugeCount);
  ExpectCorrupted("G6_Td.tbl");

  std::vector<uint8_t> trailing = good;
  // A single extra byte after the last record is also refused.
  trailing.push_back(0);
  Write("G6_Td.tbl", trailing);
  ExpectCorrupted("G6_Td.tbl");

  // An irrep at the bottom of int32 in the last record puts it out of order;
  // the check must not wrap around and accept it.
  std::vector<uint8_t> lowest = good;
  const int32_t minimum = INT32_MIN;
  std::memcpy(lowest.data() + lowest.size() - 32, &minimum, 4);
  Write("G6_Td.tbl", lowest);
  ExpectCorrupted("G6_Td.tbl");

  // Records out of order cannot be searched.
  std::vector<uint8_t> unsorted = good;
  // Swaps bytes 7 to 38 with bytes 39 to 70, which are the first two 32-byte records after Td's
  // 7-byte header.
  std::swap_ranges(unsorted.begin() + 7, unsorted.begin() + 7 + 32, unsorted.begin() + 7 + 32);
  Write("G6_Td.tbl", unsorted);
  ExpectCorrupted("G6_Td.tbl");

  // A floating-point table read in exact mode is looked for under its own name.
  g_bRationalMode = 1;
  {
    ScopedRecordingSink sink;
    CG6SymbolTable table;
    // Exact mode looks for G6_r_Td.tbl, which was never saved, so the file is reported as missing
    // rather than corrupted.
    EXPECT_EQ(table.Load(), 0);
    EXPECT_EQ(sink->Last(), "Not able to open the file '" + PathOf("G6_r_Td.tbl") + "': the file does not exist.");
  }
}

TEST_F(SixGTable, ExactBuildWithoutExactCouplingIsRefused) {
  UseGroup("Oh");
  g_bRationalMode = 1;
  ScopedRecordingSink sink;
  CG6SymbolTable table;
  // For Oh in exact mode, Build fails, leaves the table empty and reports exactly one message.
  EXPECT_EQ(table.Build(), 0);
  EXPECT_EQ(table.m_nCount, 0);
  EXPECT_EQ(sink->Count(), 1u);
}

}  // namespace
