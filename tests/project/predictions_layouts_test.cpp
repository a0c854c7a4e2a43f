// The predictions step on the project of tests/reference/listings.py: the
// three layouts against the texts computed there (positions, intensities
// in both units with the minimum-intensity cut, dominant basis functions,
// differences to the observed lines), the listing within one polyad, the
// refusals, the interruption, and the halving of unresolved A1/A2
// intensities.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "calc/calculation_progress.h"
#include "calc/eigen_vector_file.h"
#include "levels/observed_data.h"
#include "platform/recording_sink.h"
#include "project/level_matching.h"
#include "project/predictions.h"
#include "project/project_status.h"
#include "tests/project/listings_test_support.h"

namespace {

using listings::Fixture;
using listings::ListingsProject;
using listings::ReadText;

TEST_F(ListingsProject, PredictionsInEveryLayout) {
  struct Case {
    int format;
    int units;
    const char* expected;
  };
  for (const Case c : {Case{kPredictionOwn, 0, "own.prd"}, Case{kPredictionHitran, 1, "hitran.prd"},
                       Case{kPredictionGeisa, 0, "geisa.prd"}}) {
    ScopedRecordingSink sink;
    doc_.m_nFormat = c.format;
    doc_.m_nIntensityUnits = c.units;
    {
      // As in a Build, whose levels step read the file first: the
      // predictions use every line, the intensity-only one too, which the
      // observed energy levels lack; one message says what each made of
      // the file.
      const ObservationCensusNotices census;
      g_ObservedData.m_bLoaded = 0;
      ASSERT_EQ(doc_.WritePredictions(1), 1) << c.expected;
    }
    EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Observed lines of '" + Path("t10.exp") +
                                                      "' (transition from polyad 0 to polyad 1): 3 of its 3 data "
                                                      "lines used; of these 3, 1 without a marked position flag "
                                                      "(column 19) is not in the observed energy levels."})
        << c.expected;
    EXPECT_EQ(Output("t10.prd"), ReadText(Fixture(c.expected))) << c.expected;
    EXPECT_EQ(Output("t00.prd"), ReadText(Fixture("t00.prd"))) << c.expected;
  }
  for (const auto& transition : doc_.m_transitions) {
    EXPECT_EQ(transition->m_nStatus, kStatusFinal);
    std::int64_t written = 0;
    ASSERT_TRUE(FileModificationTime(Path(transition->m_strPrdFile), written));
    EXPECT_EQ(transition->m_tPrd, written);
  }

  // An unknown layout writes no lines; the listing within a polyad is the same.
  doc_.m_nFormat = 7;
  ASSERT_EQ(doc_.WritePredictions(1), 1);
  EXPECT_EQ(Output("t10.prd"), "");
  EXPECT_EQ(Output("t00.prd"), ReadText(Fixture("t00.prd")));
}

// The lines of a listing, without those that have a level of the symmetry
// `name` (the fifth and ninth fields of each line).
std::string WithoutSymmetry(const std::string& listing, const std::string& name) {
  std::istringstream in(listing);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (line[0] != '#' && f.size() > 8 && (f[4] == name || f[8] == name)) continue;
    kept += line + "\n";
  }
  return kept;
}

// The levels of an irrep of nuclear weight 0 do not exist: no line with one
// of them is listed, between polyads or within one.
TEST_F(ListingsProject, NoLineHasALevelOfWeightZero) {
  doc_.m_nFormat = kPredictionOwn;
  doc_.m_nIntensityUnits = 0;
  for (int zero : {2, 4}) {
    const std::string name = zero == 2 ? "A2" : "F1";
    doc_.m_nNuclearWeights = {5, 5, 2, 3, 3};
    doc_.m_nNuclearWeights[static_cast<size_t>(zero - 1)] = 0;
    ScopedRecordingSink sink;
    ASSERT_EQ(doc_.WritePredictions(1), 1) << sink->Last();
    const std::string between = WithoutSymmetry(ReadText(Fixture("own.prd")), name);
    EXPECT_NE(between, ReadText(Fixture("own.prd")));
    EXPECT_EQ(Output("t10.prd"), between) << name;
    EXPECT_EQ(Output("t00.prd"), WithoutSymmetry(ReadText(Fixture("t00.prd")), name)) << name;
  }
}

TEST_F(ListingsProject, TakesTransitionsUpToEigenvectorsUnlessForced) {
  doc_.m_transitions[0]->m_nStatus = kStatusFinal;
  ASSERT_EQ(doc_.WritePredictions(0), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("t10.prd")));
  EXPECT_TRUE(std::filesystem::exists(Path("t00.prd")));
  EXPECT_EQ(doc_.m_transitions[1]->m_nStatus, kStatusFinal);

  // Without polyads, or never saved, the step stops; without transitions it
  // has nothing to do.
  doc_.m_bOpened = 0;
  EXPECT_EQ(doc_.WritePredictions(1), 0);
  doc_.m_bOpened = 1;
  doc_.m_transitions.clear();
  EXPECT_EQ(doc_.WritePredictions(1), 1);
}

class InterruptAtSecondPoll : public CalculationProgress {
 public:
  void ShowFile(const std::string& path) override { file = path; }
  void ShowProgress(const std::string& text) override { progress.push_back(text); }
  int CheckInterrupt() override { return ++polls == 2; }

  std::string file;
  std::vector<std::string> progress;
  int polls = 0;
};

TEST_F(ListingsProject, InterruptionKeepsThePreviousFile) {
  listings::fs::copy_file(Fixture("geisa.prd"), Path("t10.prd"));
  InterruptAtSecondPoll progress;
  EXPECT_EQ(doc_.WritePredictions(1, &progress), 0);
  EXPECT_EQ(progress.file, Path("t10.prd"));
  EXPECT_EQ(progress.progress, (std::vector<std::string>{"J 0 of 1", "J 1 of 1"}));
  EXPECT_EQ(progress.polls, 2);
  EXPECT_EQ(Output("t10.prd"), ReadText(Fixture("geisa.prd")));
  EXPECT_EQ(doc_.m_transitions[0]->m_nStatus, kStatusEigenvectors);
  // The transition after it is not taken.
  EXPECT_FALSE(std::filesystem::exists(Path("t00.prd")));
}

TEST_F(ListingsProject, RefusesTransitionMomentsOfOtherPolyads) {
  ScopedRecordingSink sink;
  // The transition-moment file holds functions of polyads 0 and 1, not of 1
  // and 0.
  CTransition& t = *doc_.m_transitions[0];
  t.m_nUpper = 0;
  t.m_nLower = 1;
  EXPECT_EQ(doc_.WritePredictions(1), 0);
  EXPECT_EQ(sink->Last(), "Corrupted EigenVector file");
  EXPECT_FALSE(std::filesystem::exists(Path("t10.prd")));
}

TEST(PredictionLines, MatchesOnlyMarkedFlags) {
  PredictedLine line;
  line.wavenumber = 1000.25;
  line.intensity = 3.2e-20;
  line.lowerEnergy = 10.25;
  line.lower = {0, 1, 0, 1};
  line.upper = {1, 1, 0, 1};
  line.lowerLeaves = line.upperLeaves = "1";
  CIdentification match;
  match.m_dPosition = 1000.2;
  match.m_fIntensity = 0.0f;
  match.m_cIntensityFlag = '+';
  // A digit or a blank position flag is no match; an observed intensity of
  // 0 gives 0 %.
  for (char flag : {'3', ' '}) {
    match.m_cPositionFlag = flag;
    const std::string own = FormatPredictionLine(kPredictionOwn, line, &match, 0);
    EXPECT_EQ(own.substr(65, 20), std::string(11, ' ') + " +    0.0") << own;
    const std::string geisa = FormatPredictionLine(kPredictionGeisa, line, &match, 0);
    EXPECT_EQ(geisa.substr(0, 11), "1000.250000");
    EXPECT_EQ(geisa.substr(geisa.size() - 4), "332\n");
  }
  match.m_cPositionFlag = 'Q';
  const std::string geisa = FormatPredictionLine(kPredictionGeisa, line, &match, 0);
  EXPECT_EQ(geisa.substr(0, 11), "1000.200000");
  EXPECT_EQ(geisa.substr(geisa.size() - 4), "532\n");
  EXPECT_EQ(GlobalVibrationalIndex(3, 2), 19);
  EXPECT_EQ(GlobalVibrationalIndex(5, 2), 2);
}

// Polyad 0 of group `group` at J = 0 with the blocks (G, eigenvalues), one
// function a level.
void WriteLevels(const std::string& path, const char* group,
                 const std::vector<std::pair<int, std::vector<double>>>& blocks) {
  TensorOperator function;
  COperatorSet functions;
  functions.type = kFunction;
  functions.NumberVibrMods = 1;
  functions.pModes = {1};
  functions.nodesPerTree = 1;
  functions.leafSize = 4;
  for (const auto& [G, values] : blocks)
    for (std::size_t n = 0; n < values.size(); ++n) {
      function.SetG(G);
      function.tree = 1;
      functions.pTensors.push_back(function);
    }
  functions.nTensors = static_cast<std::int32_t>(functions.pTensors.size());
  functions.pLeaves.resize(1);
  functions.nLeaves = 1;
  COperatorSet parameters;
  parameters.type = kHamiltonian;
  parameters.NumberVibrMods = 1;
  parameters.pModes = {1};
  parameters.nodesPerTree = 1;
  EigenVectorFileWriter writer;
  ASSERT_TRUE(writer.Create(path, group, 0, 0, kHamiltonian));
  int first = 0;
  for (const auto& [G, values] : blocks) {
    const std::size_t n = values.size();
    std::vector<double> block(values);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < n; ++c) block.push_back(i == c ? 1.0 : 0.0);
    ASSERT_TRUE(writer.WriteEigenBlock(0, 0, G, first, first + static_cast<int>(n), block));
    first += static_cast<int>(n);
  }
  ASSERT_TRUE(writer.Finish(parameters, functions, nullptr));
}

// Polyad 0 of Td with coinciding A1 and A2 levels at J = 0.
void WriteCoincidingLevels(const std::string& path) {
  WriteLevels(path, "Td", {{1, {1500.0, 1600.0}}, {2, {1500.0004, 1700.0}}});
}

TEST_F(ListingsProject, UnresolvedA1A2IntensitiesAreHalvedWhenAsked) {
  ScopedRecordingSink sink;
  WriteCoincidingLevels(Path("p0.egn"));
  doc_.m_polyads[0]->m_nJMax = 0;
  auto line = [](int C, int N) {
    CIdentification l;
    l.m_upper = LevelLabel::Make(0, 0, C, N);
    l.m_lower = LevelLabel::Make(0, 1, 4, 1);
    l.m_fIntensity = 8.0f;
    return l;
  };
  std::vector<CIdentification> lines = {line(1, 2), line(2, 1), line(1, 1)};
  CTransition& within = *doc_.m_transitions[1];
  within.m_bDivideA1A2 = 0;
  ASSERT_EQ(DivideUnresolvedA1A2Intensities(lines, doc_.m_polyads, doc_.m_transitions, doc_.m_strProjectPath), 1);
  for (const CIdentification& l : lines) EXPECT_EQ(l.m_fIntensity, 8.0f);

  within.m_bDivideA1A2 = 1;
  int halved = -1;
  ASSERT_EQ(DivideUnresolvedA1A2Intensities(lines, doc_.m_polyads, doc_.m_transitions, doc_.m_strProjectPath, &halved),
            1);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  EXPECT_EQ(halved, 2);
  SortIdentifications(lines);
  EXPECT_EQ(lines[0].m_upper, LevelLabel::Make(0, 0, 1, 1));
  EXPECT_EQ(lines[0].m_fIntensity, 4.0f);  // 1500.0 against 1500.0004
  EXPECT_EQ(lines[1].m_fIntensity, 8.0f);  // 1600.0 has no partner
  EXPECT_EQ(lines[2].m_fIntensity, 4.0f);  // 1500.0004 against 1500.0
}

// A C2v polyad: only A1 and A2 levels pair with each other. A line to an
// A1 level with two A2 levels within 0.001 is quartered and counted once;
// lines to B1 and B2 levels, which coincide with each other, are left
// alone without a word.
TEST_F(ListingsProject, OnlyA1A2PairsAreHalvedAndEachLineIsCountedOnce) {
  ScopedRecordingSink sink;
  FreeGroupTable(doc_.m_groupTable);
  ASSERT_EQ(LoadGroupTable(doc_.m_groupTable, g_TablesDir, "C2v"), 1);
  doc_.MakeCurrent();
  WriteLevels(Path("p0.egn"), "C2v",
              {{1, {1500.0, 1600.0, 1800.0}},
               {2, {1499.9995, 1500.0006, 1800.002}},
               {3, {1550.0, 1650.0}},
               {4, {1550.0, 1650.0002}}});
  doc_.m_polyads[0]->m_nJMax = 0;
  doc_.m_transitions[1]->m_bDivideA1A2 = 1;
  auto line = [](int C, int N) {
    CIdentification l;
    l.m_upper = LevelLabel::Make(0, 0, C, N);
    l.m_lower = LevelLabel::Make(0, 1, 4, 1);
    l.m_fIntensity = 8.0f;
    return l;
  };
  struct Case {
    int C, N;
    float intensity;
  };
  const std::vector<Case> cases = {
      {1, 1, 2.0f},  // 1500.0: two A2 partners, quartered
      {1, 2, 8.0f},  // 1600.0: none
      {1, 3, 8.0f},  // 1800.0 against 1800.002: beyond 0.001
      {2, 1, 4.0f},  // 1499.9995 against 1500.0
      {2, 2, 4.0f},  // 1500.0006 against 1500.0
      {3, 1, 8.0f},  // B1 and B2 coincide but are no A1+A2 pair
      {3, 2, 8.0f}, {4, 1, 8.0f}, {4, 2, 8.0f},
  };
  std::vector<CIdentification> lines;
  for (const Case& c : cases) lines.push_back(line(c.C, c.N));
  int halved = -1;
  ASSERT_EQ(DivideUnresolvedA1A2Intensities(lines, doc_.m_polyads, doc_.m_transitions, doc_.m_strProjectPath, &halved),
            1);
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  EXPECT_EQ(halved, 3);
  SortIdentifications(lines);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i].m_upper, LevelLabel::Make(0, 0, cases[i].C, cases[i].N)) << i;
    EXPECT_EQ(lines[i].m_fIntensity, cases[i].intensity) << i;
  }
}

}  // namespace
