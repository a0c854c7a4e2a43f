// The energy-level step on the project of tests/reference/listings.py: the
// files against the texts computed there (calculated levels, experimental
// energies from observed lines and observed levels, principal components),
// the observed-minus-calculated bands, which polyads are taken, and the
// refusals. Also the derivation of experimental energies on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

#include "platform/recording_sink.h"
#include "project/energy_level_listing.h"
#include "project/level_matching.h"
#include "project/project_status.h"
#include "tests/project/listings_test_support.h"

namespace {

using listings::Fixture;
using listings::ListingsProject;
using listings::ReadText;

TEST(EnergyLevelColumns, BandsOfTheObservedMinusCalculatedDifference) {
  struct Case {
    double d;
    const char* text;
  };
  const Case cases[] = {
      {99.99, "  99.99  2  0.500"},  {-12.5, " -12.50  2  0.500"},  {100.0, "  100.0  2  0.500"},
      {-100.0, " -100.0  2  0.500"}, {999.9, "  999.9  2  0.500"},  {1000.0, "   1000  2  0.500"},
      {9999.0, "   9999  2  0.500"}, {9999.5, " ******  2       "}, {-10000.0, " ******  2       "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatObservedDifference(c.d, 2, 0.5), c.text) << c.d;
  EXPECT_EQ(FormatObservedColumns(-1.0, 5.0, 0, 0.0), " ****** **       ");
  // An experimental energy of exactly 0 is observed.
  EXPECT_EQ(FormatObservedColumns(0.0, 0.001, 1, 0.0), "  -1.00  1  0.000");
}

TEST_F(ListingsProject, WritesTheLevelsOfEveryPolyadWithEigenvectors) {
  ScopedRecordingSink sink;
  ASSERT_EQ(doc_.WriteEnergyLevels(0), 1);
  // Its last line marks only an intensity: the levels are derived from the
  // positions of the other two, which the step says.
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Observed lines of '" + Path("t10.exp") +
                                                    "' (transition from polyad 0 to polyad 1): 2 of its 3 data lines "
                                                    "used; left out: 1 without a marked position flag (column 19)."});
  EXPECT_EQ(Output("p0.elv"), ReadText(Fixture("p0.elv")));
  EXPECT_EQ(Output("p1.elv"), ReadText(Fixture("p1.elv")));
  for (const auto& polyad : doc_.m_polyads) {
    EXPECT_EQ(polyad->m_nStatus, kStatusFinal);
    std::int64_t written = 0;
    ASSERT_TRUE(FileModificationTime(Path(polyad->m_strElvFile), written));
    EXPECT_EQ(polyad->m_tElv, written);
  }
  EXPECT_TRUE(doc_.IsModified());
  EXPECT_TRUE(g_ObservedData.m_bLoaded);
  EXPECT_EQ(CPELKDoc::ObservedDataOwner(), &doc_);

  // The experimental energy of a level with a line and an observed energy
  // is their mean, with the contributions in its text.
  const LEVEL* level = nullptr;
  for (const auto& l : g_ObservedData.m_levelList)
    if (l->m_label == LevelLabel::Make(1, 1, 5, 1)) level = l.get();
  ASSERT_NE(level, nullptr);
  EXPECT_NEAR(level->m_dMeanObsEnergy, (1000.2377 + 10.25 + 1010.4901) / 2, 1e-9);
  EXPECT_NEAR(level->m_dSigma, (1010.4901 - 1010.4877) / 2, 1e-9);
  EXPECT_EQ(level->m_strText, "\r\n<T 1010.487700    1.000000 1000.237700 PL= 0>\r\n<L 1010.490100    1.000000 PU=>");

  // Polyads at status 4 are taken again only when forced.
  std::filesystem::remove(Path("p0.elv"));
  ASSERT_EQ(doc_.WriteEnergyLevels(0), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("p0.elv")));
  ASSERT_EQ(doc_.WriteEnergyLevels(1), 1);
  EXPECT_EQ(Output("p0.elv"), ReadText(Fixture("p0.elv")));
}

TEST_F(ListingsProject, ComponentsFollowTheOption) {
  doc_.m_nPrincipalComponents = 1;
  ASSERT_EQ(doc_.WriteEnergyLevels(0), 1);
  const std::string text = Output("p0.elv");
  EXPECT_NE(text.find("    10.25000 ****** **        -0.800 R 1( 0F1) V(     3) \n"), std::string::npos) << text;
}

TEST_F(ListingsProject, RefusesWithoutAProjectAndKeepsThePreviousFileOnFailure) {
  ScopedRecordingSink sink;
  doc_.m_bOpened = 0;
  EXPECT_EQ(doc_.WriteEnergyLevels(1), 0);
  doc_.m_bOpened = 1;

  ASSERT_EQ(doc_.WriteEnergyLevels(0), 1);
  // With the levels loaded and current, polyad 1 now reads an eigenvector
  // file without its blocks: the step stops and the energy-levels file
  // written before stays.
  g_ObservedData.m_tLoadTime = std::numeric_limits<std::int64_t>::max();
  doc_.m_polyads[1]->m_strEgnFile = "p0.egn";
  EXPECT_EQ(doc_.WriteEnergyLevels(1), 0);
  EXPECT_EQ(sink->Last(), "EigenVectors Block 'PJG 1 0 A2' not found in file '" + Path("p0.egn") + "'\n\n");
  EXPECT_EQ(Output("p1.elv"), ReadText(Fixture("p1.elv")));
  EXPECT_EQ(doc_.m_polyads[1]->m_nStatus, kStatusFinal);
}

// The process-wide level list is loaded again when the observed data it was
// loaded from change, even where the time stamps (whole seconds) cannot
// tell: lines detached, attached again, their file edited.
TEST_F(ListingsProject, TheLevelListFollowsTheObservedFilesItCameFrom) {
  const auto text = [] {
    for (const auto& l : g_ObservedData.m_levelList)
      if (l->m_label == LevelLabel::Make(1, 1, 5, 1)) return l->m_strText;
    return std::string("no level");
  };
  const std::string fromLines = "\r\n<T 1010.487700    1.000000 1000.237700 PL= 0>";
  const std::string fromLevels = "\r\n<L 1010.490100    1.000000 PU=>";
  ASSERT_EQ(doc_.WriteEnergyLevels(0), 1);
  EXPECT_EQ(text(), fromLines + fromLevels);
  const auto sameSecond = [] { g_ObservedData.m_tLoadTime = std::numeric_limits<std::int64_t>::max(); };

  sameSecond();
  doc_.m_transitions[0]->m_bUseObserved = 0;
  ASSERT_EQ(doc_.WriteEnergyLevels(1), 1);
  EXPECT_EQ(text(), fromLevels);

  sameSecond();
  doc_.m_transitions[0]->m_bUseObserved = 1;
  ASSERT_EQ(doc_.WriteEnergyLevels(1), 1);
  EXPECT_EQ(text(), fromLines + fromLevels);
  EXPECT_EQ(Output("p1.elv"), ReadText(Fixture("p1.elv")));

  // The file of lines emptied but for its comments.
  sameSecond();
  std::string comments;
  {
    std::istringstream in(Output("t10.exp"));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] == '*') comments += line + "\n";
  }
  std::ofstream(Path("t10.exp"), std::ios::binary) << comments;
  ASSERT_EQ(doc_.WriteEnergyLevels(1), 1);
  EXPECT_EQ(text(), fromLevels);
}

LevelList Levels(std::initializer_list<std::tuple<LevelLabel, double, int>> levels) {
  LevelList list;
  for (const auto& [label, energy, partner] : levels) {
    auto level = std::make_unique<LEVEL>();
    level->m_label = label;
    level->m_dEnergy = energy;
    level->m_nPartnerN = partner;
    list.push_back(std::move(level));
  }
  return list;
}

CIdentification Observed(double position, double weight, LevelLabel upper, LevelLabel lower) {
  CIdentification line;
  line.m_dPosition = position;
  line.m_dPositionWeight = weight;
  line.m_upper = upper;
  line.m_lower = lower;
  return line;
}

TEST(ExperimentalEnergies, PassesFromPolyadToPolyad) {
  ScopedRecordingSink sink;
  // Polyad 1 level A1 gets its energy from a ground-state line; the line to
  // polyad 2 starts from the A2 partner of a polyad 1 level without lines;
  // a line within polyad 2 never contributes.
  LevelList levels = Levels({{LevelLabel::Make(0, 0, 1, 1), 0.0, -1},
                             {LevelLabel::Make(1, 1, 1, 1), 100.0, 1},
                             {LevelLabel::Make(1, 1, 2, 1), 100.0, 1},
                             {LevelLabel::Make(2, 0, 1, 1), 300.0, -1}});
  std::vector<CIdentification> lines = {
      Observed(100.5, 1.0, LevelLabel::Make(1, 1, 1, 1), LevelLabel::Make(0, 0, 1, 1)),
      Observed(199.0, 4.0, LevelLabel::Make(2, 0, 1, 1), LevelLabel::Make(1, 1, 2, 1)),
      Observed(199.4, 1.0, LevelLabel::Make(2, 0, 1, 1), LevelLabel::Make(1, 1, 1, 1)),
      Observed(5.0, 1.0, LevelLabel::Make(2, 0, 1, 1), LevelLabel::Make(2, 0, 1, 1)),
  };
  SortIdentifications(lines);
  ASSERT_EQ(FindCalculatedLevel(lines, levels, 3), 1);
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_DOUBLE_EQ(levels[1]->m_dMeanObsEnergy, 100.5);
  EXPECT_EQ(levels[1]->m_nObsCount, 1);
  EXPECT_EQ(levels[2]->m_dMeanObsEnergy, -1.0);
  // 299.5 (weight 4) and 299.9 (weight 1): mean (299.5/4 + 299.9) / (1/4 + 1).
  const double mean = (299.5 / 4 + 299.9) / 1.25;
  EXPECT_NEAR(levels[3]->m_dMeanObsEnergy, mean, 1e-9);
  EXPECT_NEAR(levels[3]->m_dSigma,
              std::sqrt(((299.5 - mean) * (299.5 - mean) / 16 + (299.9 - mean) * (299.9 - mean)) / 2), 1e-12);
  EXPECT_EQ(levels[3]->m_nObsCount, 2);

  // A line to an upper level that is not calculated changes nothing.
  lines.push_back(Observed(1.0, 1.0, LevelLabel::Make(1, 2, 1, 1), LevelLabel::Make(0, 0, 1, 1)));
  SortIdentifications(lines);
  EXPECT_EQ(FindCalculatedLevel(lines, levels, 3), 1);
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_NEAR(levels[3]->m_dMeanObsEnergy, mean, 1e-9);
}

}  // namespace
