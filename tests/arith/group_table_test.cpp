/*
 * Covers point-group tables: loading them from Group<name>.tbl files into GROUP_TABLE, the single
 * byte form shared by file, archive and memory, the process-wide Group with its current-group
 * pointer, irrep name lookup, and how start-up paths are resolved. Each fixture test points
 * g_TablesDir at the committed tables and empties the process table before and after running.
 * Tests of damaged files write into a per-test scratch folder and redirect g_TablesDir there.
 * Reported messages go to a recording sink that the tests inspect after each call.
 */
#include "arith/group_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "arith/point_group_coupling.h"
#include "group_tables_dir.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"

namespace {

namespace fs = std::filesystem;

// A failed read is a nonfatal expectation; the test goes on with whatever bytes were read.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

class GroupTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables directory is a global, so it is reset before the process table is emptied. The
    // scratch name holds the random seed and the test name, so separate tests never share a
    // folder.
    g_TablesDir = CommittedTablesDir();
    ResetProcessGroupTable();
    scratch_ = fs::temp_directory_path() /
               ("group_table_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    fs::remove_all(scratch_);
    ResetProcessGroupTable();
  }

  // A tables directory holding `bytes` as Group<name>.tbl.
  void WriteScratchTable(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(scratch_ / ("Group" + name + ".tbl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The trailing slash matters, because file paths are built by appending "Group<name>.tbl" to
    // this directory.
    g_TablesDir = scratch_.string() + "/";
  }

  fs::path scratch_;
  ScopedRecordingSink sink_;
};

// Holds the values each committed table must load with. A null exact routine means the group has
// none.
struct GroupCase {
  const char* name;
  int code, n, m, numberOfGroup, width;
  ThreeGammaRoutine threeGamma;
  ExactThreeGammaRoutine exact;
};

const GroupCase kGroups[] = {
    {"C3v", 3, 3, 2, 2, 2, ThreeGammaTrigonal, ExactThreeGammaTrigonal},
    {"Td", 6, 5, 1, 0, 2, ThreeGammaCubic, ExactThreeGammaCubic},
    {"Oh", 9, 10, 1, 0, 3, ThreeGammaOh, nullptr},
    {"D3h", 12, 6, 2, 3, 3, ThreeGammaD3h, nullptr},
    {"C2v", 15, 4, 3, 2, 2, ThreeGammaOneDim, ExactThreeGammaOneDim},
    {"A1g", 0, 1, 1, 2, 3, ThreeGammaTrigonal, ExactThreeGammaTrigonal},
};

// Every committed table loads with its routines, and its file, project-file
// and in-memory forms hold the same bytes.
TEST_F(GroupTableTest, EveryGroupLoadsAndRoundTrips) {
  for (const GroupCase& c : kGroups) {
    SCOPED_TRACE(c.name);
    GROUP_TABLE table;
    ASSERT_EQ(LoadGroupTable(table, g_TablesDir, c.name), 1);
    EXPECT_STREQ(table.Name, c.name);
    EXPECT_EQ(table.Loaded, 1);
    EXPECT_EQ(table.Code, c.code);
    EXPECT_EQ(GetGroupCode(table), c.code);
    EXPECT_EQ(table.NumberRepr, c.n);
    EXPECT_EQ(table.NumberOperatDipMom, c.m);
    EXPECT_EQ(table.NumberOfGroup, c.numberOfGroup);
    EXPECT_EQ(table.LengthReprName, c.width);
    EXPECT_EQ(table.pThreeGamma, c.threeGamma);
    EXPECT_EQ(table.pExactThreeGamma, c.exact);

    const std::vector<uint8_t> file = FileBytes(GroupTablePath(c.name));
    // File size is a 20-byte header, plus 64 bytes per irrep, 8 per dipole entry, and 4 per cell
    // of the n × n product table. For Td that is 20 + 320 + 8 + 100 = 448.
    EXPECT_EQ(file.size(), static_cast<size_t>(20 + 64 * c.n + 8 * c.m + 4 * c.n * c.n));
    EXPECT_EQ(GroupTableBytes(table), file);

    std::vector<uint8_t> stored;
    Archive out = Archive::ForStoring(stored);
    EXPECT_EQ(SerializeGroupTableStore(out, table), 1);
    EXPECT_EQ(stored, file);
    GROUP_TABLE reloaded;
    Archive in = Archive::ForLoading(stored);
    // Loading through the archive must rebuild the same bytes and install the same routines as
    // loading the file.
    EXPECT_EQ(SerializeGroupTableLoad(in, reloaded), 1);
    EXPECT_EQ(GroupTableBytes(reloaded), file);
    EXPECT_EQ(reloaded.Loaded, 1);
    EXPECT_EQ(reloaded.LengthReprName, c.width);
    EXPECT_EQ(reloaded.pThreeGamma, c.threeGamma);  // installed on this path too
  }
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(GroupTableTest, GroupNamesAreMatchedWithoutRegardToCase) {
  // Names are matched ignoring case, and the stored name takes its canonical spelling.
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "td"), 1);
  EXPECT_STREQ(Group.Name, "Td");
  EXPECT_EQ(CanonicalGroupName("c3V"), "C3v");
  EXPECT_EQ(CanonicalGroupName("D4h"), "");
  // Loading the already loaded group again succeeds.
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "TD"), 1);  // same group: reloaded
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(GroupTableTest, AnotherGroupIsRefusedUntilTheTableIsFreed) {
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, "Td"), 1);
  // A different group is refused while a table is loaded, and the loaded table stays intact.
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "C3v"), 0);
  EXPECT_EQ(sink_->Last(), "Group reloading impossible\n");
  EXPECT_STREQ(Group.Name, "Td");
  EXPECT_EQ(Group.Loaded, 1);
  FreeGroupTable(Group);
  EXPECT_EQ(Group.Loaded, 0);
  EXPECT_TRUE(Group.r.empty());
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "C3v"), 1);
  EXPECT_EQ(Group.NumberRepr, 3);
}

TEST_F(GroupTableTest, UnknownGroupAndMissingFileAreReported) {
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "D4h"), 0);
  EXPECT_EQ(sink_->Last(), "Wrong group name 'D4h'");
  // The scratch folder holds no table, so the file is missing.
  g_TablesDir = scratch_.string() + "/";
  EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "Td"), 0);
  EXPECT_EQ(sink_->Last(), "Can't open file " + scratch_.string() + "/GroupTd.tbl\n");
  EXPECT_EQ(Group.Loaded, 0);
}

// A damaged file is reported and leaves the table as it was.
TEST_F(GroupTableTest, CorruptFilesAreReportedAndChangeNothing) {
  const std::vector<uint8_t> td = FileBytes(GroupTablePath("Td"));
  // Writes an int32 in host byte order over four bytes at offset. Each case label names the field
  // found at that offset.
  auto patched = [&td](size_t offset, int32_t value) {
    std::vector<uint8_t> b = td;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(td.begin(), td.begin() + 20)},
      {"short product table", std::vector<uint8_t>(td.begin(), td.end() - 1)},
      {"no irreps", patched(8, 0)},
      {"too many irreps", patched(8, 1000000)},
      {"negative dipole count", patched(12, -1)},
      {"lab dipole irrep outside", patched(16, 6)},
      {"dimension 4", patched(20 + 12, 4)},
      {"dipole irrep outside", patched(20 + 5 * 64 + 4, 7)},
      {"product bit beyond the irreps", patched(td.size() - 4, 64)},
  };
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, "Td"), 1);
  const std::vector<uint8_t> before = GroupTableBytes(Group);
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteScratchTable("Td", bytes);
    // Cleared so that Last reports this load's message only.
    sink_->Clear();
    EXPECT_EQ(LoadGroupTable(Group, g_TablesDir, "Td"), 0);
    EXPECT_EQ(sink_->Last(), "Corrupted tables file '" + scratch_.string() + "/GroupTd.tbl'\n");
    // A failed load must leave the Td table that was already loaded byte for byte unchanged.
    EXPECT_EQ(GroupTableBytes(Group), before);
    EXPECT_EQ(Group.Loaded, 1);

    // The archive form needs at least the 20-byte header before it can refuse the rest.
    if (bytes.size() >= 20) {  // the project-file form refuses the same bytes
      GROUP_TABLE t;
      Archive in = Archive::ForLoading(bytes);
      EXPECT_THROW(SerializeGroupTableLoad(in, t), ArchiveException);
      EXPECT_EQ(t.Loaded, 0);
    }
  }
}

// A table whose name has no group code is read completely, then refused.
TEST_F(GroupTableTest, UnknownGroupCodeIsRefusedAfterReading) {
  std::vector<uint8_t> bytes = FileBytes(GroupTablePath("Td"));
  // Copies "D4h" with its terminator over the name at the start of the header.
  std::memcpy(bytes.data(), "D4h", 4);
  WriteScratchTable("D4h", bytes);
  std::FILE* file = std::fopen((scratch_ / "GroupD4h.tbl").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  GROUP_TABLE table;
  // A stale exact routine shows that reading clears both routine pointers, even when the name is
  // refused.
  table.pExactThreeGamma = ExactThreeGammaCubic;  // stale routine of an earlier group
  EXPECT_EQ(ReadGroupTable(file, table), 0);
  std::fclose(file);
  EXPECT_EQ(sink_->Last(), "Wrong group name 'D4h'");
  // Loaded is 1 and the counts are filled in, yet the call returns 0, because the whole file is
  // read before the name is checked.
  EXPECT_EQ(table.Loaded, 1);
  EXPECT_EQ(table.NumberRepr, 5);
  EXPECT_EQ(table.pThreeGamma, nullptr);
  EXPECT_EQ(table.pExactThreeGamma, nullptr);
}

TEST_F(GroupTableTest, GroupCodes) {
  const std::pair<const char*, int> cases[] = {{"A1g", 0},  {"C3v", 3},  {"Td", 6}, {"Oh", 9},  {"D3h", 12},
                                               {"C2v", 15}, {"D4h", 18}, {"", 0},   {"XYZ", -1}};
  for (const auto& [name, code] : cases) {
    GROUP_TABLE t;
    std::strncpy(t.Name, name, 3);
    EXPECT_EQ(GetGroupCode(t), code) << name;
  }
}

TEST_F(GroupTableTest, IrrepNamesMatchInFullWidthOrWithoutTheirBlank) {
  UseGroup("Td");
  struct Case {
    const char* text;
    int found, index, length;
  };
  // Td names are two wide. The cursor advances past the matched text: one character for "E" alone,
  // two when the padding blank follows, and none when there is no match.
  const Case cases[] = {{"E|", 1, 3, 1}, {"F2(", 1, 5, 2}, {"E (", 1, 3, 2},
                        {"A1", 1, 1, 2}, {"G", 0, 0, 0},   {"", 0, 0, 0}};
  for (const Case& c : cases) {
    const char* cursor = c.text;
    int index = 0;
    EXPECT_EQ(FindIrrepByName(cursor, Group.LengthReprName, &index), c.found) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(cursor - c.text, c.length) << c.text;
  }
  // Every name of every group finds its own irrep, with and without its
  // trailing blank.
  for (const char* name : kAllGroups) {
    UseGroup(name);
    for (int i = 1; i <= Group.NumberRepr; ++i) {
      std::string text = Group.Irrep(i).Name;
      ASSERT_EQ(static_cast<int>(text.size()), Group.LengthReprName);
      // Tries the full-width padded name and the name with trailing blanks trimmed; in both cases
      // the cursor must stop at the '|'.
      for (const std::string& t : {text + "|", text.substr(0, text.find_last_not_of(' ') + 1) + "|"}) {
        const char* cursor = t.c_str();
        int index = 0;
        EXPECT_EQ(FindIrrepByName(cursor, Group.LengthReprName, &index), 1) << name << " " << t;
        EXPECT_EQ(index, i) << name << " " << t;
        EXPECT_EQ(*cursor, '|') << name << " " << t;
      }
    }
  }
}

TEST_F(GroupTableTest, StartUpEmptiesTheProcessTableAndMakesItCurrent) {
  GROUP_TABLE document;
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, "Oh"), 1);
  g_pCurrentGroup = &document;
  // Resetting points the current-group pointer back at the process table and empties all of its
  // arrays.
  ResetProcessGroupTable();
  EXPECT_EQ(g_pCurrentGroup, &Group);
  EXPECT_EQ(Group.Loaded, 0);
  EXPECT_TRUE(Group.r.empty() && Group.Product.empty() && Group.OperatDipMom.empty());
}

TEST(AppGlobals, StartUpPathsComeFromTheWorkingAndProgramDirectories) {
  // The working folder gains a trailing slash and tables/ is taken beneath it. The library path
  // comes from the program folder, whether or not that folder ends in a slash.
  SetStartupPaths("/home/user/project", "/opt/pelk/bin/");
  EXPECT_EQ(g_ProgramDir, "/home/user/project/");
  EXPECT_EQ(g_TablesDir, "/home/user/project/tables/");
  EXPECT_EQ(g_QrvDllPath, "/opt/pelk/bin/libqrv_dll.so");
  SetStartupPaths("/", "/opt/pelk/bin");  // again: replaced, not stacked
  EXPECT_EQ(g_ProgramDir, "/");
  EXPECT_EQ(g_TablesDir, "/tables/");
  EXPECT_EQ(g_QrvDllPath, "/opt/pelk/bin/libqrv_dll.so");

  // Neither folder exists: the message names both places looked in.
  SetStartupPaths("/home/user/project", "/opt/pelk/bin/");
  // Neither test folder exists, so the message lists both.
  const std::string missing = MissingTablesFolderText();
  EXPECT_NE(missing.find("'/home/user/project/tables/' and '/opt/pelk/tables/'"), std::string::npos) << missing;

  ASSERT_TRUE(InitStartupPaths());
  // /proc/self/exe gives the running executable, and its folder must be where the library path
  // points.
  const std::string executable = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(g_QrvDllPath, executable + "/libqrv_dll.so");
  EXPECT_EQ(g_TablesDir, g_ProgramDir + "tables/");
}

// A program started from a folder without tables/ (a launcher starts it in
// the home folder) uses the tables installed beside it; a folder that has
// its own tables/ keeps them.
TEST(AppGlobals, TablesBesideTheProgramServeAWorkingFolderWithoutThem) {
  // The process id in the folder name keeps concurrent runs apart.
  const fs::path root = fs::temp_directory_path() / ("startup_paths_" + std::to_string(getpid()));
  fs::create_directories(root / "home");
  fs::create_directories(root / "prefix" / "bin");
  fs::create_directories(root / "prefix" / "tables");
  fs::create_directories(root / "work" / "tables");
  const std::string bin = (root / "prefix" / "bin").string();

  // home has no tables/, so the parent of bin becomes the program folder and its tables/ is used.
  SetStartupPaths((root / "home").string(), bin);
  EXPECT_EQ(g_ProgramDir, (root / "prefix").string() + "/");
  EXPECT_EQ(g_TablesDir, (root / "prefix" / "tables").string() + "/");
  EXPECT_EQ(g_QrvDllPath, bin + "/libqrv_dll.so");
  EXPECT_EQ(MissingTablesFolderText(), "");

  // A working folder that has its own tables/ takes precedence over the installed ones.
  SetStartupPaths((root / "work").string(), bin);
  EXPECT_EQ(g_TablesDir, (root / "work" / "tables").string() + "/");

  fs::remove_all(root / "prefix" / "tables");
  // With neither folder present, the working folder's tables/ is kept, and the message names both
  // places.
  SetStartupPaths((root / "home").string(), bin);
  EXPECT_EQ(g_TablesDir, (root / "home" / "tables").string() + "/");
  const std::string missing = MissingTablesFolderText();
  EXPECT_NE(missing.find("'" + (root / "home" / "tables").string() + "/' and '" +
                         (root / "prefix" / "tables").string() + "/'"),
            std::string::npos)
      << missing;
  fs::remove_all(root);
  // g_TablesDir is global and this test has no fixture TearDown, so the committed directory is
  // restored here for later tests.
  g_TablesDir = CommittedTablesDir();
}

}  // namespace
