/*
 * Converts packed vibrational words to and from their text forms and orders them. Formatting and
 * parsing both ask the current group table for the mode irrep's dimension, which decides how many
 * quantum characters appear and whether an l digit follows. FormatWord and ParseWord serve the
 * plain and the parenthesised public variants, and the comparators feed sorts over word tables.
 */
#include "arith/vib_word.h"

#include <cstring>

#include "arith/group_table.h"
#include "platform/messages.h"

namespace {

// Dimension of irrep `index` (1-based) of the current group table, 0 for an
// index the table does not hold.
int IrrepSpace(unsigned index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  // A missing table or irrep gives 0, which every caller treats like any dimension outside 1..3:
  // formatting yields empty text and parsing fails.
  if (group == nullptr || !group->HasIrrep(static_cast<int>(index))) return 0;
  return group->Irrep(static_cast<int>(index)).Space;
}

// Name of irrep `index` as the table holds it; empty for an unknown index.
std::string IrrepName(unsigned index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(static_cast<int>(index))) return {};
  const IRREP& irrep = group->Irrep(static_cast<int>(index));
  // strnlen bounded by the array size copes with a name that fills the array without a terminating
  // zero.
  return std::string(irrep.Name, strnlen(irrep.Name, sizeof irrep.Name));
}

// Example: a mode of dimension 2 with q1 = 1, q2 = 0 and sym named "E" gives "(10)E" parenthesised
// or "10E" plain; style 1 only changes a word of total power 0.
std::string FormatWord(VIB_WORD word, int style, bool parenthesised) {
  if (style == 1 && VibWordPower(word) == 0) return "n ";
  const int space = IrrepSpace(VibWordModeSym(word));
  if (space < 1 || space > 3) return {};
  std::string text;
  if (parenthesised) text += '(';
  text += QuantaToChar(VibWordQ1(word));
  if (space >= 2) text += QuantaToChar(VibWordQ2(word));
  if (space == 3) {
    text += QuantaToChar(VibWordQ3(word));
    // l has two bits, so the digit is always 0..3.
    text += static_cast<char>('0' + VibWordL(word));
  }
  if (parenthesised) text += ')';
  text += IrrepName(VibWordSym(word));
  return text;
}

void WriteText(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream != nullptr ? stream : stdout);
}

// Parses the quanta (and the l digit) of a word of the given mode dimension.
int ParseQuanta(const char*& cursor, VIB_WORD& word, int space) {
  // Quanta are read in field order q1, q2, q3, one character each and as many as the mode
  // dimension; on a bad character the cursor stays on it.
  const vibword::Field quanta[3] = {vibword::kQ1, vibword::kQ2, vibword::kQ3};
  for (int i = 0; i < space; ++i) {
    const int value = CharToQuanta(*cursor);
    if (value < 0) return 0;
    word = vibword::With(word, quanta[i], static_cast<unsigned>(value));
    ++cursor;
  }
  if (space == 3) {
    if (*cursor < '0' || *cursor > '9') return 0;
    // Any decimal digit is accepted but only two bits are stored, so '5' stores l = 1.
    word = vibword::With(word, vibword::kL, static_cast<unsigned>(*cursor - '0') % 4);
    ++cursor;
  }
  return 1;
}

int ParseName(const char*& cursor, VIB_WORD& word, int nameWidth) {
  int index = 0;
  if (!FindIrrepByName(cursor, nameWidth, &index)) return 0;
  word = vibword::With(word, vibword::kSym, static_cast<unsigned>(index));
  return 1;
}

int ParseWord(const char*& cursor, VIB_WORD& word, int modeIrrep, int nameWidth, bool parenthesised) {
  // The mode irrep is cut to its 4-bit field before the dimension lookup, so 17 is looked up as
  // irrep 1; the quanta, l, shift and sym start at 0.
  word = PackVibWord({.kind = 1, .modeSym = static_cast<unsigned>(modeIrrep) & 0xF});
  const int space = IrrepSpace(VibWordModeSym(word));
  if (space < 1 || space > 3) return 0;
  if (parenthesised) {
    if (*cursor != '(') return 0;
    ++cursor;
  }
  if (!ParseQuanta(cursor, word, space)) return 0;
  if (parenthesised) {
    if (*cursor != ')') return 0;
    ++cursor;
  }
  return ParseName(cursor, word, nameWidth);
}

}  // namespace

char QuantaToChar(unsigned value) {
  if (value < 10) return static_cast<char>('0' + value);
  if (value < 36) return static_cast<char>('A' + (value - 10));
  if (value < 62) return static_cast<char>('a' + (value - 36));
  // 62 maps to '{' and 63 to '|', the two characters after 'z'.
  if (value <= vibword::kMaxQuantum) return static_cast<char>('z' + 1 + (value - 62));
  ShowText("Powers > 64 are not supported", MB_OK);
  return '?';
}

int CharToQuanta(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  // Inverse of the last branch of QuantaToChar: '{' gives 62 and '|' gives 63.
  if (c == 'z' + 1 || c == 'z' + 2) return c - ('z' + 1) + 62;
  return -1;
}

std::string FormatVibWord(VIB_WORD word, int style) { return FormatWord(word, style, true); }

std::string FormatVibWordPlain(VIB_WORD word, int style) { return FormatWord(word, style, false); }

void PrintVibWord(VIB_WORD word, std::FILE* stream, int style) { WriteText(FormatVibWord(word, style), stream); }

void PrintVibWordPlain(VIB_WORD word, std::FILE* stream, int style) {
  WriteText(FormatVibWordPlain(word, style), stream);
}

int ParseVibWord(const char*& cursor, VIB_WORD& word, int modeIrrep, int nameWidth) {
  return ParseWord(cursor, word, modeIrrep, nameWidth, false);
}

int ParseVibWordInt(const char*& cursor, VIB_WORD& word, int modeIrrep, int nameWidth) {
  return ParseWord(cursor, word, modeIrrep, nameWidth, true);
}

int CompareVibWords(VIB_WORD a, VIB_WORD b) {
  // Every field is at most 6 bits wide, so each difference fits in int.
  for (const vibword::Field& f : {vibword::kKind, vibword::kModeSym, vibword::kQ1, vibword::kQ2, vibword::kQ3}) {
    const int d = static_cast<int>(vibword::Get(a, f)) - static_cast<int>(vibword::Get(b, f));
    if (d != 0) return d;
  }
  if (VibWordSym(a) != VibWordSym(b)) return static_cast<int>(VibWordSym(a)) - static_cast<int>(VibWordSym(b));
  // modeSym is equal here, so a's mode dimension serves for both words.
  if (IrrepSpace(VibWordModeSym(a)) == 3) return static_cast<int>(VibWordL(a)) - static_cast<int>(VibWordL(b));
  return 0;
}

int CompareVibWordsQuanta(VIB_WORD a, VIB_WORD b) {
  int d = static_cast<int>(VibWordKind(a)) - static_cast<int>(VibWordKind(b));
  if (d != 0) return d;
  d = static_cast<int>(VibWordModeSym(a)) - static_cast<int>(VibWordModeSym(b));
  if (d != 0) return d;
  return static_cast<int>(VibWordPower(a)) - static_cast<int>(VibWordPower(b));
}

int CompareVibWordsCallback(const void* a, const void* b) {
  VIB_WORD wa;
  VIB_WORD wb;
  // memcpy reads the leading 4 bytes without assuming the record is aligned for VIB_WORD.
  std::memcpy(&wa, a, sizeof wa);
  std::memcpy(&wb, b, sizeof wb);
  return CompareVibWords(wa, wb);
}
