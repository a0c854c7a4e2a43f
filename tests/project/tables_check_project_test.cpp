// The tables check before the calculation steps: the point-group table in
// the tables directory, and a K-symbol table whose header covers the ranks
// of the parameter files (the add-lower rule choosing each polyad's file)
// and the J range of the polyads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "project/tables_check.h"

namespace {

namespace fs = std::filesystem;

std::string ParameterFixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/parameter_files/" + name;
}

TEST(TablesCheck, KTableLimits) {
  struct Case {
    int jHam, jMatr, jDip, needHam, needDipole, numberOfGroup;
    bool suffices;
  };
  const Case cases[] = {
      {10, 20, 20, 10, 20, 0, true},  {9, 20, 20, 10, 20, 0, false}, {10, 19, 20, 10, 20, 0, false},
      {10, 20, 19, 10, 20, 0, false}, {0, 20, 20, 10, 20, 5, true},  {0, 20, 19, 10, 20, 5, false},
      {0, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    KSymbolTableHeader header;
    header.jHam = c.jHam;
    header.jMatr = c.jMatr;
    header.jDip = c.jDip;
    EXPECT_EQ(KSymbolTableSuffices(header, c.needHam, c.needDipole, c.numberOfGroup), c.suffices)
        << c.jHam << " " << c.jMatr << " " << c.jDip << " " << c.numberOfGroup;
  }
}

TEST(TablesCheck, AddLowerPolyadsUseTheNextPolyadWithoutTheFlag) {
  PolyadList polyads;
  for (int flag : {1, 1, 0, 1, 0, 1}) {
    polyads.push_back(std::make_unique<CPolyad>());
    polyads.back()->m_bAddToUpper = flag;
  }
  const size_t expected[] = {2, 2, 2, 4, 4, 5};
  for (size_t i = 0; i < polyads.size(); ++i) EXPECT_EQ(ParameterFilePolyad(polyads, i), expected[i]) << i;
}

class TablesCheckProject : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string committed = std::string(std::getenv("PELK_TABLES")) + "/";
    root_ = fs::temp_directory_path() / ("pelk_tables_check_" + std::to_string(getpid()));
    fs::create_directories(root_ / "tables");
    fs::create_directories(root_ / "project");
    fs::copy_file(committed + "GroupTd.tbl", root_ / "tables" / "GroupTd.tbl");
    for (const char* name : {"hamiltonian_td.par", "generation_td.par"})
      fs::copy_file(ParameterFixture(name), root_ / "project" / name);
    g_TablesDir = (root_ / "tables").string() + "/";
    g_bRationalMode = 0;

    ASSERT_EQ(LoadGroupTable(doc_.m_groupTable, g_TablesDir, "Td"), 1);
    doc_.m_bOpened = 1;
    doc_.m_strProjectPath = (root_ / "project" / "check.plk").string();
    // Polyad 0 adds its operators to polyad 1, whose file holds ranks up to
    // 100; its own file does not exist and is never read.
    for (int p = 0; p < 2; ++p) {
      CPolyad* polyad = doc_.AddPolyad();
      polyad->m_nNumber = p;
      polyad->m_nJMax = p == 0 ? 12 : 5;
      polyad->m_bAddToUpper = p == 0;
      polyad->m_strParFile = p == 0 ? "missing.par" : "hamiltonian_td.par";
    }
    doc_.AddTransition()->m_strParFile = "generation_td.par";
  }
  void TearDown() override {
    g_bRationalMode = 0;
    fs::remove_all(root_);
  }

  void WriteKTable(const std::string& name, int jHam, int jMatr, int jDip, const std::string& group = "Td") {
    std::FILE* file = std::fopen((root_ / "tables" / name).string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
      Archive archive(file, Archive::Mode::Store);
      archive << std::int32_t{0} << std::int32_t(jHam) << std::int32_t{0} << std::int32_t(jMatr) << std::int32_t(jDip)
              << std::int32_t{0};
      archive.WriteString(group);
      archive.Close();
    }
    std::fclose(file);
  }

  fs::path root_;
  CPELKDoc doc_;
};

TEST_F(TablesCheckProject, GroupTableAndKTable) {
  ScopedRecordingSink sink;
  EXPECT_EQ(doc_.CheckGroupTables(1), 1);
  EXPECT_EQ(doc_.CheckGroupTables(2), 0);
  // No coefficient table yet: the message names the missing tables, the
  // folder and the commands that build them.
  for (const std::string& part :
       std::vector<std::string>{"tables K_Td.tbl, G6_Td.tbl, Y_Td.tbl and X_Td.tbl of this project's point group are "
                                "missing",
                                "'" + g_TablesDir + "'", "Tools > Tables > Build Default", "pelk --build-tables"})
    EXPECT_NE(sink->Last().find(part), std::string::npos) << part << " in " << sink->Last();

  WriteKTable("K_Td.tbl", 99, 12, 12);
  sink->Clear();
  EXPECT_EQ(doc_.CheckGroupTables(2), 2);
  EXPECT_EQ(sink->Last().rfind("Insufficient KSymbols table, build tables with J_Ham>=100, J_Matr>=J_Dipl=12\n", 0), 0u)
      << sink->Last();
  WriteKTable("K_Td.tbl", 100, 12, 12);
  EXPECT_EQ(doc_.CheckGroupTables(2), 1);
  WriteKTable("K_Td.tbl", 100, 12, 11);
  EXPECT_EQ(doc_.CheckGroupTables(2), 2);
  // A group of NumberOfGroup 5 needs no J_Ham.
  WriteKTable("K_Td.tbl", 0, 12, 12);
  doc_.m_groupTable.NumberOfGroup = 5;
  EXPECT_EQ(doc_.CheckGroupTables(2), 1);

  // A table of another group is refused.
  WriteKTable("K_Td.tbl", 100, 12, 12, "C3v");
  sink->Clear();
  EXPECT_EQ(doc_.CheckGroupTables(2), 0);
  EXPECT_EQ(sink->Last(), "Can't load group C3v other than project group\n");

  // Exact mode reads the exact table.
  g_bRationalMode = 1;
  WriteKTable("K_r_Td.tbl", 100, 12, 12);
  EXPECT_EQ(doc_.CheckGroupTables(2), 1);
}

TEST_F(TablesCheckProject, Refusals) {
  ScopedRecordingSink sink;
  WriteKTable("K_Td.tbl", 100, 12, 12);
  // A parameter file that cannot be read stops the check.
  doc_.m_transitions[0]->m_strParFile = "absent.par";
  EXPECT_EQ(doc_.CheckGroupTables(2), 0);
  EXPECT_EQ(sink->Last(), "Can't open file " + (root_ / "project" / "absent.par").string() + "\n");
  // Without the group's table file nothing passes; nor without a project.
  fs::remove(root_ / "tables" / "GroupTd.tbl");
  EXPECT_EQ(doc_.CheckGroupTables(1), 0);
  EXPECT_EQ(sink->Last(), "Not able to open the file '" + g_TablesDir + "GroupTd.tbl': the file does not exist.");
  doc_.m_bOpened = 0;
  sink->Clear();
  EXPECT_EQ(doc_.CheckGroupTables(1), 0);
  EXPECT_EQ(sink->Count(), 0u);
}

}  // namespace
