// The packed label of a rovibrational level: polyad P, rotational quantum
// number J, symmetry C and number N within its (P, J, C) block, in one
// 32-bit word. Bit fields from the least significant bit:
//
//   bits  0-4   P  signed 5-bit (-16..15)
//   bits  5-15  J  signed 11-bit (-1024..1023)
//   bits 16-19  C  unsigned 4-bit: 1-based irrep of the current group, 0 none
//   bits 20-31  N  unsigned 12-bit (1-based level number, up to 4095)
//
// The symmetry prints as the name of irrep C of the current point-group
// table. Text forms write numbers in the "C" locale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct LevelLabel {
  std::uint32_t word = 0;

  constexpr int P() const { return SignExtend(word & 31u, 5); }
  constexpr int J() const { return SignExtend((word >> 5) & 2047u, 11); }
  constexpr unsigned C() const { return (word >> 16) & 15u; }
  constexpr unsigned N() const { return word >> 20; }

  // Stores the low bits of each value that fit its field.
  constexpr void Set(int P, int J, int C, int N) {
    word = (static_cast<std::uint32_t>(P) & 31u) | ((static_cast<std::uint32_t>(J) & 2047u) << 5) |
           ((static_cast<std::uint32_t>(C) & 15u) << 16) | (static_cast<std::uint32_t>(N) << 20);
  }
  static constexpr LevelLabel Make(int P, int J, int C, int N) {
    LevelLabel label;
    label.Set(P, J, C, N);
    return label;
  }
  // Equal in all four fields.
  constexpr bool operator==(const LevelLabel& other) const { return word == other.word; }

 private:
  static constexpr int SignExtend(std::uint32_t raw, unsigned width) {
    const int sign = 1 << (width - 1);
    return (static_cast<int>(raw) ^ sign) - sign;
  }
};
static_assert(sizeof(LevelLabel) == 4);

// Largest values a label holds.
inline constexpr int kMaxLabelPolyad = 15;
inline constexpr int kMaxLabelJ = 1023;
inline constexpr int kMaxLabelSymmetry = 15;
inline constexpr int kMaxLabelNumber = 4095;

// Whether the four values fit their fields unchanged.
constexpr bool LevelLabelFits(int P, int J, int C, int N) {
  return P >= -16 && P <= kMaxLabelPolyad && J >= -1024 && J <= kMaxLabelJ && C >= 0 && C <= kMaxLabelSymmetry &&
         N >= 0 && N <= kMaxLabelNumber;
}

// Copies the four fields of `source` into `destination`.
void CopyLevelLabel(LevelLabel& destination, const LevelLabel& source);

// The name of irrep C (1-based) of the current point-group table; "?" when
// there is no such irrep.
const char* LevelSymmetryName(int C);
// The same name without the blanks that pad it, for running text.
std::string TrimmedSymmetryName(int C);

// "%2d %2d %3s %3d": P, J, the name of irrep C, N; to the standard output
// when `stream` is null.
void PrintLevelLabel(std::FILE* stream, int P, int J, int C, int N);
// The same text of a label, into `out`, which is returned.
const std::string& FormatLevelLabel(const LevelLabel& label, std::string& out);
// The same text, appended to `out`.
void AppendLevelLabel(std::string& out, const LevelLabel& label);

// "%5d %2d %2d %3s %4d %11.5lf" without a line end; to the standard output
// when `stream` is null.
void PrintLevelLine(std::FILE* stream, int index, int P, int J, int C, int N, double energy);

// Comparators with the signature of qsort and bsearch; each returns, at the
// first field of its key that differs, own minus other (P and J signed, C and
// N unsigned), else 0.
int CompareLevelLabels(const LevelLabel& a, const LevelLabel& b);  // P, J, C, N
int CompareLabelsPJC(const LevelLabel& a, const LevelLabel& b);    // P, J, C
int CompareLevelLabels(const void* a, const void* b);
// Two records whose first word is a label.
int CompareLabelsPJC(const void* a, const void* b);

// Two records that begin with an int32: the difference of those values.
int CompareFirstInt(const void* a, const void* b);
