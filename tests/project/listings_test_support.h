// The small Td project of tests/reference/listings.py in a scratch
// directory: polyads 0 and 1 with their eigenvector files (status 3), the
// transition 0 -> 1 with its transition moments and observed lines, and a
// transition within polyad 0 with its observed line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "platform/archive.h"
#include "levels/observed_data.h"
#include "project/pelk_doc.h"

namespace listings {

namespace fs = std::filesystem;

// PELK_TEST_DATA must be set, because the std::string is built directly from what getenv returns.
inline std::string Fixture(const std::string& name) {
  return std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/listings/" + name;
}

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A missing file gives a marker text that names the path instead of failing, so a comparison
  // with an expected listing fails and shows which file was absent.
  if (!ReadWholeFile(path, bytes)) return "<missing " + path + ">";
  return std::string(bytes.begin(), bytes.end());
}

class ListingsProject : public ::testing::Test {
 protected:
  void SetUp() override {
    g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/";
    // The process id in the name keeps test processes running at the same time out of each other's
    // scratch directories.
    dir_ = fs::temp_directory_path() / ("pelk_listings_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Tests work on copies, so the fixtures stay unchanged; overwrite_existing covers a directory
    // left behind by an earlier process with the same id.
    for (const char* name : {"p0.egn", "p1.egn", "t10.tir", "t10.exp", "t00.exp", "p1.lev"})
      fs::copy_file(Fixture(name), dir_ / name, fs::copy_options::overwrite_existing);

    ASSERT_EQ(LoadGroupTable(doc_.m_groupTable, g_TablesDir, "Td"), 1);
    doc_.MakeCurrent();
    doc_.m_bOpened = 1;
    doc_.m_strProjectPath = (dir_ / "listings.plk").string();
    doc_.m_dMinIntensity = 1e-25;
    doc_.m_nPrincipalComponents = 3;
    doc_.m_nOperatorFieldLength = 6;
    doc_.m_nJMinFunction = 0;
    // Both polyads go up to J = 1 and are marked as already having eigenvectors, so later steps
    // start from the copied p0.egn and p1.egn.
    for (int p = 0; p < 2; ++p) {
      CPolyad* polyad = doc_.AddPolyad();
      polyad->m_nNumber = p;
      polyad->m_nJMax = 1;
      polyad->m_strEgnFile = "p" + std::to_string(p) + ".egn";
      polyad->m_strElvFile = "p" + std::to_string(p) + ".elv";
      polyad->m_nStatus = kStatusEigenvectors;
    }
    doc_.m_polyads[1]->m_bUseObserved = 1;
    doc_.m_polyads[1]->m_strObsLevelsFile = "p1.lev";
    AddTransition(1, 0, "t10");
    AddTransition(0, 0, "t00");
    // The setup itself is not counted as an unsaved change, and the global observed levels start
    // empty; TearDown empties them again so nothing carries into the next test.
    doc_.SetModifiedFlag(false);
    g_ObservedData.RemoveAllLevels();
  }
  void TearDown() override {
    g_ObservedData.RemoveAllLevels();
    fs::remove_all(dir_);
  }

  // All three file names come from one stem; the .prd files and t00.tir are not among the copied
  // fixtures.
  CTransition* AddTransition(int upper, int lower, const std::string& stem) {
    CTransition* t = doc_.AddTransition();
    t->m_nUpper = upper;
    t->m_nLower = lower;
    t->m_strTirFile = stem + ".tir";
    t->m_strPrdFile = stem + ".prd";
    t->m_strExpFile = stem + ".exp";
    t->m_bUseObserved = 1;
    t->m_nStatus = kStatusEigenvectors;
    return t;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Output(const std::string& name) const { return ReadText(Path(name)); }

  fs::path dir_;
  CPELKDoc doc_;
};

}  // namespace listings
