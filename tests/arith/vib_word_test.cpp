/*
 * Tests the packed 32-bit vibrational word: how its eight fields tile the bits, packing and
 * unpacking, the one-character encoding of quanta, parenthesised and plain text forms, and two
 * orderings plus a qsort callback. The fixture loads the Td, C3v and Oh tables once per suite and
 * points g_pCurrentGroup at Td before each test, because formatting and parsing take irrep names
 * and dimensions from the current group. A test that switches groups relies on SetUp to restore Td
 * for the next test. Suite teardown deletes the tables and points the global back at Group.
 */
#include "arith/vib_word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "group_tables_dir.h"
#include "platform/recording_sink.h"

namespace {

// Sets the global g_TablesDir as a side effect and returns null when loading fails, so SetUp's
// asserts report a missing table instead of a later crash.
std::unique_ptr<GROUP_TABLE> LoadTable(const char* name) {
  g_TablesDir = CommittedTablesDir();
  auto table = std::make_unique<GROUP_TABLE>();
  if (!LoadGroupTable(*table, g_TablesDir, name)) return nullptr;
  return table;
}

class VibWordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands each table to a raw static pointer; TearDownTestSuite is the only place they
    // are freed.
    td_ = LoadTable("Td").release();
    c3v_ = LoadTable("C3v").release();
    oh_ = LoadTable("Oh").release();
  }
  static void TearDownTestSuite() {
    for (GROUP_TABLE* t : {td_, c3v_, oh_}) delete t;
    // Without this reset, later suites would see g_pCurrentGroup pointing at a deleted table.
    g_pCurrentGroup = &Group;
  }
  void SetUp() override {
    ASSERT_NE(td_, nullptr);
    ASSERT_NE(c3v_, nullptr);
    ASSERT_NE(oh_, nullptr);
    // The round-trip test moves g_pCurrentGroup to C3v and Oh, so every test must start from Td
    // here.
    g_pCurrentGroup = td_;
  }

  static GROUP_TABLE* td_;
  static GROUP_TABLE* c3v_;
  static GROUP_TABLE* oh_;
};
GROUP_TABLE* VibWordTest::td_ = nullptr;
GROUP_TABLE* VibWordTest::c3v_ = nullptr;
GROUP_TABLE* VibWordTest::oh_ = nullptr;

// Td irreps.
constexpr unsigned kA1 = 1, kA2 = 2, kE = 3, kF1 = 4, kF2 = 5;

// The parameters map onto the fields in the aggregate's order (kind, modeSym, sym, q1, q2, q3, l,
// shift); by default kind is 1 and the unused quanta, l and shift are zero.
VIB_WORD Word(unsigned mode, unsigned sym, unsigned q1, unsigned q2 = 0, unsigned q3 = 0, unsigned l = 0,
              unsigned shift = 0, unsigned kind = 1) {
  return PackVibWord({kind, mode, sym, q1, q2, q3, l, shift});
}

// Comparators return field differences, not just signs, so antisymmetry checks compare only the
// signs.
int Sign(int x) { return (x > 0) - (x < 0); }

TEST_F(VibWordTest, FieldsSitAtTheirBitsAndCoverTheWord) {
  // 1 | 5<<2 | 4<<6 | 2<<10 | 1<<16 | 3<<22 | 1<<28 | 2<<30, written out.
  EXPECT_EQ(Word(5, 4, 2, 1, 3, 1, 2), 0x00000001u + 0x00000014u + 0x00000100u + 0x00000800u + 0x00010000u +
                                           0x00C00000u + 0x10000000u + 0x80000000u);
  const vibword::Field fields[] = {vibword::kKind, vibword::kModeSym, vibword::kQ1, vibword::kQ2,
                                   vibword::kQ3,   vibword::kSym,     vibword::kL,  vibword::kShift};
  VIB_WORD all = 0;
  unsigned widths = 0;
  for (const auto& f : fields) {
    // Each mask is checked against the union of the earlier ones; with the all-ones union and the
    // width sum of 32, this shows the eight fields cover the word exactly once.
    EXPECT_EQ(all & f.mask(), 0u) << "fields overlap at bit " << f.shift;
    all |= f.mask();
    widths += f.width;
  }
  EXPECT_EQ(all, 0xFFFFFFFFu);
  EXPECT_EQ(widths, 32u);
}

TEST_F(VibWordTest, EveryFieldPacksOverItsWholeRangeWithoutTouchingTheOthers) {
  const vibword::Field fields[] = {vibword::kKind, vibword::kModeSym, vibword::kSym, vibword::kQ1,
                                   vibword::kQ2,   vibword::kQ3,      vibword::kL,   vibword::kShift};
  // Zeros, ones and an alternating pattern catch a setter that ORs without clearing, or that
  // clears bits outside its field.
  for (VIB_WORD background : {0x00000000u, 0xFFFFFFFFu, 0xA5A5A5A5u}) {
    for (const auto& f : fields) {
      // Exhaustive per field; the widest fields are 6 bits, so 64 values each.
      for (unsigned v = 0; v < (1u << f.width); ++v) {
        const VIB_WORD w = vibword::With(background, f, v);
        ASSERT_EQ(vibword::Get(w, f), v);
        ASSERT_EQ(w & ~f.mask(), background & ~f.mask());
        ASSERT_EQ(PackVibWord(UnpackVibWord(w)), w);
      }
    }
  }
  // Every field holds a distinct value near its maximum, so two swapped fields in the unpacker
  // would show up.
  const VibWordFields f = UnpackVibWord(Word(15, 14, 63, 62, 61, 3, 2, 3));
  EXPECT_EQ(f.kind, 3u);
  EXPECT_EQ(f.modeSym, 15u);
  EXPECT_EQ(f.sym, 14u);
  EXPECT_EQ(f.q1, 63u);
  EXPECT_EQ(f.q2, 62u);
  EXPECT_EQ(f.q3, 61u);
  EXPECT_EQ(f.l, 3u);
  EXPECT_EQ(f.shift, 2u);
  // The power is q1 + q2 + q3, here 63 * 3 = 189.
  EXPECT_EQ(VibWordPower(Word(5, 1, 63, 63, 63)), 189u);
}

TEST_F(VibWordTest, QuantumCharactersAreOneToOneOverZeroToSixtyThree) {
  const std::pair<unsigned, char> fixed[] = {{0, '0'},  {9, '9'},  {10, 'A'}, {35, 'Z'},
                                             {36, 'a'}, {61, 'z'}, {62, '{'}, {63, '|'}};
  for (const auto& [value, c] : fixed) {
    EXPECT_EQ(QuantaToChar(value), c) << value;
    EXPECT_EQ(CharToQuanta(c), static_cast<int>(value)) << c;
  }
  std::string seen;
  for (unsigned v = 0; v <= 63; ++v) {
    const char c = QuantaToChar(v);
    EXPECT_EQ(CharToQuanta(c), static_cast<int>(v));
    EXPECT_EQ(seen.find(c), std::string::npos) << "character of " << v << " used twice";
    seen += c;
  }
  // '}' and '~' follow '|' in ASCII but are rejected, so the encoding ends at 63.
  for (char c : {'?', ' ', '(', ')', '}', '~', '\0'}) EXPECT_EQ(CharToQuanta(c), -1) << c;
}

TEST_F(VibWordTest, QuantaOfSixtyFourOrMoreAreReportedAndWrittenAsQuestionMark) {
  ScopedRecordingSink sink;
  // Both calls report through the sink, one message each, which gives the count of 2.
  EXPECT_EQ(QuantaToChar(64), '?');
  EXPECT_EQ(QuantaToChar(189), '?');
  ASSERT_EQ(sink->Count(), 2u);
  EXPECT_EQ(sink->Last(), "Powers > 64 are not supported");
  // The question mark is not read back as a number.
  const char* text = "(?)A1";
  const char* cursor = text;
  VIB_WORD w = 0;
  // The parser fails on '?' and leaves the cursor just past the '(' it consumed.
  EXPECT_EQ(ParseVibWordInt(cursor, w, kA1, 2), 0);
  EXPECT_EQ(cursor, text + 1);
}

TEST_F(VibWordTest, TextFormsOfEachModeDimension) {
  struct Case {
    VIB_WORD word;
    int style;
    const char* parenthesised;
    const char* plain;
  };
  // Style 1 prints "n " for an all-zero word whatever the mode dimension. Style 2 prints one
  // character per quantum of the mode's dimension, plus an l digit for dimension 3; e.g. 36, 62,
  // 63 and l 3 give "a{|3".
  const Case cases[] = {
      {Word(kA1, kA1, 0), 1, "n ", "n "},
      {Word(kA1, kA1, 0), 2, "(0)A1", "0A1"},
      {Word(kA2, kA2, 1), 2, "(1)A2", "1A2"},
      {Word(kE, kE, 3, 2), 2, "(32)E ", "32E "},  // the name is printed with its blank
      {Word(kE, kA1, 1, 1), 1, "(11)A1", "11A1"},
      {Word(kF2, kF1, 2, 1, 0, 1), 2, "(2101)F1", "2101F1"},
      {Word(kF1, kA2, 1, 1, 1, 0, 2), 2, "(1110)A2", "1110A2"},  // shift not printed
      {Word(kF2, kE, 36, 62, 63, 3), 2, "(a{|3)E ", "a{|3E "},
      {Word(kF2, kA1, 0, 0, 0), 1, "n ", "n "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatVibWord(c.word, c.style), c.parenthesised);
    EXPECT_EQ(FormatVibWordPlain(c.word, c.style), c.plain);
  }
  // A mode irrep that the table does not hold prints nothing.
  EXPECT_EQ(FormatVibWord(Word(9, kA1, 1), 2), "");

  // A temporary file captures the FILE* printers; the two outputs run together with no separator.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PrintVibWord(Word(kF2, kF1, 2, 1, 0, 1), file, 2);
  PrintVibWordPlain(Word(kE, kE, 3, 2), file, 2);
  std::rewind(file);
  char buffer[64] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, n), "(2101)F132E ");
}

// Print then parse gives the word back, for every quantum value in every
// significant position, every irrep and every l, in groups of name widths 2
// and 3.
TEST_F(VibWordTest, PrintParseRoundTripsOverEveryFieldRange) {
  for (GROUP_TABLE* table : {td_, c3v_, oh_}) {
    g_pCurrentGroup = table;
    const int width = table->LengthReprName;
    for (int mode = 1; mode <= table->NumberRepr; ++mode) {
      const int space = table->Irrep(mode).Space;
      for (int sym = 1; sym <= table->NumberRepr; ++sym) {
        for (unsigned v = 0; v <= 63; ++v) {
          // l is printed and parsed only for three-dimensional modes, so other modes try l = 0
          // alone.
          for (unsigned l = 0; l < (space == 3 ? 4u : 1u); ++l) {
            // q2 and q3 also run through all 64 values, in different orders: v = 10 gives q2 = 53
            // and q3 = 70 mod 64 = 6. They stay zero where the dimension prints no such position.
            const unsigned q2 = space >= 2 ? 63 - v : 0;
            const unsigned q3 = space == 3 ? (v * 7) % 64 : 0;
            const VIB_WORD w = Word(mode, sym, v, q2, q3, l);
            for (bool parenthesised : {true, false}) {
              // The '#' sentinel shows that the parser stops exactly at the end of the word.
              const std::string text = (parenthesised ? FormatVibWord(w, 2) : FormatVibWordPlain(w, 2)) + "#";
              const char* cursor = text.c_str();
              VIB_WORD back = 0;
              const int ok =
                  parenthesised ? ParseVibWordInt(cursor, back, mode, width) : ParseVibWord(cursor, back, mode, width);
              ASSERT_EQ(ok, 1) << text;
              ASSERT_EQ(back, w) << text;
              ASSERT_EQ(*cursor, '#') << text;
            }
          }
        }
      }
    }
  }
}

TEST_F(VibWordTest, ParsingSpecialsAndFailures) {
  VIB_WORD w = 0;
  {
    // An l digit is taken modulo 4.
    const char* cursor = "(2105)F1";
    // The l digit 5 reads back as 5 mod 4 = 1; the parser sets kind 1 and leaves shift at 0.
    ASSERT_EQ(ParseVibWordInt(cursor, w, kF2, 2), 1);
    EXPECT_EQ(VibWordL(w), 1u);
    EXPECT_EQ(VibWordShift(w), 0u);
    EXPECT_EQ(VibWordKind(w), 1u);
  }
  {
    // A blank-padded name also matches without its blank.
    const char* text = "(11)E|";
    const char* cursor = text;
    ASSERT_EQ(ParseVibWordInt(cursor, w, kE, 2), 1);
    EXPECT_EQ(VibWordSym(w), kE);
    // text + 5 is the '|', so the parser took "E" without needing the blank that pads the name to
    // width 2.
    EXPECT_EQ(cursor, text + 5);
  }
  struct Failure {
    const char* text;
    bool parenthesised;
    int mode;
    int stop;  // offset where the cursor is left
  };
  const Failure failures[] = {
      {"2101F1", true, kF2, 0},    // no "("
      {"(2101F1", true, kF2, 5},   // no ")"
      {"(210xF1", true, kF2, 4},   // l not a digit
      {"(2101)G1", true, kF2, 6},  // unknown irrep
      {"(2?01)F1", true, kF2, 2},  // not a quantum character
      {"2 A1", false, kE, 1},      // a blank where a quantum stands
      {"(1)A1", true, 0, 0},       // no mode irrep 0
      {"(1)A1", true, 9, 0},       // nor 9 in Td
      {"21F", false, kE, 2},       // "F" alone names no irrep
  };
  for (const Failure& f : failures) {
    const char* cursor = f.text;
    const int ok = f.parenthesised ? ParseVibWordInt(cursor, w, f.mode, 2) : ParseVibWord(cursor, w, f.mode, 2);
    EXPECT_EQ(ok, 0) << f.text;
    // The stop offset fixes how far each parser advances before it gives up, e.g. at the 'x'
    // (offset 4) of "(210xF1".
    EXPECT_EQ(cursor - f.text, f.stop) << f.text;
  }
}

TEST_F(VibWordTest, FullOrderingComparesFieldsInTurn) {
  struct Case {
    VIB_WORD a, b;
    int expected;  // exact value (a's field minus b's) or its sign
    bool exact;
  };
  // The exact value is the difference in the first field that differs, in the order kind, modeSym,
  // q1, q2, q3, sym, l. E.g. the second case differs first in modeSym, 5 - 1 = 4, though sym and
  // q1 favour b.
  const Case cases[] = {
      {Word(kF2, kA1, 0, 0, 0, 0, 0, 1), Word(kA1, kF2, 9, 9, 9, 3, 0, 2), -1, true},  // kind first
      {Word(kF2, kA1, 0), Word(kA1, kF2, 9), 4, true},                                 // then modeSym
      {Word(kE, kE, 5, 0), Word(kE, kA1, 2, 9), 3, true},                              // then q1
      {Word(kE, kE, 2, 1), Word(kE, kA1, 2, 4), -3, true},                             // then q2
      {Word(kF2, kF2, 2, 1, 0), Word(kF2, kA1, 2, 1, 1), -1, true},                    // then q3
      {Word(kF2, kF2, 2, 1, 0, 0), Word(kF2, kF1, 2, 1, 0, 1), 1, true},               // then sym
      {Word(kF2, kF1, 2, 1, 0, 3), Word(kF2, kF1, 2, 1, 0, 1), 2, true},               // l for dimension 3
      {Word(kE, kA2, 3, 0, 0, 1), Word(kE, kA2, 3, 0, 0, 0), 0, true},                 // not for dimension 2
      {Word(kA1, kA1, 3, 0, 0, 2), Word(kA1, kA1, 3, 0, 0, 0), 0, true},               // nor 1
      {Word(kF2, kA1, 1, 1, 1, 0, 2), Word(kF2, kA1, 1, 1, 1, 0, 0), 0, true},         // shift never
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVibWords(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
    // Only the sign is required to flip when the arguments are reversed, not the exact value.
    EXPECT_EQ(Sign(CompareVibWords(c.b, c.a)), -Sign(c.expected));
  }
}

TEST_F(VibWordTest, PowerOrderingComparesKindModeAndTotalQuanta) {
  // Kind, then mode, then total quanta: 2+0 ties with 1+1 despite different sym; 3 beats 2; mode E
  // against F2 gives 3 - 5 = -2 regardless of 18 quanta; kind 2 against 1 gives 1.
  EXPECT_EQ(CompareVibWordsQuanta(Word(kE, kE, 2, 0), Word(kE, kA1, 1, 1)), 0);
  EXPECT_EQ(CompareVibWordsQuanta(Word(kF2, kF2, 2, 1, 0), Word(kF2, kA1, 1, 1)), 1);
  EXPECT_EQ(CompareVibWordsQuanta(Word(kE, kA1, 9, 9), Word(kF2, kA1, 0)), -2);
  EXPECT_EQ(CompareVibWordsQuanta(Word(kE, kA1, 0, 0, 0, 0, 0, 2), Word(kE, kA1, 5, 5)), 1);
}

// The callback sorts records that begin with a word, such as the 8-byte
// phase entries, by the full ordering.
TEST_F(VibWordTest, CallbackSortsRecordsByTheirLeadingWord) {
  struct PhaseEntry {
    VIB_WORD word;
    std::int32_t phase;
  };
  std::vector<PhaseEntry> entries = {{Word(kF2, kF2, 2, 1, 0), 1},
                                     {Word(kF2, kA1, 2, 0, 0), 0},
                                     {Word(kE, kE, 1, 0), 1},
                                     {Word(kF2, kF1, 2, 1, 0, 1), 0}};
  // Records move whole, phase included. The result is E first (modeSym 3 < 5), then the F2 words
  // by q2 0 before 1, then sym F1 before F2.
  std::qsort(entries.data(), entries.size(), sizeof(PhaseEntry), CompareVibWordsCallback);
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(CompareVibWords(entries[i - 1].word, entries[i].word), 0);
  EXPECT_EQ(entries[0].word, Word(kE, kE, 1, 0));
  EXPECT_EQ(entries[3].word, Word(kF2, kF2, 2, 1, 0));
}

// Both orderings are antisymmetric and transitive on random words.
TEST_F(VibWordTest, OrderingsAreConsistentOnRandomWords) {
  // Fixed seed, so any failing triple can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<unsigned> bits;
  std::vector<VIB_WORD> words(60);
  for (VIB_WORD& w : words) {
    // Few distinct values per field, so that ties occur.
    w = Word(kE + bits(rng) % 3, 1 + bits(rng) % 5, bits(rng) % 3, bits(rng) % 3, bits(rng) % 3, bits(rng) % 4,
             bits(rng) % 3);
  }
  for (auto compare : {CompareVibWords, CompareVibWordsQuanta}) {
    for (VIB_WORD a : words) {
      for (VIB_WORD b : words) {
        ASSERT_EQ(Sign(compare(a, b)), -Sign(compare(b, a)));
        // Pairs with a > b are skipped, since the reversed pair covers them; for a <= b and b <=
        // c, a <= c must hold.
        if (compare(a, b) > 0) continue;
        for (VIB_WORD c : words) {
          if (compare(b, c) <= 0) {
            ASSERT_LE(compare(a, c), 0);
          }
        }
      }
    }
  }
}

}  // namespace
