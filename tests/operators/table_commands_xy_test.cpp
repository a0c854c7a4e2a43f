// X and Y tables built with the builder's word lists: every value against
// the operator identities of tests/reference/xy_coefficients.py, the exact
// tables against the floating ones, and the table files, dumps and lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "arith/prime_tables.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/table_commands.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

// One RANGE line of the fixture. For X, a is the power used on both sides and b is Max_k. For Y, a
// is PowerL and b is PowerR. The mode is 1-based, so it selects m_Repr[mode - 1].
struct Range {
  std::string kind, group;
  int mode = 0, a = 0, b = 0;
};

// Values by (u, q, g, k, q', u') for X and (f, g, 0, 0, c, 0) for Y.
using ValueKey = std::tuple<uint32_t, uint32_t, int, int, uint32_t, uint32_t>;
using Values = std::map<ValueKey, double>;

// Holds the ranges in file order and the reference values. Values are keyed by the line's first
// word and its group, so X lines land under "X" and every other tag under that tag.
struct Fixture {
  std::vector<Range> ranges;
  std::map<std::pair<std::string, std::string>, Values> values;  // (kind, group)
};

// Parsed once, into a function-local static, on the first call; later calls return the same
// object. If the file does not open, EXPECT_TRUE records a failure but the fixture stays empty.
// The ASSERT on the range count then stops the test.
const Fixture& ReadFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    std::ifstream in(ReferenceFixture("xy_coefficients.txt"));
    EXPECT_TRUE(in.good());
    std::string line;
    // Each line's first word chooses its layout. A RANGE line fills a Range and skips the value
    // parsing.
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string tag, kind, group;
      s >> tag;
      if (tag == "RANGE") {
        Range r;
        s >> r.kind >> r.group >> r.mode >> r.a >> r.b;
        f.ranges.push_back(r);
        continue;
      }
      s >> group;
      // w4, g and k start at 0. Y lines read only three words, so their key carries zeros in those
      // slots, matching the layout YValues produces.
      uint32_t w1, w2, w3, w4 = 0;
      int g = 0, k = 0;
      double value;
      // Base manipulators stay in effect on the stream. Each field group therefore switches base
      // explicitly: words are hexadecimal, while irrep, k and the value are decimal.
      if (tag == "X")
        s >> std::hex >> w1 >> w2 >> std::dec >> g >> k >> std::hex >> w3 >> w4 >> std::dec >> value;
      else
        s >> std::hex >> w1 >> w2 >> w3 >> std::dec >> value;
      // A repeated key overwrites the earlier value, so duplicates count once.
      f.values[{tag, group}][{w1, w2, g, k, w3, w4}] = value;
    }
    return f;
  }();
  return fixture;
}

// The fixture's values of one mode.
Values ModeValues(const Range& r) {
  // Keeps the entries whose first word's mode symmetry equals the range's mode. at() throws if the
  // fixture has no values for that kind and group.
  Values out;
  for (const auto& [key, value] : ReadFixture().values.at({r.kind, r.group}))
    if (static_cast<int>(VibWordModeSym(std::get<0>(key))) == r.mode) out[key] = value;
  return out;
}

// Each left entry owns the half-open run [begin, end) of m_pCoupleR. Every right entry in that run
// yields one key: the left words, irrep and k, plus the right entry's leaf pair. With exact set,
// the rational value is converted to double so both modes are compared against the same reference
// numbers.
Values XValues(const CXCoeffTable& t, bool exact) {
  Values out;
  for (const X_COEFF& key : t.m_pCoupleL)
    for (int i = key.begin; i < key.end; ++i) {
      const X_COEFF_RIGHT& v = t.m_pCoupleR[static_cast<size_t>(i)];
      out[{key.wordL, key.wordR, key.irrep, key.k, v.leaf.first, v.leaf.second}] =
          exact ? v.exactValue.ToDouble() : v.value;
    }
  return out;
}

// The g, k and sixth slots are zero, matching the fixture's Y layout.
Values YValues(const CYCoeffTable& t, bool exact) {
  Values out;
  for (const Y_COEFF& y : t.m_pJoin)
    out[{y.word1, y.word2, 0, 0, y.word3, 0}] = exact ? y.exactValue.ToDouble() : y.value;
  return out;
}

// The size check catches extra entries in actual, and the loop catches missing keys and wrong
// values. The tolerance is relative above 1 and absolute below. For example, an expected 250
// allows 2.5e-10, while an expected 0.3 allows 1e-12.
void ExpectSameValues(const Values& actual, const Values& expected, const std::string& what) {
  EXPECT_EQ(actual.size(), expected.size()) << what;
  for (const auto& [key, value] : expected) {
    const auto it = actual.find(key);
    if (it == actual.end()) {
      // Only the first two words, g and k are printed, to identify the missing entry.
      ADD_FAILURE() << what << ": missing " << std::hex << std::get<0>(key) << " " << std::get<1>(key) << std::dec
                    << " g " << std::get<2>(key) << " k " << std::get<3>(key);
      continue;
    }
    EXPECT_NEAR(it->second, value, 1e-12 * std::max(1.0, std::fabs(value))) << what;
  }
}

// Each range is built twice, first in floating point and then in rational mode, with only its own
// mode enabled. The built table must match the reference values of that mode and nothing else.
TEST(XYTablesTest, EveryValueSatisfiesTheOperatorIdentitiesInBothModes) {
  ScratchTablesDir dir;
  ScopedRecordingSink sink;
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  BuildExactFactorials(1000);
  // Guards against a fixture that failed to load, which would otherwise let the loop pass with
  // nothing checked.
  ASSERT_EQ(ReadFixture().ranges.size(), 14u);
  for (const Range& r : ReadFixture().ranges) {
    CurrentGroup group(r.group.c_str());
    const std::string what = r.kind + " " + r.group + " mode " + std::to_string(r.mode);
    for (int exact : {0, 1}) {
      g_bRationalMode = exact;
      if (r.kind == "X") {
        CXCoeffTable t;
        t.PowerL = t.PowerR = r.a;
        t.Max_k = r.b;
        t.m_Repr[static_cast<size_t>(r.mode - 1)] = 1;
        ASSERT_EQ(t.Build(BuilderWordSource()), 1) << what;
        ExpectSameValues(XValues(t, exact), ModeValues(r), what + (exact ? " exact" : ""));
      } else {
        CYCoeffTable t;
        t.PowerL = r.a;
        t.PowerR = r.b;
        t.m_Repr[static_cast<size_t>(r.mode - 1)] = 1;
        ASSERT_EQ(t.Build(BuilderWordSource()), 1) << what;
        ExpectSameValues(YValues(t, exact), ModeValues(r), what + (exact ? " exact" : ""));
      }
    }
  }
  // No message may reach the sink across all builds; Last() shows the offending one if any did.
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  FreeExactFactorials();
  FreeFactorialTable(FACTORIAL_TABLE);
}

// Builds, saves and loads back a table of the current group and mode.
class TableFilesTest : public ::testing::Test {
 protected:
  // Each test gets its own scratch tables directory and recording sink, from the members. TearDown
  // frees the global X and Y tables, so a table loaded by one test does not carry over into the
  // next.
  void SetUp() override {
    BuildFactorialTable(FACTORIAL_TABLE, 1000);
    BuildExactFactorials(1000);
  }
  void TearDown() override {
    g_XTable.Free();
    g_YTable.Free();
    FreeExactFactorials();
    FreeFactorialTable(FACTORIAL_TABLE);
  }
  // An ASSERT inside this void helper returns only from the helper, not from the calling test.
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteFileAtomically(path, bytes));
  }
  ScratchTablesDir dir;
  ScopedRecordingSink sink;
};

// The tests' own comments write EWord(2, 0, 3) as (20)E.
VIB_WORD EWord(unsigned q1, unsigned q2, unsigned sym) { return PackVibWord({1, 3, sym, q1, q2, 0, 0, 0}); }

// Builds with left power 2, right power 5, Max_k 1 and modes 1 and 3. The table is saved and
// loaded into g_XTable, and the header, mode flags and floating values must come back unchanged.
TEST_F(TableFilesTest, XTableRoundTripsAndLooksUpBothOrders) {
  CurrentGroup group("C3v");
  CXCoeffTable built;
  built.PowerL = 2;
  built.PowerR = 5;
  built.Max_k = 1;
  built.m_Repr = {1, 0, 1};
  ASSERT_EQ(built.Build(BuilderWordSource()), 1);
  ASSERT_EQ(built.Save(), 1);
  ASSERT_EQ(g_XTable.Load(), 1);
  EXPECT_EQ(std::tie(g_XTable.NumberL, g_XTable.NumberR, g_XTable.PowerL, g_XTable.PowerR, g_XTable.Max_k),
            std::tie(built.NumberL, built.NumberR, built.PowerL, built.PowerR, built.Max_k));
  EXPECT_EQ(g_XTable.m_Repr, built.m_Repr);
  EXPECT_EQ(XValues(g_XTable, false), XValues(built, false));

  // Every left entry must own at least one right entry, and its words must be stored in
  // non-increasing CompareVibWords order. Find with the stored order must return the same index
  // with exchanged 0. When the words differ, Find with the reversed order must also return that
  // index, with exchanged 1.
  for (int i = 0; i < g_XTable.NumberL; ++i) {
    const X_COEFF& key = g_XTable.m_pCoupleL[static_cast<size_t>(i)];
    EXPECT_LT(key.begin, key.end);
    EXPECT_GE(CompareVibWords(key.wordL, key.wordR), 0);
    // Preset to -1 so the test proves Find writes 0 rather than leaving the value as it was.
    int exchanged = -1;
    EXPECT_EQ(g_XTable.Find(key.wordL, key.wordR, key.irrep, key.k, exchanged), i);
    EXPECT_EQ(exchanged, 0);
    if (key.wordL != key.wordR) {
      EXPECT_EQ(g_XTable.Find(key.wordR, key.wordL, key.irrep, key.k, exchanged), i);
      EXPECT_EQ(exchanged, 1);
    }
  }
  int exchanged = 0;
  // (20)E x (10)E has no A2 part with one contraction: absent, a zero.
  EXPECT_EQ(g_XTable.Find(EWord(2, 0, 3), EWord(1, 0, 3), 2, 1, exchanged), -1);
  EXPECT_FALSE(g_XTable.LookupFailed());
  EXPECT_EQ(sink->Count(), 0u);

  // Beyond the limits: reported once, and the lookup is marked failed.
  EXPECT_EQ(g_XTable.Find(EWord(3, 0, 3), EWord(1, 0, 3), 3, 0, exchanged), -1);
  EXPECT_TRUE(g_XTable.LookupFailed());
  EXPECT_EQ(sink->Last(), "Fatal Error COUPLE? 3 2 1 2 0 1\n");
  // A second lookup beyond the limits adds no message, so the count stays at 1 while the failed
  // flag is set.
  EXPECT_EQ(g_XTable.Find(EWord(2, 0, 3), EWord(2, 0, 3), 3, 2, exchanged), -1);
  EXPECT_EQ(sink->Count(), 1u);
  // After the flag is cleared, a lookup with the word a2 sets the flag again, with a different
  // message.
  g_XTable.ClearLookupFailure();
  const VIB_WORD a2 = PackVibWord({1, 2, 2, 1, 0, 0, 0, 0});
  EXPECT_EQ(g_XTable.Find(a2, a2, 1, 0, exchanged), -1);
  EXPECT_TRUE(g_XTable.LookupFailed());
  EXPECT_EQ(sink->Last(), "Fatal Error COUPLE REPRESENTATION?\n");
}

// A floating-point C3v table of mode 3 is saved, and its bytes are copied under other file names.
// The exact C3v name and the Td name are refused. The untouched floating C3v file loads.
TEST_F(TableFilesTest, XTableOfAnotherGroupModeOrDamagedIsRefused) {
  {
    CurrentGroup group("C3v");
    CXCoeffTable t;
    t.PowerL = t.Max_k = 1;
    t.m_Repr = {0, 0, 1};
    ASSERT_EQ(t.Build(BuilderWordSource()), 1);
    ASSERT_EQ(t.Save(), 1);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(dir.File("X_C3v.tbl"), bytes));
  WriteBytes(dir.File("X_r_C3v.tbl"), bytes);
  WriteBytes(dir.File("X_Td.tbl"), bytes);
  // The last three bytes are dropped to give a truncated copy.
  WriteBytes(dir.File("X_r_Td.tbl"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
  struct Case {
    const char* group;
    int exact;
    const char* message;
  } cases[] = {
      {"C3v", 1, "Corrupted tables file '%sX_r_C3v.tbl'\n"},  // written in floating point
      {"Td", 0, "Corrupted tables file '%sX_Td.tbl'\n"},      // of another group
      {"C3v", 0, nullptr},
  };
  for (const Case& c : cases) {
    CurrentGroup group(c.group);
    g_bRationalMode = c.exact;
    sink->Clear();
    // The group and exact flag are streamed so a failing case can be identified. A refused load
    // must return 0 and leave the table empty.
    EXPECT_EQ(g_XTable.Load(), c.message ? 0 : 1) << c.group << c.exact;
    if (c.message) {
      EXPECT_EQ(sink->Last(), FormatString(c.message, g_TablesDir.c_str()));
      EXPECT_EQ(g_XTable.NumberL, 0);
      EXPECT_TRUE(g_XTable.m_pCoupleL.empty());
    }
  }
  CurrentGroup td("C3v");
  g_bRationalMode = 0;
  // Truncating the file that just loaded makes it corrupted. Removing it gives the open-failure
  // message instead.
  WriteBytes(dir.File("X_C3v.tbl"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
  EXPECT_EQ(g_XTable.Load(), 0);
  EXPECT_EQ(sink->Last(), FormatString("Corrupted tables file '%sX_C3v.tbl'\n", g_TablesDir.c_str()));
  std::filesystem::remove(dir.File("X_C3v.tbl"));
  EXPECT_EQ(g_XTable.Load(), 0);
  EXPECT_EQ(sink->Last(),
            FormatString("Not able to open the file '%sX_C3v.tbl': the file does not exist.", g_TablesDir.c_str()));
}

// A default table, with no powers and no modes, builds to an empty table. Its dump is the header
// line followed by the C3v mode flags as digits. WriteDump without a path writes to the tables
// directory under the group's name.
TEST_F(TableFilesTest, DumpsOfEmptyAndSmallTables) {
  CurrentGroup group("C3v");
  CXCoeffTable x;
  ASSERT_EQ(x.Build(BuilderWordSource()), 1);
  ASSERT_EQ(x.WriteDump(), 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(dir.File("X_C3v.dem"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "NumberL=    0 NumberR=    0 PowerL=    0 Max_k=    0\n000\n");

  // Power 0 only, whatever Max_k: the product of the two power-0 words.
  x.Max_k = 4;
  x.m_Repr = {1, 0, 0};
  ASSERT_EQ(x.Build(BuilderWordSource()), 1);
  ASSERT_EQ(x.WriteDump(dir.File("x.dem")), 1);
  ASSERT_TRUE(ReadWholeFile(dir.File("x.dem"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "NumberL=    1 NumberR=    1 PowerL=    0 Max_k=    4\n100\nRepr= A1 (0A1 0A1)A1  1.000(0A1 0A1)A1\n");

  // In rational mode the dump goes to the Y_r_ name. PowerL 1 and PowerR 2 give three joined
  // entries.
  CYCoeffTable y;
  y.PowerL = 1;
  y.PowerR = 2;
  y.m_Repr = {1, 0, 0};
  g_bRationalMode = 1;
  ASSERT_EQ(y.Build(BuilderWordSource()), 1);
  ASSERT_EQ(y.WriteDump(), 1);
  ASSERT_TRUE(ReadWholeFile(dir.File("Y_r_C3v.dem"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Number=    3 PowerL=    1 PowerR=    2\n100\n"
            "Repr=A1 (0A1 0A1)A1 + 1(0)A1\n"
            "Repr=A1 (1A1 0A1)A1 + 1(1)A1\n"
            "Repr=A1 (1A1 1A1)A1 + 2{1} (2)A1\n");
}

// The round trip runs in both arithmetic modes with modes 2 and 3 enabled. The static lookups read
// g_YTable, as the failure flag checked afterwards shows. A swapped lookup equals the stored value
// times -1 raised to the summed parities of the three irreps. For example, parities 1, 0, 0 give a
// negated value, while 1, 1, 0 give the same value.
TEST_F(TableFilesTest, YTableRoundTripsAndGivesTheExchangedOrderByParity) {
  CurrentGroup group("C3v");
  for (int exact : {0, 1}) {
    g_bRationalMode = exact;
    CYCoeffTable built;
    built.PowerL = 4;
    built.PowerR = 4;
    built.m_Repr = {0, 1, 1};
    ASSERT_EQ(built.Build(BuilderWordSource()), 1);
    ASSERT_EQ(built.Save(), 1);
    ASSERT_EQ(g_YTable.Load(), 1);
    EXPECT_EQ(YValues(g_YTable, exact), YValues(built, exact));
    EXPECT_EQ(g_YTable.m_Repr, built.m_Repr);

    // Set only if some entry joins two power-2 words, proving the build reaches the largest split
    // that PowerR allows.
    bool pairsOf22 = false;
    for (const Y_COEFF& y : g_YTable.m_pJoin) {
      const int p1 = static_cast<int>(VibWordPower(y.word1)), p2 = static_cast<int>(VibWordPower(y.word2));
      EXPECT_LE(p1 + p2, 4);  // (3, 2) is beyond PowerR
      pairsOf22 |= p1 == 2 && p2 == 2;
      // Words are stored in non-increasing order, so each pair appears once and the reversed order
      // comes from parity.
      EXPECT_GE(CompareVibWords(y.word1, y.word2), 0);
      // A word joined with itself has no part of a positive-parity irrep.
      if (y.word1 == y.word2) EXPECT_EQ(group.table().Irrep(static_cast<int>(VibWordSym(y.word3))).Parity, 0);
      const int parity = group.table().Irrep(static_cast<int>(VibWordSym(y.word1))).Parity +
                         group.table().Irrep(static_cast<int>(VibWordSym(y.word2))).Parity +
                         group.table().Irrep(static_cast<int>(VibWordSym(y.word3))).Parity;
      if (exact) {
        CRepresentDouble direct, swapped;
        ASSERT_EQ(CYCoeffTable::FindRational(y.word1, y.word2, y.word3, direct), 1);
        ASSERT_EQ(CYCoeffTable::FindRational(y.word2, y.word1, y.word3, swapped), 1);
        EXPECT_EQ(direct, y.exactValue);
        EXPECT_EQ(swapped, parity % 2 ? -y.exactValue : y.exactValue);
      } else {
        double direct = 0, swapped = 0;
        ASSERT_EQ(CYCoeffTable::Find(y.word1, y.word2, y.word3, direct), 1);
        ASSERT_EQ(CYCoeffTable::Find(y.word2, y.word1, y.word3, swapped), 1);
        EXPECT_EQ(direct, y.value);
        EXPECT_EQ(swapped, parity % 2 ? -y.value : y.value);
      }
    }
    EXPECT_TRUE(pairsOf22);
    EXPECT_EQ(sink->Count(), 0u);
  }
  // Beyond PowerL: reported, value 0, lookup marked failed.
  g_bRationalMode = 1;
  CRepresentDouble value;
  // Preset to a nonzero value so IsZero proves the failed lookup wrote zero.
  value.Set(1, 1, 1);
  EXPECT_EQ(CYCoeffTable::FindRational(EWord(5, 0, 3), EWord(0, 0, 1), EWord(5, 0, 3), value), 0);
  EXPECT_TRUE(value.IsZero());
  EXPECT_TRUE(g_YTable.LookupFailed());
  EXPECT_EQ(sink->Last(), "Error: Your table have only Join symbol with PowerL=4 PowerR=4\n");
}

// File names combine a Y or YY prefix, an _r_ marker for rational mode and the group name. Td
// takes five mode flags here. Each variant is built with only mode 1 and saved under its expected
// name.
TEST_F(TableFilesTest, YTableNamesAndGroupCheck) {
  CurrentGroup td("Td");
  struct Case {
    int yy, exact;
    const char* name;
  } cases[] = {{0, 0, "Y_Td.tbl"}, {0, 1, "Y_r_Td.tbl"}, {1, 0, "YY_Td.tbl"}, {1, 1, "YY_r_Td.tbl"}};
  for (const Case& c : cases) {
    g_bRationalMode = c.exact;
    EXPECT_EQ(CYCoeffTable::TablePath(c.yy, ".tbl"), g_TablesDir + c.name);
    CYCoeffTable t;
    t.m_bYY = c.yy;
    t.m_Repr = {1, 0, 0, 0, 0};
    ASSERT_EQ(t.Build(BuilderWordSource()), 1);
    ASSERT_EQ(t.Save(), 1);
    EXPECT_TRUE(dir.Exists(c.name));
  }
  // A Td table while C3v is current: refused, empty.
  std::filesystem::copy_file(dir.File("Y_Td.tbl"), dir.File("Y_C3v.tbl"));
  CurrentGroup c3v("C3v");
  // The case loop ends in rational mode; floating mode is needed here so the Y_C3v.tbl name is the
  // one loaded.
  g_bRationalMode = 0;
  EXPECT_EQ(g_YTable.Load(), 0);
  EXPECT_EQ(g_YTable.Number, 0);
  EXPECT_EQ(sink->Last(), FormatString("Corrupted tables file '%sY_C3v.tbl'\n", g_TablesDir.c_str()));
}

// Collects every word stored in the X keys, X leaves and Y entries of a Td build with all modes.
// Each must have shift 0, and L must be 0 unless its mode's irrep has Space 3. someL proves the
// build produced words with nonzero L.
TEST_F(TableFilesTest, StoredWordsCarryNoShiftAndLOnlyForTripleModes) {
  CurrentGroup group("Td");
  CXCoeffTable x;
  x.PowerL = x.Max_k = 3;
  x.m_Repr = {1, 1, 1, 1, 1};
  ASSERT_EQ(x.Build(BuilderWordSource()), 1);
  CYCoeffTable y;
  y.PowerL = 3;
  y.PowerR = 6;
  y.m_Repr = x.m_Repr;
  ASSERT_EQ(y.Build(BuilderWordSource()), 1);
  std::vector<VIB_WORD> words;
  for (const X_COEFF& k : x.m_pCoupleL) words.insert(words.end(), {k.wordL, k.wordR});
  for (const X_COEFF_RIGHT& v : x.m_pCoupleR) words.insert(words.end(), {v.leaf.first, v.leaf.second});
  for (const Y_COEFF& r : y.m_pJoin) words.insert(words.end(), {r.word1, r.word2, r.word3});
  bool someL = false;
  for (VIB_WORD w : words) {
    EXPECT_EQ(VibWordShift(w), 0u);
    if (group.table().Irrep(static_cast<int>(VibWordModeSym(w))).Space != 3) EXPECT_EQ(VibWordL(w), 0u);
    someL |= VibWordL(w) != 0;
  }
  EXPECT_TRUE(someL);
}

// An exact coupling routine whose coefficients have two radicands, so that
// the terms of one value cannot add up to one exact number.
CRepresentDouble TwoRootCoupling(const int*, const int* s) {
  // The first argument is ignored; only s[0] chooses between the two values.
  CRepresentDouble x;
  x.Set(1, 1, s[0] == 1 ? 2 : 3);
  return x;
}

// Copies the C3v group table, swaps in TwoRootCoupling as the exact routine and makes the copy
// current. In rational mode, both builds must fail with the message and leave their tables empty.
TEST_F(TableFilesTest, AnExactValueOfTwoRadicandsStopsTheBuild) {
  CurrentGroup group("C3v");
  GROUP_TABLE twoRoots = group.table();
  twoRoots.pExactThreeGamma = &TwoRootCoupling;
  g_pCurrentGroup = &twoRoots;
  g_bRationalMode = 1;
  CYCoeffTable y;
  y.PowerL = y.PowerR = 2;
  y.m_Repr = {0, 0, 1};
  EXPECT_EQ(y.Build(BuilderWordSource()), 0);
  EXPECT_EQ(sink->Last(), "More than one root in an X or Y coefficient");
  EXPECT_EQ(y.Number, 0);
  EXPECT_TRUE(y.m_pJoin.empty());
  CXCoeffTable x;
  x.PowerL = x.Max_k = 2;
  x.m_Repr = {0, 0, 1};
  // Cleared so Last() shows the X build's own message, not the one left by the Y build.
  sink->Clear();
  EXPECT_EQ(x.Build(BuilderWordSource()), 0);
  EXPECT_EQ(sink->Last(), "More than one root in an X or Y coefficient");
  EXPECT_EQ(x.NumberL, 0);
  // Restores the global group pointer before the local copy it points at goes out of scope. No
  // ASSERT comes earlier in the test, so this line is always reached.
  g_pCurrentGroup = &Group;
}

}  // namespace
