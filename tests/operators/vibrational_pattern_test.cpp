// The vibrational pattern: state enumeration and polyads against a
// brute-force enumeration (tests/reference/vibrational_states.py), pair
// lists, text forms, the archive form and the set-up from model texts.
#include "operators/vibrational_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/text_scan.h"
#include "platform/archive.h"
#include "platform/profile.h"
#include "platform/recording_sink.h"

namespace {

// Builds a pattern whose mode count follows the length of the wavenumber list and whose every mode
// has irrep 1; nothing is enumerated yet, and tests that need other irreps overwrite m_pIrreps
// afterwards.
CVibrationalPattern MakePattern(std::vector<double> wavenumbers, double minimum, double maximum, double separation) {
  CVibrationalPattern p;
  p.m_nModes = static_cast<int>(wavenumbers.size());
  p.m_pWavenumbers = std::move(wavenumbers);
  p.m_pIrreps.assign(p.m_pWavenumbers.size(), 1);
  p.m_dMinWavenumber = minimum;
  p.m_dMaxWavenumber = maximum;
  p.m_dSeparation = separation;
  return p;
}

// Copies m_nModes quanta of one state through the state's quanta pointer; the state index is not
// range-checked, so it must be below m_nStates.
std::vector<int> Quanta(const CVibrationalPattern& p, int state) {
  const VibrationalState& s = p.m_pStates[static_cast<size_t>(state)];
  return std::vector<int>(s.quanta, s.quanta + p.m_nModes);
}

// Counts the states whose polyad field equals the argument, scanning the whole state list.
int CountPolyad(const CVibrationalPattern& p, int polyad) {
  int n = 0;
  for (const VibrationalState& s : p.m_pStates) n += s.polyad == polyad;
  return n;
}

// One pattern record of the fixture file: the pattern built from its line, the expected state and
// polyad counts, the expected state list, resonant-pair counts keyed by polyad, state-pair counts
// keyed by a pair of polyads, and the expected archive bytes.
struct ReferencePattern {
  std::string name;
  CVibrationalPattern pattern;
  std::vector<int> irreps;
  int states = 0, polyads = 0;
  struct State {
    int polyad;
    double energy;
    std::vector<int> quanta;
  };
  std::vector<State> list;
  std::map<int, int> resonant;
  std::map<std::pair<int, int>, int> pairs;
  std::vector<uint8_t> archive;
};

// Reads the fixture line by line, and the first word picks the record kind; a "pattern" line
// starts a new record and every other line adds to out.back(), so data lines must follow a pattern
// line; PELK_TEST_DATA must be set.
std::vector<ReferencePattern> LoadReference() {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/vibrational_states.txt");
  std::vector<ReferencePattern> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "pattern") {
      ReferencePattern r;
      int modes;
      double lo, hi, sep;
      std::string w, g;
      // A pattern line holds the name, a mode count, the lower and upper window bounds, the
      // separation, then the wavenumbers and the irreps, each joined by '|'.
      s >> r.name >> modes >> lo >> hi >> sep >> w >> g;
      std::vector<double> wavenumbers;
      for (const std::string& t : textscan::Split(w, '|')) wavenumbers.push_back(std::stod(t));
      for (const std::string& t : textscan::Split(g, '|')) r.irreps.push_back(std::stoi(t));
      r.pattern = MakePattern(wavenumbers, lo, hi, sep);
      // MakePattern set every irrep to 1, so the fixture's irreps replace them here.
      r.pattern.m_pIrreps.assign(r.irreps.begin(), r.irreps.end());
      out.push_back(std::move(r));
    } else if (key == "states") {
      std::string word;
      // A states line reads "states N word P"; the middle word is read only to skip it.
      s >> out.back().states >> word >> out.back().polyads;
    } else if (key == "resonant") {
      int p, c;
      s >> p >> c;
      out.back().resonant[p] = c;
    } else if (key == "pairs") {
      int p1, p2, c;
      s >> p1 >> p2 >> c;
      out.back().pairs[{p1, p2}] = c;
    } else if (key == "archive") {
      std::string hex;
      s >> hex;
      // Two hex characters per byte; a lone trailing character is dropped by the i + 1 < size
      // bound.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.back().archive.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    } else if (key != "end") {
      // Any other key except "end" is a state line: the polyad number, the energy, then one
      // quantum count per mode.
      ReferencePattern::State st;
      st.polyad = std::stoi(key);
      std::string e;
      s >> e;
      // Energies are compared with EXPECT_EQ later, so this text must reproduce the enumerator's
      // double exactly.
      st.energy = std::strtod(e.c_str(), nullptr);
      int q;
      while (s >> q) st.quanta.push_back(q);
      out.back().list.push_back(st);
    }
  }
  return out;
}

TEST(VibrationalPattern, StatesAndPolyadsMatchBruteForceEnumeration) {
  const std::vector<ReferencePattern> references = LoadReference();
  ASSERT_EQ(references.size(), 2u);
  // r is taken by value, so enumerating here leaves the loaded references untouched.
  for (ReferencePattern r : references) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.pattern.EnumerateStates());
    ASSERT_EQ(r.pattern.m_nStates, r.states);
    EXPECT_EQ(r.pattern.m_nPolyads, r.polyads);
    for (int i = 0; i < r.states; ++i) {
      const VibrationalState& s = r.pattern.m_pStates[static_cast<size_t>(i)];
      EXPECT_EQ(s.polyad, r.list[static_cast<size_t>(i)].polyad) << i;
      EXPECT_EQ(s.energy, r.list[static_cast<size_t>(i)].energy) << i;
      EXPECT_EQ(Quanta(r.pattern, i), r.list[static_cast<size_t>(i)].quanta) << i;
      int total = 0;
      for (int q : r.list[static_cast<size_t>(i)].quanta) total += q;
      EXPECT_EQ(s.totalQuanta, total);
    }
    // Each resonant pair must lie in the asked polyad and have energy2 - energy1 strictly below
    // the separation.
    for (auto [p, count] : r.resonant) {
      const std::vector<StatePair> pairs = r.pattern.FindResonantPairs(p);
      EXPECT_EQ(static_cast<int>(pairs.size()), count) << "polyad " << p;
      for (const StatePair& pair : pairs) {
        EXPECT_EQ(pair.polyad, p);
        EXPECT_LT(pair.energy2 - pair.energy1, r.pattern.m_dSeparation);
      }
    }
    for (auto [key, count] : r.pairs) {
      // Every pair that MakeStatePairs returns carries the second polyad of the key.
      const std::vector<StatePair> pairs = r.pattern.MakeStatePairs(key.first, key.second);
      EXPECT_EQ(static_cast<int>(pairs.size()), count) << key.first << " " << key.second;
      for (const StatePair& pair : pairs) EXPECT_EQ(pair.polyad, key.second);
    }
    // The archive form, byte for byte, and back.
    std::vector<uint8_t> bytes;
    // The stored bytes must match the fixture exactly; after loading, the lists and the upper
    // bound come back and the pattern is marked defined, but m_nStates is 0, so states must be
    // enumerated again.
    Archive store = Archive::ForStoring(bytes);
    r.pattern.Store(store);
    EXPECT_EQ(bytes, r.archive);
    CVibrationalPattern loaded;
    Archive load = Archive::ForLoading(bytes);
    ASSERT_EQ(loaded.Load(load), 1);
    EXPECT_EQ(loaded.m_pWavenumbers, r.pattern.m_pWavenumbers);
    EXPECT_EQ(loaded.m_pIrreps, r.pattern.m_pIrreps);
    EXPECT_EQ(loaded.m_dMaxWavenumber, r.pattern.m_dMaxWavenumber);
    EXPECT_EQ(loaded.m_bDefined, 1);
    EXPECT_EQ(loaded.m_nStates, 0);
  }
}

// Modes of 1000 and 1000 in the window [1000, 2000]: (1,0) and (0,1) at 1000, then (2,0), (1,1)
// and (0,2) at 2000, which makes 5 states.
TEST(VibrationalPattern, WindowBoundsGapsAndDegenerateEnergies) {
  // Both bounds belong to the window; a gap equal to the criterion stays in
  // the polyad, a larger one opens the next.
  CVibrationalPattern p = MakePattern({1000.0, 1000.0}, 1000.0, 2000.0, 1000.0);
  ASSERT_TRUE(p.EnumerateStates());
  ASSERT_EQ(p.m_nStates, 5);
  EXPECT_EQ(Quanta(p, 0), (std::vector<int>{1, 0}));  // degenerate: the larger first quantum first
  EXPECT_EQ(Quanta(p, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(Quanta(p, 4), (std::vector<int>{0, 2}));
  EXPECT_EQ(p.m_nPolyads, 1);
  // The gap from 1000 to 2000 now exceeds the separation by one ulp, so the states at 2000 open
  // polyad 1, starting with state 2.
  p.m_dSeparation = std::nextafter(1000.0, 0.0);
  ASSERT_TRUE(p.EnumerateStates());
  EXPECT_EQ(p.m_nPolyads, 2);
  EXPECT_EQ(p.m_pStates[2].polyad, 1);

  // A window with no state: an empty list and one polyad.
  CVibrationalPattern empty = MakePattern({1000.0}, 100.0, 900.0, 10.0);
  ASSERT_TRUE(empty.EnumerateStates());
  EXPECT_EQ(empty.m_nStates, 0);
  EXPECT_EQ(empty.m_nPolyads, 1);

  // The ground state is state 0 of polyad 0; a state alone pairs with itself.
  CVibrationalPattern ground = MakePattern({1306.0, 1534.0}, 0.0, 1400.0, 100.0);
  ASSERT_TRUE(ground.EnumerateStates());
  EXPECT_EQ(Quanta(ground, 0), (std::vector<int>{0, 0}));
  // The single pair is the ground state with itself, whose difference of 0 is below 100; with a
  // separation of 0 the strict test fails and no pair is left.
  EXPECT_EQ(ground.FindResonantPairs(0).size(), 1u);
  ground.m_dSeparation = 0.0;
  EXPECT_TRUE(ground.FindResonantPairs(0).empty());
}

TEST(VibrationalPattern, PairListsOfPolyadsOfThreeAndFourStates) {
  // Polyad 1: three states near 1000; polyad 2: four states near 2000.
  CVibrationalPattern p = MakePattern({1000.0, 1001.0, 1002.0}, 500.0, 2002.0, 50.0);
  ASSERT_TRUE(p.EnumerateStates());
  ASSERT_EQ(CountPolyad(p, 0), 3);
  ASSERT_EQ(CountPolyad(p, 1), 4);
  // The counts show self-pairs are included: within a polyad of 3 there are 3·4/2 = 6 unordered
  // pairs, across polyads 3 × 4 = 12, and within a polyad of 4 there are 4·5/2 = 10.
  EXPECT_EQ(p.MakeStatePairs(0, 0).size(), 6u);
  EXPECT_EQ(p.MakeStatePairs(0, 1).size(), 12u);
  EXPECT_EQ(p.FindResonantPairs(1).size(), 10u);
}

TEST(VibrationalPattern, QuantaVectorsOfTotalUpToTwelve) {
  // The number of quanta vectors of n modes with a total of at most 12 is C(12 + n, n): C(14, 2) =
  // 91, C(16, 4) = 1820, and 1 (the empty vector) for no modes.
  for (auto [modes, count] : {std::pair{2, 91}, {4, 1820}, {0, 1}}) {
    CVibrationalPattern p = MakePattern(std::vector<double>(static_cast<size_t>(modes), 1000.0), 0, 0, 0);
    ASSERT_TRUE(p.EnumerateQuantaVectors());
    ASSERT_EQ(p.m_nStates, count) << modes;
    EXPECT_EQ(p.m_nMaxTotalQuanta, 12);
    if (modes == 2) {
      // The order starts at the largest total, with the most quanta in the first mode, and ends at
      // the zero vector; the polyad field holds the total, so state 0 has 12.
      EXPECT_EQ(Quanta(p, 0), (std::vector<int>{12, 0}));
      EXPECT_EQ(Quanta(p, 1), (std::vector<int>{11, 1}));
      EXPECT_EQ(Quanta(p, count - 1), (std::vector<int>{0, 0}));
      EXPECT_EQ(p.m_pStates[0].polyad, 12);
    }
  }
}

TEST(VibrationalPattern, StateListAndUnionTexts) {
  // Only (0,0,0,1) at 1306 and (0,1,0,0) at 1310.76 fall in [1300, 1311]; their gap of 4.76 is
  // below 10, so both are in polyad 0.
  CVibrationalPattern p = MakePattern({2917.0, 1310.76, 3019.0, 1306.0}, 1300.0, 1311.0, 10.0);
  ASSERT_TRUE(p.EnumerateStates());
  std::string text;
  p.FormatStateList(text, -1);
  // "> %8.3lf": an energy of eight characters follows one blank.
  EXPECT_EQ(text, "0 <0001> 1306.000\r\n0 <0100> 1310.760\r\n");
  text.clear();
  // There is no polyad 1, so asking for it gives empty text, while -1 lists every state.
  p.FormatStateList(text, 1);
  EXPECT_EQ(text, "");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A second argument of -1 gives the header of one polyad; a pair list across polyads gives the
  // UnionDown/UnionUp header. The 3 rows are 2·3/2 pairs with self-pairs, and these lines end in
  // \n rather than \r\n.
  PrintStateUnions(p, 0, -1, p.FindResonantPairs(0), f);
  PrintStateUnions(p, 0, 0, p.MakeStatePairs(0, 0), f);
  std::rewind(f);
  char buffer[512] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n),
            "Number of union   0, quantity   3\n"
            "  0  0001 0001 1306.000 1306.000\n"
            "  1  0001 0100 1306.000 1310.760\n"
            "  2  0100 0100 1310.760 1310.760\n"
            "UnionDown   0, UnionUp   0, quantity   3\n"
            "  0  0001 0001 1306.000 1306.000\n"
            "  1  0001 0100 1306.000 1310.760\n"
            "  2  0100 0100 1310.760 1310.760\n");
}

TEST(VibrationalPattern, RefusesStatesBeyondWhatAWordHolds) {
  ScopedRecordingSink sink;
  // With modes of 10 and 3000 in [0, 630], only the first mode is excited, with 0 to 63 quanta at
  // 10 each, which makes 64 states.
  CVibrationalPattern p = MakePattern({10.0, 3000.0}, 0.0, 630.0, 5.0);
  ASSERT_TRUE(p.EnumerateStates());  // 0 to 63 quanta of the first mode
  EXPECT_EQ(p.m_nStates, 64);
  // At 650 the states with 64 and 65 quanta enter the window; enumeration fails, clears both
  // counts and records one message.
  p.m_dMaxWavenumber = 650.0;
  EXPECT_FALSE(p.EnumerateStates());
  EXPECT_EQ(p.m_nStates, 0);
  EXPECT_EQ(p.m_nPolyads, 0);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_NE(sink->Last().find("64 quanta of mode 1"), std::string::npos) << sink->Last();
  // States beyond 63 quanta below the window do not matter.
  CVibrationalPattern high = MakePattern({10.0, 3000.0}, 3000.0, 3005.0, 5.0);
  // Only states inside the window are held to the limit: the state of 300 quanta at 3000 lies
  // inside here, while wide reaches the window with (3,0) and (0,1), both at 3000.
  EXPECT_FALSE(high.EnumerateStates());  // (300, 0) lies at 3000
  CVibrationalPattern wide = MakePattern({1000.0, 3000.0}, 2999.0, 3005.0, 5.0);
  ASSERT_TRUE(wide.EnumerateStates());
  EXPECT_EQ(wide.m_nStates, 2);
}

TEST(VibrationalPattern, ArchiveTextFormsAndRefusals) {
  CVibrationalPattern p = MakePattern({3019.493, 1533.333, 1000.0}, 0.0, 100.0, 1.0);
  p.m_pIrreps = {1, 3, 5};
  std::vector<uint8_t> bytes;
  Archive store = Archive::ForStoring(bytes);
  p.Store(store);
  // The stored form is 28 bytes plus 12 for each of the three modes.
  EXPECT_EQ(bytes.size(), 28u + 12u * 3);
  CVibrationalPattern loaded;
  Archive load = Archive::ForLoading(bytes);
  loaded.Load(load);
  // Load rebuilds the text forms, joining irreps with '|' and writing wavenumbers with six
  // decimals.
  EXPECT_EQ(loaded.m_strIrreps, "1|3|5");
  EXPECT_EQ(loaded.m_strWavenumbers, "3019.493000|1533.333000|1000.000000");
  // A copy owns its states.
  ASSERT_TRUE(p.EnumerateStates());
  CVibrationalPattern copy = p;
  // Overwriting p's quanta storage leaves copy's state 0 at zeros, so the copy's states read from
  // its own buffer.
  p.m_pQuanta.assign(p.m_pQuanta.size(), 7);
  EXPECT_EQ(Quanta(copy, 0), (std::vector<int>{0, 0, 0}));

  // No modes, or fewer bytes than the count promises: refused.
  for (int modes : {0, -1, 5}) {
    CVibrationalPattern q = MakePattern({1.0}, 0, 1, 1);
    q.m_nModes = modes;
    q.m_pWavenumbers.assign(static_cast<size_t>(std::max(modes, 0)), 1.0);
    q.m_pIrreps.assign(static_cast<size_t>(std::max(modes, 0)), 1);
    std::vector<uint8_t> b;
    Archive s = Archive::ForStoring(b);
    q.Store(s);
    if (modes == 5) b.resize(b.size() - 4);
    CVibrationalPattern r;
    Archive l = Archive::ForLoading(b);
    EXPECT_THROW(r.Load(l), ArchiveException) << modes;
    EXPECT_EQ(r.m_bDefined, 0);
  }
}

// SetUp points g_TablesDir at PELK_TABLES with a trailing slash and installs an in-memory profile;
// TearDown frees the group table and restores both the directory and the profile.
class SetUpPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTables_ = g_TablesDir;
    g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/";
    profile_ = std::make_shared<MemoryProfile>();
    previousProfile_ = SetAppProfile(profile_);
  }
  void TearDown() override {
    FreeGroupTable(table_);
    g_TablesDir = savedTables_;
    SetAppProfile(previousProfile_);
  }
  // Every run uses the window 0 to 6200 with a separation of 300, which is why the profile's
  // DownUpIntr reads "0.000000 6200.000000 300.000000".
  int Run(const std::string& group, const std::string& w, const std::string& g, const std::string& weights) {
    return SetUpVibrationalPattern(table_, pattern_, weights_, 0.0, 6200.0, 300.0, group, w, g, weights);
  }

  GROUP_TABLE table_;
  CVibrationalPattern pattern_;
  std::vector<int32_t> weights_;
  std::shared_ptr<MemoryProfile> profile_;
  std::shared_ptr<Profile> previousProfile_;
  std::string savedTables_;
  ScopedRecordingSink sink_;
};

TEST_F(SetUpPatternTest, FillsPatternWeightsAndProfile) {
  // A successful set-up fills the pattern, the weight list and the group table, and writes the
  // group, the window and the three lists into the profile's Model section.
  ASSERT_EQ(Run("td", "2917|1534|3019|1306", "1|3|5|5", "5|2|11|3|15"), 1);
  EXPECT_EQ(sink_->Count(), 0u);
  EXPECT_EQ(pattern_.m_bDefined, 1);
  EXPECT_EQ(pattern_.m_nModes, 4);
  EXPECT_EQ(pattern_.m_pWavenumbers, (std::vector<double>{2917, 1534, 3019, 1306}));
  EXPECT_EQ(pattern_.m_pIrreps, (std::vector<int32_t>{1, 3, 5, 5}));
  EXPECT_EQ(weights_, (std::vector<int32_t>{5, 2, 11, 3, 15}));
  EXPECT_EQ(pattern_.m_strWavenumbers, "2917|1534|3019|1306");
  EXPECT_EQ(table_.Loaded, 1);
  EXPECT_EQ(profile_->GetString("Model", "Group"), "td");
  EXPECT_EQ(profile_->GetString("Model", "DownUpIntr"), "0.000000 6200.000000 300.000000");
  EXPECT_EQ(profile_->GetString("Model", "Frequencies"), "2917|1534|3019|1306");
  EXPECT_EQ(profile_->GetString("Model", "Representations"), "1|3|5|5");
  EXPECT_EQ(profile_->GetString("Model", "NuclearStatWeight"), "5|2|11|3|15");
  ASSERT_TRUE(pattern_.EnumerateStates());
  EXPECT_EQ(pattern_.m_nStates, 30);

  // The group A1g with one mode.
  ASSERT_EQ(Run("a1g", "1000", "1", "1"), 1);
  EXPECT_EQ(table_.NumberOfGroup, 5);
}

TEST_F(SetUpPatternTest, RefusesBadListsWithTheirMessagesAndTheReason) {
  struct Case {
    const char *w, *g, *weights, *message, *reason;
  } cases[] = {
      {"1000|2000", "1", "1|1|1", "Wrong IRREP of VibrMods: '1'",
       "The list holds 1 irreps for 2 wavenumbers: give one irrep per mode"},
      {"0|2000", "1|3", "1|1|1", "Wrong wavenumbers of VibrMods: '0|2000'",
       "The wavenumber '0' of mode 1 is not a number above 0"},
      {"1000|x", "1|3", "1|1|1", "Wrong wavenumbers of VibrMods: '1000|x'",
       "The wavenumber 'x' of mode 2 is not a number above 0"},
      {"1000|2000", "1|4", "1|1|1", "Wrong IRREP of VibrMods: '1|4'",
       "'4' (mode 2) is not the number of an irreducible representation of C3v: give one of 1 A1, 2 A2, 3 E."},
      {"1000|2000", "1|2.5", "1|1|1", "Wrong IRREP of VibrMods: '1|2.5'", "'2.5' (mode 2) is not the number"},
      {"1000|2000", "1|3", "1|1", "Wrong nuclear stat weights: '1|1'",
       "The list holds 2 weights for the 3 irreducible representations of C3v."},
      {"1000|2000", "1|3", "1|1|z", "Wrong nuclear stat weights: '1|1|z'",
       "The weight 'z' of E is not a whole number of 0 or more."},
      {"1000|2000", "1|3", "1|-1|1", "Wrong nuclear stat weights: '1|-1|1'",
       "The weight '-1' of A2 is not a whole number of 0 or more.\nGive one whole number of 0 or more for each "
       "irreducible representation of C3v, in this order: 1 A1, 2 A2, 3 E (separated by '|'), at least one of them "
       "above 0."},
      {"1000|2000", "1|3", "0|0|0", "Wrong nuclear stat weights: '0|0|0'",
       "Every weight is 0: no level would be left."},
  };
  // Every bad case returns 0, leaves the pattern undefined and records exactly one message, whose
  // first line names and quotes the list at fault and whose reason starts on a later line.
  for (const Case& c : cases) {
    sink_->Clear();
    EXPECT_EQ(Run("C3v", c.w, c.g, c.weights), 0) << c.w << " " << c.g << " " << c.weights;
    EXPECT_EQ(pattern_.m_bDefined, 0);
    ASSERT_EQ(sink_->Count(), 1u);
    // The first line names the list at fault and shows it; the reason follows.
    EXPECT_EQ(sink_->Last().substr(0, sink_->Last().find('\n')), c.message);
    EXPECT_NE(sink_->Last().find(std::string("\n") + c.reason), std::string::npos) << sink_->Last();
  }
  // No run has succeeded yet in this test, so a failure writes nothing to the profile.
  EXPECT_EQ(profile_->GetString("Model", "Group"), "");
  // A list failure keeps the new texts.
  EXPECT_EQ(pattern_.m_strIrreps, "1|3");
  // A weight of 0 is accepted as long as another weight is above 0.
  ASSERT_EQ(Run("C3v", "1000|2000", "1|3", "1|1|1"), 1);
  // A weight of 0 (an irrep whose levels do not exist) beside one above 0.
  ASSERT_EQ(Run("C3v", "1000|2000", "1|3", "0|4|2"), 1) << sink_->Last();
  EXPECT_EQ(weights_, (std::vector<std::int32_t>{0, 4, 2}));

  sink_->Clear();
  // An unknown group name gives a one-line message with no reason line, compared here in full.
  EXPECT_EQ(Run("D4x", "1000", "1", "1"), 0);
  EXPECT_EQ(sink_->Last(), "Wrong group name 'D4x'");
  EXPECT_EQ(pattern_.m_bDefined, 0);
}

}  // namespace
