// Combination differences on small hand-made sets of predicted and observed
// lines of the group Td, whose chains, statuses and copies are worked out
// by hand in the comments.
#include "fit/combination_differences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "levels/observed_data.h"
#include "platform/messages.h"
#include "platform/recording_sink.h"
#include "project/pelk_doc.h"
#include "tests/arith/group_tables_dir.h"
#include "tests/fit/combination_differences_project.h"

namespace {

namespace fs = std::filesystem;

struct Assignment {
  int lp, lj;
  const char* lc;
  int ln, up, uj;
  const char* uc;
  int un;
};

std::string LabelText(int P, int J, const char* C, int N) { return FormatString("%2d %2d %3s %3d", P, J, C, N); }

// A line of a predictions file in the program's own layout; the upper V
// stands at column 61, where the sublevel number is read.
std::string Prediction(double position, double intensity, const Assignment& a, int sublevel) {
  return FormatString("%11.5lf %9.2le ", position, intensity) + LabelText(a.lp, a.lj, a.lc, a.ln) + " " +
         LabelText(a.up, a.uj, a.uc, a.un) + FormatString(" K%2d %2d V%3d %3d", 0, 0, 0, sublevel) +
         std::string(20, ' ');
}

// A line of an observed-data file: position at column 7, flag at 19,
// intensity at 21; the assignment (when given) in its field from column 52,
// after a blank; `tail` replaces the assignment (a J hint at columns 55 and
// 56).
std::string Observed(int number, double position, char flag, double intensity, const Assignment* a,
                     const std::string& tail = "") {
  std::string line =
      FormatString("%5d  %11.5lf %c %10.3le +  %8.5lf %7.3lf  ", number, position, flag, intensity, 0.001, 0.05);
  EXPECT_EQ(line.size(), 53u);
  if (a) line += LabelText(a->lp, a->lj, a->lc, a->ln) + " " + LabelText(a->up, a->uj, a->uc, a->un);
  return line + tail;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CombinationDifferences : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("Td");
    dir_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "combination_differences";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    project_ = (dir_ / "project.plk").string();
    combination_differences_test::AddTwoPolyadProject(doc_, {.lowerJMax = 5, .upperJMax = 6, .upperName = "Stretch"});
  }
  void WriteFile(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(dir_ / name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";  // CR LF line ends, as stored files may have them
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // What the search says of the lines of t.exp it left out.
  std::string Census(std::size_t used, std::size_t data, const std::string& reasons) const {
    return FormatString(
        "Observed lines of '%s' (transition from polyad 0 to polyad 1): %zu of its %zu data line%s "
        "used; left out: %s.",
        Path("t.exp").c_str(), used, data, data == 1 ? "" : "s", reasons.c_str());
  }

  fs::path dir_;
  std::string project_;
  CPELKDoc doc_;
};

// Upper level A = (1, 2, F2, 1), sublevel 3: predictions at 3000, 3010 and 3020 (intensity 1e-20), observed
// unassigned at +0.3 (intensities 1.1, 0.9 and 1.0e-20). Anchored at 3000 the chain holds all three (shift
// 0.3); anchored at 3010 the last two; anchored at 3020 only one (not written). Nine lines are too few for a
// best couple.
// Upper level B = (1, 3, A2, 1), sublevel 2: predictions at 3100 and 3105; observed 3100.1 assigned to it ('+')
// and 3105.1 unassigned. Their chain has the plus flag: the search of B is cancelled with its best couple,
// which identifies 3105.1 with the prediction 3105.
// Upper level C = (1, 4, E, 1): one prediction at 3200 (no chain). Prediction D, of lower polyad 0 below the
// threshold 1e-24, is not taken.
TEST_F(CombinationDifferences, ChainsBestCouplesStatusesAndCopies) {
  const Assignment a1{0, 1, "F2", 1, 1, 2, "F2", 1}, a2{0, 2, "F2", 1, 1, 2, "F2", 1}, a3{0, 3, "F2", 1, 1, 2, "F2", 1},
      b1{0, 2, "A1", 1, 1, 3, "A2", 1}, b2{0, 4, "A1", 2, 1, 3, "A2", 1}, c1{0, 3, "E ", 1, 1, 4, "E ", 1},
      d1{0, 1, "F1", 1, 1, 1, "F1", 1};
  WriteFile("t.prd",
            {Prediction(3020.0, 1e-20, a3, 3), Prediction(3000.0, 1e-20, a1, 3), Prediction(3010.0, 1e-20, a2, 3),
             Prediction(3100.0, 2e-21, b1, 2), Prediction(3105.0, 2e-21, b2, 2), Prediction(3200.0, 5e-21, c1, 1),
             Prediction(3300.0, 5e-25, d1, 1)});
  WriteFile("t.exp",
            {"* observed lines", Observed(1, 3000.3, ' ', 1.1e-20, nullptr), Observed(2, 3010.3, ' ', 0.9e-20, nullptr),
             Observed(3, 3020.3, ' ', 1.0e-20, nullptr), Observed(4, 3100.1, '+', 2.2e-21, &b1),
             Observed(5, 3105.1, ' ', 1.9e-21, nullptr), Observed(6, 3207.0, ' ', 5e-21, nullptr)});

  ScopedRecordingSink sink;
  CCombinationalDifferences dialog(&doc_, project_);
  EXPECT_EQ(dialog.m_nPolyad, 1);
  EXPECT_EQ(dialog.m_nJIndex, 6);
  EXPECT_EQ(dialog.m_strOutputPath, Path("CombDiff.out"));
  EXPECT_EQ(dialog.PolyadEntries(), (std::vector<std::string>{"0 Ground", "1 Stretch"}));
  EXPECT_EQ(dialog.JEntries(0), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "All J(Print in file)"}));
  // A J max beyond the largest the calculation carries, as a project file
  // may give one, lists J up to that largest, 99.
  for (int jMax : {5000, std::numeric_limits<int>::max()}) {
    doc_.m_polyads[0]->m_nJMax = jMax;
    const std::vector<std::string> entries = dialog.JEntries(0);
    ASSERT_EQ(entries.size(), 101u) << jMax;
    EXPECT_EQ(entries[99], "99");
  }
  doc_.m_polyads[0]->m_nJMax = 5;
  ASSERT_EQ(dialog.OnOK(), 1);
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"1 lines was add", "End of calculation"}));
  EXPECT_TRUE(g_ObservedData.m_lines.empty());
  EXPECT_EQ(g_ObservedData.m_nLayout, 2);
  EXPECT_EQ(g_ObservedData.m_nJMax, 23);

  const std::string A = LabelText(1, 2, "F2", 1);
  const std::vector<std::string> expected = {
      "JMax=23 Delta=0.500000(Mk) SearchRange=2.000000(Cm-1)",
      "Prediction:",
      "3000.000000   1.00e-20 " + LabelText(0, 1, "F2", 1) + " " + A,
      "3010.000000   1.00e-20 " + LabelText(0, 2, "F2", 1) + " " + A,
      "3020.000000   1.00e-20 " + LabelText(0, 3, "F2", 1) + " " + A,
      "3100.000000   2.00e-21 " + LabelText(0, 2, "A1", 1) + " " + LabelText(1, 3, "A2", 1),
      "3105.000000   2.00e-21 " + LabelText(0, 4, "A1", 2) + " " + LabelText(1, 3, "A2", 1),
      "3200.000000   5.00e-21 " + LabelText(0, 3, "E ", 1) + " " + LabelText(1, 4, "E ", 1),
      "New upper level",
      "3000.000000   1.00e-20" + LabelText(0, 1, "F2", 1) + " " + A + " V 3",
      "3010.000000   1.00e-20" + LabelText(0, 2, "F2", 1) + " " + A + " V 3",
      "3020.000000   1.00e-20" + LabelText(0, 3, "F2", 1) + " " + A + " V 3",
      A + " Plus=0 Number=3 Delta=0.300000 SumIntPred=3.000000e-20 SumIntExp=3.000000e-20",
      "obs:3000.300000 3000.000000    0.300000  -1   1    1.100000",
      "obs:3010.300000 3010.000000    0.300000  -1   2    0.900000",
      "obs:3020.300000 3020.000000    0.300000  -1   3    1.000000",
      A + " Plus=0 Number=2 Delta=0.300000 SumIntPred=2.000000e-20 SumIntExp=1.900000e-20",
      "obs:3010.300000 3010.000000    0.300000  -1   2    0.900000",
      "obs:3020.300000 3020.000000    0.300000  -1   3    1.000000",
      "New upper level",
      "3100.000000   2.00e-21" + LabelText(0, 2, "A1", 1) + " " + LabelText(1, 3, "A2", 1) + " V 2",
      "3105.000000   2.00e-21" + LabelText(0, 4, "A1", 2) + " " + LabelText(1, 3, "A2", 1) + " V 2",
      LabelText(1, 3, "A2", 1) + " Plus=1 Number=2 Delta=0.100000 SumIntPred=4.000000e-21 SumIntExp=4.100000e-21",
      "obs:3100.100000 3100.000000    0.100000   2   2    1.100000",
      "obs:3105.100000 3105.000000    0.100000  -1   4    0.950000",
      "Search canseled",
      "Best Couple:",
      "obs:3100.100000 2.200000e-21 pred:3100.000000 2.000000e-21 " + LabelText(0, 2, "A1", 1) + " > " +
          LabelText(1, 3, "A2", 1) + " ",
      "obs:3105.100000 1.900000e-21 pred:3105.000000 2.000000e-21",
      "New upper level",
      "3200.000000   5.00e-21" + LabelText(0, 3, "E ", 1) + " " + LabelText(1, 4, "E ", 1) + " V 1",
      // The copy's identified line, also in the output: the prediction's
      // assignment in the assignment field.
      Observed(5, 3105.1, 'S', 1.9e-21, nullptr).substr(0, 52) + "0  4  A1   2  1  3  A2   1",
      "PeakList with identification",
      "-1     3000.300000   1.10e-20 (ONE    #=    3)   " + LabelText(0, 1, "F2", 1) + " " + LabelText(1, 2, "F2", 0),
      "-1     3010.300000   9.00e-21 (ONE    #=    3)   " + LabelText(0, 2, "F2", 1) + " " + LabelText(1, 2, "F2", 0),
      "-1     3020.300000   1.00e-20 (ONE    #=    3)   " + LabelText(0, 3, "F2", 1) + " " + LabelText(1, 2, "F2", 0),
      " 2     3100.100000   2.20e-21 (ONE 1  #=    2) + " + LabelText(0, 2, "A1", 1) + " " + LabelText(1, 3, "A2", 1),
      "-1     3105.100000   1.90e-21 (ONE    #=    2)   " + LabelText(0, 4, "A1", 2) + " " + LabelText(1, 3, "A2", 0),
      "-1     3207.000000   5.00e-21 (ABSENT        )   " + std::string(27, ' '),
      "List of couples:",
      " 2  3  2    0.100000",
      " 3  2  3    0.300000",
      " 3  2  2    0.300000",
      "Vibr= 1 Step=1.000000 Range=2.000000 NumberPoints=    4",
      "   -2.00000     0.00000",
      "   -1.00000     0.00000",
      "    0.00000     0.00000",
      "    1.00000     0.00000",
      // Bin floor(0.1 + 2 + 0.5) = 2 gets 2! = 2.
      "Vibr= 2 Step=1.000000 Range=2.000000 NumberPoints=    4",
      "   -2.00000     0.00000",
      "   -1.00000     0.00000",
      "    0.00000     2.00000",
      "    1.00000     0.00000",
      // Bin floor(0.3 + 2.5) = 2 gets 3! + 2! = 8.
      "Vibr= 3 Step=1.000000 Range=2.000000 NumberPoints=    4",
      "   -2.00000     0.00000",
      "   -1.00000     0.00000",
      "    0.00000     8.00000",
      "    1.00000     0.00000",
  };
  const std::vector<std::string> output = Lines(ReadText(dialog.m_strOutputPath));
  EXPECT_EQ(output.size(), expected.size());
  for (size_t i = 0; i < std::min(output.size(), expected.size()); ++i) EXPECT_EQ(output[i], expected[i]) << i;

  // The copy: every line as read (with LF line ends), the identified line changed.
  const std::vector<std::string> copy = Lines(ReadText(Path("t.exp.1")));
  ASSERT_EQ(copy.size(), 7u);
  EXPECT_EQ(copy[0], "* observed lines");
  EXPECT_EQ(copy[1], Observed(1, 3000.3, ' ', 1.1e-20, nullptr));
  EXPECT_EQ(copy[4], Observed(4, 3100.1, '+', 2.2e-21, &b1));
  EXPECT_EQ(copy[5], expected[31]);
  EXPECT_EQ(copy[6], Observed(6, 3207.0, ' ', 5e-21, nullptr));
}

// The statuses of unassigned lines that chain on several upper levels, and the lower-J hint of lines above
// 5200 cm-1. Predictions at 6000 and 6010 into (1, 2, F2, 1), (1, 2, F2, 2) (another N) and (1, 3, F2, 1)
// (another J), all of lower J 2 and 3; observed 6000.2 and 6010.2 chain with each of them (length 2).
// Observed 6020.2 with hint 5 cannot pair with the prediction 6020 of lower J 3; below 5200 the same
// hint is no hint.
TEST_F(CombinationDifferences, AmbiguitiesAndJHints) {
  auto into = [](int lj, int uj, int un) { return Assignment{0, lj, "A1", 1, 1, uj, "F2", un}; };
  WriteFile("t.prd", {Prediction(6000.0, 1e-20, into(2, 2, 1), 1), Prediction(6010.0, 1e-20, into(3, 2, 1), 1),
                      Prediction(6000.0, 1e-20, into(2, 2, 2), 1), Prediction(6010.0, 1e-20, into(3, 2, 2), 1),
                      Prediction(6000.0, 1e-20, into(2, 3, 1), 1), Prediction(6010.0, 1e-20, into(3, 3, 1), 1),
                      Prediction(6020.0, 1e-20, into(3, 4, 1), 1), Prediction(6030.0, 1e-20, into(3, 4, 1), 1),
                      Prediction(5000.0, 1e-20, into(3, 5, 1), 1), Prediction(5010.0, 1e-20, into(3, 5, 1), 1)});
  WriteFile("t.exp", {Observed(1, 6000.2, ' ', 1e-20, nullptr, "   2"), Observed(2, 6010.2, ' ', 1e-20, nullptr),
                      Observed(3, 6020.2, ' ', 1e-20, nullptr, "   5"), Observed(4, 6030.2, ' ', 1e-20, nullptr),
                      Observed(5, 5000.2, ' ', 1e-20, nullptr, "   9"), Observed(6, 5010.2, ' ', 1e-20, nullptr)});
  ScopedRecordingSink sink;
  CCombinationalDifferences dialog(&doc_, project_);
  ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
  const std::vector<std::string> output = Lines(ReadText(dialog.m_strOutputPath));
  std::vector<std::string> peaks;
  for (auto it = std::find(output.begin(), output.end(), "PeakList with identification"); it != output.end(); ++it) {
    if (*it == "List of couples:") break;
    peaks.push_back(*it);
  }
  ASSERT_EQ(peaks.size(), 7u);
  // Counted in equally long chains of (1, 2, F2, 1) and (1, 3, F2, 1): ambiguous; (1, 2, F2, 2) alone would
  // not have made it so.
  EXPECT_EQ(peaks[1].substr(0, 46), " 2     6000.200000   1.00e-20 (AMBIG  #=    2)");
  EXPECT_EQ(peaks[2].substr(0, 46), "-1     6010.200000   1.00e-20 (AMBIG  #=    2)");
  // Hint 5 against lower J 3: no chain; the line after it pairs with nothing either.
  EXPECT_EQ(peaks[3].substr(0, 46), " 5     6020.200000   1.00e-20 (ABSENT        )");
  EXPECT_EQ(peaks[4].substr(0, 46), "-1     6030.200000   1.00e-20 (ABSENT        )");
  // Below 5200 the digits are no hint.
  EXPECT_EQ(peaks[5].substr(0, 46), "-1     5000.200000   1.00e-20 (ONE    #=    2)");
  const std::string chainOfN2 = FormatString("%2d %2d %3s %3d", 1, 2, "F2", 2) + " Plus=0 Number=2";
  EXPECT_NE(
      std::find_if(output.begin(), output.end(), [&](const std::string& l) { return l.rfind(chainOfN2, 0) == 0; }),
      output.end());
}

TEST_F(CombinationDifferences, TwoLevelsDifferingInNLeaveALineIdentified) {
  auto into = [](int lj, int un) { return Assignment{0, lj, "A1", 1, 1, 2, "F2", un}; };
  WriteFile("t.prd", {Prediction(6000.0, 1e-20, into(2, 1), 1), Prediction(6010.0, 1e-20, into(3, 1), 1),
                      Prediction(6000.0, 1e-20, into(2, 2), 1), Prediction(6010.0, 1e-20, into(3, 2), 1)});
  WriteFile("t.exp", {Observed(1, 6000.2, ' ', 1e-20, nullptr), Observed(2, 6010.2, ' ', 1e-20, nullptr)});
  ScopedRecordingSink sink;
  CCombinationalDifferences dialog(&doc_, project_);
  ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
  const std::string output = ReadText(dialog.m_strOutputPath);
  EXPECT_NE(output.find("-1     6000.200000   1.00e-20 (ONE    #=    2)    0  2  A1   1  1  2  F2   0\n"),
            std::string::npos)
      << output;
}

// Ten predictions into one level and ten observed lines 0.25 cm-1 above them: the chain anchored at the first
// has ten entries and is printed as the best couple; every observed line is chosen once and identified in the
// copy. With nine of each there is no best couple and nothing is identified.
TEST_F(CombinationDifferences, LongChainsGiveBestCouples) {
  for (int count : {10, 9}) {
    SCOPED_TRACE(count);
    std::vector<std::string> predictions, observed;
    for (int i = 0; i < count; ++i) {
      predictions.push_back(Prediction(3000.0 + 7 * i, 1e-20, Assignment{0, i, "A1", 1, 1, 9, "A2", 1}, 1));
      observed.push_back(Observed(i + 1, 3000.25 + 7 * i, ' ', 1.2e-20, nullptr));
    }
    WriteFile("t.prd", predictions);
    WriteFile("t.exp", observed);
    ScopedRecordingSink sink;
    CCombinationalDifferences dialog(&doc_, project_);
    ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
    const std::string output = ReadText(dialog.m_strOutputPath);
    EXPECT_EQ(output.find("Best Couple:") != std::string::npos, count == 10);
    EXPECT_EQ(sink->Texts()[0], FormatString("%d lines was add", count == 10 ? 10 : 0));
    const std::vector<std::string> copy = Lines(ReadText(Path("t.exp.1")));
    ASSERT_EQ(copy.size(), static_cast<size_t>(count));
    EXPECT_EQ(copy[3][19], count == 10 ? 'S' : ' ');
    if (count == 10) {
      EXPECT_EQ(copy[3].substr(52), "0  3  A1   1  1  9  A2   1");
    }
  }
}

// The histograms of the shifts: one for each sublevel number from 1 that has couples, after empty ones for the
// numbers since the last histogram while they are at most 100. Each sublevel number of a case has its upper level
// (1, 2, F2, N): predictions at 3000 + 100 N and 3010 + 100 N, observed lines 0.3 above them, one couple of
// length 2 whose 2! falls in bin floor(0.3 + 2.5) = 2. A number as large as a damaged prediction line may hold
// adds its own histogram only: the report keeps the size of its couples.
struct HistogramCase {
  std::vector<int> sublevels;   // of the upper levels
  std::vector<int> histograms;  // the sublevel numbers of the histograms written, in order
};

std::vector<int> Numbers(int first, int last) {
  std::vector<int> numbers;
  for (int v = first; v <= last; ++v) numbers.push_back(v);
  return numbers;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(CombinationDifferences, HistogramsOfTheSublevelNumbersThatHaveCouples) {
  const HistogramCase cases[] = {
      {{3}, {1, 2, 3}},
      {{2, 102}, Numbers(1, 102)},    // 99 empty between
      {{2, 103}, Numbers(1, 103)},    // 100
      {{2, 104}, {1, 2, 104}},        // 101: left out
      {{101}, Numbers(1, 101)},       // 100 empty before the first
      {{102}, {102}},                 // 101
      {{-7, 0, 2}, {1, 2}},           // none below 1, as before
      {{204449, 2}, {1, 2, 204449}},  // as in a damaged listing
      {{5, 2000000, 2000050}, Joined(Numbers(1, 5), Numbers(2000000, 2000050))},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sublevels));
    std::vector<std::string> predictions, observed;
    int N = 0;
    for (int sublevel : c.sublevels) {
      ++N;
      for (int k = 0; k < 2; ++k) {
        const double position = 3000.0 + 100 * N + 10 * k;
        predictions.push_back(Prediction(position, 1e-20, Assignment{0, 1 + k, "A1", 1, 1, 2, "F2", N}, sublevel));
        observed.push_back(Observed(2 * N + k, position + 0.3, ' ', 1e-20, nullptr));
      }
    }
    WriteFile("t.prd", predictions);
    WriteFile("t.exp", observed);
    ScopedRecordingSink sink;
    CCombinationalDifferences dialog(&doc_, project_);
    ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1) << sink->Last();
    const std::vector<std::string> output = Lines(ReadText(dialog.m_strOutputPath));
    const auto couples = std::find(output.begin(), output.end(), "List of couples:");
    ASSERT_NE(couples, output.end());
    EXPECT_EQ(couples[1 + c.sublevels.size()].rfind("Vibr=", 0), 0u) << "one couple of each upper level";
    // Each histogram: its head and its 4 bins, the third holding 2! where a
    // couple of its sublevel number falls.
    std::vector<int> histograms;
    for (auto line = couples + 1 + static_cast<std::ptrdiff_t>(c.sublevels.size()); line < output.end(); line += 5) {
      int v = 0;
      ASSERT_EQ(std::sscanf(line->c_str(), "Vibr=%d Step=1.000000 Range=2.000000 NumberPoints=    4", &v), 1) << *line;
      ASSERT_LE(line + 5, output.end()) << *line;
      histograms.push_back(v);
      const bool hasCouple = std::find(c.sublevels.begin(), c.sublevels.end(), v) != c.sublevels.end();
      EXPECT_EQ(line[3], hasCouple ? "    0.00000     2.00000" : "    0.00000     0.00000") << v;
    }
    EXPECT_EQ(histograms, c.histograms);
    if (HasFailure()) return;  // the cases after it may write a histogram for every number below theirs
  }
}

// The example's own observed lines (examples/Ground_Dyad.exp, C3v), against
// predictions at their own positions: every line reads, with its
// assignment from column 52, and is listed with its own labels, once,
// though a second transition of the pair names the file (as a project file
// made elsewhere can). The same file with a line's assignment a column early
// gets the message that names the column.
TEST_F(CombinationDifferences, TheExamplesObservedLinesAreRead) {
  UseGroup("C3v");
  const std::vector<std::string> example =
      Lines(ReadText(std::string(std::getenv("PELK_TEST_DATA")) + "/../examples/Ground_Dyad.exp"));
  std::vector<std::string> observed, predictions;
  for (const std::string& line : example) {
    if (line.empty() || line[0] == '*') continue;
    observed.push_back(line);
    std::istringstream assignment(line.substr(52));
    std::string lp, lj, lc, ln, up, uj, uc, un;
    ASSERT_TRUE(static_cast<bool>(assignment >> lp >> lj >> lc >> ln >> up >> uj >> uc >> un)) << line;
    predictions.push_back(
        FormatString("%11.5lf %9.2le ", std::stod(line.substr(7, 12)), std::stod(line.substr(21, 11))) +
        LabelText(std::stoi(lp), std::stoi(lj), lc.c_str(), std::stoi(ln)) + " " +
        LabelText(std::stoi(up), std::stoi(uj), uc.c_str(), std::stoi(un)) + " K 0  0 V  0   1" + std::string(20, ' '));
  }
  ASSERT_EQ(observed.size(), 664u);
  for (auto& polyad : doc_.m_polyads) polyad->m_nJMax = 10;
  WriteFile("t.prd", predictions);
  WriteFile("t.exp", example);
  CTransition* again = doc_.AddTransition();
  again->m_nLower = 0;
  again->m_nUpper = 1;
  again->m_bUseObserved = 1;
  again->m_strPrdFile = "again.prd";  // no predictions of its own
  again->m_strExpFile = "./t.exp";    // the same file under another name
  WriteFile("again.prd", {});
  ScopedRecordingSink sink;
  CCombinationalDifferences dialog(&doc_, project_);
  ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1) << sink->Last();
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"0 lines was add", "End of calculation"}));
  const std::vector<std::string> output = Lines(ReadText(dialog.m_strOutputPath));
  const auto peaks = std::find(output.begin(), output.end(), "PeakList with identification");
  const auto couples = std::find(output.begin(), output.end(), "List of couples:");
  ASSERT_LT(peaks, couples);
  EXPECT_EQ(couples - peaks - 1, 664);
  // The first line: 0 1 A2 1 -> 1 0 A1 1, marked.
  EXPECT_NE(peaks[1].find(" + " + LabelText(0, 1, "A2", 1) + " " + LabelText(1, 0, "A1", 1)), std::string::npos)
      << peaks[1];
  EXPECT_EQ(Lines(ReadText(Path("t.exp.1"))), example);
  const size_t first = example.size() - observed.size();

  // Written with a byte-order mark and CR line ends, with a tab in place of
  // the blanks before the first position and a comment that holds tabs, the
  // file gives the same search; the copy keeps the comment as it stands.
  std::vector<std::string> typed = example;
  typed[first] = typed[first].substr(0, 5) + "\t" + typed[first].substr(8);
  const std::string comment = "*\t" + observed[1].substr(8);  // reads as fields
  typed.insert(typed.begin() + static_cast<std::ptrdiff_t>(first), comment);
  {
    std::ofstream out(Path("t.exp"), std::ios::binary);
    out << "\xEF\xBB\xBF";
    for (const std::string& line : typed) out << line << "\r";
  }
  sink->Clear();
  ASSERT_EQ(dialog.Search(dialog.m_strOutputPath), 1) << sink->Last();
  EXPECT_EQ(Lines(ReadText(dialog.m_strOutputPath)), output);
  const std::vector<std::string> copy = Lines(ReadText(Path("t.exp.1")));
  ASSERT_EQ(copy.size(), typed.size());
  EXPECT_EQ(copy[first], comment);

  // A line whose assignment starts a column early is passed over and named
  // when the search ends, before its result; the copy keeps it as it stands.
  std::vector<std::string> shifted = example;
  shifted[first].erase(51, 1);
  WriteFile("t.exp", shifted);
  sink->Clear();
  EXPECT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
  EXPECT_EQ(sink->Texts(),
            (std::vector<std::string>{
                "Observed line passed over, line " + std::to_string(first + 1) + " of '" + Path("t.exp") +
                    "': the assignment (from column 52) does not read as lower P J symmetry N, then "
                    "upper P J symmetry N.",
                Census(observed.size() - 1, observed.size(), "1 that holds no usable observation (each named)"),
                "0 lines was add", "End of calculation"}));
  EXPECT_EQ(Lines(ReadText(Path("t.exp.1"))), shifted);
}

// A line that does not read is passed over and named when the search ends,
// before its result (the search goes on without it); the copy keeps it as it
// stands.
TEST_F(CombinationDifferences, BadLinesArePassedOverAndCopiedAsTheyStand) {
  const Assignment a{0, 1, "A1", 1, 1, 2, "F2", 1};
  WriteFile("t.prd", {Prediction(3000.0, 1e-20, a, 1)});
  ScopedRecordingSink sink;
  CCombinationalDifferences dialog(&doc_, project_);

  // An assigned line whose symmetry the group does not have.
  Assignment wrong = a;
  wrong.uc = "G9";
  const std::string bad = Observed(2, 3000.1, '+', 1e-20, &wrong);
  const std::vector<std::string> lines = {Observed(1, 3000.2, ' ', 1e-20, nullptr), bad};
  WriteFile("t.exp", lines);
  EXPECT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"Observed line passed over, line 2 of '" + Path("t.exp") +
                                                         "': a symmetry label the point group does not have: 'G9' "
                                                         "(Td has A1, A2, E, F1, F2).",
                                                     Census(1, 2, "1 that holds no usable observation (each named)"),
                                                     "0 lines was add", "End of calculation"}));
  EXPECT_EQ(Lines(ReadText(Path("t.exp.1"))), lines);

  // A line too short for its intensity.
  sink->Clear();
  WriteFile("t.exp", {"    1   3000.20000  "});
  EXPECT_EQ(dialog.Search(dialog.m_strOutputPath), 1);
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"Observed line passed over, line 1 of '" + Path("t.exp") +
                                                         "': the line ends at column 19, before its intensity (from "
                                                         "column 21).",
                                                     Census(0, 1, "1 that holds no usable observation (each named)"),
                                                     "0 lines was add", "End of calculation"}));

  // A missing observed-data file, an output file that cannot be created, a field out of range, no project.
  sink->Clear();
  fs::remove(Path("t.exp"));
  EXPECT_EQ(dialog.Search(dialog.m_strOutputPath), 0);
  EXPECT_EQ(sink->Texts(),
            std::vector<std::string>{"Not able to open the file '" + Path("t.exp") + "': the file does not exist."});
  sink->Clear();
  EXPECT_EQ(dialog.Search(Path("no/such/CombDiff.out")), 0);
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Not able to open the file '" + Path("no/such/CombDiff.out") +
                                                    "': the folder '" + Path("no/such") + "' does not exist."});
  sink->Clear();
  dialog.m_dDeltaMax = 10.5;
  EXPECT_EQ(dialog.OnOK(), 0);
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Please enter a number between 0 and 10."});
  sink->Clear();
  CCombinationalDifferences orphan(&doc_, "");
  EXPECT_TRUE(orphan.m_strOutputPath.empty());
  EXPECT_EQ(orphan.Search(Path("CombDiff.out")), 0);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST(CombinationDifferencesHelpers, IrrepPrefixesAndPairOrder) {
  UseGroup("Td");
  int index = 0;
  EXPECT_EQ(FindIrrepIndex("F2", 2, index), 1);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(FindIrrepIndex("F", 1, index), 1);  // the first name that begins with it
  EXPECT_EQ(index, 4);
  EXPECT_EQ(FindIrrepIndex("E", 1, index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(FindIrrepIndex("G", 1, index), 0);
  const std::int32_t a[2] = {2, 5}, b[2] = {2, 7}, c[2] = {1, 9};
  EXPECT_LT(CompareIntPairs(a, b), 0);
  EXPECT_GT(CompareIntPairs(a, c), 0);
  EXPECT_EQ(CompareIntPairs(a, a), 0);
}

}  // namespace
