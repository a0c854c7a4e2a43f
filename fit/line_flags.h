// Flags of observed lines as the fits read them, and the report stream of
// the fits.
#pragma once

#include <cstdio>
#include <string>

#include "levels/selection_key.h"

// '+' or a letter: the line's quantity is observed.
constexpr bool IsPlusOrLetter(char flag) {
  return flag == '+' || (flag >= 'A' && flag <= 'Z') || (flag >= 'a' && flag <= 'z');
}

// '+', a letter, or one of the caller's extra flag characters that is a
// mark (IsSelectionMark: a blank in the key marks nothing).
inline bool IsMarkedFlag(char flag, const std::string& extraFlags) {
  return IsPlusOrLetter(flag) || (IsSelectionMark(flag) && extraFlags.find(flag) != std::string::npos);
}

// Position flags that the assignment-jump tracking gives the lines of a
// level it takes out of the fit, and of one it restores.
inline constexpr char kSuppressedFlag = 'z';
inline constexpr char kRestoredFlag = 'y';

// Writes report text to the fit's report stream, or to the standard output
// when there is none.
inline void WriteReport(std::FILE* report, const std::string& text) {
  std::fputs(text.c_str(), report ? report : stdout);
}
