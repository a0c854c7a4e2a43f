// The packed vibrational quantum word: one symmetrised power of the creation
// (or annihilation) operators of one normal mode, in one 32-bit word whose
// layout is part of every binary file that carries words.
//
//   bits  0-1  kind      2-bit kind code (1 for every word the program makes)
//   bits  2-5  modeSym   1-based irrep of the mode in the current group table
//   bits  6-9  sym       1-based irrep of the word itself
//   bits 10-15 q1        first quantum number
//   bits 16-21 q2        second quantum number (modes of dimension 2 and 3)
//   bits 22-27 q3        third quantum number (modes of dimension 3)
//   bits 28-29 l         extra index (modes of dimension 3)
//   bits 30-31 shift     cyclic shift of the quanta of a mode of dimension 3
//
// Fields are read and written with explicit shifts and masks, so the word is
// the same on every compiler. Text forms and orderings read the irreps of the
// current point-group table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

using VIB_WORD = std::uint32_t;

namespace vibword {

struct Field {
  unsigned shift;
  unsigned width;
  constexpr VIB_WORD mask() const { return ((VIB_WORD{1} << width) - 1) << shift; }
};

inline constexpr Field kKind{0, 2};
inline constexpr Field kModeSym{2, 4};
inline constexpr Field kSym{6, 4};
inline constexpr Field kQ1{10, 6};
inline constexpr Field kQ2{16, 6};
inline constexpr Field kQ3{22, 6};
inline constexpr Field kL{28, 2};
inline constexpr Field kShift{30, 2};

// The largest quantum number a word holds.
inline constexpr unsigned kMaxQuantum = 63;

constexpr unsigned Get(VIB_WORD word, Field f) { return (word & f.mask()) >> f.shift; }
// Stores the low bits of `value` that fit the field.
constexpr VIB_WORD With(VIB_WORD word, Field f, unsigned value) {
  return (word & ~f.mask()) | ((static_cast<VIB_WORD>(value) << f.shift) & f.mask());
}

}  // namespace vibword

// Field access by name.
constexpr unsigned VibWordKind(VIB_WORD w) { return vibword::Get(w, vibword::kKind); }
constexpr unsigned VibWordModeSym(VIB_WORD w) { return vibword::Get(w, vibword::kModeSym); }
constexpr unsigned VibWordSym(VIB_WORD w) { return vibword::Get(w, vibword::kSym); }
constexpr unsigned VibWordQ1(VIB_WORD w) { return vibword::Get(w, vibword::kQ1); }
constexpr unsigned VibWordQ2(VIB_WORD w) { return vibword::Get(w, vibword::kQ2); }
constexpr unsigned VibWordQ3(VIB_WORD w) { return vibword::Get(w, vibword::kQ3); }
constexpr unsigned VibWordL(VIB_WORD w) { return vibword::Get(w, vibword::kL); }
constexpr unsigned VibWordShift(VIB_WORD w) { return vibword::Get(w, vibword::kShift); }
// Total quanta q1 + q2 + q3.
constexpr unsigned VibWordPower(VIB_WORD w) { return VibWordQ1(w) + VibWordQ2(w) + VibWordQ3(w); }

// The unpacked fields of a word.
struct VibWordFields {
  unsigned kind = 0;
  unsigned modeSym = 0;
  unsigned sym = 0;
  unsigned q1 = 0;
  unsigned q2 = 0;
  unsigned q3 = 0;
  unsigned l = 0;
  unsigned shift = 0;
};

// Packs the fields (each cut to its width).
constexpr VIB_WORD PackVibWord(const VibWordFields& f) {
  using namespace vibword;
  VIB_WORD w = 0;
  w = With(w, kKind, f.kind);
  w = With(w, kModeSym, f.modeSym);
  w = With(w, kSym, f.sym);
  w = With(w, kQ1, f.q1);
  w = With(w, kQ2, f.q2);
  w = With(w, kQ3, f.q3);
  w = With(w, kL, f.l);
  w = With(w, kShift, f.shift);
  return w;
}

constexpr VibWordFields UnpackVibWord(VIB_WORD w) {
  return {VibWordKind(w), VibWordModeSym(w), VibWordSym(w), VibWordQ1(w),
          VibWordQ2(w),   VibWordQ3(w),      VibWordL(w),   VibWordShift(w)};
}

// The one-character text of a quantum number: "0".."9" for 0..9, "A".."Z" for
// 10..35, "a".."z" for 36..61, "{" and "|" for 62 and 63. A value of 64 or
// more cannot be written: shows "Powers > 64 are not supported" and returns
// '?'.
char QuantaToChar(unsigned value);

// The quantum number of a character: 0..63 for the characters QuantaToChar
// writes, -1 for any other (including '?').
int CharToQuanta(char c);

// Text forms. Style 1 writes a word of power 0 as "n "; otherwise the quanta
// characters (and for a mode of dimension 3 the digit of l) followed by the
// irrep name of `sym` as the group table holds it (trailing blanks
// included), in parentheses or plain. A mode irrep of another dimension gives
// an empty text.
std::string FormatVibWord(VIB_WORD word, int style);
std::string FormatVibWordPlain(VIB_WORD word, int style);
// Write the forms above to `stream`, or to standard output when it is null.
void PrintVibWord(VIB_WORD word, std::FILE* stream, int style);
void PrintVibWordPlain(VIB_WORD word, std::FILE* stream, int style);

// Parse the plain and the parenthesised form at `cursor` into a word of kind
// 1 with the given mode irrep; `nameWidth` is the current group's
// LengthReprName. Return 1 with the cursor behind the irrep name, or 0 with
// the cursor where the mismatch was found: a mode irrep whose dimension is
// not 1, 2 or 3, a character that is no quantum character, a missing "(" or
// ")", an l character that is not a digit (its value modulo 4 is taken), an
// irrep name that the group table does not know.
int ParseVibWord(const char*& cursor, VIB_WORD& word, int modeIrrep, int nameWidth);
int ParseVibWordInt(const char*& cursor, VIB_WORD& word, int modeIrrep, int nameWidth);

// Full ordering: kind, modeSym, q1, q2, q3, then sym, then (for a mode of
// dimension 3 and equal sym) l; the first difference decides as a's field
// minus b's. shift is never compared.
int CompareVibWords(VIB_WORD a, VIB_WORD b);
// Ordering by power: kind, modeSym, then q1 + q2 + q3.
int CompareVibWordsQuanta(VIB_WORD a, VIB_WORD b);
// CompareVibWords of the first 32 bits of two records (sort and search
// callback for tables whose entries begin with a word).
int CompareVibWordsCallback(const void* a, const void* b);
